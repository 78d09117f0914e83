// Texts the buffer review speaks and the export writes, built from plain values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace buffers {

// What the focused buffer's status says: its name, " Muted." when it is muted, then the place
// of the reviewed message and the count, or " Empty." for a buffer without messages. With
// `repeat_position` (the beep while moving between buffers switched off) the place is said a
// first time right after the muted part. `position` is 0-based.
std::string focused_status(const std::string& name, bool muted, std::size_t position,
                           std::size_t count, bool repeat_position);

// One export block: a line end, the header "exported at <date> at <time>", then each message on
// a line of its own. The block ends without a line end, so the next block's header starts one.
std::string export_block(const std::string& date, const std::string& time,
                         const std::vector<std::string>& items);

// What speak_total_buffer says before the size: "<count> total items, ".
std::string total_prefix(std::size_t count);

}  // namespace buffers
