#include "net/pure/sound_text.hpp"

#include <cctype>

namespace net {

std::string remove_all(std::string_view text, std::string_view what) {
    if (what.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = text.find(what, at);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(at, hit - at));
        at = hit + what.size();
    }
    out.append(text.substr(at));
    return out;
}

std::optional<std::string> positioned_sound_name(std::string_view text,
                                                 const std::vector<std::string_view>& fields) {
    if (fields.size() < 5) return std::nullopt;
    std::string prefix;
    for (std::size_t i = 0; i < 5; ++i) {
        prefix.append(fields[i]);
        prefix += ' ';
    }
    return remove_all(text, prefix);
}

std::optional<long long> playlist_step(long long index, long long size, int delta) {
    const long long to = index + delta;
    if (to < 0 || to >= size) return std::nullopt;
    return to;
}

bool is_web_address(std::string_view address) {
    auto starts = [&](std::string_view p) {
        if (address.size() < p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(address[i])) != p[i]) return false;
        }
        return true;
    };
    std::size_t host_at = 0;
    if (starts("https://")) {
        host_at = 8;
    } else if (starts("http://")) {
        host_at = 7;
    } else {
        return false;
    }
    if (host_at >= address.size()) return false;
    const char c = address[host_at];
    if (c == '/' || c == '?' || c == '#') return false;
    for (char ch : address) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x21 || u == 0x7f) return false;   // no blanks or control characters
    }
    return true;
}

}  // namespace net
