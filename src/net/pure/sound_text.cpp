/*
 * Cuts a sound's name out of a received text and steps through a playlist, giving no value when
 * there is no acceptable result.
 */
#include "net/pure/sound_text.hpp"

#include "protocol/file_names.hpp"
#include "protocol/message_text.hpp"

namespace net {

std::optional<std::string> positioned_sound_name(std::string_view text,
                                                 const std::vector<std::string_view>& fields) {
    if (fields.size() < 5) return std::nullopt;
    std::string prefix;
    for (std::size_t i = 0; i < 5; ++i) {
        prefix.append(fields[i]);
        prefix += ' ';
    }
    // "ogg_file 1 2 3 boom.ogg x.ogg" loses its first five fields and leaves "x.ogg".
    std::string name = protocol::replace_every(text, prefix, "");
    if (!protocol::plain_sound_name(name)) return std::nullopt;
    return name;
}

std::optional<long long> playlist_step(long long index, long long size, int delta) {
    const long long to = index + delta;
    // An empty playlist has no valid step.
    if (to < 0 || to >= size) return std::nullopt;
    return to;
}

}  // namespace net
