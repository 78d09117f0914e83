// Reading numbers out of map text and box texts.
//
// Three readings are used: a whole number (an optional sign and decimal digits, white space
// allowed around them), a decimal number (sign, digits, optional fraction and exponent), and
// the loose reading of the text utilities, which gives a whole or a fractional value for a
// number text and 0 for anything else.
//
// A number that no finite double holds (a whole number past about 1.8e308, "1e400") is
// malformed input, whatever its spelling: the whole and decimal readings refuse it as they
// refuse a text that is no number, and the loose reading gives 0 for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace world {

// A whole number as read from text. Its canonical decimal text (no "+", no leading zeros, "-"
// only before a non-zero value) is "-" when `negative`, then `body`, a view into the text it
// was read from; it may be longer than any machine integer.
struct Whole {
    std::string_view body;
    bool negative = false;
    double value = 0;       // nearest double, always finite
    bool fits = false;      // `small` holds the exact value
    std::int64_t small = 0;

    std::string digits() const { return negative ? "-" + std::string(body) : std::string(body); }
    void append_to(std::string& out) const {
        if (negative) out += '-';
        out += body;
    }
};

// True for the white space that the number readings skip around a number.
bool is_number_space(char c);
std::string_view trim_number_space(std::string_view s);

std::optional<Whole> read_whole(std::string_view s);
// The same into `w`, reusing its storage; `canonical` tells whether the field's text already was
// the canonical digits (no blanks, no "+", no leading zeros). False when it is no whole number.
bool read_whole(std::string_view s, Whole& w, bool* canonical = nullptr);
std::optional<double> read_decimal(std::string_view s);

// The loose reading: the value of a whole or decimal text, 0 for any other text and for a value
// that is not finite. `whole` tells which kind the text was.
double loose_number(std::string_view s, bool* whole = nullptr);

}  // namespace world
