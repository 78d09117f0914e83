// The volume keys of play: End and Home (master volume, the 3-D listener's gain), Shift+Page
// Down and Shift+Page Up (the map's audio stream), Alt+Page Down and Alt+Page Up (the map
// music, kept in "musicvolume.txt") and Shift+End and Shift+Home (the video audio).
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include "core/file_io.hpp"
#include "game/blocks.hpp"
#include "game/key_glue.hpp"
#include "host/host.hpp"
#include "protocol/number_text.hpp"

namespace game {

namespace {

using namespace keys;

void listener_gain(py::object gain) {
    host::import("sound").attr("listener").attr("_set_gain")(gain);
}

// The master volume steps by 0.1 in floating point, as the setting has always done; at a
// bound the pass ends.
Pass master_volume() {
    if (shift()) return Pass::go_on;
    if (holding("K_END")) {
        py::object v = host::gattr("mastervolume");
        if (host::compare(v, py::float_(0.1), Py_LT)) return Pass::end;
        v = v - py::float_(0.1);
        host::gset("mastervolume", v);
        listener_gain(host::compare(v, py::float_(0.1), Py_LE) ? py::object(py::float_(1e-08))
                                                                : v);
    }
    if (holding("K_HOME")) {
        py::object v = host::gattr("mastervolume");
        if (host::compare(v, py::float_(1.1), Py_GE)) return Pass::end;
        v = v + py::float_(0.1);
        host::gset("mastervolume", v);
        listener_gain(v);
    }
    return Pass::go_on;
}

Pass stream_volume() {
    if (!shift() || host::gattr("stream").is_none()) return Pass::go_on;
    auto step = [](int by) {
        py::object v = host::gattr("volumestream") + py::int_(by);
        if (host::compare(v, py::int_(300), Py_GT)) v = py::int_(300);
        if (host::compare(v, py::int_(0), Py_LT)) v = py::int_(0);
        host::gset("volumestream", v);
        host::gattr("stream").attr("audio_set_volume")(v);
    };
    if (holding("K_PAGEDOWN")) step(-10);
    if (holding("K_PAGEUP")) step(10);
    return Pass::go_on;
}

// The file holds the volume as a whole number ("-2"), whichever kind of number the sound keeps
// it in (the sound layer keeps a fraction, -2.0).
std::string whole_text(py::handle volume) {
    const double v = PyFloat_AsDouble(volume.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (!std::isfinite(v)) return host::str(volume);
    return protocol::number_text(std::llround(v));
}

}  // namespace

// The map music volume, and its file rewritten whole; a file that cannot be written keeps
// the new volume for this run.
Pass music_volume() {
    if (!alt()) return Pass::go_on;
    auto step = [](int by) {
        py::object music = host::gattr("mapmusic");
        py::object v = py::object(music.attr("volume")) + py::int_(by);
        music.attr("volume") = v;
        core::write_file_atomic("musicvolume.txt", whole_text(music.attr("volume")));
    };
    if (pressed("K_PAGEDOWN") &&
        host::compare(host::gattr("mapmusic").attr("volume"), py::int_(-100), Py_GT)) {
        step(-1);
    }
    if (pressed("K_PAGEUP") &&
        host::compare(host::gattr("mapmusic").attr("volume"), py::int_(0), Py_LT)) {
        step(1);
    }
    return Pass::go_on;
}

// The video volume in steps of 10 between 0 and 100. A player that fails to tell its volume
// ends the pass.
Pass video_volume() {
    if (host::gattr("media_player").is_none() || !shift()) return Pass::go_on;
    auto probe = []() -> bool {
        try {
            host::gattr("media_player").attr("audio_get_volume")();
            return true;
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
            return false;
        }
    };
    auto volume = [] { return host::gattr("media_player").attr("audio_get_volume")(); };
    auto set = [](py::object v) { host::gattr("media_player").attr("audio_set_volume")(v); };
    if (pressed("K_END")) {
        if (!probe()) return Pass::end;
        py::object v = volume();
        if (host::compare(v, py::int_(10), Py_GE)) {
            set(v - py::int_(10));
        } else {
            set(py::int_(0));
            say("muted");
        }
    }
    if (pressed("K_HOME")) {
        if (!probe()) return Pass::end;
        py::object v = volume();
        if (host::compare(v, py::int_(100), Py_GE)) {
            say("max volume");
        } else {
            py::object raised = v + py::int_(10);
            set(host::compare(raised, py::int_(100), Py_GT) ? py::object(py::int_(100)) : raised);
        }
    }
    return Pass::go_on;
}

Pass master_and_stream_volume() {
    if (master_volume() == Pass::end) return Pass::end;
    return stream_volume();
}

}  // namespace game
