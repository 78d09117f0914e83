// The first kind of voice chat, switched by the server: every speaker's packet decoded by the
// one decoder into `audio_buffer`, played in batches of 20 frames or more on the voice output
// stream `pstream2`, one batch at a time, each written by a worker of its own.
//
// The queue is bounded (10 s of frames; the oldest go), the writing flag g.writing_to_stream is
// cleared on every way out of a batch (a write that fails, no output stream, a worker that
// cannot be started), and a batch takes exactly the frames it joined, under the lock.
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "voice/chat/host_lock.hpp"
#include "voice/devices/opus_frames.hpp"
#include "voice/chat/voice_chat.hpp"
#include "voice/chat/voice_rules.hpp"

namespace voice {

namespace py = pybind11;
using host::client;

namespace {

// The Opus packet decoded to PCM bytes, or no value for a packet the decoder refuses.
std::optional<py::bytes> decode(py::handle decoder, py::handle packet) {
    try {
        py::object pcm = decoder.attr("decode")(packet, kMaxFrameSamples);
        if (!PyBytes_Check(pcm.ptr())) return std::nullopt;
        return py::reinterpret_borrow<py::bytes>(pcm);
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
        return std::nullopt;   // a corrupt frame is dropped
    }
}

// Batches being written; the end of the process waits for them.
std::atomic<int> writes_in_flight{0};

void writing_done() { host::gset("writing_to_stream", py::int_(0)); }

// Writes one batch to the voice output stream; the stream is free again afterwards, whether the
// write succeeded or not (no output stream, a device error), so later batches are tried again.
void play_audio(py::bytes batch) {
    struct Count {
        Count() { ++writes_in_flight; }
        ~Count() { --writes_in_flight; }
    } count;
    try {
        py::object stream = client().get("pstream2");
        if (!stream.is_none()) stream.attr("write")(batch);
    } catch (py::error_already_set& e) {
        writing_done();
        if (host::goes_on_up(e)) throw;
        return;
    } catch (...) {
        writing_done();
        throw;
    }
    writing_done();
}

void buffer_audio(py::object data) {
    host::Namespace& ns = client();
    // An empty packet would decode as a lost one; like a corrupt one it is dropped.
    if (!PyBytes_Check(data.ptr()) || PyBytes_GET_SIZE(data.ptr()) == 0) return;
    const auto frame = decode(ns.get("opus_decoder"), data);
    if (!frame) return;
    py::object queue = ns.get("audio_buffer");
    py::object lock = ns.get("audio_buffer_lock");
    {
        HostLock hold(lock);
        queue.attr("append")(*frame);
        // While a batch is written frames gather; past 10 s of them the oldest go.
        const Py_ssize_t n = PyObject_Length(queue.ptr());
        if (n < 0) throw py::error_already_set();
        if (static_cast<std::size_t>(n) > kFirstKindFrames) {
            const auto extra = n - static_cast<Py_ssize_t>(kFirstKindFrames);
            if (PySequence_DelSlice(queue.ptr(), 0, extra) != 0) throw py::error_already_set();
        }
    }
    if (static_cast<std::size_t>(py::len(queue)) < kBatchPackets ||
        host::gtrue("writing_to_stream")) {
        return;
    }
    host::gset("writing_to_stream", py::bool_(true));
    py::bytes batch;
    {
        // The batch is the frames queued now, and exactly those leave the queue.
        HostLock hold(lock);
        const Py_ssize_t n = PyObject_Length(queue.ptr());
        if (n < 0) throw py::error_already_set();
        py::object head = py::reinterpret_steal<py::object>(PySequence_GetSlice(queue.ptr(), 0, n));
        if (!head) throw py::error_already_set();
        batch = py::bytes("").attr("join")(head);
        if (PySequence_DelSlice(queue.ptr(), 0, n) != 0) throw py::error_already_set();
    }
    try {
        host::start_worker([batch = std::move(batch)]() mutable { play_audio(std::move(batch)); });
    } catch (...) {
        writing_done();   // no worker: nothing writes, and later batches may try again
        throw;
    }
}

// At the end of the process, before the host ends its remaining threads: a batch being written
// is let finish (a thread ended by the host in the middle of this module's code would take the
// process down with it).
void end_first_kind() {
    using clock = std::chrono::steady_clock;
    py::gil_scoped_release nogil;
    const auto until = clock::now() + std::chrono::seconds(3);
    while (writes_in_flight.load() > 0 && clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void define_voice_chat(host::Namespace& ns) {
    host::define(ns, "buffer_audio", &buffer_audio, py::arg("data"));
    host::import("atexit").attr("register")(py::cpp_function(&end_first_kind));
}

}  // namespace

QL_AT_LOAD_STEP(20, 220, &define_voice_chat);

}  // namespace voice
