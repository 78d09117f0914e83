/*
 * Pins the text form of numbers: fractional values in the host's spelling, whole values as bare
 * digits, and a round trip back to the same double. The argument's type picks the form, so 90.0
 * gives "90.0" while 90 gives "90".
 */
#include "protocol/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using protocol::number_text;

TEST(NumberText, FractionalValuesAsTheHostWritesThem) {
    // Expected texts are the host's own repr() of each value.
    const std::vector<std::pair<double, std::string>> cases = {
        {12.3, "12.3"},
        {90.0, "90.0"},
        {1e-05, "1e-05"},
        {1.5e+16, "1.5e+16"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {3.0, "3.0"},
        {-12.5, "-12.5"},
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {0.001, "0.001"},
        {9.999e-05, "9.999e-05"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e+16, "1e+16"},
        {1000000000000000.0, "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1234.5678, "1234.5678"},
        {100.0, "100.0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {-2.5e-10, "-2.5e-10"},
        {1e+22, "1e+22"},
        {1e+100, "1e+100"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    // Comparing texts is what tells -0.0 from 0.0 and lets nan be checked, as nan equals nothing.
    for (const auto& [value, want] : cases) {
        EXPECT_EQ(number_text(value), want) << "value " << want;
    }
}

TEST(NumberText, WholeValuesAreTheirDigits) {
    EXPECT_EQ(number_text(90), "90");
    EXPECT_EQ(number_text(-3), "-3");
    EXPECT_EQ(number_text(0), "0");
    // This is 2^53 + 1, which no double holds; a detour through double would end in 2.
    EXPECT_EQ(number_text(std::int64_t{9007199254740993}), "9007199254740993");
    // Negating this value before writing its digits would overflow.
    EXPECT_EQ(number_text(std::numeric_limits<long long>::min()), "-9223372036854775808");
    EXPECT_EQ(number_text(static_cast<unsigned short>(65535)), "65535");
}

TEST(NumberText, EveryTextReadsBackAsTheSameValue) {
    // A spread of magnitudes and digit counts: the text must be the value, not a rounding.
    double v = 1.0e-7;
    // The factor carries v from 1e-7 to nearly 1e8 over the 2000 rounds.
    for (int i = 0; i < 2000; ++i) {
        v *= 1.0173;
        for (double x : {v, -v, v + 1.0 / 7.0}) {
            const std::string t = number_text(x);
            // Exact equality is meant: a text with too few digits would read back as a
            // neighbouring double.
            EXPECT_EQ(std::stod(t), x) << t;
        }
    }
}

}  // namespace
