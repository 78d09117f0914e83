#include "world/map/pyglue.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "host/host.hpp"

namespace world {

Utf8::Utf8(py::handle v) {
    py::object s = py::reinterpret_borrow<py::object>(v);
    if (!PyUnicode_Check(s.ptr())) s = py::str(host::str(v));
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (p) {
        keep_ = std::move(s);
        view_ = std::string_view(p, static_cast<size_t>(n));
        return;
    }
    PyErr_Clear();
    PyObject* b = PyUnicode_AsEncodedString(s.ptr(), "utf-8", "surrogatepass");
    if (!b) throw py::error_already_set();
    keep_ = py::reinterpret_steal<py::object>(b);
    view_ = std::string_view(PyBytes_AS_STRING(b), static_cast<size_t>(PyBytes_GET_SIZE(b)));
}

namespace {

// A plain list keeps its items in `ob_item`, an array of `allocated` slots of which the first
// `ob_size` are in use; the array is null only when both are 0. CPython itself grows and
// shrinks that array with PyMem_Realloc, as these do, keeping the same rule.
PyListObject* plain_list(py::handle list) {
    return PyList_CheckExact(list.ptr()) ? reinterpret_cast<PyListObject*>(list.ptr()) : nullptr;
}

void set_room(PyListObject* l, Py_ssize_t room) {
    if (room == 0) {
        PyMem_Free(l->ob_item);
        l->ob_item = nullptr;
        l->allocated = 0;
        return;
    }
    if (static_cast<size_t>(room) > PY_SSIZE_T_MAX / sizeof(PyObject*)) throw std::bad_alloc();
    void* items = PyMem_Realloc(l->ob_item, static_cast<size_t>(room) * sizeof(PyObject*));
    if (!items) throw std::bad_alloc();
    l->ob_item = static_cast<PyObject**>(items);
    l->allocated = room;
}

}  // namespace

void FormerItems::take(py::object& list) {
    release();
    PyListObject* l = list ? plain_list(list) : nullptr;
    if (l && Py_REFCNT(l) == 1) {
        items_ = l->ob_item;
        count_ = static_cast<size_t>(Py_SIZE(l));
        l->ob_item = nullptr;
        l->allocated = 0;
        Py_SET_SIZE(l, 0);
    }
    list = py::object();
}

void FormerItems::hold_back(PyObject* item) {
    try {
        later_.push_back(item);
    } catch (const std::bad_alloc&) {
        // Kept alive rather than let go here, where its deallocation must not run Python code.
    }
}

void FormerItems::release() {
    // The texts go first; the other items are gathered at the front of the array and let go
    // last, as their deallocation may run Python code.
    size_t kept = 0;
    for (; next_ < count_; ++next_) {
        if (next_ + kAhead < count_) __builtin_prefetch(items_[next_ + kAhead], 1);
        PyObject* const item = items_[next_];
        if (!item) continue;
        if (Py_IS_TYPE(item, &PyUnicode_Type)) {
            Py_DECREF(item);
        } else {
            items_[kept++] = item;
        }
    }
    PyObject** const items = items_;
    std::vector<PyObject*> later;
    later.swap(later_);
    items_ = nullptr;
    count_ = next_ = 0;
    for (size_t i = 0; i < kept; ++i) Py_DECREF(items[i]);
    PyMem_Free(items);
    for (PyObject* item : later) Py_DECREF(item);
}

void release_list(py::object& list) {
    FormerItems former;
    former.take(list);
}

void reserve_list(py::handle list, size_t extra, size_t total) {
    PyListObject* l = plain_list(list);
    if (!l) return;
    const size_t need = static_cast<size_t>(Py_SIZE(l)) + extra;
    if (need <= static_cast<size_t>(l->allocated)) return;
    const size_t want = std::max(need, total);
    set_room(l, static_cast<Py_ssize_t>(want + want / 8));
}

void trim_list(py::handle list) {
    PyListObject* l = plain_list(list);
    if (!l) return;
    const Py_ssize_t n = Py_SIZE(l);
    if (l->allocated > n + n / 4 + 16) set_room(l, n);
}

void list_append(py::handle list, py::handle item) {
    if (PyListObject* l = plain_list(list)) {
        if (Py_SIZE(l) < l->allocated) {
            append_to_room(list.ptr(), Py_NewRef(item.ptr()));
            return;
        }
        if (PyList_Append(list.ptr(), item.ptr()) != 0) throw py::error_already_set();
        return;
    }
    list.attr("append")(item);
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

py::object to_py(const Whole& w) {
    if (w.fits) return py::int_(w.small);
    const std::string digits = w.digits();
    PyObject* o = PyLong_FromString(digits.c_str(), nullptr, 10);
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

double coordinate(py::handle v) {
    PyObject* o = v.ptr();
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    if (PyLong_Check(o)) {
        const double d = PyLong_AsDouble(o);
        if (d == -1.0 && PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
            PyErr_Clear();
            return _PyLong_Sign(o) < 0 ? -HUGE_VAL : HUGE_VAL;
        }
        return d;
    }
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
    if (PyBool_Check(o)) return o == Py_True ? "1" : "0";
    if (PyLong_CheckExact(o)) return host::str(v);
    if (PyFloat_Check(o)) {
        py::float_ f = py::reinterpret_borrow<py::float_>(v);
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
