#include "net/pure/server_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace net;
using Parts = std::vector<std::string>;

TEST(ServerFiles, TheOrderIsPathAndEverythingAfterIt) {
    auto o = file_order("writefile sounds/a.txt hello  there\n");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->path, "sounds/a.txt");
    EXPECT_EQ(o->content, "hello  there\n");
    o = file_order("writefile a.txt");   // no content: an empty file, not the command's text
    ASSERT_TRUE(o);
    EXPECT_EQ(o->content, "");
    o = file_order("writefile a.txt ");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->content, "");
    EXPECT_EQ(file_order("writefile"), std::nullopt);
    EXPECT_EQ(file_order("writefile "), std::nullopt);
    EXPECT_EQ(file_order("writefile  x"), std::nullopt);   // an empty path field
}

TEST(ServerFiles, PathsInsideTheWorkingFolder) {
    struct Case {
        const char* path;
        Parts parts;
    };
    const Case cases[] = {
        {"a.txt", {"a.txt"}},
        {"sounds/a.txt", {"sounds", "a.txt"}},
        {"sounds\\maps\\a.ogg", {"sounds", "maps", "a.ogg"}},
        {"x//y.txt", {"x", "y.txt"}},
        {"notes.lngx", {"notes.lngx"}},
        {"a..txt", {"a..txt"}},
        {"langs/a.txt", {"langs", "a.txt"}},
        {"sounds/notes.txt", {"sounds", "notes.txt"}},   // a new file in the sound folder
        {"sounds/logs", {"sounds", "logs"}},             // no folder of the client's there
        {"soundsx", {"soundsx"}},
        {"config/autostart.txt", {"config", "autostart.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(server_file_parts(c.path), c.parts) << c.path;
}

TEST(ServerFiles, RefusedPaths) {
    const std::string nul("a\0b.txt", 7);
    for (const std::string& path : std::vector<std::string>{
             "", nul, "/etc/x", "\\x", "c:/a.txt", "c:a.txt", "a.txt:stream", "../x",
             "a/../../x", "a\\..\\x", "..", "sounds/", "sounds\\", ".", "a/.", "./", "x//",
             // code and programs
             "quorland.so", "quorland.cpython-311-x86_64-linux-gnu.so", "libx.so.1", "run.sh",
             "x.py", "X.PY", "m.pyc", "site.pth", "setup.exe", "a.dll", "go.bat", "tools/a.js",
             // the client's own data
             "sounds.dat", "Sounds.DAT", "buffers.dat", "settings.dat", "settings.dat.key",
             "quorland.ini", "lang/tr.lng", "tr.lng", "lang/readme.txt", "LANG/x",
             "local.ini", "quorland.jkm", "musicvolume.txt", "read_me.txt", "motdhash.dat",
             "client.log", "errors.log", "openal.log", "alsoft.ini", "working.txt",
             "server.pid", "web.log", "x/Local.INI",
             "sounds/Read_Me.txt",
             // the client's own folders, and files in their place
             "logs", "logs/alls.txt", "Logs/x.txt", "lang", "gunluk", "gunluk/log.txt",
             "sounds", "SOUNDS",
             // hidden files and folders, "." parts, the client's temporary files
             ".bashrc", ".profile", ".ssh/authorized_keys", ".config/autostart/x.desktop",
             ".config/systemd/user/x.service", ".git/config", "a/.hidden", "sounds/.x",
             "..a.txt", "./x", "x/./y", ".quorland-tmp-1-abc", ".quorland-written-folders",
             ".quorland-server-files"}) {
        EXPECT_EQ(server_file_parts(path), std::nullopt) << path;
    }
}

// The bound on one run's files: each row a write in turn, with the verdict it gets.
TEST(ServerFiles, TheRunsFilesAreBoundedInNumberAndBytes) {
    using V = FileQuota::Verdict;
    struct Step {
        const char* path;
        std::uint64_t size;
        V verdict;
    };
    struct Case {
        const char* what;
        FileQuotaLimits limits;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"files",
         {1000, 3},
         {{"a", 1, V::fits}, {"b", 1, V::fits}, {"c", 1, V::fits}, {"d", 1, V::first_refusal},
          {"a", 2, V::fits},   // a file written again is no new file
          {"e", 0, V::refused}}},
        {"bytes",
         {100, 10},
         {{"a", 60, V::fits}, {"b", 40, V::fits}, {"c", 1, V::first_refusal},
          {"a", 61, V::refused},   // a file written again counts at its new size
          {"a", 10, V::fits}, {"c", 50, V::fits}, {"d", 1, V::refused}}},
        {"one file above the bound", {100, 10}, {{"a", 101, V::first_refusal}, {"b", 100, V::fits}}},
        {"the largest sizes",
         {~0ull, 10},
         {{"a", ~0ull, V::fits}, {"b", 1, V::first_refusal}, {"a", 5, V::fits},
          {"b", ~0ull - 5, V::fits}}},
    };
    for (const Case& c : cases) {
        FileQuota quota(c.limits);
        int i = 0;
        for (const Step& s : c.steps) {
            const V v = quota.check(s.path, s.size);
            EXPECT_EQ(v, s.verdict) << c.what << ", write " << i;
            if (v == V::fits) quota.count(s.path, s.size);
            ++i;
        }
    }
}

TEST(ServerFiles, TheDefaultBoundIs1000FilesAnd64MegaBytes) {
    FileQuota quota;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "f" + std::to_string(i);
        ASSERT_EQ(quota.check(name, 1), FileQuota::Verdict::fits) << i;
        quota.count(name, 1);
    }
    EXPECT_EQ(quota.check("f1000", 1), FileQuota::Verdict::first_refusal);
    FileQuota bytes;
    EXPECT_EQ(bytes.check("a", 64ull << 20), FileQuota::Verdict::fits);
    EXPECT_EQ(bytes.check("a", (64ull << 20) + 1), FileQuota::Verdict::first_refusal);
}

// The record of the server's files: what it writes reads back the same, whatever bytes the
// paths hold; lines that name no server's file in the working folder are passed over.
TEST(ServerFiles, TheRecordOfTheServersFilesReadsBackWhatItWrote) {
    const std::map<std::string, std::uint64_t> sizes = {
        {"a.txt", 0},
        {"sounds/maps/b.ogg", 8388608},
        {"lang/tr.lng", 12},
        {"100%.txt", 1},
        {"two\nlines\r\t.txt", 2},
        {"#x y.txt", 3},
        {"big", ~0ull},
    };
    const std::string text = server_files_record(sizes);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_NE(text.find("1 100%25.txt\n"), std::string::npos);
    EXPECT_NE(text.find("2 two%0Alines%0D%09.txt\n"), std::string::npos);
    EXPECT_EQ(read_server_files_record(text), sizes);
    EXPECT_TRUE(server_files_record({}).empty());
}

TEST(ServerFiles, TheRecordPassesOverLinesThatNameNoServersFile) {
    struct Case {
        const char* line;
        bool kept;
    };
    const Case cases[] = {
        {"5 notes.txt\n", true},
        {"5 a%2fb\n", true},       // a "/" escaped is a "/"
        {"5 /etc/passwd\n", false},
        {"5 ../x\n", false},
        {"5 a/../x\n", false},
        {"5 .bashrc\n", false},
        {"5 a//b\n", false},
        {"5 a/\n", false},
        {"5 \n", false},
        {"5 a%00b\n", false},      // a NUL byte
        {"5 a%2\n", false},        // a cut escape
        {"5 a%zz\n", false},
        {"5 a\rb\n", false},      // a control character as it is
        {"-5 a\n", false},
        {"5x a\n", false},
        {" a\n", false},
        {"5\n", false},
        {"18446744073709551616 a\n", false},   // past the largest size
        {"18446744073709551615 a\n", true},
        {"5 a", false},             // a last line without its line end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_server_files_record(c.line).size(), c.kept ? 1u : 0u) << c.line;
    }
    // Of two lines of one path the later counts.
    EXPECT_EQ(read_server_files_record("5 a\n7 a\n"),
              (std::map<std::string, std::uint64_t>{{"a", 7}}));
}

// The bound over runs is a quota that starts from the earlier runs' files: a file written
// again replaces its size, a new one needs room among all of them.
TEST(ServerFiles, TheBoundOverRunsStartsFromTheEarlierFiles) {
    using V = FileQuota::Verdict;
    FileQuota kept({100, 3});
    kept.count("old1", 60);
    kept.count("old2", 30);
    EXPECT_EQ(kept.check("new", 20), V::first_refusal);   // 110 bytes in all
    EXPECT_EQ(kept.check("new", 10), V::fits);            // 100 bytes, 3 files
    kept.count("new", 10);
    EXPECT_EQ(kept.check("more", 0), V::refused);         // a fourth file
    EXPECT_EQ(kept.check("old1", 61), V::refused);        // 101 bytes
    EXPECT_EQ(kept.check("old1", 50), V::fits);           // an earlier file counts once
    kept.count("old1", 50);
    EXPECT_EQ(kept.sizes(), (std::map<std::string, std::uint64_t>{
                                {"new", 10}, {"old1", 50}, {"old2", 30}}));
    EXPECT_EQ(kept.bytes(), 90u);
    EXPECT_EQ(kKeptFileLimits.bytes, 256ull << 20);
    EXPECT_EQ(kKeptFileLimits.files, 4000u);
}

}  // namespace
