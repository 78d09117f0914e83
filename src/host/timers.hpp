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

// The same comparisons for the timers of one pass over many objects (every player's timer in
// one frame): the native timers read the clock once, at the first of them, and all give their
// time at that instant, until forget(). A pass calls forget() after each step that ran Python
// code, which may have moved a test's manual clock; a read through getattr counts as one.
class TimerReads {
public:
    bool elapsed_compare(py::handle timer, long long bound, int op);
    bool elapsed_compare(py::handle timer, py::handle bound, int op);
    void forget() { known_ = false; }

private:
    bool native_elapsed(py::handle timer, long long& out);
    py::object elapsed_attr(py::handle timer);

    bool known_ = false;
    double now_ = 0;
};

}  // namespace host
