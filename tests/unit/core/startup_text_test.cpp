#include "core/startup_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

TEST(StartupText, AudioConfigIsSixLinesWithoutFinalLineEnd) {
    EXPECT_STREQ(core::kAudioConfigText,
                 "[General]\nsources=100000\nslots=100000\n\n[decoder]\nhq-mode=true");
}

TEST(StartupText, TitlesOfDeveloperAndPackagedClient) {
    const auto dev = core::window_titles("1.0", true);
    EXPECT_EQ(dev.shown, "Developer client quorland:-Version 1.0. By kestrow.");
    EXPECT_EQ(dev.stored, "developer client quorland:-Version 1.0. By kestrow.");
    const auto packaged = core::window_titles("2.5b", false);
    EXPECT_EQ(packaged.shown, "quorland:-Version 2.5b. By kestrow.");
    EXPECT_EQ(packaged.stored, packaged.shown);
}

TEST(StartupText, GainAndAddress) {
    EXPECT_TRUE(core::usable_gain(0.0));
    EXPECT_TRUE(core::usable_gain(1.5));
    EXPECT_FALSE(core::usable_gain(-0.1));
    EXPECT_FALSE(core::usable_gain(std::nan("")));
    EXPECT_FALSE(core::usable_gain(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(core::web_address("http://127.0.0.1:8089", "/lang/tr.lng"),
              "http://127.0.0.1:8089/lang/tr.lng");
    EXPECT_EQ(core::web_address("https://example.org//", "/x"), "https://example.org/x");
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(StartupText, CreateIfMissingNeverTouchesAnExistingFile) {
    char dir[] = "/tmp/ql-startup-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/f.ini";
    EXPECT_EQ(core::create_file_if_missing(path, "first"), 0);
    EXPECT_EQ(slurp(path), "first");
    EXPECT_EQ(core::create_file_if_missing(path, "second"), 0);
    EXPECT_EQ(slurp(path), "first");
    const std::string empty = std::string(dir) + "/empty.txt";
    EXPECT_EQ(core::create_file_if_missing(empty, ""), 0);
    EXPECT_EQ(slurp(empty), "");
    EXPECT_EQ(core::create_file_if_missing(std::string(dir) + "/no/such", "x"), ENOENT);
    std::remove(path.c_str());
    std::remove(empty.c_str());
    rmdir(dir);
}

}  // namespace
