// Small helpers the screens share: a new audio form, the effect sounds, the menu-effects test.
#pragma once

#include <pybind11/pybind11.h>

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

}  // namespace screens
