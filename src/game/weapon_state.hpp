// The weapon in hand, as the weapon keys and the firing steps read it.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace game::weapons {

namespace py = pybind11;

// The entry of g.weapons at position g.w, counted as the host counts list positions (-1 is the
// last entry, as a reset leaves it). A position outside the list, or one that is no whole
// number, means that there is no current weapon.
std::optional<py::object> current();

// The weapon a shot names: g.uweapon when it is not empty, else the current weapon.
std::optional<py::object> in_hand();

// Sends the word the map "mafia_tasks" asks for before a weapon action, on that map only.
void map_word_first();

}  // namespace game::weapons
