// The per-frame world tick and its threaded variant.
#pragma once

#include <pybind11/pybind11.h>

namespace world {

// One frame of the world: the network's events within the drain's budget (net/pump.hpp), the
// moving sounds of the map, the voices and their zone effects, then every periodic check in its
// fixed order.
void mainloop();

// Whether timed world activity is under way: a jump, a fall, a door or an escalator carrying the
// player. The frame pace keeps its short period while it is (voice coming in is served between
// frames instead: net/between_frames.cpp).
bool timed_activity();

// The same world checks as a loop of its own, pass after pass, until `stop_event.is_set()`.
void mainloop_thread(pybind11::object stop_event);

}  // namespace world
