/*
 * Turns line breaks into carriage return plus line feed in two replacement passes.
 */
#include "forms/form_text.hpp"

namespace audioform {

namespace {

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t i = 0;
    // The searched text must not be empty, or find would match at the same place forever.
    while (true) {
        const std::size_t j = s.find(from, i);
        if (j == std::string_view::npos) break;
        out.append(s.substr(i, j - i));
        out.append(to);
        i = j + from.size();
    }
    out.append(s.substr(i));
    return out;
}

}  // namespace

std::string crlf_line_breaks(std::string_view text) {
    // The first pass also turns "\r\n" into "\r\r\n"; the second takes the extra carriage return
    // out again.
    return replace_all(replace_all(text, "\n", "\r\n"), "\r\r\n", "\r\n");
}

}  // namespace audioform
