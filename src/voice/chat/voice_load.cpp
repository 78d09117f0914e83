// The steps of the module load that make the voice audio objects: the audio and codec types
// (step 4), the constants, the Opus decoder, the first audio-library instance and the two voice
// streams (step 7), and the encoder with the short test of the default output device (step 22),
// whose callback `playback_callback(in_data, frame_count, time_info, status)` serves an output
// stream from the client's `audio_buffer`; `start_playback_stream()` opens and starts such a
// stream on `p`. The types themselves are in portaudio_objects and opus_coders.
#include <opus.h>
#include <portaudio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "voice/chat/host_lock.hpp"
#include "voice/chat/microphones.hpp"
#include "voice/devices/opus_coders.hpp"
#include "voice/devices/pcm.hpp"
#include "voice/devices/portaudio_objects.hpp"
#include "voice/devices/py_bytes.hpp"

namespace voice {

namespace py = pybind11;

namespace {

// ---- the playback callback --------------------------------------------------------------------

// Serves an output stream from the front of the client's `audio_buffer`, in samples: silence
// while the queued frames hold fewer samples than asked for; otherwise the first `frame_count`
// samples, the frames they came from leaving the queue and a frame used in part keeping its
// rest at the front. The queue is changed in place, under `audio_buffer_lock`.
py::tuple playback_callback(py::object in_data, py::object frame_count, py::object time_info,
                            py::object status) {
    host::Namespace& ns = host::client();
    long long frames = frame_count.cast<long long>();
    if (frames < 0) frames = 0;
    const auto size = pcm_bytes(frames, 1, 2);
    if (!size) throw py::value_error("invalid frame count");
    char* data = nullptr;
    py::bytes out = new_bytes(*size, &data);
    py::object queue = ns.get("audio_buffer");
    HostLock hold(ns.get("audio_buffer_lock"));
    const Py_ssize_t entries = PyObject_Length(queue.ptr());
    if (entries < 0) throw py::error_already_set();
    std::size_t filled = 0;
    Py_ssize_t used = 0;            // entries taken whole
    std::size_t part = 0;           // bytes taken from the entry after them
    for (Py_ssize_t i = 0; i < entries && filled < *size; ++i) {
        py::object entry = py::reinterpret_steal<py::object>(PySequence_GetItem(queue.ptr(), i));
        if (!entry) throw py::error_already_set();
        BufferView view(entry);
        const std::size_t take = std::min(view.size(), *size - filled);
        std::memcpy(data + filled, view.data(), take);
        filled += take;
        if (take == view.size()) {
            ++used;
        } else {
            part = take;
        }
    }
    if (filled < *size) {
        std::memset(data, 0, *size);   // not enough yet: silence, and nothing is taken
        return py::make_tuple(out, static_cast<int>(paContinue));
    }
    if (part > 0) {
        py::object entry = py::reinterpret_steal<py::object>(PySequence_GetItem(queue.ptr(), used));
        if (!entry) throw py::error_already_set();
        BufferView view(entry);
        py::bytes rest(static_cast<const char*>(view.data()) + part, view.size() - part);
        if (PySequence_SetItem(queue.ptr(), used, rest.ptr()) != 0) throw py::error_already_set();
    }
    if (used > 0 && PySequence_DelSlice(queue.ptr(), 0, used) != 0) throw py::error_already_set();
    return py::make_tuple(out, static_cast<int>(paContinue));
}

// The streams `start_playback_stream` opened. No global names them, and nothing stops or
// closes them while the client runs; they are kept here (never destroyed, so no reference is
// dropped after the host has ended), and the exit hook of the callback streams closes them.
std::vector<py::object>& started_playback_streams() {
    static auto* streams = new std::vector<py::object>();
    return *streams;
}

// An output stream on `p` served by `playback_callback` (16-bit mono at SAMPLE_RATE, the
// buffer size left to the audio library), started. A failure to open or start it is raised.
void start_playback_stream() {
    host::Namespace& ns = host::client();
    py::object stream = ns.get("p").attr("open")(
        py::arg("format") = static_cast<unsigned long>(paInt16), py::arg("channels") = 1,
        py::arg("rate") = ns.get("SAMPLE_RATE"), py::arg("output") = true,
        py::arg("stream_callback") = ns.get("playback_callback"));
    stream.attr("start_stream")();
    started_playback_streams().push_back(std::move(stream));
}

// Step 4: the audio and codec types, their constants, `playback_callback` and
// `start_playback_stream`.
void register_types(host::Namespace& ns) {
    register_opus(ns.module());
    register_portaudio(ns.module());
    host::define(ns, "playback_callback", &playback_callback, py::arg("in_data"),
                 py::arg("frame_count"), py::arg("time_info"), py::arg("status"));
    host::define(ns, "start_playback_stream", &start_playback_stream);
}

// Step 7: the voice constants, the decoder, the first audio-library instance `p` and the two
// voice streams `pstream` (microphone) and `pstream2` (voice output). Each stream opening is
// guarded on its own: any failure leaves that stream None, silently.
void load_step7(host::Namespace& ns) {
    ns.set("CHUNK_SIZE", py::int_(1920));
    ns.set("SAMPLE_RATE", py::int_(48000));
    ns.set("FORMAT", py::int_(static_cast<unsigned long>(paInt16)));
    ns.set("CHANNELS", py::int_(1));
    ns.set("opus_decoder", decoder_type()(48000, ns.get("CHANNELS")));
    ns.set("p", portaudio_type()());

    // The microphone the player chose, found again by its name (-1: the system default).
    try {
        py::object device = chosen_microphone(ns.get("p"));
        ns.set("pstream", ns.get("p").attr("open")(
                              py::arg("format") = ns.get("FORMAT"), py::arg("channels") = 1,
                              py::arg("rate") = ns.get("SAMPLE_RATE"), py::arg("input") = true,
                              py::arg("frames_per_buffer") = ns.get("CHUNK_SIZE"),
                              py::arg("input_device_index") = device));
    } catch (...) {
    }

    // The voice output on the default device.
    ns.set("pstream2", py::none());
    try {
        ns.set("pstream2", ns.get("p").attr("open")(
                               py::arg("format") = ns.get("FORMAT"), py::arg("channels") = 1,
                               py::arg("rate") = ns.get("SAMPLE_RATE"), py::arg("output") = true,
                               py::arg("frames_per_buffer") = 960));
    } catch (...) {
    }
}

// Step 22: FRAME_SIZE, the encoder (its failure fails the load) and the short test of the
// default output device on a second instance, which becomes `p` and is ended by the test. A
// machine without a usable audio output still loads: a failure of the test is dropped.
void load_step22(host::Namespace& ns) {
    ns.set("FRAME_SIZE", py::int_(960));
    py::object encoder = encoder_type()(48000, ns.get("CHANNELS"),
                                                   static_cast<int>(OPUS_APPLICATION_VOIP));
    ns.set("opus_encoder", encoder);
    encoder.attr("bitrate") = 32000;
    encoder.attr("complexity") = 3;

    // The output test: a callback stream on a second instance, started and at once stopped and
    // closed, then that instance ended; it stays `p`. Device queries through it keep working
    // because the first instance still holds the library.
    try {
        py::object second = portaudio_type()();
        ns.set("p", second);
        try {
            py::object test = second.attr("open")(
                py::arg("format") = static_cast<unsigned long>(paInt16), py::arg("channels") = 1,
                py::arg("rate") = ns.get("SAMPLE_RATE"), py::arg("output") = true,
                py::arg("stream_callback") = ns.get("playback_callback"));
            test.attr("start_stream")();
            test.attr("stop_stream")();
            test.attr("close")();
        } catch (...) {
        }
        // Ending the instance also closes a test stream left open by a failure above.
        second.attr("terminate")();
    } catch (...) {
    }
}

}  // namespace

QL_AT_LOAD_STEP(4, 100, &register_types);
QL_AT_LOAD_STEP(7, 100, &load_step7);
QL_AT_LOAD_STEP(22, 100, &load_step22);

}  // namespace voice
