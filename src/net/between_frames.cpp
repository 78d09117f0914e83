// Voice between frames: the frame pace's hook that takes the voice packets coming in while a
// frame waits, so a batch starts within a few milliseconds of its packet's arrival.
//
// Operation defined in the client namespace:
//   serve_between_frames(seconds)  the frame pace's hook (platform/events.py): while voice
//                                  comes in, a long frame's wait spent taking it
//
// A packet reaches a speaker's queue when the main thread takes it from the network, and the
// frames of a player who stands listening are 20 ms apart. While voice comes in (a packet was
// queued for a served player in the last second, or one waits in g.vcdata2), the frame pace
// hands the wait of such a frame to `serve_between_frames`: it takes the voice packets that
// head the network's queue (take_voice_ahead) and queues them, then waits for the network's
// next event (`g.n.wait`) and takes it as it comes, at most once every 5 ms, until the frame is
// due. The packet that makes a batch so wakes the voice worker within 5 ms of its arrival, the
// main thread wakes only as often as voice comes (at most every 5 ms), and the play loop keeps
// its 20 ms passes. An event of another kind at the head of the queue ends the serving: it and
// what follows it wait for the tick. It serves only while the world runs (a netloop was called
// since the serving before): an input box's frames call none, and the voice then waits for the
// tick as everything else does.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "net/pump.hpp"
#include "voice/chat/voice_chat.hpp"

namespace net {

namespace py = pybind11;

namespace {

// Between two intakes of one wait (the short frame).
constexpr auto kBetweenIntakes = std::chrono::milliseconds(5);

// Waits without the GIL until `due`.
void sleep_until(std::chrono::steady_clock::time_point due) {
    py::gil_scoped_release nogil;
    std::this_thread::sleep_until(due);
}

// The frame pace's hook: the wait of a long frame, `seconds`, spent taking the voice that comes
// in. False at once, having waited nothing, while no voice comes in; true once the wait is over.
bool serve_between_frames(double seconds) {
    using clock = std::chrono::steady_clock;
    static const py::handle vcdata2_f = host::name("vcdata2");
    static const py::handle n_f = host::name("n");
    static const py::handle wait_f = host::name("wait");
    // Only where the world runs: a loop that calls no netloop between its frames (an input box)
    // serves only the network's own events, and voice waits for the tick with the rest.
    static std::uint64_t calls_seen = 0;   // netloop's calls when the last serving ended
    if (calls() == calls_seen) return false;
    bool slot = !host::gfield(vcdata2_f).is_none();
    if (!slot && !voice::voice_coming_in()) {
        return false;
    }
    struct Seen {
        ~Seen() { calls_seen = calls(); }
    } seen;
    if (!(seconds > 0)) seconds = 0;
    const auto due = clock::now() + std::chrono::duration_cast<clock::duration>(
                                        std::chrono::duration<double>(std::min(seconds, 1.0)));
    for (;;) {
        const VoiceAhead ahead = take_voice_ahead();
        if (ahead.taken > 0 || slot) host::client().call("play_for_voicechat2");
        slot = false;
        // What heads the queue now waits for the tick, or nothing can be taken ahead.
        if (!ahead.drained) break;
        // At most one intake that takes something per short frame: packets that come
        // meanwhile are taken together.
        if (ahead.taken > 0) sleep_until(std::min(due, clock::now() + kBetweenIntakes));
        const auto left = std::chrono::duration<double>(due - clock::now()).count();
        if (left <= 0) break;
        const py::object n = host::gfield(n_f);
        const py::object wait = py::getattr(n, wait_f, py::none());
        if (wait.is_none() || !host::truth(wait(left))) break;
    }
    sleep_until(due);
    return true;
}

void define_between_frames(host::Namespace& ns) {
    host::define_hook(ns, "events", "serve_between_frames", &serve_between_frames,
                      py::arg("seconds"));
}

}  // namespace

QL_AT_LOAD_STEP(20, 226, &define_between_frames);

}  // namespace net
