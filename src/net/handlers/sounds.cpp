// The sound commands: one-shot sounds with and without a position, a sound over a box, distant
// sounds, sounds played on the map for everyone, the named loops, the one server loop, the
// sleep fade, the warning of an invisible player and the copy of a text to the clipboard.
//
// A sound the server names is played, kept or named back only when it is a plain sound name
// (protocol/file_names: a relative file name of at most 255 bytes); a message that names
// another is dropped whole, with nothing played, kept, sent or logged.
//
// Named loops live in the module list `loopsounds`: "loopstart" appends, "loopstop" closes and
// removes every loop of a name. They outlast `reset` and the automatic reconnection;
// close_named_loops() ends them all when the player leaves the game for the lobby or the main
// menu.
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/file_names.hpp"
#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"
#include "net/dispatch.hpp"
#include "net/pure/sound_text.hpp"

namespace net {

namespace {

using host::client;
using host::gattr;

py::object theta() { return client().call("calculate_theta", gattr("facing")); }

// A sound of `pool` at (x, y, z), the listener at the player; the extra flag where it is given.
py::object play_at(py::object pool, py::handle name, py::handle x, py::handle y, py::handle z,
                   bool with_flag) {
    py::object me = gattr("me");
    if (with_flag) {
        return pool.attr("play_3d")(name, me.attr("x"), me.attr("y"), me.attr("z"), x, y, z,
                                    theta(), false, true);
    }
    return pool.attr("play_3d")(name, me.attr("x"), me.attr("y"), me.attr("z"), x, y, z, theta(),
                                false);
}

bool on_current_map(std::string_view map) {
    return host::compare(host::text(map), gattr("mapname"), Py_EQ);
}

// Field `i` names a sound that may be played.
bool names_sound(const Message& m, std::size_t i) {
    return protocol::plain_sound_name(m.field(i));
}

void play_s(const Message& m) {
    if (!names_sound(m, 1)) return;
    gattr("p").attr("play_stationary")(m.str(1), false);
}

void playrange(const Message& m) {
    if (m.count() < 7) return;   // no box corner to play at
    if (!names_sound(m, 1)) return;
    std::optional<py::object> v[8];
    for (std::size_t i = 2; i < 8 && i < m.count(); ++i) {
        v[i] = server_number(m.field(i));
        if (!v[i]) return;   // a number that is not finite: dropped
    }
    py::object pool = gattr("p");
    py::object handle = play_at(pool, m.str(1), *v[2], *v[4], *v[6], false);
    if (!v[7]) return;   // no upper z: the sound plays without its range
    try {
        pool.attr("update_sound_range_3d")(handle, 0, *v[3] - *v[2], 0, *v[5] - *v[4], 0,
                                           *v[7] - *v[6], theta());
    } catch (py::error_already_set& e) {
        // Widening the range may fail; the sound then plays as it is.
        if (host::goes_on_up(e)) throw;
    }
}

void distsound(const Message& m) {
    if (!names_sound(m, 1)) return;
    const auto x = server_number(m.field(2)), y = server_number(m.field(3)),
               z = server_number(m.field(4));
    if (!x || !y || !z) return;
    if (!on_current_map(m.field(5))) return;
    play_at(gattr("distpool"), py::str(std::string(m.field(1)) + ".ogg"), *x, *y, *z, false);
}

void ogg_file(const Message& m) {
    const auto name = positioned_sound_name(m.view, m.fields);
    if (!name) return;
    const auto x = server_number(m.field(1)), y = server_number(m.field(2)),
               z = server_number(m.field(3));
    if (!x || !y || !z) return;
    if (!on_current_map(m.field(4))) return;
    play_at(gattr("p"), py::str(*name), *x, *y, *z, true);
    host::send(protocol::to_server::command_channel, protocol::playonmap(*name + ".ogg"));
}

void loopstart(const Message& m) {
    if (m.count() < 2 || !names_sound(m, 1)) return;
    py::list loops = client().get("loopsounds");
    py::object snd = client().get("sound").attr("sound")();
    loops.append(snd);
    snd.attr("sndname") = m.str(1);
    snd.attr("load")(m.str(1));
    py::object player = snd.attr("player");
    player.attr("stationary") = py::bool_(true);
    player.attr("alhrtf") = py::bool_(false);
    snd.attr("play_looped")();
}

void loopstop(const Message& m) {
    if (m.count() < 2) return;
    py::list loops = client().get("loopsounds");
    const py::str name = m.str(1);
    // Walks from the end, so removing an element leaves the ones still to visit in place.
    for (Py_ssize_t i = static_cast<Py_ssize_t>(py::len(loops)) - 1; i >= 0; --i) {
        if (i >= static_cast<Py_ssize_t>(py::len(loops))) continue;
        py::object snd = loops[static_cast<std::size_t>(i)];
        py::object key = py::getattr(snd, "sndname", py::none());
        if (!PyUnicode_Check(key.ptr()) || !host::compare(key, name, Py_EQ)) continue;
        snd.attr("close")();
        // The loop's own close may have changed the list: the element is looked for again.
        for (Py_ssize_t j = 0; j < static_cast<Py_ssize_t>(py::len(loops)); ++j) {
            if (py::handle(PyList_GET_ITEM(loops.ptr(), j)).is(snd)) {
                if (PySequence_DelItem(loops.ptr(), j) != 0) throw py::error_already_set();
                break;
            }
        }
    }
}

void loop_s(const Message& m) {
    if (!names_sound(m, 1)) return;
    py::object svr = gattr("svrsound");
    svr.attr("load")(m.str(1));
    svr.attr("play_looped")();
}

void stoploop_s(const Message&) { gattr("svrsound").attr("stop")(); }

// The named sound through the internal sound object, once and without position; `reset` stops
// it with the other loops of the session.
void internal_play_s(const Message& m) {
    if (!names_sound(m, 1)) return;
    py::object internal = gattr("internal");
    internal.attr("load")(m.str(1));
    internal.attr("play")();
}

void gorme(const Message&) {
    gattr("p").attr("play_stationary")("warn3.ogg", false);
    host::speak("A player on your current Map has invissibled! be careful!");
    host::gset("trackplayer", py::str(""));
    host::gset("autotracking", py::bool_(false));
}

void clip(const Message& m) {
    client().call("clipboard_copy_text", py::str(protocol::replace_every(m.view, "clip ", "")));
}

void sleepstart(const Message&) {
    host::Namespace& ns = client();
    ns.get("sleeptimer").attr("restart")();
    ns.call("fade_pool", gattr("p"), -100, 10);
    ns.call("fade_pool", gattr("mpool"), -100, 10);
    py::object snd = ns.get("sleepstart");
    snd.attr("load")("sleepstart.ogg");
    snd.attr("play")();
}

void sleepstop(const Message&) {
    host::Namespace& ns = client();
    ns.call("fade", ns.get("sleeping"));
    ns.call("fade_pool", gattr("p"), 0, 40);
    ns.call("fade_pool", gattr("mpool"), 0, 10);
}

QL_NET_WORD("play_s", &play_s);
QL_NET_WORD("playrange", &playrange);
QL_NET_WORD("distsound", &distsound);
QL_NET_WORD("ogg_file", &ogg_file);
QL_NET_WORD("loopstart", &loopstart);
QL_NET_WORD("loopstop", &loopstop);
QL_NET_WORD("loop_s", &loop_s);
QL_NET_WORD("stoploop_s", &stoploop_s);
QL_NET_WORD("internal_play_s", &internal_play_s);
QL_NET_WORD("gorme", &gorme);
QL_NET_WORD("clip", &clip);
QL_NET_WORD("sleepstart", &sleepstart);
QL_NET_WORD("sleepstop", &sleepstop);

// Closes every named loop and empties `loopsounds`. For the paths that leave the game for the
// lobby or the main menu (not for the automatic reconnection, across which the loops go on).
void close_named_loops() {
    py::list loops = client().get("loopsounds");
    // A copy: a close may run companion code that touches the list.
    PyObject* copy = PySequence_List(loops.ptr());
    if (!copy) throw py::error_already_set();
    const auto taken = py::reinterpret_steal<py::list>(copy);
    if (PySequence_DelSlice(loops.ptr(), 0, PY_SSIZE_T_MAX) != 0) throw py::error_already_set();
    for (py::handle snd : taken) {
        try {
            snd.attr("close")();
        } catch (py::error_already_set& e) {
            // One loop that cannot close keeps the others from nothing.
            if (host::goes_on_up(e)) throw;
        }
    }
}

void define_sound_ops(host::Namespace& ns) {
    host::define(ns, "close_named_loops", &close_named_loops);
}

}  // namespace

QL_AT_LOAD_STEP(20, 210, &define_sound_ops);

}  // namespace net
