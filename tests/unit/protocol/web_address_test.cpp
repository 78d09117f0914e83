#include "protocol/web_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WebAddress, HttpAndHttpsWithAHostOnly) {
    struct Case {
        std::string address;
        bool ok;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000/v/a", true},
        {"https://video.example/watch?v=1", true},
        {"HTTPS://video.example/", true},
        {"HTTP://A", true},
        {"https://a:1/b", true},
        {"http://a/x#part", true},
        {"http://[::1]:80/x", true},
        // Not the web.
        {"file:///etc/passwd", false},
        {"ftp://host/x", false},
        {"screen://", false},
        {"httpx://a", false},
        {"/etc/passwd", false},
        {"--extraintf=lua", false},
        {"", false},
        // A scheme hidden behind other text.
        {"x?http://a", false},
        {"a/http://b", false},
        // No host, whatever a lenient reader makes of it.
        {"http://", false},
        {"http:///x", false},
        {"http:/x", false},
        {"http:x", false},
        {"http://?x", false},
        {"http://#x", false},
        // A port that is no port.
        {"http://a:99999/", false},
        // Blanks, control characters and NUL bytes anywhere.
        {" http://a", false},
        {"http://a ", false},
        {"http://host/a b", false},
        {"http://a/\tb", false},
        {"http://a/\x7f", false},
        {std::string("http://a/\0b", 11), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protocol::is_web_address(c.address), c.ok) << c.address;
    }
}

}  // namespace
