/*
 * Builds CPython heap types whose instances carry a fixed row of object pointers, and reads and
 * writes those pointers from C++. A definition assembles a member table and a type spec, then
 * enters a registry that is searched along a type's base chain. Calling the class from Python
 * allocates through tp_new, then init binds the arguments, runs the build function and fills the
 * slots; make skips both and fills a fresh instance directly. The Slot views work on a slot's bare
 * address and hold no reference to the instance, so the caller must keep it alive.
 */
#include "host/slot_class.hpp"

#include <structmember.h>

#include <stdexcept>

namespace host {

namespace {

// An instance: its __dict__ and weak references (both made on demand), then one slot per
// field. `count` is the number of field slots of the defined class; a subclass made in Python
// keeps its own slots after these, which Python's own machinery looks after.
struct Instance {
    PyObject_HEAD
    PyObject* dict;
    PyObject* weaklist;
    // Zero from allocation until it is set, so a collection in between visits no slots.
    Py_ssize_t count;
    // Declared with one element but allocated with one per field: with 8-byte pointers, three
    // fields take 24 bytes from kSlotsAt on.
    PyObject* slots[1];
};

constexpr size_t kSlotsAt = offsetof(Instance, slots);

Instance* as_instance(PyObject* self) { return reinterpret_cast<Instance*>(self); }

int traverse(PyObject* self, visitproc visit, void* arg) {
    Instance* o = as_instance(self);
    // An instance of a heap type owns a reference to its type, so the collector has to be shown
    // that one too.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(o->dict);
    for (Py_ssize_t i = 0; i < o->count; ++i) Py_VISIT(o->slots[i]);
    return 0;
}

int clear(PyObject* self) {
    Instance* o = as_instance(self);
    Py_CLEAR(o->dict);
    for (Py_ssize_t i = 0; i < o->count; ++i) Py_CLEAR(o->slots[i]);
    return 0;
}

void dealloc(PyObject* self) {
    // Read now because the object's memory is gone after tp_free; the instance's reference to its
    // type is dropped only then.
    PyTypeObject* const type = Py_TYPE(self);
    // Untracked before anything is released, so a collection started by a release below cannot
    // walk a half-cleared instance.
    PyObject_GC_UnTrack(self);
    // Records that hold records (in a slot or in __dict__) are let go without deepening the
    // C stack for each one.
    Py_TRASHCAN_BEGIN(self, dealloc)
    if (as_instance(self)->weaklist) PyObject_ClearWeakRefs(self);
    clear(self);
    type->tp_free(self);
    Py_DECREF(type);
    Py_TRASHCAN_END
}

PyGetSetDef kGetSets[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

std::vector<const SlotClass*>& registry() {
    static auto* classes = new std::vector<const SlotClass*>();
    return *classes;
}

[[noreturn]] void raise_type_error(const std::string& text) {
    PyErr_SetString(PyExc_TypeError, text.c_str());
    throw py::error_already_set();
}

}  // namespace

SlotClass& SlotClass::define(py::module_& m, const char* name, std::vector<std::string> fields,
                             std::vector<std::string> params, Build build) {
    // Never freed: the type it defines refers to its names for as long as the process runs.
    auto* made = new SlotClass(m, name, std::move(fields), std::move(params), build);
    registry().push_back(made);
    return *made;
}

SlotClass::SlotClass(py::module_& m, const char* name, std::vector<std::string> fields,
                     std::vector<std::string> params, Build build)
    : qualified_(py::str(m.attr("__name__")).cast<std::string>() + "." + name),
      name_(name),
      fields_(std::move(fields)),
      params_(std::move(params)),
      build_(build) {
    for (size_t i = 0; i < fields_.size(); ++i) {
        // The member's name points into fields_, which therefore must not change afterwards.
        // T_OBJECT_EX makes a null slot raise AttributeError, as Slot::get does, and lets Python
        // delete the attribute.
        members_.push_back({fields_[i].c_str(), T_OBJECT_EX,
                            static_cast<Py_ssize_t>(kSlotsAt + i * sizeof(PyObject*)), 0, nullptr});
    }
    // PyType_FromSpec takes this entry and the next as the type's dict and weak-list offsets;
    // without them instances would have no working __dict__ and could not be weakly referenced.
    members_.push_back({"__dictoffset__", T_PYSSIZET, offsetof(Instance, dict), READONLY, nullptr});
    members_.push_back(
        {"__weaklistoffset__", T_PYSSIZET, offsetof(Instance, weaklist), READONLY, nullptr});
    members_.push_back({nullptr, 0, 0, 0, nullptr});

    // `t` may be a subclass made in Python, so the field count comes from the registered class
    // found through its bases. tp_alloc zero-fills: a subclass whose __init__ does not call this
    // one leaves the fields null, and reading them raises AttributeError.
    const newfunc make_new = [](PyTypeObject* t, PyObject*, PyObject*) -> PyObject* {
        const SlotClass* c = of(t);
        if (!c) {
            PyErr_SetString(PyExc_TypeError, "not a record class");
            return nullptr;
        }
        PyObject* o = t->tp_alloc(t, 0);
        if (o) as_instance(o)->count = static_cast<Py_ssize_t>(c->fields_.size());
        return o;
    };
    PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(&traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(&clear)},
        {Py_tp_new, reinterpret_cast<void*>(make_new)},
        {Py_tp_init, reinterpret_cast<void*>(&SlotClass::init)},
        {Py_tp_members, members_.data()},
        {Py_tp_getset, kGetSets},
        {0, nullptr},
    };
    PyType_Spec spec{qualified_.c_str(),
                     static_cast<int>(kSlotsAt + fields_.size() * sizeof(PyObject*)), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, slots};
    PyObject* type = PyType_FromSpec(&spec);
    if (!type) throw py::error_already_set();
    type_ = reinterpret_cast<PyTypeObject*>(type);
    // The module takes a reference of its own; the one PyType_FromSpec returned stays with type_.
    m.attr(name) = py::reinterpret_borrow<py::object>(type);
}

// A subclass made in Python is not in the registry, so the walk goes up from it until a registered
// type is met; null when there is none.
const SlotClass* SlotClass::of(PyTypeObject* t) {
    for (; t; t = t->tp_base) {
        for (const SlotClass* c : registry()) {
            if (c->type_ == t) return c;
        }
    }
    return nullptr;
}

// Shared by both make overloads. The count is checked first because the copying loop writes
// without a bound, and the build function is not run: the values are the fields themselves, not
// constructor arguments.
template <class Values>
py::object SlotClass::make_of(const Values& values) const {
    if (values.size() != fields_.size()) {
        throw std::logic_error(name_ + ": wrong number of slot values");
    }
    PyObject* o = type_->tp_alloc(type_, 0);
    if (!o) throw py::error_already_set();
    Instance* inst = as_instance(o);
    inst->count = static_cast<Py_ssize_t>(values.size());
    PyObject** slot = inst->slots;
    // Fresh slots are null, so there is no former value to release; each slot takes its own
    // reference beside the caller's.
    for (const auto& v : values) *slot++ = py::handle(v).inc_ref().ptr();
    return py::reinterpret_steal<py::object>(o);
}

PyObject* const* SlotClass::slots_of(py::handle obj) const {
    if (Py_TYPE(obj.ptr()) != type_) return nullptr;
    Instance* inst = as_instance(obj.ptr());
    if (inst->count != static_cast<Py_ssize_t>(fields_.size())) return nullptr;
    return inst->slots;
}

PyObject** SlotClass::own_slots(py::handle obj) const {
    if (!PyObject_TypeCheck(obj.ptr(), type_)) {
        raise_type_error("a " + name_ + " is needed, not " +
                         std::string(Py_TYPE(obj.ptr())->tp_name));
    }
    return as_instance(obj.ptr())->slots;
}

size_t SlotClass::field_index(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i] == name) return i;
    }
    throw std::logic_error(name_ + " has no field " + name);
}

