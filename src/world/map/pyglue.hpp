// Small conversions between the map model's C++ values and Python objects.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "world/map/numbers.hpp"

namespace world {

namespace py = pybind11;

// The UTF-8 text of a Python value: a str as it is (lone surrogates passed through), anything
// else through the host's str. The view lives as long as this object.
class Utf8 {
public:
    explicit Utf8(py::handle v);
    std::string_view view() const { return view_; }

private:
    py::object keep_;
    std::string_view view_;
};

// list.append(item): PyList_Append for a plain list, the method for a list of another kind.
void list_append(py::handle list, py::handle item);

// True when letting go of `list` runs no Python code: a plain list whose items are all texts of
// the str type itself (whose deallocation only frees memory).
bool holds_only_plain_texts(py::handle list);

// Copies n bytes. The entries of a map are mostly 8 to 32 bytes long: those are copied as two
// pieces of 8 or 16 bytes that overlap in the middle, without a call.
inline void copy_short(char* to, const char* from, size_t n) {
    if (n >= 16 && n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n > 0) {
        std::memcpy(to, from, n);
    }
}

// A new Python text of the bytes of `s`, which are all ASCII (below 128): made for its length
// and filled before anyone else sees it, without decoding. A new reference; throws on failure.
inline PyObject* new_ascii_text(std::string_view s) {
    PyObject* const o = PyUnicode_New(static_cast<Py_ssize_t>(s.size()), 127);
    if (!o) throw py::error_already_set();
    copy_short(reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(o)), s.data(), s.size());
    return o;
}

// A Python str from UTF-8 text (surrogates passed through, as Utf8 gives them).
py::str to_py(std::string_view s);

// A Python int of a whole number read from text.
py::object to_py(const Whole& w);

// A coordinate as a double; numbers only (TypeError for anything else, as a comparison of a
// bound with it would raise). A whole number past the double range becomes an infinity.
double coordinate(py::handle v);

// The text of a box bound: a whole value as plain digits whatever its number type, a value with
// a fraction as its shortest text that reads back to it.
std::string bound_text(py::handle v);

}  // namespace world
