// Small host-side helpers shared by walking, climbing, jumping, falling, the camera cursor and
// the door and escalator triggers. Numbers stay the host's own objects: a coordinate is changed
// with the host's arithmetic and compared with its comparisons, so a whole number stays whole
// and a fractional one fractional, and messages carry them as the host writes them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "host/host.hpp"

namespace world::moves {

namespace py = pybind11;

// Truth and comparisons as the host has them (op is Py_LT, Py_LE, Py_EQ, ...).
using host::compare;
using host::equal;
using host::truth;

// obj.<field> = obj.<field> + by
void add_to(py::handle obj, const char* field, long by);

// g.mr.x and g.mr.y become g.me.x and g.me.y.
void refresh_lookup_copy();

// The tile word at a point, through the client's get_tile_at.
std::string tile_at(py::handle x, py::handle y, py::handle z);
// The tile of the player's own cell: x and y of g.mr, z of g.me.
std::string tile_here();

// "x y z" of a position, each as the host writes it.
std::string position_text(py::handle pos);

// g.p.play_stationary(sound, false).
void play_once(const std::string& sound);

// A client operation or constant by its bare name.
py::object bare(const char* n);

// One tile from `pos` in the compass direction `step` ("north", ...) relative to g.facing,
// through the rotation module's move; the new position goes to g.<field>. When it leaves the
// map bounds 0..g.max on x or y, its x and y are put back to those of `pos` and false comes back.
bool step_within_map(py::handle pos, const char* step, const char* field);

}  // namespace world::moves
