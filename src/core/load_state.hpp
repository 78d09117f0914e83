// State that the load takes once and later operations read.
#pragma once

#include <pybind11/pybind11.h>

namespace core {

// The camera's default position: the player's position while the module loaded.
void set_playcamera_defaults(pybind11::object x, pybind11::object y, pybind11::object z);
pybind11::tuple playcamera_defaults();

}  // namespace core
