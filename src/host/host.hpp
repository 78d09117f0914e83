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
#include <type_traits>

namespace host {

namespace py = pybind11;

// ---- names --------------------------------------------------------------------------------

// An interned Python string for an attribute name, made once per distinct text and kept for the
// life of the process (never freed, so no static destructor runs after the interpreter has gone).
py::handle name(const char* attr);

// obj.<interned>, as getattr gives it; raises (as py::error_already_set) as the look-up raises.
inline py::object attr(py::handle obj, py::handle interned) {
    PyObject* v = PyObject_GetAttr(obj.ptr(), interned.ptr());
    if (!v) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(v);
}

// ---- calls ------------------------------------------------------------------------------------

// An argument of a call as a Python object: a Python object (or an attribute or item of one) as
// it is, anything else converted by pybind11's public py::cast, as pybind11's own calls convert
// their arguments. Null when the conversion fails with an error set.
template <class A>
py::object argument(A&& a) {
    using T = std::remove_cv_t<std::remove_reference_t<A>>;
    if constexpr (std::is_base_of_v<py::handle, T>) {
        return py::reinterpret_borrow<py::object>(a);
    } else if constexpr (std::is_convertible_v<A&&, py::object>) {
        return py::object(std::forward<A>(a));
    } else {
        return py::cast(std::forward<A>(a), py::return_value_policy::automatic_reference);
    }
}

// Calls `fn` with the arguments, converted as pybind11 converts them, through the interpreter's
// vector call (no argument tuple is made for a callee that takes a vector).
template <class... A>
py::object call_with(py::handle fn, A&&... a) {
    py::object args[] = {argument(std::forward<A>(a))...};
    PyObject* argv[sizeof...(A) + 1];
    argv[0] = nullptr;
    for (std::size_t i = 0; i < sizeof...(A); ++i) {
        if (!args[i]) throw py::error_already_set();
        argv[i + 1] = args[i].ptr();
    }
    PyObject* r = PyObject_Vectorcall(fn.ptr(), argv + 1, sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                      nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// obj.<interned>(args...) as Python code calls a method: no bound method is made for a method
// of the object's type, and no argument tuple for a callee that takes a vector.
template <class... A>
py::object call_method(py::handle obj, py::handle interned, A&&... a) {
    py::object args[] = {py::reinterpret_borrow<py::object>(obj), argument(std::forward<A>(a))...};
    PyObject* argv[sizeof...(A) + 1];
    for (std::size_t i = 0; i <= sizeof...(A); ++i) {
        if (!args[i]) throw py::error_already_set();
        argv[i] = args[i].ptr();
    }
    PyObject* r = PyObject_VectorcallMethod(interned.ptr(), argv,
                                            (sizeof...(A) + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                            nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// The items of a list, each held while `each` runs with it, in order; an item appended or
// removed meanwhile is seen as a walk by index sees it (the walk ends at the shorter of the
// lengths before and now). Anything but a list is walked by the host's iteration instead.
template <class F>
void for_each_item(py::handle list, F&& each) {
    if (PyList_Check(list.ptr())) {
        const Py_ssize_t n = PyList_GET_SIZE(list.ptr());
        for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(list.ptr()); ++i) {
            py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list.ptr(), i));
            each(item);
        }
        return;
    }
    for (py::handle h : list) {
        py::object item = py::reinterpret_borrow<py::object>(h);
        each(item);
    }
}

// The call of a value found under the interned name `n` with no arguments: the client's own
// operation directly while the name holds it, else through the interpreter.
py::object call_no_args(py::handle n, py::handle v);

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
    py::object get(py::handle interned) const;
    // The value the module itself binds to the name (borrowed; no built-in), or null when it
    // binds none. Raises only when the look-up itself fails.
    PyObject* find(py::handle interned) const;
    bool has(const char* n) const;
    void set(const char* n, py::object v);

    // Calls what the bare name holds, as a call in Python would. While the name still holds an
    // operation the client defined without parameters (host::define), that operation is run
    // directly, without the interpreter's call and argument handling in between; its failures
    // reach the caller as they would through the interpreter.
    template <class... A>
    py::object call(const char* n, A&&... a) const {
        return call_value(n, get(n), std::forward<A>(a)...);
    }

    // The same for a value already looked up under the name `n`.
    template <class... A>
    py::object call_value(const char* n, py::handle v, A&&... a) const {
        if constexpr (sizeof...(A) == 0) {
            return call_no_args(name(n), v);
        } else {
            return call_with(v, std::forward<A>(a)...);
        }
    }

    // Bind every public name of `from` (its __all__, or every name not starting with "_"),
    // as `from X import *` does. Later bindings replace earlier ones.
    void bind_all(const py::module_& from);

private:
    py::module_ mod_;
};

// ---- the client's own operations ---------------------------------------------------------
//
// host::define notes each operation without parameters that it defines, with the object it
// bound; a call through the door of a name that still holds that object runs the operation
// directly. A later definition of the name replaces the note.

struct OwnOperation {
    PyObject* object = nullptr;     // the function object bound (kept for the process's life)
    void* fn = nullptr;             // the C++ function, as a plain pointer
    py::object (*invoke)(void* fn) = nullptr;
};

void note_own_operation(py::handle interned, const OwnOperation& op);
// The operation noted under the name, or null.
const OwnOperation* own_operation(py::handle interned);
// True while the bare name holds the operation the client defined under it.
bool holds_own(const char* n);

// Runs a noted operation; a C++ failure of it other than a hand-over becomes the Python error
// the interpreter's call would have raised (as py::error_already_set).
py::object run_own(const OwnOperation& op);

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
// g.<field>, or a null object when g has no such field.
py::object gfield_if_any(py::handle interned);

// ---- typed helpers ----------------------------------------------------------------------------

// speak(text) or speak(text, interrupt) through the client's bare name `speak`; without an
// interrupt value the speech module's default applies.
void speak(const std::string& text, std::optional<bool> interrupt = std::nullopt);
// speak(text) for a line that only asks the player to wait ("connecting to the server...",
// "logging in"): marked as such for the speech module, which forgets it once a line that
// reports something follows (see platform/speech.py). The mark is given only while `speak`
// is the speech module's own; anything else put there gets the text alone.
void speak_waiting(const std::string& text);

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

// Python's comparison of a value with a whole number: answered here for a host int or float
// (exactly, as the host compares them), through the host for any other kind.
bool compare(py::handle a, long long b, int op);

// a <op> b for two whole numbers (op as for compare()).
bool compare_whole(long long a, long long b, int op);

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
    const py::handle n = name(op);
    PyObject* v = ns.find(n);
    if (!v) {
        // Not in the module's own names: a name it answers otherwise (a module __getattr__)
        // still counts, as hasattr tells.
        if (!ns.has(op)) return false;
        ns.call(op, std::forward<A>(a)...);
        return true;
    }
    // Held while the call runs: the call may rebind the name.
    py::object held = py::reinterpret_borrow<py::object>(v);
    ns.call_value(op, held, std::forward<A>(a)...);
    return true;
}

// ---- threads ----------------------------------------------------------------------------------

// Starts a detached worker. The body runs with the GIL held; it may release it around blocking
// native work with py::gil_scoped_release. Every failure of the body is swallowed: a worker
// ends quietly, except for the forced unwind with which the interpreter, shutting down, ends a
// thread that asks for the GIL: that is let through, as it must be (any other thread that takes
// the GIL and catches everything rethrows abi::__forced_unwind too). May be called with or
// without the GIL held.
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

// ---- the error rule ---------------------------------------------------------------------------
//
// A guard is a try block that ends a failure where it stands and lets the client go on. It may
// end ordinary errors only, the exceptions of Python's class Exception. Everything else belongs
// to the player or to the process and always goes on up: the screen hand-over, KeyboardInterrupt,
// SystemExit and every other exception outside Exception. Every guard of the client asks the
// rule the same way:
//
//     } catch (py::error_already_set& e) {
//         if (host::goes_on_up(e)) throw;
//         ...   // the failure ends here
//     }
//
// A guard may end less than the rule allows (only the failure it expects, such as the OSError of
// a save), never more. The body of a worker thread and a callback from a native thread are no
// guards: nothing above them could take a failure, so they end every one (start_worker).
bool goes_on_up(const py::error_already_set& e);

// ---- notes and the configuration ----------------------------------------------------------------

// How far a note about the client's own condition goes (the companion `diagnostics`).
enum class Note {
    log,     // into the client's log alone: for whoever looks into a problem
    shown,   // the log and the terminal: what the player should know and cannot hear
    told,    // shown, and spoken once a process for each text: what the player must hear
};
void note(Note how, const std::string& text);

// A value of the client's configuration (the companion `qlconfig`): its text, or none when the
// configuration has no such key.
std::optional<std::string> setting(const char* key);

}  // namespace host
