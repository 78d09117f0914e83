/*
 * Looks the stored microphone name up among PortAudio's present input devices, comparing raw name
 * bytes, so that a changed index does not open another device.
 */
#include "voice/chat/microphones.hpp"

#include "host/host.hpp"
#include "voice/chat/voice_rules.hpp"

namespace voice {

namespace py = pybind11;

std::string device_raw_name(py::handle info) {
    py::object raw = py::none();
    try {
        raw = info["raw_name"];
    } catch (py::error_already_set& e) {
        // Only a missing key leads on to "name"; other errors reach the caller.
        if (!e.matches(PyExc_KeyError)) throw;
    }
    if (PyBytes_Check(raw.ptr())) return std::string(py::bytes(raw));
    py::object name = info["name"];
    PyObject* encoded = PyUnicode_AsEncodedString(name.ptr(), "utf-8", "surrogateescape");
    // A surrogate that stands for no escaped byte fails the first encoding; the retry writes "?"
    // for it, and the pending error must be cleared before it.
    if (!encoded) {
        PyErr_Clear();
        encoded = PyUnicode_AsEncodedString(name.ptr(), "utf-8", "replace");
        if (!encoded) throw py::error_already_set();
    }
    return std::string(py::reinterpret_steal<py::bytes>(encoded));
}

py::object chosen_microphone(py::handle pa) {
    py::object index = host::gattr("inputdevice");
    py::object stored = py::getattr(host::g(), "inputdevicename", py::none());
    if (!PyUnicode_Check(stored.ptr()) || py::len(stored) == 0) return index;
    const auto wanted = device_name_from_store(stored.cast<std::string>());
    if (!wanted) return index;
    const long long count = pa.attr("get_device_count")().cast<long long>();
    for (long long i = 0; i < count; ++i) {
        py::object info = pa.attr("get_device_info_by_index")(i);
        // An output device may bear the same name, so it is passed over; among equal input names
        // the lowest index wins.
        if (py::cast<long long>(info["maxInputChannels"]) <= 0) continue;
        if (device_raw_name(info) != *wanted) continue;
        host::gset("inputdevice", py::int_(i));
        return py::int_(i);
    }
    // g.inputdevice keeps its old value here.
    return py::int_(-1);   // the chosen microphone is not there: the system's default
}

}  // namespace voice
