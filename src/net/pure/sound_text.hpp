// Text work of the sound, voice and video commands: the sound name of a positioned play and the
// steps through the video playlist.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// The sound name of "ogg_file" and "voice_chat": the received text with every occurrence of
// fields 0 to 4 joined by blanks and followed by one blank removed. When nothing follows field 4
// that prefix does not occur and the whole text is the name. No value with fewer than 5 fields.
std::optional<std::string> positioned_sound_name(std::string_view text,
                                                 const std::vector<std::string_view>& fields);

// The playlist position one step from `index` (delta -1 or +1) in a playlist of `size`
// entries, or no value when there is no entry there (before the first or past the last).
std::optional<long long> playlist_step(long long index, long long size, int delta);

}  // namespace net
