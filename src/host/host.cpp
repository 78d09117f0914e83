#include "host/host.hpp"
#include "host/keys.hpp"

#include <cxxabi.h>

#include <cstdint>
#include <cstring>

#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace host {

namespace {

struct HandoverSlot {
    py::object screen;   // a callable, or none when `screen_name` names it
    std::string screen_name;
    py::tuple args;
    bool pending = false;
};

// Only touched with the GIL held.
HandoverSlot& handover_slot() {
    static auto* slot = new HandoverSlot();   // leaked on purpose: no destructor after finalise
    return *slot;
}

PyObject* handover_type = nullptr;

Namespace& client_ns() {
    static auto* ns = new Namespace();
    return *ns;
}

py::module_& g_mod() {
    static auto* m = new py::module_();
    return *m;
}

}  // namespace

namespace {

// The interned strings by text. Each key is a view of the UTF-8 text its interned string keeps,
// so a look-up copies nothing. The strings and the map live for the life of the process.
std::unordered_map<std::string_view, PyObject*>& names_by_text() {
    static auto* cache = new std::unordered_map<std::string_view, PyObject*>();
    return *cache;
}

// In front of it, a small table keyed by the address of the caller's text: nearly every caller
// passes a literal, the same few hundred addresses on every pass of the play loop, and hashing
// an address is much cheaper than hashing the text. A slot answers only when its text still
// equals the caller's (an address may be reused for another text built at run time), so a
// stale slot costs a comparison and never gives a wrong name.
struct NameSlot {
    const char* address = nullptr;
    const char* text = nullptr;   // the interned string's own UTF-8 text
    PyObject* interned = nullptr;
};
constexpr size_t kNameSlots = 4096;   // a power of two; slots are taken in pairs

// The pair of slots for an address: the newest name first, the one it displaced second, so two
// hot names that land on the same pair do not keep pushing each other out.
NameSlot* name_pair(const char* attr) {
    static auto* slots = new NameSlot[kNameSlots];
    auto a = reinterpret_cast<uintptr_t>(attr);
    a ^= a >> 17;
    a *= 0x9E3779B97F4A7C15ull;
    return &slots[(a >> 40) & (kNameSlots - 2)];
}

bool holds(const NameSlot& slot, const char* attr) {
    return slot.address == attr && std::strcmp(slot.text, attr) == 0;
}

}  // namespace

py::handle name(const char* attr) {
    // The GIL serialises access to both tables.
    NameSlot* pair = name_pair(attr);
    if (holds(pair[0], attr)) return pair[0].interned;
    if (holds(pair[1], attr)) return pair[1].interned;
    auto& cache = names_by_text();
    const std::string_view key(attr);
    auto it = cache.find(key);
    PyObject* s = nullptr;
    if (it != cache.end()) {
        s = it->second;
    } else {
        s = PyUnicode_InternFromString(attr);
        if (!s) throw py::error_already_set();
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(s, &size);
        if (!text) {
            Py_DECREF(s);
            throw py::error_already_set();
        }
        it = cache.emplace(std::string_view(text, static_cast<size_t>(size)), s).first;
    }
    pair[1] = pair[0];
    pair[0] = NameSlot{attr, it->first.data(), s};
    return s;
}

py::object Namespace::get(const char* n) const {
    PyObject* dict = PyModule_GetDict(mod_.ptr());
    PyObject* v = PyDict_GetItemWithError(dict, name(n).ptr());
    if (v) return py::reinterpret_borrow<py::object>(v);
    if (PyErr_Occurred()) throw py::error_already_set();
    // Fall back to the host's built-ins, as a bare name in Python code would.
    PyObject* builtins = PyEval_GetBuiltins();
    v = builtins ? PyDict_GetItemWithError(builtins, name(n).ptr()) : nullptr;
    if (v) return py::reinterpret_borrow<py::object>(v);
    if (PyErr_Occurred()) throw py::error_already_set();
    // A NameError that names the missing name, as the host's own does.
    py::object err = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(PyExc_NameError, "s", ("name '" + std::string(n) + "' is not defined").c_str()));
    if (!err) throw py::error_already_set();
    err.attr("name") = py::str(n);
    PyErr_SetObject(PyExc_NameError, err.ptr());
    throw py::error_already_set();
}

bool Namespace::has(const char* n) const {
    return py::hasattr(mod_, name(n));
}

void Namespace::set(const char* n, py::object v) {
    mod_.attr(name(n)) = std::move(v);
}

void Namespace::bind_all(const py::module_& from) {
    py::object names;
    if (py::hasattr(from, "__all__")) {
        names = from.attr("__all__");
    } else {
        py::list pub;
        for (auto key : from.attr("__dict__").attr("keys")()) {
            std::string k = py::str(key);
            if (!k.empty() && k[0] != '_') pub.append(key);
        }
        names = pub;
    }
    for (auto key : names) {
        mod_.attr(key) = from.attr(key);
    }
}

