// Reading numbers out of server text: the map text and its box texts, and the fields of the
// server's commands.
//
// Four readings are used: a whole number (an optional sign and decimal digits, white space
// allowed around them), a decimal number (sign, digits, optional fraction and exponent), the
// loose reading of the text utilities, which gives a whole or a fractional value for a number
// text and 0 for anything else, and the strict reading of a command's field, which is the loose
// reading but for a number it cannot hold.
//
// A number that no finite double holds (a whole number past about 1.8e308, "1e400") is
// malformed input, whatever its spelling: the whole and decimal readings refuse it as they
// refuse a text that is no number, the loose reading gives 0 for it, and the field reading
// makes the whole message malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace protocol {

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

// True for the spelling of a decimal number (white space around it, a sign, digits with an
// optional fraction and exponent), whether or not a finite double holds its value.
bool is_number_spelling(std::string_view s);

// A number in a field of a server command: a whole number or a fractional one, as it was
// written. A text that is no number reads as the whole number 0, as the loose reading gives it.
// No value for a number no finite double holds (too many digits, "1e400") and for the names of
// the values that are no finite number ("inf", "infinity", "nan", with a sign or without, in
// any letter case): a message with such a field is malformed and is dropped.
using FieldNumber = std::variant<Whole, double>;
std::optional<FieldNumber> read_field_number(std::string_view field);

}  // namespace protocol
