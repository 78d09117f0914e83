// `_qltickets.install(client, g)`: the door of this module is made to reach the client's own
// namespace and g (the module keeps a door of its own), and the dialogs' operations are given
// back by name, for the client to bind where its names still hold their stand-ins.
#include <pybind11/pybind11.h>

#include "host/host.hpp"
#include "tickets/ui_module.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_qltickets, m) {
    m.def(
        "install",
        [](py::module_ client, py::module_ g) {
            host::set_client(client);
            host::set_g(g);
            // The operations are made in a namespace of their own, not in the client's.
            py::module_ own = host::import("types").attr("ModuleType")("_qltickets_ops");
            host::Namespace ns(own);
            tickets::define_dialogs(ns);
            py::dict out;
            for (const char* n : {"ticket_dialog", "ticket_dialog2", "create_ticket_dialog",
                                  "_ticket_controls"}) {
                out[n] = ns.get(n);
            }
            return out;
        },
        py::arg("client"), py::arg("g"));
}
