/*
 * Carries values across the Python boundary for the map code: texts in and out as UTF-8,
 * coordinates to doubles, box bounds to text. Plain built-in types take direct C API calls, while
 * other types go through their own methods or the host's str. A failed Python call surfaces as a
 * C++ exception, except where a fallback handles the error and clears it first.
 */
#include "world/map/pyglue.hpp"

#include <cmath>

#include "core/server_number.hpp"
#include "host/host.hpp"

namespace world {

Utf8::Utf8(py::handle v) {
    py::object s = py::reinterpret_borrow<py::object>(v);
    if (!PyUnicode_Check(s.ptr())) s = py::str(host::str(v));
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (p) {
        // The view points into the UTF-8 buffer that the str itself caches, so the str must be
        // held as long as the view.
        keep_ = std::move(s);
        view_ = std::string_view(p, static_cast<size_t>(n));
        return;
    }
    // Strict UTF-8 refuses lone surrogates. The error has to go before the next API call, and
    // keep_ then owns the encoded bytes instead of the str.
    PyErr_Clear();
    PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogatepass");
    if (!b) throw py::error_already_set();
    keep_ = py::reinterpret_steal<py::object>(b);
    view_ = std::string_view(PyBytes_AS_STRING(b), static_cast<size_t>(PyBytes_GET_SIZE(b)));
}

void list_append(py::handle list, py::handle item) {
    if (PyList_CheckExact(list.ptr())) {
        if (PyList_Append(list.ptr(), item.ptr()) != 0) throw py::error_already_set();
        return;
    }
    list.attr("append")(item);
}

bool holds_only_plain_texts(py::handle list) {
    if (!list || !PyList_CheckExact(list.ptr())) return false;
    const Py_ssize_t n = PyList_GET_SIZE(list.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        // A subclass of str could run a finalizer of its own, so one such item makes the answer
        // false.
        if (!PyUnicode_CheckExact(PyList_GET_ITEM(list.ptr(), i))) return false;
    }
    return true;
}

py::str to_py(std::string_view s) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(s.size());
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), n, nullptr);
    if (!o && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
        // Only text that came from a str with lone surrogates gets here.
        PyErr_Clear();
        o = PyUnicode_DecodeUTF8(s.data(), n, "surrogatepass");
    }
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

py::object to_py(const Whole& w) { return core::whole_object(w); }

double coordinate(py::handle v) {
    PyObject* o = v.ptr();
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    if (PyLong_Check(o)) {
        const double d = PyLong_AsDouble(o);
        // -1.0 is also a valid result, so only a pending error marks failure.
        if (d == -1.0 && PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
            PyErr_Clear();
            // Too large for a double: only its sign is wanted, which the overflow flag gives.
            int overflow = 0;
            const long v = PyLong_AsLongAndOverflow(o, &overflow);
            if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
            return overflow < 0 ? -HUGE_VAL : HUGE_VAL;
        }
        return d;
    }
    // PyNumber_Float would parse a text such as "12", hence the explicit refusal of str and bytes.
    if (!PyNumber_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o)) {
        throw py::type_error("a coordinate must be a number, not " +
                             std::string(Py_TYPE(o)->tp_name));
    }
    PyObject* f = PyNumber_Float(o);
    if (!f) throw py::error_already_set();
    const double d = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return d;
}

std::string bound_text(py::handle v) {
    PyObject* o = v.ptr();
    // Tested before the integers, since bool is an int subclass whose str is "True" or "False".
    if (PyBool_Check(o)) return o == Py_True ? "1" : "0";
    if (PyLong_CheckExact(o)) return host::str(v);
    if (PyFloat_Check(o)) {
        py::float_ f = py::reinterpret_borrow<py::float_>(v);
        // Going through int turns 3.0 into "3" and 1e16 into "10000000000000000"; 2.5 stays "2.5".
        if (py::bool_(f.attr("is_integer")())) return host::str(py::int_(f));
        return py::repr(f).cast<std::string>();
    }
    if (PyIndex_Check(o)) {
        PyObject* i = PyNumber_Index(o);
        if (!i) throw py::error_already_set();
        return host::str(py::reinterpret_steal<py::object>(i));
    }
    return host::str(v);
}

}  // namespace world
