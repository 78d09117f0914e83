// Ending the client from the start screens: `exitme` for good, `lets_reboot` to start afresh.
//
// The restart saves the settings first and then starts the host again by its absolute path
// with the arguments this run was given, as a new process that is not waited for, never
// through a shell; a client that cannot be started raises, and this one then goes on.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "core/exit.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "screens/screen_kit.hpp"

namespace screens {

namespace {

using host::client;

[[noreturn]] void exitme() {
    if (effects_on()) play("efekt17.ogg");
    client().call("writeprefs");
    if (effects_on()) play("unreload1.ogg");
    client().call("delay", 2000);
    core::end_process(0);
}

// The command line of this run: the host's absolute path, the script it ran (made absolute)
// and every argument after it. A run without a script file (a command given to the host)
// repeats the host's own arguments.
std::vector<std::string> own_command_line() {
    py::module_ sys = host::import("sys");
    py::module_ os_path = host::import("os.path");
    std::vector<std::string> argv{host::str(os_path.attr("abspath")(
        sys.attr("executable")))};
    py::list args = sys.attr("argv");
    const bool script = py::len(args) > 0 &&
                        py::bool_(os_path.attr("isfile")(args[0])) &&
                        !host::str(args[0]).empty();
    if (script) {
        argv.push_back(host::str(os_path.attr("abspath")(args[0])));
        for (std::size_t i = 1; i < py::len(args); ++i) argv.push_back(host::str(args[i]));
    } else {
        py::list orig = sys.attr("orig_argv");
        for (std::size_t i = 1; i < py::len(orig); ++i) argv.push_back(host::str(orig[i]));
    }
    return argv;
}

[[noreturn]] void lets_reboot() {
    client().call("writeprefs");
    py::object started = client().get("functions").attr("run")(py::cast(own_command_line()));
    if (!started.equal(py::int_(0))) {
        throw std::runtime_error("the client could not be started again");
    }
    client().call("exit");
    core::end_process(0);
}

void define_exit_and_restart(host::Namespace& ns) {
    host::define(ns, "exitme", &exitme);
    host::define(ns, "lets_reboot", &lets_reboot);
}

}  // namespace

QL_AT_LOAD_STEP(15, 410, &define_exit_and_restart);

}  // namespace screens
