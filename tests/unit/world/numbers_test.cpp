/*
 * Checks three readings of a number in text: whole numbers, decimal numbers, and a loose one that
 * gives 0 where the others refuse. A whole number keeps its digits as text beside a machine
 * integer and a double, so a value past the integer range survives. A value that rounds past the
 * largest finite double is refused by the strict readings, and the same refusal makes a map line
 * fail with a field error.
 */
#include "world/map/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "world/map/map_text.hpp"

namespace {

// Digits come back normalised: the plus sign, leading zeros and the sign of zero go, so +000 and
// -0 both give 0. Space is allowed around the number but not inside it, and digits of another
// script are refused.
TEST(WholeNumbers, ReadsSignDigitsAndSurroundingSpace) {
    struct Case {
        const char* text;
        const char* digits;   // nullptr: not a whole number
    };
    const Case cases[] = {
        {"5", "5"},       {"-3", "-3"},     {"+7", "7"},         {"  5  ", "5"},
        {"\t12\r", "12"}, {"007", "7"},     {"-0", "0"},         {"+000", "0"},
        {"2.5", nullptr}, {"5a", nullptr},  {"", nullptr},       {" ", nullptr},
        {"-", nullptr},   {"+-1", nullptr}, {"1 2", nullptr},    {"0x10", nullptr},
        {"1e3", nullptr}, {"١", nullptr},
    };
    for (const Case& c : cases) {
        auto w = world::read_whole(c.text);
        if (!c.digits) {
            EXPECT_FALSE(w.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(w.has_value()) << c.text;
        EXPECT_EQ(w->digits(), c.digits) << c.text;
        EXPECT_TRUE(w->fits);
        // Where fits is set, small and value must be the same number, so either may be used.
        EXPECT_EQ(static_cast<double>(w->small), w->value);
    }
}

TEST(WholeNumbers, KeepsDigitsPastTheMachineRange) {
    auto w = world::read_whole("-000123456789012345678901234567890");
    ASSERT_TRUE(w.has_value());
    // Thirty digits exceed a 64-bit integer, so fits is false; the digits stay exact while value
    // is rounded to a double.
    EXPECT_EQ(w->digits(), "-123456789012345678901234567890");
    EXPECT_FALSE(w->fits);
    EXPECT_DOUBLE_EQ(w->value, -1.2345678901234568e29);
    // The largest whole numbers a double holds are kept, leading zeros aside.
    auto top = world::read_whole(std::string(5000, '0') + "1" + std::string(308, '0'));
    ASSERT_TRUE(top.has_value());
    // The 5000 leading zeros are gone from body, leaving the 1 and its 308 zeros: 309 characters.
    EXPECT_EQ(top->body.size(), 309u);
    EXPECT_DOUBLE_EQ(top->value, 1e308);
}

// Whatever its spelling, a number no finite double holds is refused by every reading, as a
// text that is no number is.
TEST(Numbers, ANumberNoFiniteDoubleHoldsIsNoNumber) {
    struct Case {
        std::string text;
        bool whole;       // read_whole accepts it
        bool decimal;     // read_decimal accepts it
        double value;     // what both give, and loose_number (0 when neither accepts it)
    };
    // The value decides, not the length or the exponent: "0." with 400 zeros and then 1e800 comes
    // to 1e399 and is refused, while 1e-400 is accepted as a decimal. The long numbers starting
    // 17976931348623159 and 17976931348623157 lie on either side of the limit.
    const Case cases[] = {
        {std::string(5000, '1'), false, false, 0},
        {std::string(310, '9'), false, false, 0},
        {"-" + std::string(310, '9'), false, false, 0},
        {"17976931348623159" + std::string(292, '0'), false, false, 0},   // rounds past the top
        {"1e400", false, false, 0},
        {"-1e400", false, false, 0},
        {"0." + std::string(400, '0') + "1e800", false, false, 0},
        {"inf", false, false, 0},
        {"-inf", false, false, 0},
        {"nan", false, false, 0},
        {"0x10", false, false, 0},
        {"12", true, true, 12},
        {"12.5", false, true, 12.5},
        {"-0", true, true, 0},
        {"1e-400", false, true, 0},           // rounds to zero: finite, so a number
        {"17976931348623157" + std::string(292, '0'), true, true, 1.7976931348623157e308},
    };
    for (const Case& c : cases) {
        // Inputs run to 5000 characters, so a failure shows the first 24 and the length.
        const std::string shown = c.text.substr(0, 24) + "... (" + std::to_string(c.text.size()) + ")";
        auto w = world::read_whole(c.text);
        EXPECT_EQ(w.has_value(), c.whole) << shown;
        if (w) {
            EXPECT_EQ(w->value, c.value) << shown;
        }
        auto d = world::read_decimal(c.text);
        EXPECT_EQ(d.has_value(), c.decimal) << shown;
        if (d) {
            EXPECT_EQ(*d, c.value) << shown;
        }
        bool whole = false;
        // A result of 0 is ambiguous, and the flag does not settle it: 1e-400 and nan both give 0
        // with whole false.
        const double loose = world::loose_number(c.text, &whole);
        EXPECT_TRUE(std::isfinite(loose)) << shown;
        EXPECT_EQ(loose, c.value) << shown;
        EXPECT_EQ(whole, c.whole) << shown;
    }
}

// A map line whose number field no double holds is dropped with the reason a non-number gets.
TEST(Numbers, AMapLineWithSuchANumberIsDroppedLikeANonNumber) {
    // This is about 1e310, above the largest double of about 1.8e308.
    const std::string nines(310, '9');
    struct Case {
        std::string line;
        const char* error;
    };
    // The nines and the x stand in the same field and must give the same text. 1e300 is large but
    // finite, so its line reads.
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

TEST(DecimalNumbers, ReadsDecimalNotationOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"0.5", true, 0.5},   {"-1", true, -1},     {"2e-3", true, 0.002}, {" 1.25 ", true, 1.25},
        {".5", true, 0.5},    {"5.", true, 5},      {"+3E2", true, 300},   {"1\r", true, 1},
        {"word", false, 0},   {"", false, 0},       {".", false, 0},       {"1e", false, 0},
        {"inf", false, 0},    {"nan", false, 0},    {"1,5", false, 0},     {"0x1p3", false, 0},
    };
    for (const Case& c : cases) {
        auto d = world::read_decimal(c.text);
        EXPECT_EQ(d.has_value(), c.ok) << c.text;
        // d is tested first because an empty optional must not be dereferenced; a wrong refusal
        // has been reported by the line above.
        if (d && c.ok) {
            EXPECT_DOUBLE_EQ(*d, c.value) << c.text;
        }
    }
    // Underflow is not a refusal: the optional is set and holds 0.
    EXPECT_EQ(*world::read_decimal("1e-400"), 0.0);
}

TEST(LooseNumbers, GiveZeroForAnythingButANumber) {
    bool whole = false;
    EXPECT_EQ(world::loose_number(" 12 ", &whole), 12);
    EXPECT_TRUE(whole);
    EXPECT_EQ(world::loose_number("2.5", &whole), 2.5);
    EXPECT_FALSE(whole);
    // The flag may be left out when the value alone is wanted.
    EXPECT_EQ(world::loose_number("1e-05"), 1e-05);
    for (const char* t : {"", "abc", "12abc", "inf", "1e400", "--1"}) {
        EXPECT_EQ(world::loose_number(t), 0.0) << t;
    }
}

}  // namespace
