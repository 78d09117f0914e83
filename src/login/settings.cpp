// readprefs and writeprefs: the copy between the fields of g and the settings store g.sd.
//
// Neither converts, tests or limits a value: the store gives back what it was given, and a
// value out of range is left to the operation that uses it. Neither catches a failure of the
// store; it passes to the caller with the rows before it already done.
#include <pybind11/pybind11.h>

#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "login/settings_keys.hpp"

namespace py = pybind11;

namespace {

void readprefs() {
    py::object sd = host::gattr("sd");
    sd.attr("load")();
    py::object exists = sd.attr("exists");
    for (const login::Setting& s : login::read_settings()) {
        py::str key(s.key);
        if (!py::bool_(exists(key))) continue;
        const std::string reader(login::reader_for(s.kind));
        py::object value = sd.attr(reader.c_str())(key);
        host::gset(s.field, value);
        // The output device also goes to the sound layer's own setting.
        if (std::string_view(s.field) == "soundcard") {
            host::client().get("constants").attr("soundcard") = value;
        }
    }
}

void writeprefs() {
    py::object sd = host::gattr("sd");
    py::object add = sd.attr("add");
    for (const login::Setting& s : login::written_settings()) {
        add(py::str(s.key), host::gattr(s.field));
    }
    sd.attr("save")();
}

void define_settings(host::Namespace& ns) {
    host::define(ns, "readprefs", &readprefs);
    host::define(ns, "writeprefs", &writeprefs);
}

}  // namespace

QL_AT_LOAD_STEP(15, 310, &define_settings);
