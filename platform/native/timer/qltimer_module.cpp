// _qltimer: timers that count milliseconds on one module clock (platform/timer.py).
//
// The clock is the monotonic clock of the system in milliseconds, or, once set_clock(fn) has
// been given a callable, whatever fn() returns (tests drive a manual clock this way). A timer
// holds the clock reading at its start, or, while paused, the elapsed value it was paused at;
// `elapsed` is the whole number of milliseconds, truncated as int() truncates a float.
//
// Everything runs with the GIL held, which guards the clock and every timer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include "qltimer_api.h"

#include <cmath>
#include <ctime>

namespace {

PyObject* clock_fn = nullptr;   // null: the system's monotonic clock

// The clock's reading in milliseconds; false with a Python error set when the clock failed.
bool now_ms(double& out) {
    if (!clock_fn) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        out = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
        return true;
    }
    PyObject* fn = clock_fn;
    Py_INCREF(fn);   // set_clock may run while fn does
    PyObject* v = PyObject_CallNoArgs(fn);
    Py_DECREF(fn);
    if (!v) return false;
    out = PyFloat_AsDouble(v);
    Py_DECREF(v);
    return !(out == -1.0 && PyErr_Occurred());
}

struct Timer {
    PyObject_HEAD
    double start;       // the clock's reading at the start, moved on by resume and `elapsed =`
    double paused_at;   // the elapsed value held while paused
    bool paused;
    PyObject* dict;     // attributes set by other code, made when the first one is
    PyObject* weakrefs;
};

Timer* as_timer(PyObject* self) { return reinterpret_cast<Timer*>(self); }

bool running_elapsed(Timer* t, double& out) {
    if (t->paused) {
        out = t->paused_at;
        return true;
    }
    double now = 0;
    if (!now_ms(now)) return false;
    out = now - t->start;
    return true;
}

int timer_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (PyTuple_GET_SIZE(args) != 0 || (kwargs && PyDict_GET_SIZE(kwargs) != 0)) {
        PyErr_SetString(PyExc_TypeError, "timer() takes no arguments");
        return -1;
    }
    Timer* t = as_timer(self);
    if (!now_ms(t->start)) return -1;
    t->paused = false;
    t->paused_at = 0;
    return 0;
}

int timer_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_timer(self)->dict);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

int timer_clear(PyObject* self) {
    Py_CLEAR(as_timer(self)->dict);
    return 0;
}

void timer_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (as_timer(self)->weakrefs) PyObject_ClearWeakRefs(self);
    timer_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

int api_elapsed_ms(PyObject* self, double* ms) {
    return running_elapsed(as_timer(self), *ms) ? 1 : 0;
}

int api_now_ms(double* ms) { return now_ms(*ms) ? 1 : 0; }

double api_elapsed_at(PyObject* self, double now) {
    const Timer* t = as_timer(self);
    return t->paused ? t->paused_at : now - t->start;
}

QlTimerApi c_api = {QLTIMER_API_VERSION, nullptr, &api_elapsed_ms, &api_now_ms, &api_elapsed_at};

PyObject* get_elapsed(PyObject* self, void*) {
    double e = 0;
    if (!running_elapsed(as_timer(self), e)) return nullptr;
    return PyLong_FromDouble(e);
}

int set_elapsed(PyObject* self, PyObject* value, void*) {
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "a timer's elapsed time cannot be deleted");
        return -1;
    }
    const double ms = PyFloat_AsDouble(value);
    if (ms == -1.0 && PyErr_Occurred()) return -1;
    Timer* t = as_timer(self);
    if (t->paused) {
        t->paused_at = ms;
        return 0;
    }
    double now = 0;
    if (!now_ms(now)) return -1;
    t->start = now - ms;
    return 0;
}

PyObject* get_paused(PyObject* self, void*) { return PyBool_FromLong(as_timer(self)->paused); }

