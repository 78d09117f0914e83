#include "host/field_walk.hpp"

#include <stdexcept>

#include "host/host.hpp"

namespace host {

namespace {

// The dictionary of a class (borrowed: the class keeps it), or null.
PyObject* class_dict(PyObject* cls) {
    if (!PyType_Check(cls)) return nullptr;
#if PY_VERSION_HEX >= 0x030C0000
    // From 3.12 the dictionary of a built-in class is the interpreter's, reached through this
    // call; the class (or the interpreter) keeps it while the class lives.
    PyObject* d = PyType_GetDict(reinterpret_cast<PyTypeObject*>(cls));
    Py_XDECREF(d);
    return d;
#else
    return reinterpret_cast<PyTypeObject*>(cls)->tp_dict;
#endif
}

// The platform's own timer type (its timer module's `timer`), or null without one.
PyObject* native_timer_type() {
    static PyObject* const type = [] () -> PyObject* {
        try {
            py::object t = py::getattr(host::import("timer"), "timer", py::none());
            return PyType_Check(t.ptr()) ? t.release().ptr() : nullptr;   // kept for the process
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
            return nullptr;
        }
    }();
    return type;
}

bool quiet_timer(py::handle timer) {
    PyObject* t = native_timer_type();
    return t && Py_TYPE(timer.ptr()) == reinterpret_cast<PyTypeObject*>(t);
}

}  // namespace

bool timer_compare(FieldWalk& walk, host::TimerReads& timers, py::handle timer, py::handle bound,
                   int op) {
    if (!quiet_timer(timer) || !PyLong_CheckExact(bound.ptr())) walk.forget();
    return timers.elapsed_compare(timer, bound, op);
}

bool timer_compare(FieldWalk& walk, host::TimerReads& timers, py::handle timer, long long bound,
                   int op) {
    if (!quiet_timer(timer)) walk.forget();
    return timers.elapsed_compare(timer, bound, op);
}

FieldWalk::FieldWalk(std::initializer_list<py::handle> names) {
    if (names.size() > kMaxFields) throw std::logic_error("too many fields for one walk");
    for (py::handle n : names) names_[count_++] = n.ptr();
}

bool plain_value(PyObject* v) {
    return v == Py_None || PyUnicode_CheckExact(v) || PyLong_CheckExact(v) ||
           PyFloat_CheckExact(v) || PyBool_Check(v);
}

bool FieldWalk::compare(py::handle a, py::handle b, int op) {
    if (!plain_value(a.ptr()) || !plain_value(b.ptr())) forget();
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

const FieldWalk::TypeEntry& FieldWalk::entry_for(PyTypeObject* type) {
    if (stale_) {
        types_.clear();
        stale_ = false;
    }
    for (const TypeEntry& e : types_) {
        if (e.type.ptr() == reinterpret_cast<PyObject*>(type)) return e;
    }
    TypeEntry e;
    e.type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(type));
#if !defined(Py_GIL_DISABLED)
    // Without the GIL's guard a borrowed entry could be replaced by another thread while it is
    // read: a free-threaded build reads every field through getattr.
    e.generic = type->tp_getattro == PyObject_GenericGetAttr;
#endif
    PyObject* mro = type->tp_mro;
    if (e.generic && (!mro || !PyTuple_Check(mro))) e.generic = false;
    if (e.generic) {
        // As the generic read finds a class attribute: the first class along the MRO whose
        // dictionary holds the name. These dictionaries hold only exact str keys (setattr on a
        // class interns the name), so the look-ups run no code.
        for (std::size_t i = 0; i < count_ && e.generic; ++i) {
            for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(mro); ++k) {
                PyObject* d = class_dict(PyTuple_GET_ITEM(mro, k));
                if (!d) {
                    e.generic = false;
                    break;
                }
                PyObject* v = PyDict_GetItemWithError(d, names_[i]);
                if (!v) {
                    if (PyErr_Occurred()) throw py::error_already_set();
                    continue;
                }
                e.fields[i].value = v;
                e.fields[i].data_descriptor = Py_TYPE(v)->tp_descr_set != nullptr;
                break;
            }
        }
    }
    types_.push_back(std::move(e));
    return types_.back();
}

FieldWalk::Fields FieldWalk::of(py::handle obj) {
    const TypeEntry& e = entry_for(Py_TYPE(obj.ptr()));
    py::object dict;
    if (e.generic) {
        // The instance's own dictionary, as the generic read finds it (made from the instance's
        // values if it was not made yet). An object without one, or with a dictionary of another
        // kind, is read through getattr.
        dict = py::reinterpret_steal<py::object>(PyObject_GenericGetDict(obj.ptr(), nullptr));
        if (!dict) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError) &&
                !PyErr_ExceptionMatches(PyExc_TypeError)) {
                throw py::error_already_set();
            }
            PyErr_Clear();
        } else if (!PyDict_CheckExact(dict.ptr())) {
            dict = py::object();
        }
    }
    return Fields(obj, &e, names_.data(), std::move(dict));
}

PyObject* FieldWalk::Fields::own_entry(std::size_t i, bool& usable) const {
    usable = dict_ && !entry_->fields[i].data_descriptor;
    if (!usable) return nullptr;
    PyObject* v = PyDict_GetItemWithError(dict_.ptr(), names_[i]);
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

FieldWalk::Value FieldWalk::Fields::get(std::size_t i) const {
    bool usable = false;
    if (PyObject* v = own_entry(i, usable)) return Value{v, {}};
    PyObject* v = PyObject_GetAttr(obj_.ptr(), names_[i]);
    if (!v) throw py::error_already_set();
    Value out;
    out.held = py::reinterpret_steal<py::object>(v);
    out.ptr = v;
    return out;
}

FieldWalk::Value FieldWalk::Fields::get_if_any(std::size_t i) const {
    bool usable = false;
    if (PyObject* v = own_entry(i, usable)) return Value{v, {}};
    // Neither the instance nor its class holds the name: getattr would raise AttributeError.
    if (usable && !entry_->fields[i].value) return Value{};
    PyObject* v = PyObject_GetAttr(obj_.ptr(), names_[i]);
    if (!v) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return Value{};
    }
    Value out;
    out.held = py::reinterpret_steal<py::object>(v);
    out.ptr = v;
    return out;
}

PyObject* FieldWalk::Fields::dict_entry(std::size_t i) const {
    if (!dict_) return nullptr;
    PyObject* v = PyDict_GetItemWithError(dict_.ptr(), names_[i]);
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

bool FieldWalk::Fields::is_own_method(std::size_t i, PyObject* fn) const {
    if (!fn || !dict_ || entry_->fields[i].value != fn || !PyFunction_Check(fn)) return false;
    const int shadowed = PyDict_Contains(dict_.ptr(), names_[i]);
    if (shadowed < 0) throw py::error_already_set();
    return shadowed == 0;
}

}  // namespace host
