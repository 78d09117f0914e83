// Signs and text squares: texts placed on one tile of the map.
#pragma once

#include <pybind11/pybind11.h>

namespace world {

namespace py = pybind11;

void spawn_sign(py::object sx, py::object sy, py::object sz, py::object stext);
void spawn_text_square(py::object x, py::object y, py::object z, py::object text);

}  // namespace world
