// The map text's readings of its number fields are the protocol's (tests/unit/protocol/
// numbers_test.cpp); here, what a map line with a number no double holds comes to.
#include <gtest/gtest.h>

#include <string>

#include "world/map/map_text.hpp"

namespace {

// A map line whose number field no double holds is dropped with the reason a non-number gets.
TEST(Numbers, AMapLineWithSuchANumberIsDroppedLikeANonNumber) {
    const std::string nines(310, '9');
    struct Case {
        std::string line;
        const char* error;
    };
    const Case cases[] = {
        {"platform:0:" + nines + ":0:1:0:1:grass", "field 2 is not a whole number"},
        {"platform:0:x:0:1:0:1:grass", "field 2 is not a whole number"},
        {"safezone:0:1:0:1:0:" + std::string(5000, '1'), "field 6 is not a whole number"},
        {"echo:0:1:0:1:0:1:1:1e400:1:1:1", "field 8 is not a decimal number"},
        {"echo:0:1:0:1:0:1:1:word:1:1:1", "field 8 is not a decimal number"},
        {"echo:0:1:0:1:0:1:1:1e300:1:1:1", ""},
    };
    for (const Case& c : cases) {
        world::MapRecord rec;
        world::read_map_line(c.line, rec);
        EXPECT_EQ(rec.error, c.error) << c.line.substr(0, 40);
    }
}

}  // namespace
