#include "net/screen_line.hpp"

#include "host/host.hpp"
#include "net/pure/screen_words.hpp"

namespace net {

namespace {

// Kept for the life of the process, as the module's own objects are (the waiting events are
// host objects).
struct Screens {
    int open = 0;                      // screens the server opened that have not closed
    WaitingLine<py::object> waiting;   // their events, oldest first
    py::object session;                // the network client's host the waiting words came from
    bool dropped = false;              // a word past the bounds was noted since the line emptied
    bool taken = false;                // the event being handled is the oldest waiting word

    void clear() {
        waiting.clear();
        session = py::object();
        dropped = false;
    }
};

Screens& screens() {
    static Screens* s = new Screens();
    return *s;
}

}  // namespace

bool screen_turn(py::handle event, std::size_t size, bool leaves) {
    Screens& s = screens();
    const bool now = runs_now(leaves, s.open != 0, !s.waiting.empty(), s.taken);
    s.taken = false;
    if (now) return true;
    static const py::handle host_f = host::name("host");
    const bool first = s.waiting.empty();
    if (s.waiting.push(py::reinterpret_borrow<py::object>(event), size)) {
        if (first) s.session = host::gattr("n").attr(host_f);
        return false;
    }
    if (leaves) return true;   // never dropped: past the bounds the game is left at once
    if (!s.dropped) {
        s.dropped = true;
        host::note(host::Note::shown,
                   "The server opened more screens while one was open than can wait; the newest "
                   "were dropped.");
    }
    return false;
}

ScreenOpen::ScreenOpen() { ++screens().open; }
ScreenOpen::~ScreenOpen() { --screens().open; }

py::object take_waiting_screen(const py::object& n) {
    Screens& s = screens();
    if (s.waiting.empty() || s.open != 0) return py::object();
    static const py::handle playing_f = host::name("playing");
    static const py::handle host_f = host::name("host");
    bool same = false;
    try {
        same = host::truth(host::gfield(playing_f)) && py::object(n.attr(host_f)).is(s.session);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;   // the poll meets a broken connection again
    }
    if (!same) {
        s.clear();
        return py::object();
    }
    py::object event = s.waiting.pop();
    if (s.waiting.empty()) s.clear();
    return event;
}

WaitingTurn::WaitingTurn() { screens().taken = true; }
WaitingTurn::~WaitingTurn() { screens().taken = false; }

bool screens_waiting() { return !screens().waiting.empty(); }

void clear_waiting_screens() { screens().clear(); }

}  // namespace net
