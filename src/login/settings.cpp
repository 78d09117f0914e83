// readprefs and writeprefs: the copy between the fields of g and the settings store g.sd.
//
// Neither converts, tests or limits a value, with one exception: a stored server port that is
// no port at all (not a whole number from 1 to 65535) is read as the default port, since the
// log-in could never connect with it. A failure of the store's reading passes to the caller
// with the rows before it already done.
//
// A save that the file system refuses (a folder in the settings file's place, a settings
// folder that cannot be written) does not end the client: the player is told once that the
// settings cannot be saved, and the session goes on with the settings in memory.
//
// A server given on the command line (`g.server_override`, a (host, port) pair set by the
// launcher) is in force for the run: the reader puts it back over the stored address each
// time, and the writer stores the address that the run would have used without it, unless the
// player has chosen another server meanwhile.
#include <pybind11/pybind11.h>

#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "login/settings_keys.hpp"

namespace py = pybind11;

namespace {

py::object configured_default_port() {
    return py::int_(login::default_port(host::setting("server_port").value_or("")));
}

// The stored port when it is a port, else the default port.
py::object usable_port(const py::object& value) {
    if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
        int overflow = 0;
        const long long port = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow == 0 && !(port == -1 && PyErr_Occurred()) && login::usable_port(port)) {
            return value;
        }
        PyErr_Clear();
    }
    return configured_default_port();
}

// The command line's server for this run, as (address, port), or none.
struct Override {
    py::object address;
    py::object port;
    explicit operator bool() const { return address && port; }
};

Override server_override() {
    py::object o = py::getattr(host::g(), "server_override", py::none());
    if (o.is_none() || !py::isinstance<py::tuple>(o) || py::len(o) != 2) return {};
    py::tuple t = o;
    return {t[0], t[1]};
}

// What the writer stores for the address and the port while an override is in force: the
// values the reader found (or the defaults it left). Kept for the process.
py::object* kept_address = nullptr;
py::object* kept_port = nullptr;

void keep(py::object*& slot, py::object value) {
    if (!slot) slot = new py::object();
    *slot = std::move(value);
}

void readprefs() {
    // The fields still holding the override are given back what the last read found, so that
    // a store without these keys leaves them as they would be without the override.
    const Override o = server_override();
    if (o && kept_address && host::gattr("netaddress").equal(o.address)) {
        host::gset("netaddress", *kept_address);
    }
    if (o && kept_port && host::gattr("netport").equal(o.port)) host::gset("netport", *kept_port);
    py::object sd = host::gattr("sd");
    sd.attr("load")();
    py::object exists = sd.attr("exists");
    for (const login::Setting& s : login::read_settings()) {
        py::str key(s.key);
        if (!py::bool_(exists(key))) continue;
        const std::string reader(login::reader_for(s.kind));
        py::object value = sd.attr(reader.c_str())(key);
        if (s.key == login::kPortKey) value = usable_port(value);
        host::gset(s.field, value);
        // The output device also goes to the sound layer's own setting.
        if (std::string_view(s.field) == "soundcard") {
            host::client().get("constants").attr("soundcard") = value;
        }
    }
    if (o) {
        keep(kept_address, host::gattr("netaddress"));
        keep(kept_port, host::gattr("netport"));
        host::gset("netaddress", o.address);
        host::gset("netport", o.port);
    }
}

// The value stored for a row: the field of g, except for the address and port that the
// command line put in force for this run.
py::object stored_value(const login::Setting& s, const Override& o) {
    py::object value = host::gattr(s.field);
    if (!o) return value;
    const std::string_view field(s.field);
    if (field == "netaddress" && kept_address && value.equal(o.address)) return *kept_address;
    if (field == "netport" && kept_port && value.equal(o.port)) return *kept_port;
    return value;
}

void writeprefs() {
    py::object sd = host::gattr("sd");
    py::object add = sd.attr("add");
    const Override o = server_override();
    for (const login::Setting& s : login::written_settings()) {
        add(py::str(s.key), stored_value(s, o));
    }
    try {
        sd.attr("save")();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;
        static bool told = false;
        if (!told) {
            told = true;
            host::speak("Your settings cannot be saved. The game goes on with the settings of "
                        "this session.");
        }
    }
}

void define_settings(host::Namespace& ns) {
    host::define(ns, "readprefs", &readprefs);
    host::define(ns, "writeprefs", &writeprefs);
}

}  // namespace

QL_AT_LOAD_STEP(15, 310, &define_settings);
