// Builder input boxes: the question series that turns a form description into the answers of
// a new record, one prompt per field; an empty answer (or one that would break the record the
// answers are sent in) cancels the whole form.
#include <pybind11/pybind11.h>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "world/map/builder_form.hpp"
#include "world/map/pyglue.hpp"

namespace world {

namespace {

using host::client;

struct BInputBox {
    BInputBox(py::object names, py::object input) : indata(std::move(input)), innames(std::move(names)) {}
    py::object indata;
    py::object innames;

    // The answer of the first field named `val`, or a null object when the form has none.
    py::object answer(py::handle val) const {
        const size_t n = py::len(innames);
        for (size_t i = 0; i < n; ++i) {
            py::object name = innames[py::int_(i)];
            if (host::equal(name, val)) return indata[py::int_(i)];
        }
        return py::object();
    }
};

py::object builder_input_box(py::object spec) {
    Utf8 text(spec);
    if (text.view().empty()) return py::none();
    py::list names, answers;
    for (const FormField& f : read_form(text.view())) {
        names.append(to_py(f.name));
        py::object answer = client().call("input_box", to_py(f.prompt));
        const bool refused = answer.is_none() || answer_refused(Utf8(answer).view());
        if (refused) {
            host::speak("canceled");
            return py::none();
        }
        answers.append(answer);
    }
    return py::cast(BInputBox(names, answers));
}

void define_builder_input(host::Namespace& ns) {
    py::module_& m = ns.module();
    if (py::hasattr(m, "binput_box")) py::delattr(m, "binput_box");
    py::class_<BInputBox>(m, "binput_box", py::dynamic_attr())
        .def(py::init<py::object, py::object>(), py::arg("names"), py::arg("input"))
        .def_readwrite("indata", &BInputBox::indata)
        .def_readwrite("innames", &BInputBox::innames)
        .def("num",
             [](const BInputBox& b, py::object val) -> py::object {
                 py::object a = b.answer(val);
                 if (!a) return py::int_(-1);
                 return host::import("builtins").attr("int")(a);
             },
             py::arg("val"))
        .def("numstr",
             [](const BInputBox& b, py::object val) -> py::object {
                 py::object a = b.answer(val);
                 return a ? a : py::int_(-1);
             },
             py::arg("val"))
        .def("str",
             [](const BInputBox& b, py::object val) -> py::object {
                 py::object a = b.answer(val);
                 return a ? a : py::str("");
             },
             py::arg("val"));
    host::define(ns, "builder_input_box", &builder_input_box, py::arg("spec"));
}

}  // namespace

QL_AT_LOAD_STEP(15, 240, &define_builder_input);

}  // namespace world
