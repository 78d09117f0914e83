// Small Python classes whose instances keep their named attributes in fixed slots.
//
// A map load makes hundreds of signs and text squares, and the former map's are let go at the
// same time. An instance of a pybind11 class costs several times the object itself (an entry in
// pybind11's instance registry is made and dropped for each), so these records are plain
// CPython heap types instead: each named attribute is a member slot, any other attribute goes to
// the instance's __dict__, the class can be called and subclassed from Python like any other,
// and instances take part in garbage collection.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <initializer_list>
#include <string>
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

    // Defines the method `name` of the class; `f` takes the instance (a py::object) first.
    template <class F>
    void def(const char* name, F&& f, const py::arg& arg) const {
        const py::handle cls = type();
        py::cpp_function method(std::forward<F>(f), py::name(name), py::is_method(cls),
                                py::sibling(py::getattr(cls, name, py::none())), arg);
        py::setattr(cls, name, method);
    }
    size_t field_count() const { return fields_.size(); }

    // The field slots of `obj` (borrowed; a slot whose attribute was deleted is null) when
    // `obj` is an instance of exactly this class, so that its named attributes are these slots;
    // null for anything else (a subclass made in Python may answer a name otherwise).
    PyObject* const* slots_of(py::handle obj) const;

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

}  // namespace host
