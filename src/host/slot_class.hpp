// Small Python classes whose instances keep their named attributes in fixed slots.
//
// A map load makes hundreds of signs and text squares, and the former map's are let go at the
// same time. An instance of a pybind11 class costs several times the object itself (an entry in
// pybind11's instance registry is made and dropped for each), so these records are plain
// CPython heap types instead: each named attribute is a member slot, any other attribute goes to
// the instance's __dict__, the class can be called and subclassed from Python like any other,
// and instances take part in garbage collection. (pybind11's own dynamic_attr is no way out: in
// pybind11 2.10 it frees its instances while the collector still tracks them, which Debian's
// debug interpreter warns of at every collection and which aborts it when a construction is
// refused.)
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace host {

namespace py = pybind11;

class SlotClass {
public:
    // The slot values, in field order, for the constructor's arguments, in parameter order.
    using Build = std::vector<py::object> (*)(const std::vector<py::object>& args);

    // Defines <module>.<name>: instances hold `fields` in that order; calling the class takes
    // `params` (each required, by position or by name) and sets the slots to what `build` makes
    // of them. Made once per definition and kept for the life of the process.
    static SlotClass& define(py::module_& m, const char* name, std::vector<std::string> fields,
                             std::vector<std::string> params, Build build);

    // A new instance holding `values`, one per field in field order; runs no Python code of
    // its own.
    py::object make(std::initializer_list<py::handle> values) const;
    py::object make(const std::vector<py::object>& values) const;
    py::handle type() const { return reinterpret_cast<PyObject*>(type_); }

    // Defines the method `name` of the class; `f` takes the instance (a py::object) first, and
    // `extra` are pybind11's annotations of the other parameters (py::arg, defaults).
    template <class F, class... Extra>
    void def(const char* name, F&& f, const Extra&... extra) const {
        const py::handle cls = type();
        py::cpp_function method(std::forward<F>(f), py::name(name), py::is_method(cls),
                                py::sibling(py::getattr(cls, name, py::none())), extra...);
        py::setattr(cls, name, method);
    }
    size_t field_count() const { return fields_.size(); }
    // The index of the field `name` among the fields; raises std::logic_error when there is
    // none (a view naming a field the class lacks is a programming error).
    size_t field_index(const std::string& name) const;

    // The field slots of `obj` (borrowed; a slot whose attribute was deleted is null) when
    // `obj` is an instance of exactly this class, so that its named attributes are these slots;
    // null for anything else (a subclass made in Python may answer a name otherwise).
    PyObject* const* slots_of(py::handle obj) const;

    // The field slots of `obj`, an instance of this class or of a subclass made in Python (a
    // method's own instance: its fields are these slots, as a C++ member would be, whatever
    // the subclass defines); raises TypeError for anything else.
    PyObject** own_slots(py::handle obj) const;

    SlotClass(const SlotClass&) = delete;
    SlotClass& operator=(const SlotClass&) = delete;

private:
    SlotClass(py::module_& m, const char* name, std::vector<std::string> fields,
              std::vector<std::string> params, Build build);
    static const SlotClass* of(PyTypeObject* t);
    static int init(PyObject* self, PyObject* args, PyObject* kwargs);
    std::vector<py::object> arguments(PyObject* args, PyObject* kwargs) const;
    template <class Values>
    py::object make_of(const Values& values) const;

    std::string qualified_;   // "<module>.<name>", as the type keeps it
    std::string name_;
    std::vector<std::string> fields_;
    std::vector<std::string> params_;
    Build build_;
    std::vector<PyMemberDef> members_;
    PyTypeObject* type_ = nullptr;
};

// One field of an instance as a view of it sees it (see SlotMethods): read and set in the
// instance's slot, so a change made meanwhile through Python is what the next read gives.
// Reading a deleted attribute raises AttributeError, as the host would.
class Slot {
public:
    Slot(PyObject** at, const char* name) : at_(at), name_(name) {}
    py::object get() const;
    operator py::object() const { return get(); }
    Slot& operator=(py::object v);
    Slot& operator=(const Slot& other) { return *this = other.get(); }
    py::object attr(const char* n) const { return get().attr(n); }
    bool equal(py::handle other) const { return get().equal(other); }
    const char* name() const { return name_; }

private:
    PyObject** at_;
    const char* name_;
};

// A field the C++ side reads as a truth value and sets as a bool.
class FlagSlot : public Slot {
public:
    using Slot::Slot;
    operator bool() const;
    FlagSlot& operator=(bool v);
};

// A field the C++ side reads as a whole number (a host int; anything else raises TypeError)
// and sets as an int.
class WholeSlot : public Slot {
public:
    using Slot::Slot;
    std::int64_t value() const;
    operator std::int64_t() const { return value(); }
    WholeSlot& operator=(std::int64_t v);
    WholeSlot& operator+=(std::int64_t d) { return *this = value() + d; }
    WholeSlot& operator-=(std::int64_t d) { return *this = value() - d; }
};

// The methods of a slot class whose bodies take a view of the instance first, as pybind11's
// class_::def would give them the C++ object: `View` is made from the instance for each call
// (View(py::handle) raises TypeError for an object that is not an instance) and is passed by
// reference; the other parameters and the annotations are pybind11's.
template <class View>
class SlotMethods {
public:
    explicit SlotMethods(const SlotClass& cls) : cls_(cls) {}

    template <class F, class... Extra>
    SlotMethods& def(const char* name, F f, const Extra&... extra) {
        cls_.def(name, on_view(std::move(f), static_cast<typename Params<F>::rest*>(nullptr)),
                 extra...);
        return *this;
    }
    const SlotClass& slot_class() const { return cls_; }

private:
    // The parameters of a body after the view.
    template <class F>
    struct Params : Params<decltype(&F::operator())> {};
    template <class R, class V, class... A>
    struct Params<R (*)(V, A...)> {
        using rest = std::tuple<A...>;
        using result = R;
    };
    template <class C, class R, class V, class... A>
    struct Params<R (C::*)(V, A...) const> {
        using rest = std::tuple<A...>;
        using result = R;
    };

    template <class F, class... A>
    static auto on_view(F f, std::tuple<A...>*) {
        using R = typename Params<F>::result;
        return [f = std::move(f)](py::object self, A... a) -> R {
            View v(self);
            return f(v, std::forward<A>(a)...);
        };
    }

    const SlotClass& cls_;
};

}  // namespace host

namespace pybind11::detail {

// A slot is no Python value of its own: a call into Python is given slot.get(). (Without this,
// pybind11 would take a slot for a C++ object of an unregistered type and fail at run time.)
template <class T>
class type_caster<T, enable_if_t<std::is_base_of<host::Slot, T>::value>> {
    static_assert(!std::is_base_of<host::Slot, T>::value,
                  "give Python slot.get(), not the slot itself");
};

}  // namespace pybind11::detail
