// The steps of the module load that make the voice audio objects: the audio and codec types
// (step 4), the constants, the Opus decoder, the first audio-library instance and the two voice
// streams (step 7), and the encoder with the short test of the default output device (step 22),
// whose callback `playback_callback(in_data, frame_count, time_info, status)` serves an output
// stream from the client's `audio_buffer`. The types themselves are in portaudio_objects and
// opus_coders.
#include <opus.h>
#include <portaudio.h>

#include <cstring>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "voice/opus_coders.hpp"
#include "voice/pcm.hpp"
#include "voice/portaudio_objects.hpp"
#include "voice/py_bytes.hpp"

namespace voice {

namespace py = pybind11;

namespace {

// ---- the playback callback --------------------------------------------------------------------

// Serves an output stream from the front of the client's `audio_buffer`: silence while it holds
// fewer frames than asked for, otherwise the first `frame_count` frames joined, the rest staying
// queued. Takes no lock (each list operation is indivisible under the GIL).
py::tuple playback_callback(py::object in_data, py::object frame_count, py::object time_info,
                            py::object status) {
    host::Namespace& ns = host::client();
    py::object queue = ns.get("audio_buffer");
    py::ssize_t entries = py::len(queue);
    if (py::int_(entries) < frame_count) {
        long long n = frame_count.cast<long long>();
        auto size = pcm_bytes(n > 0 ? n : 0, 1, 2);
        if (!size) throw py::value_error("invalid frame count");
        char* data = nullptr;
        py::bytes silence = new_bytes(*size, &data);
        std::memset(data, 0, *size);
        return py::make_tuple(silence, static_cast<int>(paContinue));
    }
    py::ssize_t take = frame_count.cast<py::ssize_t>();
    if (take < 0) take = 0;
    auto head = py::reinterpret_steal<py::object>(PySequence_GetSlice(queue.ptr(), 0, take));
    if (!head) throw py::error_already_set();
    auto rest =
        py::reinterpret_steal<py::object>(PySequence_GetSlice(queue.ptr(), take, PY_SSIZE_T_MAX));
    if (!rest) throw py::error_already_set();
    py::object joined = py::bytes("").attr("join")(head);
    ns.set("audio_buffer", py::list(rest));
    return py::make_tuple(joined, static_cast<int>(paContinue));
}

// The registered types, kept for the load steps (a companion binding of the same name on the

// Step 4: the audio and codec types, their constants and `playback_callback`.
void register_types(host::Namespace& ns) {
    register_opus(ns.module());
    register_portaudio(ns.module());
    host::define(ns, "playback_callback", &playback_callback, py::arg("in_data"),
                 py::arg("frame_count"), py::arg("time_info"), py::arg("status"));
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

    // The microphone on the device the player chose (-1: the system default).
    try {
        py::object device = host::gattr("inputdevice");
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
