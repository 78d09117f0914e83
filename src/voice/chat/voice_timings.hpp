// Timings of the voice paths, kept only when the environment value QL_VOICE_TIMINGS is 1 (the
// benchmark sets it): from a microphone frame complete to its packet handed to the network (and,
// within that, to the frame coded), and from the packet that made a batch queued to the batch
// playing on the speaker's source. Each
// kind keeps its last 4096 figures; `_voice_timings(kind)` on the client module gives them in
// milliseconds and forgets them.
#pragma once

#include <chrono>

namespace voice {

enum class Timing { capture = 0, batch = 1, coding = 2 };
constexpr int kTimingKinds = 3;

using TimingClock = std::chrono::steady_clock;

bool timings_on();
// Any thread, with or without the GIL: the time from `since` to now, or to `until`.
void record_timing(Timing kind, TimingClock::time_point since);
void record_timing(Timing kind, TimingClock::time_point since, TimingClock::time_point until);

}  // namespace voice
