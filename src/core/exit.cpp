// The two ways the client ends its process at once: the orderly quit `exit` and the handler of
// uncaught failures `handle_exception`.
#include "core/exit.hpp"

#include <unistd.h>

#include <cstdio>

#include "host/define.hpp"

namespace core {

namespace py = pybind11;
using host::client;

const char* const kCrashText =
    "A critical error has occurred that prevented the program from continue executing. Please "
    "send the errors.log file to the developers to Identify the cause of the error and fix it. The "
    "program will now exit.";

namespace {

// The messages stored since the last save of the buffers are written before the process ends,
// by the buffers' own operation when the client defines it; a failure to write them never keeps
// it from ending.
void save_waiting_buffers() {
    try {
        host::call_if_defined("save_waiting_buffers");
    } catch (...) {
    }
}

// True when `e` is the platform's ProcessExit, which its ExitProcess raises in place of the end
// in a test process that runs the client within itself.
bool is_process_exit(const py::error_already_set& e) {
    try {
        py::object windll = client().get("windll");
        return py::hasattr(windll, "ProcessExit") && e.matches(windll.attr("ProcessExit"));
    } catch (...) {
        return false;
    }
}

// Shuts the window and input library, deletes the 3-D listener, ends with code 0. A failure of
// the first two steps goes to the caller before the process has ended.
[[noreturn]] void exit_client() {
    save_waiting_buffers();
    client().get("sdl").attr("quit")();
    client().get("sound").attr("listener").attr("delete")();
    end_process(0);
}

// Appends the report to "errors.log", shows the error box and waits for it, shuts down and ends
// with code 1. Every step is guarded on its own so the handler always reaches the end: a crash
// in a read-only folder or without a window still ends the process.
[[noreturn]] void handle_exception(py::object exc_type, py::object exc_value,
                                   py::object exc_traceback) {
    try {
        py::object f = client().get("open")("errors.log", "a", py::arg("encoding") = "utf-8");
        try {
            client().get("traceback").attr("print_exception")(exc_type, exc_value, exc_traceback,
                                                              py::arg("file") = f);
        } catch (...) {
            f.attr("close")();
            throw;
        }
        f.attr("close")();
    } catch (...) {
    }
    save_waiting_buffers();
    try {
        client().get("windll").attr("user32").attr("MessageBoxW")(0, kCrashText, "Error!", 16);
    } catch (...) {
    }
    try {
        client().get("sdl").attr("quit")();
    } catch (...) {
    }
    try {
        py::object pstream = client().get("pstream");
        if (!pstream.is_none()) pstream.attr("stop_stream")();
    } catch (...) {
    }
    end_process(1);
}

}  // namespace

// The platform's ExitProcess flushes and ends at once; should it fail or return, end anyway.
// Its ProcessExit goes on up to the test that runs the client within its own process.
[[noreturn]] void end_process(int code) {
    try {
        client().get("windll").attr("kernel32").attr("ExitProcess")(code);
    } catch (py::error_already_set& e) {
        if (is_process_exit(e)) throw;
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(code);
}

void define_handle_exception(host::Namespace& ns) {
    host::define(ns, "handle_exception", &handle_exception, py::arg("exc_type"),
                 py::arg("exc_value"), py::arg("exc_traceback"));
}

void install_handle_exception(host::Namespace& ns) {
    host::import("sys").attr("excepthook") = ns.get("handle_exception");
}

void define_exit(host::Namespace& ns) { host::define(ns, "exit", &exit_client); }

}  // namespace core
