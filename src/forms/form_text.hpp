// The line breaks the form stores in the text of an input box or status bar.
#pragma once

#include <string>
#include <string_view>

namespace audioform {

// Every line feed that does not already follow a carriage return gets one put before it
// ("\n" -> "\r\n"; "\r\n" and a lone "\r" stay).
std::string crlf_line_breaks(std::string_view text);

}  // namespace audioform
