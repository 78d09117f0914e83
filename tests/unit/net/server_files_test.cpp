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
        {"./x//y.txt", {"x", "y.txt"}},
        {"notes.lngx", {"notes.lngx"}},
        {"..a.txt", {"..a.txt"}},   // a name that starts with dots is no ".." part
        {"langs/a.txt", {"langs", "a.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(server_file_parts(c.path), c.parts) << c.path;
}

TEST(ServerFiles, RefusedPaths) {
    const std::string nul("a\0b.txt", 7);
    for (const std::string& path : std::vector<std::string>{
             "", nul, "/etc/x", "\\x", "c:/a.txt", "c:a.txt", "a.txt:stream", "../x",
             "a/../../x", "a\\..\\x", "..", "sounds/", "sounds\\", ".", "a/.", "./",
             // code and programs
             "quorland.so", "quorland.cpython-311-x86_64-linux-gnu.so", "libx.so.1", "run.sh",
             "x.py", "X.PY", "m.pyc", "site.pth", "setup.exe", "a.dll", "go.bat", "tools/a.js",
             // the client's own data
             "sounds.dat", "Sounds.DAT", "buffers.dat", "settings.dat", "settings.dat.key",
             "quorland.ini", "lang/tr.lng", "tr.lng", "lang/readme.txt", "LANG/x",
             ".quorland-tmp-1-abc"}) {
        EXPECT_EQ(server_file_parts(path), std::nullopt) << path;
    }
}

}  // namespace
