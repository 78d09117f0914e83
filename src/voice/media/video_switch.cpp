#include "voice/media/video_switch.hpp"

#include <pybind11/pybind11.h>

#include <mutex>
#include <optional>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/web_address.hpp"
#include "protocol/protocol_words.hpp"
#include "voice/media/media_player.hpp"

namespace voice {

namespace py = pybind11;
using host::client;

namespace {

void announce(const std::string& address) {
    host::send(protocol::to_server::command_channel, protocol::youtubeurl(address));
}

// While it lives, the resolver gives up once the switch of `generation` is overtaken: its
// `stop_when` takes the check, where it has one (a resolver without it runs to its end).
class StopWhenOvertaken {
public:
    StopWhenOvertaken(py::object resolver, std::uint64_t generation) {
        if (!py::hasattr(resolver, "stop_when")) return;
        resolver.attr("stop_when")(
            py::cpp_function([generation]() { return !is_current(generation); }));
        resolver_ = std::move(resolver);
    }
    ~StopWhenOvertaken() {
        if (!resolver_) return;
        try {
            resolver_.attr("stop_when")(py::none());
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("quorland video switch");
        }
    }
    StopWhenOvertaken(const StopWhenOvertaken&) = delete;
    StopWhenOvertaken& operator=(const StopWhenOvertaken&) = delete;

private:
    py::object resolver_;
};

// The audio stream address of a video, from the video-stream resolver; no value when it gives
// none that may be opened.
std::optional<std::string> resolve(std::uint64_t generation, const std::string& address) {
    py::object resolver = client().get("pafy");
    py::object stream;
    {
        StopWhenOvertaken stop(resolver, generation);
        stream = resolver.attr("new")(address).attr("getbestaudio")();
    }
    if (stream.is_none()) return std::nullopt;
    py::object url = stream.attr("url");
    if (!PyUnicode_Check(url.ptr())) return std::nullopt;
    std::string text = url.cast<std::string>();
    if (!protocol::is_web_address(text)) return std::nullopt;
    return text;
}

// What the end of a video's media calls, on libVLC's event thread.
void video_ended() { host::call_if_defined("youtubeend", py::none()); }

// True when the new player plays; false when the switch was overtaken or found nothing.
bool run_switch(std::uint64_t generation, const VideoSwitch& s) {
    if (s.take_old) {
        const auto old = take_media(generation);
        if (!old) return true;   // a newer switch or a stop owns the player now
        drop_player(*old);
    }
    if (s.announce_first) announce(s.address);
    const auto url = resolve(generation, s.address);
    if (!url) return false;
    py::object player = client().get("MediaPlayer")(*url, s.start_ms);
    if (!store_media(generation, player, s.first_entry)) {
        drop_player(player);
        return true;
    }
    player.attr("play")();
    if (s.report_end) player.attr("on_end")(py::cpp_function(&video_ended));
    if (s.announce_after) announce(s.address);
    return true;
}

void youtubeend(py::object /*event*/) { host::gset("youtubeend", py::bool_(true)); }

void define_youtubeend(host::Namespace& ns) {
    host::define(ns, "youtubeend", &youtubeend, py::arg("event") = py::none());
}

}  // namespace

namespace {

struct Waiting {
    std::uint64_t generation;
    VideoSwitch s;
};

// The video worker: the switch waiting for it (a newer one replaces it) and whether it runs.
// Touched with the GIL held, and never held while waiting for it.
struct Worker {
    std::mutex mutex;
    std::optional<Waiting> next;
    bool running = false;
};

Worker& worker() {
    static auto* w = new Worker();   // kept to the end of the process, as its thread may be
    return *w;
}

// The switch to run next; none (and the worker no longer running) when none waits.
std::optional<Waiting> take_next() {
    Worker& w = worker();
    std::lock_guard<std::mutex> hold(w.mutex);
    std::optional<Waiting> job = std::move(w.next);
    w.next.reset();
    if (!job) w.running = false;
    return job;
}

void run_one(const Waiting& job) {
    bool played = false;
    try {
        played = run_switch(job.generation, job.s);
    } catch (py::error_already_set& e) {
        // The service cannot be reached, the video has no audio stream, the player cannot
        // be made: the switch ends, with no player left behind.
        if (host::goes_on_up(e)) throw;
    }
    // An overtaken switch says nothing: the video asked for after it is the one that counts.
    if (!played && job.s.failure && is_current(job.generation)) host::speak(job.s.failure);
}

void serve() {
    // A worker ended by anything else than an empty slot leaves the next switch to start a
    // worker of its own.
    struct Leave {
        bool done = false;
        ~Leave() {
            if (done) return;
            Worker& w = worker();
            std::lock_guard<std::mutex> hold(w.mutex);
            w.running = false;
            w.next.reset();
        }
    } leave;
    while (const auto job = take_next()) run_one(*job);
    leave.done = true;
}

}  // namespace

void start_video_switch(std::uint64_t generation, VideoSwitch s) {
    Worker& w = worker();
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        w.next = Waiting{generation, std::move(s)};
        if (w.running) return;
        w.running = true;
    }
    try {
        host::start_worker(&serve);
    } catch (...) {
        std::lock_guard<std::mutex> hold(w.mutex);
        w.running = false;
        w.next.reset();
        throw;
    }
}

// g.youtubeend becomes false right before the end handler is defined.
QL_AT_LOAD_STEP(27, 316, &define_youtubeend);

}  // namespace voice
