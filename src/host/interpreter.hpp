// What the client asks of the interpreter itself that its public API does not offer on every
// Python version it is built for. The one place where a private name of CPython may appear,
// each use guarded by the version it was written for: an interpreter of another version, or a
// free-threaded build, fails to compile here rather than misbehave.
#pragma once

#include <Python.h>

namespace host {

// True once the interpreter has begun to shut down: a thread that does not hold the GIL must
// then no longer take it. Safe to call without the GIL.
inline bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#elif PY_VERSION_HEX >= 0x03080000 && !defined(Py_GIL_DISABLED)
    // Before 3.13 the interpreter offers this test only under its private name, with the same
    // meaning (3.8 to 3.12, none of them free-threaded); sys.is_finalizing() would need the GIL.
    return _Py_IsFinalizing() != 0;
#else
#error "no test of the interpreter's shutdown written for this Python version"
#endif
}

}  // namespace host
