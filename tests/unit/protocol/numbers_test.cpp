/*
 * Checks the readings of numbers from text: whole numbers, decimal numbers, a loose reading that
 * gives 0 for what it cannot read, and the reading of a command's field, which yields a whole
 * number, a decimal number or nothing. They share the rule that a value beyond every finite double
 * is not accepted. A whole number carries its digits beside a machine integer and a double, and
 * the integer is compared only while fits is true.
 */
#include "protocol/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(WholeNumbers, ReadsSignDigitsAndSurroundingSpace) {
    struct Case {
        const char* text;
        const char* digits;   // nullptr: not a whole number
    };
    // A plus sign and leading zeros drop out of the digits, and minus zero becomes "0". Only ASCII
    // digits count, so the Arabic-Indic one at the end is refused.
    const Case cases[] = {
        {"5", "5"},       {"-3", "-3"},     {"+7", "7"},         {"  5  ", "5"},
        {"\t12\r", "12"}, {"007", "7"},     {"-0", "0"},         {"+000", "0"},
        {"2.5", nullptr}, {"5a", nullptr},  {"", nullptr},       {" ", nullptr},
        {"-", nullptr},   {"+-1", nullptr}, {"1 2", nullptr},    {"0x10", nullptr},
        {"1e3", nullptr}, {"١", nullptr},
    };
    for (const Case& c : cases) {
        auto w = protocol::read_whole(c.text);
        if (!c.digits) {
            EXPECT_FALSE(w.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(w.has_value()) << c.text;
        EXPECT_EQ(w->digits(), c.digits) << c.text;
        EXPECT_TRUE(w->fits);
        // Both forms must agree; the numbers here are small enough for a double to hold exactly.
        EXPECT_EQ(static_cast<double>(w->small), w->value);
    }
}

TEST(WholeNumbers, KeepsDigitsPastTheMachineRange) {
    auto w = protocol::read_whole("-000123456789012345678901234567890");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->digits(), "-123456789012345678901234567890");
    // Thirty digits are too many for a 64-bit integer, so the digits and the double carry the
    // number.
    EXPECT_FALSE(w->fits);
    EXPECT_DOUBLE_EQ(w->value, -1.2345678901234568e29);
    // The largest whole numbers a double holds are kept, leading zeros aside.
    auto top = protocol::read_whole(std::string(5000, '0') + "1" + std::string(308, '0'));
    ASSERT_TRUE(top.has_value());
    // The 5000 leading zeros are gone: a 1 and 308 zeros make 309 digits. A limit on the length of
    // the raw text would wrongly refuse this number.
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
    // The value decides, not the exponent as written: "0.", 400 zeros and "1e800" come to 1e399,
    // which is too large. The two spellings of 309 digits lie on either side of the largest
    // double.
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
        // Shortened because a case can hold 5000 digits; the length tells similar cases apart.
        const std::string shown = c.text.substr(0, 24) + "... (" + std::to_string(c.text.size()) + ")";
        auto w = protocol::read_whole(c.text);
        EXPECT_EQ(w.has_value(), c.whole) << shown;
        if (w) {
            EXPECT_EQ(w->value, c.value) << shown;
        }
        auto d = protocol::read_decimal(c.text);
        EXPECT_EQ(d.has_value(), c.decimal) << shown;
        if (d) {
            EXPECT_EQ(*d, c.value) << shown;
        }
        bool whole = false;
        // The loose reading cannot report a refusal in its result, so 0 may be a real zero or a
        // refused text. The flag separates "-0" (true) from "inf" (false), but "1e-400" also gives
        // 0 with a false flag.
        const double loose = protocol::loose_number(c.text, &whole);
        EXPECT_TRUE(std::isfinite(loose)) << shown;
        EXPECT_EQ(loose, c.value) << shown;
        EXPECT_EQ(whole, c.whole) << shown;
    }
}

TEST(DecimalNumbers, ReadsDecimalNotationOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Digits on one side of the point are enough, so ".5" and "5." are read and "." is not; an
    // exponent needs digits of its own. Names and hexadecimal are refused although strtod would
    // take them.
    const Case cases[] = {
        {"0.5", true, 0.5},   {"-1", true, -1},     {"2e-3", true, 0.002}, {" 1.25 ", true, 1.25},
        {".5", true, 0.5},    {"5.", true, 5},      {"+3E2", true, 300},   {"1\r", true, 1},
        {"word", false, 0},   {"", false, 0},       {".", false, 0},       {"1e", false, 0},
        {"inf", false, 0},    {"nan", false, 0},    {"1,5", false, 0},     {"0x1p3", false, 0},
    };
    for (const Case& c : cases) {
        auto d = protocol::read_decimal(c.text);
        EXPECT_EQ(d.has_value(), c.ok) << c.text;
        if (d && c.ok) {
            EXPECT_DOUBLE_EQ(*d, c.value) << c.text;
        }
    }
    EXPECT_EQ(*protocol::read_decimal("1e-400"), 0.0);
}

