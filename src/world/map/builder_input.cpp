// Builder input boxes: the question series that turns a form description into the answers of
// a new record, one prompt per field; an empty answer (or one that would break the record the
// answers are sent in) cancels the whole form.
#include <pybind11/pybind11.h>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/slot_class.hpp"
#include "protocol/builder_form.hpp"
#include "world/map/pyglue.hpp"

namespace world {

namespace {

using host::client;

// The answers of one form, in the fixed slots of a small class of its own
// (host/slot_class.hpp): `indata` the answers, `innames` the field names, in the same order.
const host::SlotClass* binput_box_class = nullptr;

// The answer of the first field named `val`, or a null object when the form has none.
py::object answer(py::handle box, py::handle val) {
    static const py::handle innames_f = host::name("innames");
    static const py::handle indata_f = host::name("indata");
    py::object innames = box.attr(innames_f);
    const size_t n = py::len(innames);
    for (size_t i = 0; i < n; ++i) {
        py::object name = innames[py::int_(i)];
        if (host::equal(name, val)) return py::object(box.attr(indata_f))[py::int_(i)];
    }
    return py::object();
}

// `lists` names the fields whose answer is a list of names joined by ":" (the item names of an
// item spawner), where the ":" is taken.
py::object builder_input_box(py::object spec, py::object lists) {
    Utf8 text(spec);
    if (text.view().empty()) return py::none();
    py::list names, answers;
    for (const protocol::FormField& f : protocol::read_form(text.view())) {
        py::object name = to_py(f.name);
        names.append(name);
        const bool list = host::truth(lists.attr("__contains__")(name));
        py::object answer = client().call("input_box", to_py(f.prompt));
        const bool refused =
            answer.is_none() || (list ? protocol::list_answer_refused(Utf8(answer).view())
                                      : protocol::answer_refused(Utf8(answer).view()));
        if (refused) {
            host::speak("canceled");
            return py::none();
        }
        answers.append(answer);
    }
    return binput_box_class->make({answers, names});
}

void define_builder_input(host::Namespace& ns) {
    py::module_& m = ns.module();
    if (py::hasattr(m, "binput_box")) py::delattr(m, "binput_box");
    binput_box_class = &host::SlotClass::define(
        m, "binput_box", {"indata", "innames"}, {"names", "input"},
        [](const std::vector<py::object>& a) { return std::vector<py::object>{a[1], a[0]}; });
    const host::SlotClass& cls = *binput_box_class;
    cls.def(
        "num",
        [](py::object box, py::object val) -> py::object {
            py::object a = answer(box, val);
            if (!a) return py::int_(-1);
            return host::import("builtins").attr("int")(a);
        },
        py::arg("val"));
    cls.def(
        "numstr",
        [](py::object box, py::object val) -> py::object {
            py::object a = answer(box, val);
            return a ? a : py::int_(-1);
        },
        py::arg("val"));
    cls.def(
        "str",
        [](py::object box, py::object val) -> py::object {
            py::object a = answer(box, val);
            return a ? a : py::str("");
        },
        py::arg("val"));
    host::define(ns, "builder_input_box", &builder_input_box, py::arg("spec"),
                 py::arg("lists") = py::tuple());
}

}  // namespace

QL_AT_LOAD_STEP(15, 240, &define_builder_input);

}  // namespace world
