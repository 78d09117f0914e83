#include "voice/video_switch.hpp"

#include <pybind11/pybind11.h>

#include <optional>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/web_address.hpp"
#include "protocol/protocol_words.hpp"
#include "voice/host_failure.hpp"
#include "voice/media_player.hpp"

namespace voice {

namespace py = pybind11;
using host::client;

namespace {

void announce(const std::string& address) {
    host::send(protocol::to_server::command_channel, protocol::youtubeurl(address));
}

// The audio stream address of a video, from the video-stream resolver; no value when it gives
// none that may be opened.
std::optional<std::string> resolve(const std::string& address) {
    py::object stream = client().get("pafy").attr("new")(address).attr("getbestaudio")();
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
    const auto url = resolve(s.address);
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

void start_video_switch(std::uint64_t generation, VideoSwitch s) {
    host::start_worker([generation, s = std::move(s)] {
        bool played = false;
        try {
            played = run_switch(generation, s);
        } catch (py::error_already_set& e) {
            // The service cannot be reached, the video has no audio stream, the player cannot
            // be made: the switch ends, with no player left behind.
            if (!is_failure(e)) throw;
        }
        if (!played && s.failure) host::speak(s.failure);
    });
}

// g.youtubeend becomes false right before the end handler is defined.
QL_AT_LOAD_STEP(27, 310, &define_youtubeend);

}  // namespace voice
