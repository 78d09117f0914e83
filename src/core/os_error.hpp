// Raising a failed file operation as the host's OSError, with its errno and file name.
#pragma once

#include <pybind11/pybind11.h>

#include <cerrno>
#include <string>

namespace core {

[[noreturn]] inline void raise_os_error(int err, const std::string& path) {
    errno = err;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw pybind11::error_already_set();
}

}  // namespace core
