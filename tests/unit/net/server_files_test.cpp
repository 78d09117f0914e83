#include "net/pure/server_files.hpp"

#include <gtest/gtest.h>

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
             "..a.txt", "./x", "x/./y", ".quorland-tmp-1-abc", ".quorland-written-folders"}) {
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

}  // namespace
