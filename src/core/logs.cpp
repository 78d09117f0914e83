// The chat logs: `log` appends one stamped entry to the files its flags select while log saving
// is on; `write_log` is the append itself. Nothing is kept open between entries.
#include <pybind11/pybind11.h>

#include <string>

#include "core/log_file.hpp"
#include "core/os_error.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace core {

namespace {

namespace py = pybind11;
using host::client;

void write_log(const std::string& file_path, const std::string& text) {
    if (int err = append_to_file(file_path, text)) raise_os_error(err, file_path);
}

void log(const std::string& text, bool all, bool chats, bool pm, bool notify, bool dk,
         bool administration) {
    if (!host::gattr("savelogs").equal(py::int_(1))) return;
    // The logs hold private messages: a folder made here is the user's alone, and the files
    // are written 0600 (append_to_file).
    if (!py::bool_(client().call("directory_exists", "logs"))) make_private_folder("logs");
    // Both time texts are taken now, one after the other, through the client's own names.
    const std::string time = py::str(client().call("get_time", true, false));
    const std::string date = py::str(client().call("get_date", true, true));
    const std::string entry = format_log_entry(text, time, date);
    for (const std::string& file : log_files({all, chats, pm, notify, dk, administration})) {
        write_log(file, entry);
    }
}

void define_logs(host::Namespace& ns) {
    host::define(ns, "log", &log, py::arg("text"), py::arg("all") = false,
                 py::arg("chats") = false, py::arg("pm") = false, py::arg("notify") = false,
                 py::arg("dk") = false, py::arg("administration") = false);
    host::define(ns, "write_log", &write_log, py::arg("file_path"), py::arg("text"));
}

}  // namespace

QL_AT_LOAD_STEP(27, 100, &define_logs);

}  // namespace core
