#include "protocol/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace protocol {

bool is_number_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

std::string_view trim_number_space(std::string_view s) {
    while (!s.empty() && is_number_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_number_space(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Past this many digits (leading zeros aside) a whole number exceeds the largest double.
constexpr size_t kDoubleDigits = 309;

size_t digit_run(std::string_view s, size_t i) {
    size_t j = i;
    while (j < s.size() && is_digit(s[j])) ++j;
    return j - i;
}

// Length of the decimal-number text at the start of `s` (sign, digits, fraction, exponent),
// or 0 when it does not start with one.
size_t decimal_length(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t whole = digit_run(s, i);
    i += whole;
    size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        fraction = digit_run(s, i + 1);
        if (whole == 0 && fraction == 0) return 0;
        i += 1 + fraction;
    } else if (whole == 0) {
        return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t exp = digit_run(s, j);
        if (exp == 0) return 0;
        i = j + exp;
    }
    return i;
}

double parse_double(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc()) return v;
    // Out of range: strtod gives the infinity or the zero the value rounds to.
    std::string copy(t);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::optional<Whole> read_whole(std::string_view s) {
    Whole w;
    if (!read_whole(s, w)) return std::nullopt;
    return w;
}

bool read_whole(std::string_view field, Whole& w, bool* canonical) {
    const char* p = field.data();
    const char* e = p + field.size();
    bool trimmed = false;
    while (p < e && is_number_space(*p)) ++p, trimmed = true;
    while (e > p && is_number_space(e[-1])) --e, trimmed = true;
    bool negative = false, plus = false;
    if (p < e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        plus = !negative;
        ++p;
    }
    if (p == e) return false;
    // The digits and the value as long as it fits in 64 bits.
    std::uint64_t v = 0;
    bool fits = true;
    for (const char* q = p; q < e; ++q) {
        const unsigned d = static_cast<unsigned>(*q) - '0';
        if (d > 9) return false;
        if (v > (UINT64_MAX - d) / 10) fits = false;
        v = v * 10 + d;
    }
    const char* body = p;
    while (body + 1 < e && *body == '0') ++body;
    if (v == 0 && fits) negative = false;
    if (canonical) *canonical = !trimmed && !plus && body == p && !(negative == false && p != field.data());
    w.body = std::string_view(body, static_cast<size_t>(e - body));
    w.negative = negative;
    const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    w.fits = fits && v <= limit;
    if (w.fits) {
        w.small = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
        w.value = static_cast<double>(w.small);
    } else {
        w.small = 0;
        if (w.body.size() > kDoubleDigits) return false;
        w.value = parse_double(w.digits());
        if (!std::isfinite(w.value)) return false;
    }
    return true;
}

std::optional<double> read_decimal(std::string_view s) {
    s = trim_number_space(s);
    if (s.empty() || decimal_length(s) != s.size()) return std::nullopt;
    const double v = parse_double(s);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

double loose_number(std::string_view s, bool* whole) {
    if (whole) *whole = false;
    s = trim_number_space(s);
    if (auto w = read_whole(s)) {
        if (whole) *whole = true;
        return w->value;
    }
    if (auto d = read_decimal(s)) return *d;
    return 0.0;
}

bool is_number_spelling(std::string_view s) {
    s = trim_number_space(s);
    return !s.empty() && decimal_length(s) == s.size();
}

std::optional<FieldNumber> read_field_number(std::string_view field) {
    // Nearly every number the server writes is a few plain digits (a coordinate, an angle): read
    // here at once, as the whole reading reads them.
    if (!field.empty() && field.size() <= 18) {
        std::int64_t v = 0;
        std::size_t i = 0;
        for (; i < field.size(); ++i) {
            const unsigned d = static_cast<unsigned char>(field[i]) - unsigned('0');
            if (d > 9) break;
            v = v * 10 + static_cast<std::int64_t>(d);
        }
        if (i == field.size()) {
            Whole w;
            w.body = field;
            while (w.body.size() > 1 && w.body.front() == '0') w.body.remove_prefix(1);
            w.fits = true;
            w.small = v;
            w.value = static_cast<double>(v);
            return w;
        }
    }
    Whole w;
    if (read_whole(field, w)) return w;
    if (const auto d = read_decimal(field)) return *d;
    // A number too large for a double is refused by the readings: malformed, not "no number";
    // so are the names of the values that are no finite number.
    if (is_number_spelling(field)) return std::nullopt;
    const std::string_view t = trim_number_space(field);
    for (std::string_view word : {"inf", "+inf", "-inf", "infinity", "+infinity", "-infinity",
                                  "nan", "+nan", "-nan"}) {
        if (t.size() == word.size() &&
            std::equal(t.begin(), t.end(), word.begin(),
                       [](char a, char b) { return (a | 0x20) == b; })) {
            return std::nullopt;
        }
    }
    Whole zero;
    zero.body = "0";
    zero.fits = true;
    return zero;
}

}  // namespace protocol
