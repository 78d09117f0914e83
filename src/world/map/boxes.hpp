// Safe, coordinate-off and camera-off boxes: texts of six whole numbers joined by blanks.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace world {

// Appends a box text to g.<list_field> (safezones, coors or camers).
void append_blank_box(const char* list_field, const std::string& entry);

}  // namespace world
