#include "world/map/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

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
        EXPECT_EQ(static_cast<double>(w->small), w->value);
    }
}

TEST(WholeNumbers, KeepsDigitsPastTheMachineRange) {
    auto w = world::read_whole("-000123456789012345678901234567890");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->digits(), "-123456789012345678901234567890");
    EXPECT_FALSE(w->fits);
    EXPECT_DOUBLE_EQ(w->value, -1.2345678901234568e29);
    auto huge = world::read_whole(std::string(400, '9'));
    ASSERT_TRUE(huge.has_value());
    EXPECT_TRUE(std::isinf(huge->value));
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
        if (d && c.ok) {
            EXPECT_DOUBLE_EQ(*d, c.value) << c.text;
        }
    }
    auto big = world::read_decimal("1e400");
    ASSERT_TRUE(big.has_value());
    EXPECT_TRUE(std::isinf(*big));
    EXPECT_EQ(*world::read_decimal("1e-400"), 0.0);
}

TEST(LooseNumbers, GiveZeroForAnythingButANumber) {
    bool whole = false;
    EXPECT_EQ(world::loose_number(" 12 ", &whole), 12);
    EXPECT_TRUE(whole);
    EXPECT_EQ(world::loose_number("2.5", &whole), 2.5);
    EXPECT_FALSE(whole);
    EXPECT_EQ(world::loose_number("1e-05"), 1e-05);
    for (const char* t : {"", "abc", "12abc", "inf", "1e400", "--1"}) {
        EXPECT_EQ(world::loose_number(t), 0.0) << t;
    }
}

}  // namespace
