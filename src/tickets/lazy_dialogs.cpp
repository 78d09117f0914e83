// The ticket dialogs as the client names them, loaded when first used: the toolkit under them
// (wxWidgets on GTK, a tenth of the client's start-up time and a quarter of its memory) lives
// in the module `_qltickets`, imported by the first call of a dialog. That call binds the
// dialogs' own operations under the names that still hold these stand-ins, and goes on into
// the dialog; later calls go to the dialogs directly. A name the host replaced meanwhile keeps
// what it holds.
#include <pybind11/pybind11.h>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace tickets {

namespace py = pybind11;

namespace {

constexpr const char* kNames[] = {"ticket_dialog", "ticket_dialog2", "create_ticket_dialog",
                                  "_ticket_controls"};

// The stand-ins as defined, by name (kept for the life of the process, as the module holds
// them); the dialogs' operations once imported.
PyObject* stand_ins[4] = {};
py::dict* loaded = nullptr;

py::object operation(int i) {
    if (!loaded) {
        py::module_ ui = host::import("_qltickets");
        py::dict ops = ui.attr("install")(host::client().module(), host::g());
        loaded = new py::dict(std::move(ops));   // kept, as the module is
        host::Namespace& ns = host::client();
        for (int k = 0; k < 4; ++k) {
            if (ns.find(host::name(kNames[k])) == stand_ins[k]) ns.set(kNames[k], (*loaded)[kNames[k]]);
        }
    }
    return (*loaded)[kNames[i]];
}

void define_lazy_dialogs(host::Namespace& ns) {
    host::define(
        ns, kNames[0],
        [](py::object title, py::object messages, py::object isclosed, py::object ispending) {
            operation(0)(title, messages, isclosed, ispending);
        },
        py::arg("title"), py::arg("messages"), py::arg("isclosed"), py::arg("ispending"));
    host::define(
        ns, kNames[1],
        [](py::object title, py::object messages, py::object isclosed, py::object ispending) {
            operation(1)(title, messages, isclosed, ispending);
        },
        py::arg("title"), py::arg("messages"), py::arg("isclosed"), py::arg("ispending"));
    host::define(ns, kNames[2], [] { operation(2)(); });
    // Before any dialog was opened none is open: nothing is loaded to say so.
    host::define(ns, kNames[3], []() -> py::object {
        if (!loaded) return py::list();
        return operation(3)();
    });
    for (int k = 0; k < 4; ++k) stand_ins[k] = ns.get(kNames[k]).release().ptr();
}

}  // namespace

QL_AT_LOAD_STEP(27, 313, &define_lazy_dialogs);

}  // namespace tickets
