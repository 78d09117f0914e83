// Reads of the platform's millisecond timers (platform/timer.py) on the client's hot paths.
//
// The world tick compares about a hundred timers with their periods on every frame. A timer of
// the platform's own native type is read here without a trip through the interpreter's
// attribute look-up and without making a number object; any other timer (a subclass, a stand-in
// a test puts in place) is read through getattr, as Python code would read it.
#pragma once

#include <pybind11/pybind11.h>

namespace host {

namespace py = pybind11;

// Python's comparison `timer.elapsed <op> bound` (op as for compare()).
bool elapsed_compare(py::handle timer, long long bound, int op);
bool elapsed_compare(py::handle timer, py::handle bound, int op);

}  // namespace host
