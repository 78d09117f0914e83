// Numbers as the text that travels in messages.
//
// A number is sent as the text of the value as the client holds it, the way the host writes
// it: a whole number as its decimal digits, a fractional one as the shortest decimal text that
// reads back as the same double. Values from 0.0001 up to below 10^16 (and zero) are written
// plainly with at least one digit after the point (12.5, 0.0, 3.0); other magnitudes take the
// exponent form with a sign and at least two exponent digits (1e-05, 1.5e+16).
#pragma once

#include <concepts>
#include <string>

namespace protocol {

// A fractional (double) value: "12.3", "90.0", "1e-05", "1.5e+16", "inf", "nan".
std::string number_text(double value);

// A whole value: "90", "-3".
std::string number_text(long long value);

template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, long long>)
std::string number_text(I value) {
    return number_text(static_cast<long long>(value));
}

}  // namespace protocol