Namespace& client() { return client_ns(); }
void set_client(py::module_ m) { client_ns() = Namespace(std::move(m)); }

py::module_ import(const char* module) { return py::module_::import(module); }

py::module_& g() { return g_mod(); }

namespace {

// The dict of g when g is a plain module and `interned` a name its type does not define.
PyObject* plain_dict(py::handle interned) {
    PyObject* m = g_mod().ptr();
    if (!m || !PyModule_CheckExact(m) || !PyUnicode_CheckExact(interned.ptr())) return nullptr;
    if (PyUnicode_GET_LENGTH(interned.ptr()) >= 2 && PyUnicode_READ_CHAR(interned.ptr(), 0) == '_' &&
        PyUnicode_READ_CHAR(interned.ptr(), 1) == '_') {
        return nullptr;
    }
    return PyModule_GetDict(m);   // borrowed; never null for a module
}

}  // namespace

py::object gfield(py::handle interned) {
    if (PyObject* d = plain_dict(interned)) {
        PyObject* v = PyDict_GetItemWithError(d, interned.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return g_mod().attr(interned);
}

void gfield_set(py::handle interned, py::object v) {
    if (PyObject* d = plain_dict(interned)) {
        if (PyDict_SetItem(d, interned.ptr(), v.ptr()) != 0) throw py::error_already_set();
        return;
    }
    g_mod().attr(interned) = std::move(v);
}
void set_g(py::module_ gmod) { g_mod() = std::move(gmod); }

bool gtrue(const char* field) {
    return py::bool_(gattr(field));
}

void speak(const std::string& text, std::optional<bool> interrupt) {
    if (interrupt) {
        client().call("speak", text, *interrupt);
    } else {
        client().call("speak", text);
    }
}

bool send(int channel, const std::string& text) {
    return gattr("n").attr("send_reliable")(0, text, channel).ptr() != Py_False;
}

std::string str(py::handle v) {
    return py::str(v).cast<std::string>();
}

bool compare(py::handle a, py::handle b, int op) {
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

bool truth(py::handle v) {
    const int r = PyObject_IsTrue(v.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

bool truth_of_result(PyObject* result) {
    if (!result) throw py::error_already_set();
    const int r = PyObject_IsTrue(result);
    Py_DECREF(result);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

std::optional<long long> whole_number(py::handle v, bool accept_bool) {
    if (!v || !PyLong_Check(v.ptr())) return std::nullopt;
    if (!accept_bool && PyBool_Check(v.ptr())) return std::nullopt;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow != 0) return std::nullopt;
    if (n == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return n;
}

bool key_pressed(const char* key_name) { return keys::ask(keys::Query::pressed, key_name); }

bool key_down(const char* key_name) { return keys::ask(keys::Query::down, key_name); }

void start_worker(std::function<void()> body) {
    std::thread([body = std::move(body)]() mutable {
        try {
            py::gil_scoped_acquire gil;
            try {
                body();
            } catch (py::error_already_set& e) {
                e.discard_as_unraisable("quorland worker");
            }
            body = nullptr;   // drop captured Python objects while the GIL is held
        } catch (abi::__forced_unwind&) {
            throw;   // the host ending the thread at shutdown: must go on unwinding
        } catch (...) {
            // A worker ends quietly.
        }
    }).detach();
}

[[noreturn]] static void throw_handover() { throw ScreenHandover(); }

void hand_over(const char* screen, py::tuple args) {
    auto& s = handover_slot();
    s.screen = py::none();
    s.screen_name = screen;
    s.args = std::move(args);
    s.pending = true;
    throw_handover();
}

void hand_over_to(py::object screen, py::tuple args) {
    auto& s = handover_slot();
    s.screen = std::move(screen);
    s.screen_name.clear();
    s.args = std::move(args);
    s.pending = true;
    throw_handover();
}

bool is_handover(const py::error_already_set& e) {
    return handover_type && e.matches(handover_type);
}

void run_screens(py::object first, py::tuple args) {
    py::object screen = std::move(first);
    for (;;) {
        try {
            screen(*args);
            return;
        } catch (ScreenHandover&) {
        } catch (py::error_already_set& e) {
            if (!is_handover(e)) throw;
        }
        auto& s = handover_slot();
        if (!s.pending) return;
        s.pending = false;
        screen = s.screen_name.empty() ? s.screen : client().get(s.screen_name.c_str());
        args = std::move(s.args);
        s.screen = py::none();
        s.args = py::tuple();
    }
}

void register_handover(py::module_& m) {
    // Leaked on purpose, like every Python object this library keeps for the process's life.
    auto* exc = new py::exception<ScreenHandover>(m, "ScreenHandover", PyExc_BaseException);
    handover_type = exc->ptr();
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ScreenHandover&) {
            PyErr_SetString(handover_type, "screen hand-over");
        }
    });
}

}  // namespace host
