// The video audio commands: the server opens the video search, pauses, resumes and stops the
// playback, steps through the playlist of the last search and names a video to play, maybe from
// a given position. A switch of the video runs on a worker (resolving the stream reaches the
// network); the player field is swapped under the media player's lock with a generation number,
// so a switch overtaken by a newer one (or by a stop) releases what it made.
#include <cstdint>
#include <string>

#include "host/host.hpp"
#include "protocol/protocol_words.hpp"
#include "protocol/web_address.hpp"
#include "net/dispatch.hpp"
#include "net/pure/sound_text.hpp"
#include "voice/media_player.hpp"

namespace net {

namespace {

using host::client;
using host::gattr;

enum class Switch { step, address };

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

// The video switch, on its own worker.
void switch_video(std::uint64_t generation, const std::string& address, Switch kind,
                  long long start_ms) {
    const auto old = voice::take_media(generation);
    if (!old) return;   // a newer switch or a stop owns the player now
    voice::drop_player(*old);
    const auto url = resolve(address);
    if (!url) return;
    py::object player = client().get("MediaPlayer")(*url, start_ms);
    if (!voice::store_media(generation, player, kind == Switch::address)) {
        voice::drop_player(player);
        return;
    }
    player.attr("play")();
    if (kind == Switch::step) {
        host::send(protocol::to_server::command_channel, protocol::youtubeurl(address));
    }
}

void start_switch(std::string address, Switch kind, long long start_ms) {
    const std::uint64_t generation = voice::begin_media_switch();
    host::start_worker([generation, address = std::move(address), kind, start_ms] {
        try {
            switch_video(generation, address, kind, start_ms);
        } catch (py::error_already_set& e) {
            // The service cannot be reached, the video has no audio stream, the player cannot
            // be made: the switch ends quietly, with no player left behind.
            if (!e.matches(PyExc_Exception) || host::is_handover(e)) throw;
        }
    });
}

void youtube(const Message&) {
    host::call_if_defined("youtube");
}

// An operation of the held player; a failure of it is ignored.
void on_player(const char* op) {
    py::object player = gattr("media_player");
    if (player.is_none()) return;
    try {
        player.attr(op)();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception) || host::is_handover(e)) throw;
    }
}

void youtubepause(const Message&) { on_player("pause"); }
void youtuberesume(const Message&) { on_player("play"); }

// One step through the playlist; `none` is spoken when there is no entry there.
void step(int delta, const char* none) {
    py::object urls = gattr("video_urls");
    const auto index = host::whole_number(gattr("video_index"), false);
    std::optional<long long> to;
    if (index && PyList_Check(urls.ptr())) {
        to = playlist_step(*index, static_cast<long long>(PyList_GET_SIZE(urls.ptr())), delta);
    }
    std::optional<std::string> address;
    if (to) {
        py::handle entry = PyList_GET_ITEM(urls.ptr(), static_cast<Py_ssize_t>(*to));
        if (PyUnicode_Check(entry.ptr())) address = py::cast<std::string>(entry);
    }
    if (!address) {
        host::speak(none);
        return;
    }
    host::gset("video_index", py::int_(*to));
    start_switch(std::move(*address), Switch::step, 0);
}

void youtubeprevious(const Message&) { step(-1, "no previous track"); }
void youtubenext(const Message&) { step(1, "no next track"); }

void youtubestop(const Message&) {
    voice::stop_media_player();
    py::object urls = gattr("video_urls");
    if (PyList_Check(urls.ptr())) {
        if (PyList_SetSlice(urls.ptr(), 0, PY_SSIZE_T_MAX, nullptr) != 0) {
            throw py::error_already_set();
        }
    } else {
        host::gset("video_urls", py::list());
    }
}

// A video the server names is opened only from an http or https address.
void youtubeurl(const Message& m) {
    if (m.count() < 2 || !protocol::is_web_address(m.field(1))) return;
    start_switch(std::string(m.field(1)), Switch::address, 0);
}

void youtubeurl2(const Message& m) {
    if (m.count() < 3 || !protocol::is_web_address(m.field(1))) return;
    const auto at = number(m.field(2));
    if (!at) return;
    const double ms = py::cast<double>(*at);
    start_switch(std::string(m.field(1)), Switch::address,
                 ms > 0 ? static_cast<long long>(ms < 9e15 ? ms : 9e15) : 0);
}

QL_NET_WORD("youtube", &youtube);
QL_NET_WORD("youtubepause", &youtubepause);
QL_NET_WORD("youtuberesume", &youtuberesume);
QL_NET_WORD("youtubeprevious", &youtubeprevious);
QL_NET_WORD("youtubenext", &youtubenext);
QL_NET_WORD("youtubestop", &youtubestop);
QL_NET_WORD("youtubeurl", &youtubeurl);
QL_NET_WORD("youtubeurl2", &youtubeurl2);

}  // namespace

}  // namespace net
