// The blocks of every pass whatever keys are down: the video playlist step, the server-menu
// back-stack emptied every 500 ms, the ping given up after 180000 ms, the event pump, the mouse
// reading, the escalator check, automatic away and mouse turning.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "game/blocks.hpp"
#include "game/key_glue.hpp"
#include "host/host.hpp"
#include "protocol/protocol_words.hpp"
#include "voice/media/media_player.hpp"
#include "voice/media/video_switch.hpp"

namespace game {

namespace {

using namespace keys;

constexpr int kCommand = protocol::to_server::command_channel;

bool mouse_mode() { return equals("farekullan", 1); }

}  // namespace

// When a video of the playlist has ended, the next one: the player is stopped and released here,
// and the next address announced, resolved and played on a worker, which again reports that
// video's end. Past the last address the playlist is over.
Pass playlist_step() {
    if (!is_true("youtubeend")) return Pass::go_on;
    host::gset("youtubeend", py::bool_(false));
    const std::uint64_t generation = voice::begin_media_switch();
    if (const auto old = voice::take_media(generation)) voice::drop_player(*old);
    py::object index = host::gattr("video_index") + py::int_(1);
    host::gset("video_index", index);
    py::object urls = host::gattr("video_urls");
    const py::int_ last(static_cast<long long>(py::len(urls)) - 1);
    if (host::compare(index, last, Py_GT)) return Pass::go_on;
    py::object address = urls[index];
    if (!PyUnicode_Check(address.ptr())) return Pass::go_on;
    voice::VideoSwitch next;
    next.address = address.cast<std::string>();
    next.take_old = false;
    next.announce_first = true;
    next.report_end = true;
    voice::start_video_switch(generation, std::move(next));
    return Pass::go_on;
}

Pass menu_stack_emptying() {
    if (!elapsed("pcleartimer", Py_GT, 500)) return Pass::go_on;
    restart("pcleartimer");
    for (const char* n : {"p1", "p2", "p3", "p4", "p5"}) host::gattr(n).attr("clear")();
    return Pass::go_on;
}

Pass ping_loss() {
    if (!is_true("pinging") || !elapsed("pingtimer", Py_GE, 180000)) return Pass::go_on;
    restart("pingtimer");
    say("ping lost");
    host::client().call("add_buffer_item", "all", "ping lost");
    host::gattr("p").attr("play_stationary_extended")("pingstop.ogg", false, 0, 0, 0, 150, false,
                                                      false);
    host::gset("pinging", py::bool_(false));
    return Pass::go_on;
}

Pass event_pump() {
    host::client().call("process_events");
    return Pass::go_on;
}

Pass mouse_reading() {
    if (mouse_mode()) host::client().call("mouse_update");
    return Pass::go_on;
}

Pass escalator_check() {
    if (!elapsed("echecktimer", Py_GE, 100)) return Pass::go_on;
    host::client().call("escalatorcheck");
    restart("echecktimer");
    return Pass::go_on;
}

Pass automatic_away() {
    if (!flag("afk") && equals("afkmode", 1) && !flag("inmenu") &&
        host::compare(host::gattr("beafktimer").attr("elapsed"), host::gattr("beafktime"),
                      Py_GE)) {
        restart("beafktimer");
        host::gset("afk", py::bool_(true));
        host::gattr("beafktimer").attr("pause")();
        send(kCommand, std::string(protocol::word::afk));
    }
    py::object events = host::gattr("lastevents");
    if (py::len(events) == 0) return Pass::go_on;
    py::object keydown = host::client().get("KEYDOWN");
    static const py::handle type_f = host::name("type");
    for (py::handle e : events) {
        if (!host::compare(e.attr(type_f), keydown, Py_EQ)) continue;
        if (flag("afk")) {
            host::gset("afk", py::bool_(false));
            send(kCommand, std::string(protocol::word::unafk));
        } else if (equals("afkmode", 1)) {
            restart("beafktimer");
        }
    }
    return Pass::go_on;
}

// Mouse turning: the heading follows the change of the pointer's horizontal position, a tenth
// of a degree per pixel. g.mousex keeps the last reading (none before the first one, which
// only records it).
Pass mouse_turning() {
    if (!mouse_mode()) return Pass::go_on;
    py::object reading = host::client().get("MOUSE_X");
    py::object last = host::gattr("mousex");
    host::gset("mousex", reading);
    if (last.is_none() || host::compare(reading, last, Py_EQ)) return Pass::go_on;
    py::object turn = (reading - last) * py::float_(0.1);
    py::object facing = host::gattr("facing") + turn;
    if (host::compare(facing, py::int_(0), Py_LT)) facing = py::int_(360);
    if (host::compare(facing, py::int_(360), Py_GT)) facing = py::int_(0);
    host::gset("facing", facing);
    if (elapsed("fupdatetimer", Py_GE, 200)) {
        restart("fupdatetimer");
        send(kCommand, protocol::message(protocol::word::facing, {host::str(facing)}));
    }
    return Pass::go_on;
}

}  // namespace game
