// The bytes of the host's bytes-like objects, shared by the audio streams and the Opus coders.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace voice {

namespace py = pybind11;

// A read-only view of a bytes-like object, held for as long as the view lives (a bytearray
// cannot be resized while it is viewed, so the view stays valid with the GIL released).
class BufferView {
public:
    explicit BufferView(py::handle obj) {
        if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    const void* data() const { return view_.buf; }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// A new bytes object of `n` bytes whose contents the caller fills (before anyone else sees it).
inline py::bytes new_bytes(std::size_t n, char** data) {
    PyObject* b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
    if (!b) throw py::error_already_set();
    *data = PyBytes_AS_STRING(b);
    return py::reinterpret_steal<py::bytes>(b);
}

}  // namespace voice
