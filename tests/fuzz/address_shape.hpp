// The shape every address the client would open must have, for the harnesses that meet web
// addresses in what they read (map lines, video and stream words, any received message).
#pragma once

#include <cstddef>
#include <string_view>

namespace fuzz {

// True for "http://" or "https://" (letters in any case) followed by a host's first character
// (not "/", "?" or "#"), with no blank, control character, DEL or NUL byte anywhere: nothing that
// could end the address, bend it to another scheme or read as an option.
inline bool openable_shape(std::string_view address) {
    const auto starts = [address](std::string_view lower) {
        if (address.size() < lower.size()) return false;
        for (std::size_t i = 0; i < lower.size(); ++i) {
            const char c = address[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) {
                return false;
            }
        }
        return true;
    };
    const std::size_t host = starts("http://") ? 7 : starts("https://") ? 8 : 0;
    if (host == 0 || address.size() <= host) return false;
    const char first = address[host];
    if (first == '/' || first == '?' || first == '#') return false;
    for (const char ch : address) {
        const auto u = static_cast<unsigned char>(ch);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

}  // namespace fuzz
