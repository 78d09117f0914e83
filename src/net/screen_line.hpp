// The server's screens, one at a time: the glue of the line of waiting screen words
// (net/pure/screen_words.hpp holds the rule, which words open a screen, and the bounded line).
//
// A screen word's handler runs at once when no screen the server opened is open and none waits;
// otherwise its event waits. The outermost netloop, before it polls the network, takes the
// oldest waiting event as its own once no server screen is open, so every screen opens at the
// depth of the first, in the server's order. Touched on the main thread only, with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <utility>

namespace net {

namespace py = pybind11;

// True when a screen may open now; otherwise the event joins the line (or, past the line's
// bounds, is dropped, noted once a burst) and false.
bool screen_turn(py::handle event, std::size_t size);

// Counts a screen of the server as open while it lives, however its handler ends.
class ScreenOpen {
public:
    ScreenOpen();
    ~ScreenOpen();
    ScreenOpen(const ScreenOpen&) = delete;
    ScreenOpen& operator=(const ScreenOpen&) = delete;
};

// Runs `open` (the handler of a screen word, `size` the length of its message) now, counted as
// an open screen, when it is its turn; otherwise the event waits.
template <class F>
void open_screen(py::handle event, std::size_t size, F&& open) {
    if (!screen_turn(event, size)) return;
    ScreenOpen counted;
    std::forward<F>(open)();
}

// The oldest waiting event, when one waits, no screen of the server is open, the player is in
// the game and the network client `n` still has the host the words came on; a null object
// otherwise (the line is let go when the player left the game or the connection is gone).
py::object take_waiting_screen(const py::object& n);

// While it lives, the event being handled is the waiting word whose turn has come: it opens
// its screen whatever still waits behind it.
class WaitingTurn {
public:
    WaitingTurn();
    ~WaitingTurn();
    WaitingTurn(const WaitingTurn&) = delete;
    WaitingTurn& operator=(const WaitingTurn&) = delete;
};

// True while a screen word waits for its turn.
bool screens_waiting();

// Lets go of every waiting word (a reconnection: what waited belongs to the lost connection).
void clear_waiting_screens();

}  // namespace net
