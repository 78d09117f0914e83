// Routes the messages ALSA and JACK print while they probe for devices away from the
// terminal (see library_messages.cpp).
#pragma once

namespace qlal {

inline constexpr int routed_alsa = 1;
inline constexpr int routed_jack = 2;

// From now on each message of ALSA and JACK becomes one line written to `fd` (the caller keeps
// it open for the life of the process; -1 drops the messages), at most `max_lines` of them and
// then one line saying the rest is dropped. Returns which libraries were routed (routed_alsa,
// routed_jack); a library that is not on the system is left out. May be called again to change
// the descriptor; the count starts afresh.
int route_library_messages(int fd, long max_lines);

}  // namespace qlal
