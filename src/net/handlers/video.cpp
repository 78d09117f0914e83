// The video audio commands: the server opens the video search, pauses, resumes and stops the
// playback, steps through the playlist of the last search and names a video to play, maybe from
// a given position. A switch of the video runs on a worker (src/voice/media/video_switch: resolving
// the stream reaches the network; a switch overtaken by a newer one, or by a stop, releases
// what it made).
#include <cstdint>
#include <string>

#include "host/host.hpp"
#include "protocol/protocol_words.hpp"
#include "protocol/web_address.hpp"
#include "net/dispatch.hpp"
#include "net/pure/sound_text.hpp"
#include "voice/media/media_player.hpp"
#include "voice/media/video_switch.hpp"

namespace net {

namespace {

using host::client;
using host::gattr;

// A step through the playlist tells the server which video plays once it plays; the end of
// a playlist video is reported, so the play loop goes on with the next. A video the server
// names plays from its start (or the position given) as the first entry, announced to no one.
void start_switch(std::string address, bool step, long long start_ms) {
    voice::VideoSwitch s;
    s.address = std::move(address);
    s.first_entry = !step;
    s.announce_after = step;
    s.report_end = step;
    s.start_ms = start_ms;
    voice::start_video_switch(voice::begin_media_switch(), std::move(s));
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
        if (host::goes_on_up(e)) throw;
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
    start_switch(std::move(*address), true, 0);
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
    start_switch(std::string(m.field(1)), false, 0);
}

void youtubeurl2(const Message& m) {
    if (m.count() < 3 || !protocol::is_web_address(m.field(1))) return;
    const auto at = server_number(m.field(2));
    if (!at) return;
    const double ms = py::cast<double>(*at);
    start_switch(std::string(m.field(1)), false,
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
