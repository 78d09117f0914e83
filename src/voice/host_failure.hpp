// Which host errors the voice and video code treats as a failure of its own step.
#pragma once

#include <pybind11/pybind11.h>

#include "host/host.hpp"

namespace voice {

// An ordinary exception raised by the host; a screen hand-over and the interpreter's own
// exits (KeyboardInterrupt, SystemExit) are not failures and pass on.
inline bool is_failure(const pybind11::error_already_set& e) {
    return e.matches(PyExc_Exception) && !host::is_handover(e);
}

}  // namespace voice
