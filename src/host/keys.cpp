#include "host/keys.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "host/host.hpp"

namespace host::keys {

namespace py = pybind11;

namespace {

// Key codes are SDL scancodes, below 512. A code outside them is asked through the call.
constexpr long kCodes = 512;
constexpr uint8_t kHeld = 1, kPressed = 2, kReleased = 4;
// After the codes, the platform's state says whether any key is held, went down or came up,
// and whether its key_holding keeps a state that could make an answer true (a repeat pending).
constexpr long kAnyHeld = kCodes, kAnyPressed = kCodes + 1, kAnyReleased = kCodes + 2;
constexpr long kHoldingLive = kCodes + 3;
constexpr long kStateSize = kCodes + 4;
// The platform's own functions: the four queries by Query, then key_holding.
constexpr int kOwn = 5, kOwnHolding = 4;

struct FrameKeys {
    bool tried = false;                 // the platform was looked at once
    PyObject* state = nullptr;          // the platform's `key_state` (a bytearray, kept)
    PyObject* own[kOwn] = {};           // its own query functions (kept)
};

FrameKeys& state() {
    static auto* s = new FrameKeys();   // lives for the process; holds strong references
    return *s;
}

const char* const kQueryNames[4] = {"key_pressed", "key_down", "key_up", "key_released"};

// The platform's keyboard module, the functions it names as its own queries
// (`native_queries`, taken when it loaded, so a later replacement of one of its attributes is
// not mistaken for the original) and the key state they answer from (`key_state`, changed in
// place and never replaced). Without them every query is a call.
void find_platform(FrameKeys& s) {
    s.tried = true;
    py::object queries, key_state;
    try {
        py::module_ mod = host::import("events");
        queries = py::getattr(mod, "native_queries", py::none());
        key_state = py::getattr(mod, "key_state", py::none());
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
        return;
    }
    if (!PyTuple_Check(queries.ptr()) || PyTuple_GET_SIZE(queries.ptr()) != kOwn) return;
    if (!PyByteArray_CheckExact(key_state.ptr()) || PyByteArray_GET_SIZE(key_state.ptr()) != kStateSize) {
        return;
    }
    for (int i = 0; i < kOwn; ++i) {
        s.own[i] = PyTuple_GET_ITEM(queries.ptr(), i);
        Py_INCREF(s.own[i]);
    }
    s.state = key_state.release().ptr();
}

// The byte of the platform's state at `i`. The state keeps its size (the platform never
// resizes it); it is measured again anyway, so a change could only send queries to the call.
bool state_byte(const FrameKeys& s, long i, uint8_t& out) {
    if (PyByteArray_GET_SIZE(s.state) != kStateSize) return false;
    out = static_cast<uint8_t>(PyByteArray_AS_STRING(s.state)[i]);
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

}  // namespace

bool ask(Query q, const char* key_name) {
    FrameKeys& s = state();
    if (!s.tried) find_platform(s);
    const int i = static_cast<int>(q);
    static const py::handle query_names[4] = {host::name(kQueryNames[0]), host::name(kQueryNames[1]),
                                              host::name(kQueryNames[2]), host::name(kQueryNames[3])};
    Namespace& ns = client();
    py::object fn = ns.get(query_names[i]);
    if (s.state && fn.ptr() == s.own[i]) {
        // With no key at all in the state asked about, the answer is the same for every key:
        // the key's code is not looked at.
        static constexpr long kAny[4] = {kAnyPressed, kAnyHeld, kAnyHeld, kAnyReleased};
        uint8_t any = 0;
        if (state_byte(s, kAny[i], any) && any == 0) return q == Query::up;
        py::object code = ns.get(key_name);
        if (PyLong_CheckExact(code.ptr())) {
            const long c = PyLong_AsLong(code.ptr());
            uint8_t f = 0;
            if (c >= 0 && c < kCodes && state_byte(s, c, f)) return answer(q, f);
            if (c == -1) PyErr_Clear();
        }
        return truth_of_result(PyObject_CallOneArg(fn.ptr(), code.ptr()));
    }
    py::object code = ns.get(key_name);
    return truth_of_result(PyObject_CallOneArg(fn.ptr(), code.ptr()));
}

bool ask_holding(const char* key_name) {
    FrameKeys& s = state();
    if (!s.tried) find_platform(s);
    static const py::handle holding_name = host::name("key_holding");
    Namespace& ns = client();
    py::object fn = ns.get(holding_name);
    if (s.state && fn.ptr() == s.own[kOwnHolding]) {
        // No key held, none went down, and no repeat pending for any key: the platform's
        // key_holding would answer False for every key and change nothing a later answer
        // depends on, so it is not called.
        uint8_t held = 1, went_down = 1, live = 1;
        if (state_byte(s, kAnyHeld, held) && state_byte(s, kAnyPressed, went_down) &&
            state_byte(s, kHoldingLive, live) && held == 0 && went_down == 0 && live == 0) {
            return false;
        }
    }
    py::object code = ns.get(key_name);
    return truth_of_result(PyObject_CallOneArg(fn.ptr(), code.ptr()));
}

bool ask_operation(const char* name) {
    // host::define notes an operation without parameters as the client's own, and the call
    // through the door runs it directly while the name still holds it.
    return host::truth(client().call(name));
}

}  // namespace host::keys
