// The chat logs: `log` appends one stamped entry to the files its flags select while log saving
// is on; `write_log` is the append itself. Nothing is kept open between entries. Where an entry
// that is no folder (a file, a pipe) stands in the place of the folder "logs", the logs are not
// kept: the player is told so once in the run, nothing is written, and the game goes on.
#include <pybind11/pybind11.h>

#include <sys/stat.h>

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

// True when an entry stands at `path` that does not lead to a folder: a file, a pipe, a link to
// a file or to nothing.
bool no_folder_in_place(const char* path) {
    struct stat entry {};
    if (::lstat(path, &entry) != 0) return false;
    struct stat target {};
    return ::stat(path, &target) != 0 || !S_ISDIR(target.st_mode);
}

void write_log(const std::string& file_path, const std::string& text) {
    if (int err = append_to_file(file_path, text)) raise_os_error(err, file_path);
}

// The text of an entry as UTF-8 bytes. A character that UTF-8 cannot hold (a lone surrogate,
// as a decoded message can carry) is written as "?"; bytes are taken as they are.
std::string entry_text(py::handle text) {
    if (PyBytes_Check(text.ptr())) return std::string(py::reinterpret_borrow<py::bytes>(text));
    if (!PyUnicode_Check(text.ptr())) {
        throw py::type_error("log(): the text must be str, not " +
                             std::string(Py_TYPE(text.ptr())->tp_name));
    }
    Py_ssize_t size = 0;
    if (const char* s = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) {
        return std::string(s, static_cast<std::size_t>(size));
    }
    PyErr_Clear();
    PyObject* b = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "replace");
    if (!b) throw py::error_already_set();
    return std::string(py::reinterpret_steal<py::bytes>(b));
}

void log(py::object text_object, bool all, bool chats, bool pm, bool notify, bool dk,
         bool administration) {
    if (!host::gattr("savelogs").equal(py::int_(1))) return;
    const std::string text = entry_text(text_object);
    // The logs hold private messages: a folder made here is the user's alone, and the files
    // are written 0600 (append_to_file).
    if (!py::bool_(client().call("directory_exists", "logs"))) {
        if (no_folder_in_place("logs")) {
            host::note(host::Note::told,
                       "Something that is no folder stands where the folder logs should be, so "
                       "the chat logs are not kept. Move it away to keep them.");
            return;
        }
        make_private_folder("logs");
    }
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

QL_AT_LOAD_STEP(27, 110, &define_logs);

}  // namespace core
