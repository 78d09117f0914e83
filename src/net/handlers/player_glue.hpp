// Small glue shared by the handlers of the player words (presence, motion, tracking, state).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "net/pure/player_text.hpp"

namespace net::players {

namespace py = pybind11;

// Operations of subsystems not part of this build are called only when defined.
using host::call_if_defined;

// Three numbers of a message, fields i to i + 2; no value when one is not a finite number.
struct Position {
    py::object x, y, z;
};
inline std::optional<Position> position_at(const Message& m, std::size_t i) {
    auto x = server_number(m.field(i)), y = server_number(m.field(i + 1)), z = server_number(m.field(i + 2));
    if (!x || !y || !z) return std::nullopt;
    return Position{*x, *y, *z};
}

// A host number as a double (a value that is no number reads as 0).
inline double as_double(py::handle v) {
    const double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return 0.0;
    }
    return d;
}

// The one-shot positioned sound of another player's event, heard by the local player.
inline void play_at(const std::string& sound, const Position& at) {
    py::object me = host::gattr("me");
    py::object theta = host::client().call("calculate_theta", host::gattr("facing"));
    host::gattr("p").attr("play_3d")(sound, me.attr("x"), me.attr("y"), me.attr("z"), at.x,
                                     at.y, at.z, theta, false);
}

inline void play_here(const char* sound) {
    host::gattr("p").attr("play_stationary")(sound, false);
}

inline bool equals_g(std::string_view text, const char* field) {
    return host::compare(host::text(text), host::gattr(field), Py_EQ);
}

// Leaves the game for the lobby for good: back to the logged-out state, the named loops
// closed, then the lobby opens through the screen hand-over (it never returns to this call).
[[noreturn]] inline void leave_for_lobby() {
    host::client().call("reset");
    host::client().call("close_named_loops");   // the loops outlive a reset, not leaving
    host::hand_over("connectlobby");
}

}  // namespace net::players
