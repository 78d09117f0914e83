// Fields of many Python objects read in one walk: the world tick's walks over g.players.
//
// With a thousand players present, the reads of their attributes are the cost of a frame: a walk
// reads a few fields of every player, every frame. getattr makes a new reference to each value,
// so it touches every value object it reads, even one that the walk only tests for being None or
// for being the same object as before. For an object whose type reads attributes the generic
// way (no __getattribute__ or __getattr__ of its own, so no code runs for a read) and defines no
// data descriptor (property, slot) under a name, getattr gives the entry of the instance's own
// __dict__ when it holds one. Such a field is read there in place and borrowed; anything else
// (another kind of type, a data descriptor, a name the instance does not hold) is read through
// getattr, as Python code reads it.
//
// What a type defines under each name of the walk is looked at once per walk and kept with the
// type held. A walk calls forget() after each step that ran Python code, which may have changed
// a class; the next object is then looked at afresh. A borrowed value is valid until the walk's
// next step that may run Python code: callers use it at once, or hold it.
#pragma once

#include <pybind11/pybind11.h>

#include "host/timers.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <deque>

namespace host {

namespace py = pybind11;

class FieldWalk {
public:
    static constexpr std::size_t kMaxFields = 8;

    // The names the walk reads, interned (host::name); at most kMaxFields.
    FieldWalk(std::initializer_list<py::handle> names);
    FieldWalk(const FieldWalk&) = delete;
    FieldWalk& operator=(const FieldWalk&) = delete;

    // A value read: `ptr` is borrowed from the instance's __dict__, or owned by `held` when it
    // came through getattr; null only where the field may be absent and is.
    struct Value {
        PyObject* ptr = nullptr;
        py::object held;
        explicit operator bool() const { return ptr != nullptr; }
        py::handle handle() const { return ptr; }
        bool is_none() const { return ptr == Py_None; }
        // The value as an object of its own, for code that keeps it or may run Python code.
        py::object object() const { return held ? held : py::reinterpret_borrow<py::object>(ptr); }
    };

    class Fields;
    // The fields of `obj` (held by the caller while the result is used).
    Fields of(py::handle obj);

    // A step that may have run Python code: what the types define is looked at again for the
    // next object (a Fields already made keeps what it was made with, and is not used after
    // such a step).
    void forget() { stale_ = true; }
    // True after forget(), until the next object is looked at: a Fields made before is made
    // again before it is read further.
    bool stale() const { return stale_; }

    // Python's comparison `a <op> b` of two values read in the walk. A comparison of values of
    // the host's plain kinds (str, int, float, bool, None, exactly) runs no code; any other may,
    // and counts as a step that ran Python code.
    bool compare(py::handle a, py::handle b, int op);

private:
    struct TypeEntry;
    const TypeEntry& entry_for(PyTypeObject* type);

    std::array<PyObject*, kMaxFields> names_{};
    std::size_t count_ = 0;
    std::deque<TypeEntry> types_;   // a deque: a Fields points into it while more are added
    bool stale_ = false;
};

// True for a value of the host's plain kinds, exactly: str, int, float, bool or None.
bool plain_value(PyObject* v);

// timer.elapsed <op> bound, read through `timers` (host/timers.hpp). A read of a timer of the
// platform's own type against a plain whole number runs no code but the clock's (which only
// tells the time); any other counts as a step of `walk` that ran Python code.
bool timer_compare(FieldWalk& walk, host::TimerReads& timers, py::handle timer, py::handle bound,
                   int op);
bool timer_compare(FieldWalk& walk, host::TimerReads& timers, py::handle timer, long long bound,
                   int op);

// What one type defines under one name of the walk.
struct FieldWalkClass {
    bool data_descriptor = false;   // a data descriptor comes before the instance's own entry
    PyObject* value = nullptr;      // the class attribute found first along the MRO (borrowed,
                                    // valid while the type is held and unchanged), or null
};

struct FieldWalk::TypeEntry {
    py::object type;            // held, so its address stands for no other type meanwhile
    bool generic = false;       // generic attribute reads and an instance __dict__
    std::array<FieldWalkClass, kMaxFields> fields{};
};

class FieldWalk::Fields {
public:
    // obj.<name number i>, as getattr gives it; raises as getattr raises.
    Value get(std::size_t i) const;
    // The same, with a null value where the object has no such attribute (AttributeError).
    Value get_if_any(std::size_t i) const;
    // True when obj.<name number i> is `fn` bound to obj: the class attribute is `fn` (a plain
    // function), and neither a data descriptor nor the instance's own entry comes before it.
    bool is_own_method(std::size_t i, PyObject* fn) const;
    // The instance's own __dict__ entry under name number i, whatever the class defines, as
    // obj.__dict__.get(name) gives it (borrowed), or null; null too for an object this walk
    // does not read through its __dict__.
    PyObject* dict_entry(std::size_t i) const;
    // True when the fields are read through the instance's __dict__.
    bool through_dict() const { return static_cast<bool>(dict_); }

private:
    friend class FieldWalk;
    Fields(py::handle obj, const TypeEntry* entry, PyObject* const* names, py::object dict)
        : obj_(obj), entry_(entry), names_(names), dict_(std::move(dict)) {}
    // The instance's own entry, borrowed, or null; `usable` false when it cannot be read so.
    PyObject* own_entry(std::size_t i, bool& usable) const;

    py::handle obj_;
    const TypeEntry* entry_;
    PyObject* const* names_;
    py::object dict_;   // the instance's __dict__, or null when reads go through getattr
};

}  // namespace host
