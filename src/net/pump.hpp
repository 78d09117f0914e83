// The world tick's side of the event pump: a busy server must never leave the client behind.
//
// netloop takes one event a call. The tick calls it once and then, while the calls go on taking
// events, again, up to a budget of events and of time per pass: positions of fifty players ten
// times a second, chat and sounds are handled within a pass or two of their arrival, and a
// flood cannot hold the tick for longer than the budget.
#pragma once

namespace net {

// Events and milliseconds one pass of the tick spends on the network at most.
inline constexpr int kDrainEvents = 256;
inline constexpr double kDrainMs = 4.0;

// Calls the client's netloop again while the call before took an event, within the budget.
void drain(int most_events = kDrainEvents, double most_ms = kDrainMs);

// True when the last netloop call took an event from the network.
bool last_call_took_event();

}  // namespace net
