#include "host/keys.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "host/host.hpp"

namespace host::keys {

namespace py = pybind11;

namespace {

// Key codes are SDL scancodes, below 512. A code outside them is asked through the call.
constexpr long kCodes = 512;
constexpr uint8_t kHeld = 1, kPressed = 2, kReleased = 4;

struct FrameKeys {
    bool tried = false;                 // the platform was looked at once
    PyObject* events_dict = nullptr;    // the platform's keyboard module's namespace (kept)
    PyObject* own[4] = {};              // its own query functions, by Query (kept)
    long long frame = -1;               // the frame the copy below belongs to
    std::array<uint8_t, kCodes> flags{};
};

FrameKeys& state() {
    static auto* s = new FrameKeys();   // lives for the process; holds strong references
    return *s;
}

const char* const kQueryNames[4] = {"key_pressed", "key_down", "key_up", "key_released"};

// The platform's keyboard module and the functions it names as its own queries
// (`native_queries`, taken when it loaded, so a later replacement of one of its attributes is
// not mistaken for the original). Without them every query is a call.
void find_platform(FrameKeys& s) {
    s.tried = true;
    py::module_ mod;
    py::object queries;
    try {
        mod = host::import("events");
        queries = py::getattr(mod, "native_queries", py::none());
    } catch (py::error_already_set&) {
        return;
    }
    if (!PyTuple_Check(queries.ptr()) || PyTuple_GET_SIZE(queries.ptr()) != 4) return;
    for (int i = 0; i < 4; ++i) {
        s.own[i] = PyTuple_GET_ITEM(queries.ptr(), i);
        Py_INCREF(s.own[i]);
    }
    s.events_dict = PyModule_GetDict(mod.ptr());
    Py_INCREF(s.events_dict);
}

// Brings the copy of the key state up to the platform's current frame. False when the
// platform does not give it (the caller then asks through the call).
bool current(FrameKeys& s) {
    PyObject* f = PyDict_GetItemWithError(s.events_dict, host::name("frame").ptr());
    if (!f) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }
    int overflow = 0;
    const long long frame = PyLong_Check(f) ? PyLong_AsLongLongAndOverflow(f, &overflow) : -1;
    if (frame < 0 || overflow) {
        PyErr_Clear();
        return false;
    }
    if (frame == s.frame) return true;
    PyObject* fn = PyDict_GetItemWithError(s.events_dict, host::name("key_flags").ptr());
    if (!fn) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }
    PyObject* got = PyObject_CallNoArgs(fn);
    if (!got) throw py::error_already_set();
    const bool fits = PyBytes_Check(got) && PyBytes_GET_SIZE(got) == kCodes;
    if (fits) std::memcpy(s.flags.data(), PyBytes_AS_STRING(got), kCodes);
    Py_DECREF(got);
    if (!fits) return false;
    s.frame = frame;
    return true;
}

bool answer(Query q, uint8_t f) {
    switch (q) {
        case Query::pressed: return (f & kPressed) != 0;
        case Query::down: return (f & kHeld) != 0;
        case Query::up: return (f & kHeld) == 0;
        case Query::released: return (f & kReleased) != 0;
    }
    return false;
}

struct Own {
    PyObject* function;   // kept alive, so its address is never reused for another object
    bool (*fn)();
};

// By the interned name, so the same text from any source file finds its entry.
std::unordered_map<PyObject*, Own>& own_table() {
    static auto* t = new std::unordered_map<PyObject*, Own>();
    return *t;
}

}  // namespace

bool ask(Query q, const char* key_name) {
    FrameKeys& s = state();
    if (!s.tried) find_platform(s);
    const int i = static_cast<int>(q);
    py::object fn = client().get(kQueryNames[i]);
    py::object code = client().get(key_name);
    if (s.events_dict && fn.ptr() == s.own[i] && PyLong_CheckExact(code.ptr())) {
        const long c = PyLong_AsLong(code.ptr());
        if (c >= 0 && c < kCodes && current(s)) return answer(q, s.flags[static_cast<size_t>(c)]);
        if (c == -1) PyErr_Clear();
    }
    return truth_of_result(PyObject_CallOneArg(fn.ptr(), code.ptr()));
}

void own_operation(Namespace& ns, const char* name, bool (*fn)()) {
    py::object now = ns.get(name);
    PyObject* p = now.release().ptr();   // the reference is kept for the process
    own_table()[host::name(name).ptr()] = Own{p, fn};
}

bool ask_operation(const char* name) {
    py::object fn = client().get(name);
    auto& table = own_table();
    auto it = table.find(host::name(name).ptr());
    if (it != table.end() && it->second.function == fn.ptr()) return it->second.fn();
    return truth_of_result(PyObject_CallNoArgs(fn.ptr()));
}

}  // namespace host::keys