TEST(LooseNumbers, GiveZeroForAnythingButANumber) {
    bool whole = false;
    EXPECT_EQ(protocol::loose_number(" 12 ", &whole), 12);
    EXPECT_TRUE(whole);
    EXPECT_EQ(protocol::loose_number("2.5", &whole), 2.5);
    // The flag was true after the first call, so this shows that the call writes false and does
    // not just leave it alone.
    EXPECT_FALSE(whole);
    EXPECT_EQ(protocol::loose_number("1e-05"), 1e-05);
    for (const char* t : {"", "abc", "12abc", "inf", "1e400", "--1"}) {
        EXPECT_EQ(protocol::loose_number(t), 0.0) << t;
    }
}

}  // namespace

namespace {

// The strict reading of a command's field: "w" a whole number with these digits, "d" a decimal
// number of this value, "-" malformed.
TEST(FieldNumbers, WholeDecimalZeroOrMalformed) {
    // The two long numbers fail different limits: 310 nines exceed the largest double and are
    // malformed, while 30 sevens exceed only the machine integer and stay a whole number.
    const std::string nines(310, '9');
    const std::string big(30, '7');
    struct Case {
        std::string text;
        char kind;
        std::string digits;
        double value = 0;
    };
    const Case cases[] = {
        {"12", 'w', "12"},
        {"007", 'w', "7"},
        {"-3", 'w', "-3"},
        {" 5 ", 'w', "5"},
        {"+4", 'w', "4"},
        {"-0", 'w', "0"},
        {"999999999999999999", 'w', "999999999999999999"},
        {big, 'w', big},
        {"-" + big, 'w', "-" + big},
        {"2.5", 'd', "", 2.5},
        {"1e3", 'd', "", 1000},
        {"-.5", 'd', "", -0.5},
        {"1e-400", 'd', "", 0},
        // No number: the whole number 0, as the loose reading gives.
        {"", 'w', "0"},
        {"abc", 'w', "0"},
        {"12a", 'w', "0"},
        {"infx", 'w', "0"},
        {"1e", 'w', "0"},
        // A number no finite double holds, or a name of a value that is none: malformed.
        {nines, '-', ""},
        {"-" + nines, '-', ""},
        {"1e400", '-', ""},
        {"-1E400", '-', ""},
        {"inf", '-', ""},
        {"-Infinity", '-', ""},
        {"NaN", '-', ""},
        {" +nan ", '-', ""},
    };
    for (const Case& c : cases) {
        const auto n = protocol::read_field_number(c.text);
        const std::string shown = c.text.substr(0, 40);
        if (c.kind == '-') {
            EXPECT_FALSE(n.has_value()) << shown;
            continue;
        }
        ASSERT_TRUE(n.has_value()) << shown;
        if (c.kind == 'w') {
            const auto* w = std::get_if<protocol::Whole>(&*n);
            // A null pointer means that the result holds the other kind, so "12" read as a decimal
            // number fails here.
            ASSERT_NE(w, nullptr) << shown;
            EXPECT_EQ(w->digits(), c.digits) << shown;
            // The bound of 20 characters suits this table only, where the 18-digit entry fits and
            // the 30-digit ones do not. A case near the 64-bit limit needs its own expectation,
            // because the signed range ends among the 19-digit numbers.
            EXPECT_EQ(w->fits, c.digits.size() < 20) << shown;
            if (w->fits) {
                // Fitting digits must also match the integer, sign included: "007" has to give 7
                // in both.
                EXPECT_EQ(std::to_string(w->small), c.digits) << shown;
            }
        } else {
            const auto* d = std::get_if<double>(&*n);
            ASSERT_NE(d, nullptr) << shown;
            EXPECT_DOUBLE_EQ(*d, c.value) << shown;
        }
    }
}

// The spelling of a number, whatever its value: what the field reading refuses rather than
// reading as 0.
TEST(FieldNumbers, NumberSpellings) {
    for (const char* yes : {"1", "-1", " +2.5 ", "1.", ".5", "1e400", "9e+9", "\t7\r"}) {
        EXPECT_TRUE(protocol::is_number_spelling(yes)) << yes;
    }
    // "inf" is no number spelling, yet the field reading refuses it as malformed, so this check
    // alone does not decide what is malformed.
    for (const char* no : {"", " ", ".", "+", "1e", "e5", "1.2.3", "0x10", "1 2", "inf"}) {
        EXPECT_FALSE(protocol::is_number_spelling(no)) << no;
    }
}

}  // namespace
