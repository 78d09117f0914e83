// The server's screens, one at a time: the glue of the line of waiting screen words
// (net/pure/screen_words.hpp holds the rule, which words open a screen or leave the game, and the
// bounded line).
//
// A screen word's handler runs at once when no screen the server opened is open and none waits;
// otherwise its event waits. A leaving word's handler runs at once when no screen word waits;
// otherwise its event waits behind them, and once it has left the game the line is let go. The
// outermost netloop, before it polls the network, takes the oldest waiting event as its own once
// no server screen is open, so every screen opens at the depth of the first, in the server's
// order. Touched on the main thread only, with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <utility>

#include "host/host.hpp"

namespace net {

namespace py = pybind11;

// True when a screen may open now (`leaves`: the game may be left now); otherwise the event
// joins the line and false. Past the line's bounds a screen word is dropped (noted once a burst)
// and a leaving word runs now.
bool screen_turn(py::handle event, std::size_t size, bool leaves = false);

// Lets go of every waiting word (a reconnection or a leave: what waited belongs to the game or
// connection that ended).
void clear_waiting_screens();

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

// Runs `leave` (the handler of a word that leaves the game, `size` the length of its message)
// now, counted as an open screen, when it is its turn; otherwise the event waits behind the
// screen words that wait. When the handler hands over, the game is left: what still waits is
// let go. A handler that comes back (it found nothing to do) leaves the line as it was.
template <class F>
void leave_game(py::handle event, std::size_t size, F&& leave) {
    if (!screen_turn(event, size, true)) return;
    ScreenOpen counted;
    try {
        std::forward<F>(leave)();
    } catch (host::ScreenHandover&) {
        clear_waiting_screens();
        throw;
    } catch (py::error_already_set& e) {
        if (host::is_handover(e)) clear_waiting_screens();
        throw;
    }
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

// True while a word (a screen or a leave) waits for its turn.
bool screens_waiting();

}  // namespace net
