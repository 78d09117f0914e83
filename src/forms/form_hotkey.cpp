#include "forms/form_hotkey.hpp"

namespace audioform {

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte, so that a
// damaged text still moves on).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::optional<std::string> marked_character(std::string_view caption) {
    const std::size_t amp = caption.find('&');
    if (amp == std::string_view::npos || amp + 1 >= caption.size()) return std::nullopt;
    const std::size_t len = sequence_length(static_cast<unsigned char>(caption[amp + 1]));
    return std::string(caption.substr(amp + 1, len));
}

std::optional<char> key_letter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char c = text.front();
    if (c >= 'a' && c <= 'z') return c;
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c >= '0' && c <= '9') return c;
    return std::nullopt;
}

std::string key_constant(char letter) { return std::string("K_") + letter; }

std::string without_marks(std::string_view caption) {
    std::string out;
    out.reserve(caption.size());
    for (char c : caption) {
        if (c != '&') out.push_back(c);
    }
    return out;
}

}  // namespace audioform
