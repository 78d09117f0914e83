#include "host/timers.hpp"

#include <cmath>

#include "host/host.hpp"
#include "qltimer_api.h"

namespace host {

namespace {

// The timer module's interface, asked for once; null when the module or its interface is not
// there, so every read goes through getattr. Callers hold the GIL, which guards the two values;
// no function-local static guard is held while the import runs, since the import may let
// another thread take the GIL and ask here too (both then find the same interface).
const QlTimerApi* timer_api() {
    static const QlTimerApi* api = nullptr;
    static bool asked = false;
    if (asked) return api;
    auto* found = static_cast<const QlTimerApi*>(PyCapsule_Import(QLTIMER_API_CAPSULE, 0));
    if (!found || found->version != QLTIMER_API_VERSION || !found->type || !found->elapsed_ms ||
        !found->now_ms || !found->elapsed_at) {
        // An interrupt while importing is the caller's; it is asked again next time.
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception)) {
            throw py::error_already_set();
        }
        PyErr_Clear();
        found = nullptr;
    } else {
        // Kept for the process, so the type's address never stands for another type.
        Py_INCREF(reinterpret_cast<PyObject*>(found->type));
    }
    api = found;
    asked = true;
    return api;
}

}  // namespace

// The whole milliseconds `elapsed` would give, read natively; false when the timer is not of
// the native type itself or the value is one `elapsed` would not give as a 64-bit number (it
// is then read through getattr, which gives the same value or raises the same error).
bool TimerReads::native_elapsed(py::handle timer, long long& out) {
    const QlTimerApi* api = timer_api();
    if (!api || !Py_IS_TYPE(timer.ptr(), api->type)) return false;
    if (!known_) {
        if (!api->now_ms(&now_)) throw py::error_already_set();
        known_ = true;
    }
    const double ms = api->elapsed_at(timer.ptr(), now_);
    // As int() truncates; outside this range the number object holds what a long long cannot.
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.0e18) return false;
    out = static_cast<long long>(ms);
    return true;
}

py::object TimerReads::elapsed_attr(py::handle timer) {
    static const py::handle elapsed = name("elapsed");
    known_ = false;
    py::object v = attr(timer, elapsed);
    known_ = false;
    return v;
}

bool TimerReads::elapsed_compare(py::handle timer, long long bound, int op) {
    long long ms = 0;
    if (native_elapsed(timer, ms)) return compare_whole(ms, bound, op);
    return compare(elapsed_attr(timer), bound, op);
}

bool TimerReads::elapsed_compare(py::handle timer, py::handle bound, int op) {
    long long ms = 0;
    if (native_elapsed(timer, ms)) {
        // A plain int (or bool) compares as its value; a subclass may compare otherwise.
        if (PyLong_CheckExact(bound.ptr()) || PyBool_Check(bound.ptr())) {
            if (const auto b = whole_number(bound)) return compare_whole(ms, *b, op);
        }
        known_ = false;   // the bound's own comparison may run Python code
        return compare(py::int_(ms), bound, op);
    }
    return compare(elapsed_attr(timer), bound, op);
}

bool elapsed_compare(py::handle timer, long long bound, int op) {
    return TimerReads().elapsed_compare(timer, bound, op);
}

bool elapsed_compare(py::handle timer, py::handle bound, int op) {
    return TimerReads().elapsed_compare(timer, bound, op);
}

}  // namespace host