PyObject* timer_force(PyObject* self, PyObject* ms) {
    if (set_elapsed(self, ms, nullptr) != 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject* timer_restart(PyObject* self, PyObject*) {
    Timer* t = as_timer(self);
    if (!now_ms(t->start)) return nullptr;
    t->paused = false;
    Py_RETURN_NONE;
}

PyObject* timer_pause(PyObject* self, PyObject*) {
    Timer* t = as_timer(self);
    if (t->paused) Py_RETURN_NONE;
    double now = 0;
    if (!now_ms(now)) return nullptr;
    t->paused_at = now - t->start;
    t->paused = true;
    Py_RETURN_NONE;
}

PyObject* timer_resume(PyObject* self, PyObject*) {
    Timer* t = as_timer(self);
    if (!t->paused) Py_RETURN_NONE;
    double now = 0;
    if (!now_ms(now)) return nullptr;
    t->start = now - t->paused_at;
    t->paused = false;
    Py_RETURN_NONE;
}

PyObject* timer_repr(PyObject* self) {
    double e = 0;
    if (!running_elapsed(as_timer(self), e)) return nullptr;
    PyObject* whole = PyLong_FromDouble(e);
    if (!whole) return nullptr;
    PyObject* text = PyUnicode_FromFormat("<timer elapsed=%S%s>", whole,
                                          as_timer(self)->paused ? " paused" : "");
    Py_DECREF(whole);
    return text;
}

PyMethodDef timer_methods[] = {
    {"restart", timer_restart, METH_NOARGS, "Back to 0 and running."},
    {"pause", timer_pause, METH_NOARGS, "Holds the elapsed time until resume()."},
    {"resume", timer_resume, METH_NOARGS, "Runs on from the elapsed time it was paused at."},
    {"force", timer_force, METH_O, "Sets the elapsed time, as assigning `elapsed` does."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef timer_getset[] = {
    {"elapsed", get_elapsed, set_elapsed,
     "Whole milliseconds since the start; settable (a paused timer holds the value given).",
     nullptr},
    {"paused", get_paused, nullptr, "True while paused.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef timer_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(Timer, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(Timer, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot timer_slots[] = {
    {Py_tp_doc, const_cast<char*>("Counts whole milliseconds from its creation or its last "
                                  "restart; can be paused.")},
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void*>(timer_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(timer_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(timer_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(timer_clear)},
    {Py_tp_repr, reinterpret_cast<void*>(timer_repr)},
    {Py_tp_methods, timer_methods},
    {Py_tp_getset, timer_getset},
    {Py_tp_members, timer_members},
    {0, nullptr},
};

PyType_Spec timer_spec = {
    "_qltimer.timer",
    sizeof(Timer),
    0,
    // Immutable: no assignment to the class replaces `elapsed` under the native readers.
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE,
    timer_slots,
};

PyObject* module_set_clock(PyObject*, PyObject* fn) {
    if (fn != Py_None && !PyCallable_Check(fn)) {
        PyErr_SetString(PyExc_TypeError, "the clock must be callable, or None for the system's");
        return nullptr;
    }
    PyObject* old = clock_fn;
    clock_fn = fn == Py_None ? nullptr : Py_NewRef(fn);
    Py_XDECREF(old);
    Py_RETURN_NONE;
}

PyObject* module_now_ms(PyObject*, PyObject*) {
    double now = 0;
    if (!now_ms(now)) return nullptr;
    return PyFloat_FromDouble(now);
}

PyMethodDef module_methods[] = {
    {"set_clock", module_set_clock, METH_O,
     "Makes fn() (milliseconds, any number type) the clock of every timer; None: the system's."},
    {"now_ms", module_now_ms, METH_NOARGS, "The clock's reading in milliseconds, as a float."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_qltimer", "Millisecond timers on one module clock.", -1,
    module_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__qltimer() {
    PyObject* m = PyModule_Create(&module_def);
    if (!m) return nullptr;
    PyObject* type = PyType_FromSpec(&timer_spec);
    if (!type || PyModule_AddObject(m, "timer", type) != 0) {
        Py_XDECREF(type);
        Py_DECREF(m);
        return nullptr;
    }
    // A caller that keeps the type past the module's life holds a reference of its own.
    c_api.type = reinterpret_cast<PyTypeObject*>(type);
    PyObject* capsule = PyCapsule_New(&c_api, QLTIMER_API_CAPSULE, nullptr);
    if (!capsule || PyModule_AddObject(m, "c_api", capsule) != 0) {
        Py_XDECREF(capsule);
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
