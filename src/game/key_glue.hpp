// The helpers every block of the play loop uses: key tests for this frame, fields of g, timers,
// speech, sounds and sends. Every helper expects the GIL held (the pass runs on the main thread).
//
// Every query goes through the client's bare names (key_pressed, shift_is_down, ...), so a later
// definition or a test's replacement of a name is the one in force, as the load order requires.
// Numbers stay the host's own objects and are written as the host writes them.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>

#include "game/blocks.hpp"
#include "host/host.hpp"
#include "host/keys.hpp"

namespace game::keys {

namespace py = pybind11;

using host::send;    // g.n.send_reliable(0, text, channel)
using host::truth;   // Python truth of a value

inline py::object bare(const char* n) { return host::client().get(n); }

using host::keys::Query;
// The key went down in this frame.
inline bool pressed(const char* key) { return host::keys::ask(Query::pressed, key); }
// The key is held.
inline bool held(const char* key) { return host::keys::ask(Query::down, key); }
// The key is not held.
inline bool up(const char* key) { return host::keys::ask(Query::up, key); }
// The key came up in this frame.
inline bool released(const char* key) { return host::keys::ask(Query::released, key); }
// Once per repeat step while the key is held (key_holding).
inline bool holding(const char* key) { return host::keys::ask_holding(key); }

inline bool shift() { return host::keys::ask_operation("shift_is_down"); }
inline bool alt() { return host::keys::ask_operation("alt_is_down"); }
inline bool control() { return host::keys::ask_operation("control_is_down"); }

// The scan code of the key that went down in this frame is `code`; a state that holds no
// whole number there counts as no key.
inline bool scancode_is(long long code) {
    static const py::handle field = host::name("current_scancode");
    const py::object v = host::gfield_if_any(field);
    if (!v) return false;
    const auto n = host::whole_number(v, false);
    return n && *n == code;
}

// The key went down in this frame, or the frame's scan code is one of `codes`: keys whose
// character depends on the keyboard layout.
inline bool pressed_or_scancode(const char* key, std::initializer_list<long long> codes) {
    if (pressed(key)) return true;
    for (long long c : codes) {
        if (scancode_is(c)) return true;
    }
    return false;
}

// Python truth of g.<field>.
inline bool flag(const char* field) { return host::gtrue(field); }
// g.<field> == value, as the host compares.
inline bool equals(const char* field, long long value) {
    return host::compare(host::gattr(field), value, Py_EQ);
}
inline bool equals(const char* field, py::handle value) {
    return host::compare(host::gattr(field), value, Py_EQ);
}
// g.<field> == True, as the host compares: 1 counts, 2 or a text does not (flag() takes
// every true value).
inline bool is_true(const char* field) { return equals(field, py::handle(Py_True)); }

// The host's str of g.<field>.
inline std::string text_of(const char* field) { return host::str(host::gattr(field)); }

// The client does not run as a packaged program.
inline bool developer() { return !truth(bare("SCRIPT_COMPILED")); }

// g.<timer>.elapsed <op> limit, and g.<timer>.restart().
inline bool elapsed(const char* timer, int op, py::handle limit) {
    return host::compare(host::gattr(timer).attr(host::name("elapsed")), limit, op);
}
inline bool elapsed(const char* timer, int op, long long limit) {
    static const py::handle elapsed_f = host::name("elapsed");
    return host::compare(host::gattr(timer).attr(elapsed_f), limit, op);
}
inline void restart(const char* timer) {
    static const py::handle restart_f = host::name("restart");
    host::gattr(timer).attr(restart_f)();
}

// g.p.play_stationary(sound, false).
inline void play(const std::string& sound) {
    host::gattr("p").attr("play_stationary")(sound, false);
}

// speak(text) with the speech module's default interruption.
inline void say(const std::string& text) { host::speak(text); }

}  // namespace game::keys