py::object Slot::get() const {
    if (*at_ == nullptr) {
        PyErr_SetString(PyExc_AttributeError, name_);
        throw py::error_already_set();
    }
    // The caller gets its own reference, so the value outlives a reassignment of the slot while it
    // is in use.
    return py::reinterpret_borrow<py::object>(*at_);
}

Slot& Slot::operator=(py::object v) {
    // The former value goes only once the new one is in place: its release may run code that
    // reads the field.
    Py_XSETREF(*at_, v.release().ptr());
    return *this;
}

FlagSlot::operator bool() const {
    // Python's own truth test, so 0, None and an empty string read as false. It may run an
    // object's __bool__; a raised error gives -1, which must not pass for true.
    const int r = PyObject_IsTrue(get().ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

FlagSlot& FlagSlot::operator=(bool v) {
    // The base operator is named in full: `*this = py::bool_(v)` would convert back to bool and
    // call this function again without end.
    Slot::operator=(py::bool_(v));
    return *this;
}

std::int64_t WholeSlot::value() const {
    py::object v = get();
    // A bool passes, being a subclass of int, so True reads as 1; 2.0 is refused rather than
    // truncated.
    if (!PyLong_Check(v.ptr())) {
        raise_type_error(std::string(name()) + " must be a whole number, not " +
                         Py_TYPE(v.ptr())->tp_name);
    }
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow != 0) raise_type_error(std::string(name()) + " is beyond 64 bits");
    // -1 is both a legal value and the error mark, so only a pending Python error tells them
    // apart.
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    return n;
}

WholeSlot& WholeSlot::operator=(std::int64_t v) {
    Slot::operator=(py::int_(v));
    return *this;
}

py::object SlotClass::make(std::initializer_list<py::handle> values) const {
    return make_of(values);
}

py::object SlotClass::make(const std::vector<py::object>& values) const {
    return make_of(values);
}

// Binds as Python does for parameters without defaults: positions first, then names, then a check
// for gaps. With params a and b, C(1, b=2) fills out[0] from the tuple and out[1] by name, while
// C(1, a=2) finds out[0] taken and raises TypeError.
std::vector<py::object> SlotClass::arguments(PyObject* args, PyObject* kwargs) const {
    const size_t n = params_.size();
    const auto given = static_cast<size_t>(PyTuple_GET_SIZE(args));
    if (given > n) {
        raise_type_error(name_ + "() takes " + std::to_string(n) + " arguments (" +
                         std::to_string(given) + " given)");
    }
    // An empty py::object marks a parameter not yet given; an argument of None is not empty and
    // counts as given.
    std::vector<py::object> out(n);
    for (size_t i = 0; i < given; ++i) {
        out[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(args, i));
    }
    if (kwargs) {
        PyObject* key;
        PyObject* value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            size_t j = 0;
            while (j < n && !(PyUnicode_Check(key) &&
                              PyUnicode_CompareWithASCIIString(key, params_[j].c_str()) == 0)) {
                ++j;
            }
            const std::string key_text = py::str(key).cast<std::string>();
            if (j == n) {
                raise_type_error(name_ + "() got an unexpected keyword argument '" + key_text +
                                 "'");
            }
            if (out[j]) {
                raise_type_error(name_ + "() got multiple values for argument '" + key_text +
                                 "'");
            }
            out[j] = py::reinterpret_borrow<py::object>(value);
        }
    }
    for (size_t j = 0; j < n; ++j) {
        if (!out[j]) raise_type_error(name_ + "() missing required argument '" + params_[j] + "'");
    }
    return out;
}

// CPython calls this through a C function pointer, so C++ exceptions are turned into a pending
// Python error and -1.
int SlotClass::init(PyObject* self, PyObject* args, PyObject* kwargs) {
    try {
        const SlotClass* c = of(Py_TYPE(self));
        if (!c) raise_type_error("not a record class");
        // Binding and building finish before a slot is touched, so refused arguments leave the
        // instance as it was.
        std::vector<py::object> values = c->build_(c->arguments(args, kwargs));
        if (values.size() != c->fields_.size()) {
            throw std::logic_error(c->name_ + ": wrong number of slot values");
        }
        Instance* inst = as_instance(self);
        for (size_t i = 0; i < values.size(); ++i) {
            // A second __init__ call finds values here; each is released only after its
            // replacement is stored, since the release may run code that reads the field.
            Py_XSETREF(inst->slots[i], values[i].release().ptr());
        }
        return 0;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        // pybind11's own exceptions, such as py::type_error, keep their Python type here. They
        // derive from std::exception too, so this handler must stand before the general one, which
        // makes everything a RuntimeError.
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return -1;
}

}  // namespace host
