#include "core/log_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(LogFile, FlagsSelectTheirFilesInFixedOrder) {
    core::LogFlags none;
    EXPECT_TRUE(core::log_files(none).empty());
    core::LogFlags every{true, true, true, true, true, true};
    EXPECT_EQ(core::log_files(every),
              (std::vector<std::string>{"logs/alls.txt", "logs/chats.txt",
                                        "logs/private_messages.txt", "logs/notifications.txt",
                                        "logs/deaths_and_kills.txt", "logs/administration.txt"}));
    core::LogFlags two;
    two.pm = true;
    two.chats = true;
    EXPECT_EQ(core::log_files(two),
              (std::vector<std::string>{"logs/chats.txt", "logs/private_messages.txt"}));
}

TEST(LogFile, EntryIsTextTimeDateAndFullStop) {
    EXPECT_EQ(core::format_log_entry("hello", "2024-05-01 13:45:12.048213", "2024-05-01"),
              "hello : 2024-05-01 13:45:12.048213 2024-05-01.\n");
    EXPECT_EQ(core::format_log_entry("", "T", "D"), " : T D.\n");
    EXPECT_EQ(core::format_log_entry("a\nb", "T", "D"), "a\nb : T D.\n");
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogFile, AppendKeepsWhatWasThereAndReportsFailure) {
    char dir[] = "/tmp/ql-log-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/a.txt";
    EXPECT_EQ(core::append_to_file(path, "one\n"), 0);
    EXPECT_EQ(core::append_to_file(path, "two\n"), 0);
    EXPECT_EQ(slurp(path), "one\ntwo\n");
    EXPECT_EQ(core::append_to_file(std::string(dir) + "/missing/b.txt", "x"), ENOENT);
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
