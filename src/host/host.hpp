// The one door between the client's C++ code and the Python host.
//
// Everything the client reads or writes on the Python side goes through here: the global-state
// module `g`, the client module's own namespace (its module-level names, which the host can see
// and replace), the companion modules, speech, sends and key queries. Subsystems never import
// Python modules themselves.
//
// GIL rules: every function here expects the caller to hold the GIL, unless its comment says
// otherwise. Worker threads are started with start_worker(), which takes the GIL for the body
// and swallows every failure of it.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

namespace py = pybind11;

// ---- names --------------------------------------------------------------------------------

// An interned Python string for an attribute name, made once per distinct text and kept for the
// life of the process (never freed, so no static destructor runs after the interpreter has gone).
py::handle name(const char* attr);

// ---- a module's namespace ------------------------------------------------------------------

// A module namespace whose bare names are looked up at call time, as Python code in that module
// would: whatever the name holds at that moment is used.
class Namespace {
public:
    Namespace() = default;
    explicit Namespace(py::module_ mod) : mod_(std::move(mod)) {}

    py::module_& module() { return mod_; }
    bool valid() const { return static_cast<bool>(mod_); }

    // Value of a bare name; raises NameError (as py::error_already_set) when it is unbound.
    py::object get(const char* n) const;
    bool has(const char* n) const;
    void set(const char* n, py::object v);

    template <class... A>
    py::object call(const char* n, A&&... a) const {
        return get(n)(std::forward<A>(a)...);
    }

    // Bind every public name of `from` (its __all__, or every name not starting with "_"),
    // as `from X import *` does. Later bindings replace earlier ones.
    void bind_all(const py::module_& from);

private:
    py::module_ mod_;
};

// The client module `quorland` (set while it loads).
Namespace& client();
void set_client(py::module_ m);

// Import a companion or host module by name.
py::module_ import(const char* module);

// ---- the global-state module g --------------------------------------------------------------

py::module_& g();
void set_g(py::module_ gmod);

// g.<interned> and g.<interned> = v. For a plain module and a name that is not a dunder (every
// attribute the module type itself defines is one) these are the module dict's own item, which
// is what getattr and setattr come to; they are read and set there directly, as the map reader
// does thousands of times per map. Anything else goes through getattr and setattr, so a missing
// name still reaches a module __getattr__ and raises AttributeError.
py::object gfield(py::handle interned);
void gfield_set(py::handle interned, py::object v);

inline py::object gattr(const char* field) { return gfield(name(field)); }
inline void gset(const char* field, py::object v) { gfield_set(name(field), std::move(v)); }
template <class T>
T gget(const char* field) {
    return gattr(field).cast<T>();
}
bool gtrue(const char* field);   // Python truth of g.<field>

// ---- typed helpers ----------------------------------------------------------------------------

// speak(text) or speak(text, interrupt) through the client's bare name `speak`; without an
// interrupt value the speech module's default applies.
void speak(const std::string& text, std::optional<bool> interrupt = std::nullopt);

// g.n.send_reliable(0, text, channel); false only when the client answered False (it could not
// send: no connection), so a caller that keeps what the player typed can say so.
bool send(int channel, const std::string& text);

// The host's own str() of a value, so numbers are written as the host writes them.
std::string str(py::handle v);

// Python's comparison of two values (op is Py_LT, Py_LE, Py_EQ, Py_NE, Py_GT or Py_GE), with
// the host's rules for mixed kinds; a comparison that fails raises.
bool compare(py::handle a, py::handle b, int op);

// Python's truth of a value; raises (as py::error_already_set) when the truth test fails, so no
// caller goes on with a Python error still set.
bool truth(py::handle v);

inline bool equal(py::handle a, py::handle b) { return compare(a, b, Py_EQ); }
inline bool greater(py::handle a, py::handle b) { return compare(a, b, Py_GT); }

// A host str of UTF-8 text that need not end in a zero byte.
inline py::str text(std::string_view s) { return py::str(s.data(), s.size()); }

// The truth of a call's result, given as the new reference the call returned (taken over and
// released here); raises when the call failed (null) or the result has no truth value.
bool truth_of_result(PyObject* result);

// The value as a whole number when it is a host int that fits in 64 bits (a truth value counts
// when `accept_bool` is true, as the host counts it); no value otherwise.
std::optional<long long> whole_number(py::handle v, bool accept_bool = true);

// Key queries through the client's bare names (key_pressed, key_down, ...).
bool key_pressed(const char* key_name);
bool key_down(const char* key_name);

// Calls the client's module-level operation `op` with `a` when the name is bound; false when it
// is not (the subsystem that supplies it is not part of this build, or not loaded yet).
template <class... A>
bool call_if_defined(const char* op, A&&... a) {
    Namespace& ns = client();
    if (!ns.has(op)) return false;
    ns.call(op, std::forward<A>(a)...);
    return true;
}

// ---- threads ----------------------------------------------------------------------------------

// Starts a detached worker. The body runs with the GIL held; it may release it around blocking
// native work with py::gil_scoped_release. Every failure of the body is swallowed: a worker
// ends quietly. May be called with or without the GIL held.
void start_worker(std::function<void()> body);

// ---- screen hand-over -------------------------------------------------------------------------
//
// A screen that opens the next screen for good does not call it: it hands over. hand_over()
// records the next screen and unwinds (as the Python exception quorland.ScreenHandover, a
// BaseException, through any Python frames in between) to the dispatcher run_screens() at the top
// of main, which then runs the next screen. The stack is as deep after a thousand hand-overs as
// after one.

// Thrown by hand_over; registered with Python as quorland.ScreenHandover.
struct ScreenHandover {};

// Hand over to the client's module-level operation `screen` (looked up when it runs, so a
// replacement of the name is honoured), called with `args`.
[[noreturn]] void hand_over(const char* screen, py::tuple args = py::tuple());
// Hand over to any callable.
[[noreturn]] void hand_over_to(py::object screen, py::tuple args = py::tuple());

// Runs `first(*args)`, then every screen handed over to, until one returns normally.
// Failures other than a hand-over pass through.
void run_screens(py::object first, py::tuple args = py::tuple());

// True when `e` is the Python form of a hand-over.
bool is_handover(const py::error_already_set& e);

// Registers the ScreenHandover exception with the client module (called once at load).
void register_handover(py::module_& m);

}  // namespace host
