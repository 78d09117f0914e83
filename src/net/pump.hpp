// The world tick's side of the event pump: a busy server must never leave the client behind.
//
// netloop takes one event a call. The tick calls it once and then, while the calls go on taking
// events, again, up to a budget of events and of time per pass: positions of fifty players ten
// times a second, chat and sounds are handled within a pass or two of their arrival, and a
// flood cannot hold the tick for longer than the budget.
#pragma once

#include <cstdint>

namespace net {

// Events and milliseconds one pass of the tick spends on the network at most.
inline constexpr int kDrainEvents = 256;
inline constexpr double kDrainMs = 4.0;
// The time is read before every kClockEvents-th event of a pass (the first included).
inline constexpr int kClockEvents = 4;

// How many times the client's own netloop has run (the tick takes it before its first call).
std::uint64_t calls();

// Calls the client's netloop again while the call before took an event, within the budget.
// `before` is calls() before the tick's first call: when that call did not reach this netloop
// (the host replaced the name), nothing more is called.
void drain(std::uint64_t before, int most_events = kDrainEvents, double most_ms = kDrainMs);

// Between two frames: the voice packets (channel 8) that head the network's queue, taken by
// this netloop one after the other as the tick's calls would take them, within the budget of
// the tick's drain; the first event of another kind stays for the tick, so the order of events
// is kept. Nothing is taken while the player is not in the game, while a screen word waits
// (netloop takes that first), when the network client cannot tell its next event (`pending`),
// or while the host holds another netloop under the name. The last packet taken waits in
// g.vcdata2 for the next play_for_voicechat2.
struct VoiceAhead {
    int taken = 0;
    // Nothing is left pending, so the next event to arrive can be taken as it comes.
    bool drained = false;
};
VoiceAhead take_voice_ahead(int most_events = kDrainEvents, double most_ms = kDrainMs);

}  // namespace net
