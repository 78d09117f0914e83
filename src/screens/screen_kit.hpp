// Small helpers the screens share: a new audio form, the effect sounds, the menu-effects test,
// and the wait for the server's replies.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace screens {

namespace py = pybind11;

// A new audio form, its window opened with `title` (the game window's caption unchanged, the
// title and "Dialog" spoken).
py::object open_form(const std::string& title);

// True when the setting "&Enable effects in menus" holds exactly 1.
bool effects_on();

// Starts a sound on the general pool: not positional, not looping, its handle not kept.
void play(const char* sound);
// The same with the extended call the lobby sounds use (false, 0, 0, 0, 50, false, false).
void play_extended(const char* sound);

// True once per press of the form's control.
bool pressed(const py::object& form, const py::object& index);

// The texts of a list of g, each through the host's str.
std::vector<std::string> texts_of(py::handle list);

// The text of an input box of the form.
std::string text_in(const py::object& form, const py::object& index);

// ---- the wait for the server's replies -------------------------------------------------------
//
// A screen that sends the server a request reads the connection itself until a reply lets it
// go on. Each pass of the wait takes one network event (and keeps it in g.e), pumps the window
// events, and then, in this order:
//   - Escape pressed: `escape()`;
//   - a connect event: `connected(event)`; when it returns true the pass ends there;
//   - a disconnect event: `disconnected()`;
//   - a received text (voice audio comes as bytes and is no reply): `received(text)`, where the
//     screen reads it with its own pure rule;
//   - `end_of_pass(took_text)`: a time-out test, or giving the processor back.
// A part left empty is skipped. The wait never returns: every way out of it is a hand-over made
// by one of the parts.
struct ReplyWait {
    std::function<void()> escape;
    std::function<bool(const py::object& event)> connected;
    std::function<void()> disconnected;
    std::function<void(const std::string& text)> received;
    std::function<void(bool took_text)> end_of_pass;
};
[[noreturn]] void wait_for_replies(const ReplyWait& wait);

}  // namespace screens
