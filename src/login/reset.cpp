// reset: the way back to the logged-out state.
//
// It releases the voice playback objects of every player, stops the media players, empties
// the map state, the sound pools and the ambient and moving sounds, sets the session flags to
// their logged-out values, handles the staff buffer and the optional export of the buffers,
// leaves the server softly when a peer exists and reports an outstanding ping. A threaded
// world loop that a starter keeps in `loop_thread` is stopped at the start, so that it does
// not walk the state while reset empties it. The steps run in a fixed order that other parts
// rely on (the player list is read before it is replaced, g.admin before it is cleared,
// g.connected before it is cleared, the pools are emptied before the ping cue plays on one of
// them). Only the release of each player's voice objects is guarded; any other failure ends
// reset at that step and passes to the caller.
#include <pybind11/pybind11.h>

#include "buffers/buffer_list.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "voice/chat/voice_chat.hpp"

namespace py = pybind11;

namespace {

using host::client;
using host::gattr;
using host::equal;
using host::gset;

// How long reset waits for a threaded world loop (mainloop_thread) to finish its pass and end
// once it has been told to stop; a pass takes one network event and the periodic checks.
constexpr double kLoopStopWaitSeconds = 2.0;

void set_false(std::initializer_list<const char*> fields) {
    for (const char* f : fields) gset(f, py::bool_(false));
}

void set_empty_text(std::initializer_list<const char*> fields) {
    for (const char* f : fields) gset(f, py::str(""));
}

void set_new_list(std::initializer_list<const char*> fields) {
    for (const char* f : fields) gset(f, py::list());
}

void empty_in_place(const char* field) { gattr(field).attr("clear")(); }

void call_on(const char* field, const char* method) { gattr(field).attr(method)(); }


// Stops a media player (a libVLC player) held in g.<field> and drops it.
void stop_media(const char* field) {
    py::object player = gattr(field);
    if (player.is_none()) return;
    player.attr("stop")();
    player.attr("release")();
    gset(field, py::none());
}

void release_all_voice_objects() {
    // A copy of the list: the guarded block runs companion code that may change it.
    PyObject* copy = PySequence_List(gattr("players").ptr());
    if (!copy) throw py::error_already_set();
    const auto players = py::reinterpret_steal<py::list>(copy);
    for (py::handle player : players) {
        try {
            voice::release_voice_playback(player);
        } catch (py::error_already_set& e) {
            // A failure of one player's block is dropped; a hand-over or an interrupt is not
            // a failure of the block and goes on.
            if (host::goes_on_up(e)) throw;
        }
    }
}

// Stops a threaded world loop before the state it walks is emptied: when the module global
// `loop_thread` holds a thread, `set` of the module global `stop_event` tells the loop to end
// after its pass, and reset waits for the thread, at most kLoopStopWaitSeconds (a thread that
// is still running then ends on its own after that pass). Reset called from the loop's own
// thread (a server command of its pass) only tells it.
void stop_threaded_loop(host::Namespace& ns) {
    if (!ns.has("loop_thread")) return;
    py::object thread = ns.get("loop_thread");
    py::module_ threading = host::import("threading");
    if (!py::isinstance(thread, threading.attr("Thread"))) return;
    if (ns.has("stop_event")) {
        py::object event = ns.get("stop_event");
        if (!event.is_none()) event.attr("set")();
    }
    if (thread.is(threading.attr("current_thread")())) return;
    if (!py::bool_(thread.attr("is_alive")())) return;   // ended, or never started
    thread.attr("join")(kLoopStopWaitSeconds);             // gives up the GIL while it waits
}

void reset() {
    host::Namespace& ns = client();
    const py::bool_ yes(true), no(false);

    // 1
    ns.set("ingame", no);
    stop_threaded_loop(ns);
    // 2
    release_all_voice_objects();
    // 3
    py::object me = gattr("me");
    me.attr("x") = py::int_(0);
    // 4: the video audio goes through its own stop where there is one, which also keeps a
    // switch of the video that is still resolving from storing its player afterwards.
    if (ns.has("stop_video")) {
        ns.call("stop_video");
    } else {
        stop_media("media_player");
    }
    // 5
    empty_in_place("reverbs");
    empty_in_place("eaxreverbs");
    empty_in_place("echos");
    // 6
    me = gattr("me");
    me.attr("y") = py::int_(0);
    me.attr("z") = py::int_(0);
    // 7
    gset("musiccheck", yes);
    // 8
    stop_media("stream");
    // 9
    set_new_list({"lobbyplayers"});
    set_false({"recording", "canusevoicechatintothegame", "canusevoicechat", "playing"});
    set_empty_text({"vpn", "tdata"});
    // 10
    {
        py::object m = ns.get("m");
        m.attr("reset")(yes);
        m.attr("running") = no;
    }
    // 11
    set_false({"inspaceship"});
    gset("wrong", py::int_(0));
    set_false({"inve", "space"});
    gset("code", py::int_(-1));
    set_empty_text({"createPass", "createmail", "createname", "trackplayer"});
    set_false({"autotracking"});
    // 12
    call_on("itempool", "destroy_all");
    // 13
    set_false({"inclan"});
    gset("falltime", py::int_(100));
    set_false({"faint", "inhorse", "parachute"});
    set_new_list({"mapitems"});
    set_false({"dmoving", "jumping", "falling", "jshoes", "shoes", "haveslot", "inmenu"});
    gset("draw_weapon", yes);
    // 14: the staff buffer goes only in a packaged client; g.admin is read before step 16.
    if (equal(gattr("admin"), yes) && equal(ns.call("buffer_exists", "administration"), yes) &&
        py::bool_(ns.get("SCRIPT_COMPILED"))) {
        ns.call("rembuf", "administration");
    }
    // 15
    call_on("distpool", "destroy_all");
    // 16
    set_false({"can_move", "admin", "builder"});
    gset("walktime", py::int_(200));
    set_false({"exiting_to_game"});
    // 17
    call_on("mapmusic", "stop");
    call_on("svrsound", "stop");
    call_on("internal", "stop");
    // 18
    set_new_list({"map"});
    // 19
    call_on("p", "destroy_all");
    ns.call("destroy_all_sources");
    call_on("mapmusic", "stop");
    // 20: the player list is replaced only now, after step 2 has read it.
    set_new_list({"safezones", "coors", "camers", "zones", "signs", "mapzones", "players"});
    // 21: read g.connected before step 23 clears it.
    if (py::bool_(gattr("connected")) && equal(gattr("bufferlogging"), py::int_(1))) {
        ns.call("export_buffers");
    }
    // 22
    ns.call("destroy_all_msounds");
    call_on("p", "destroy_all");
    empty_in_place("text_squares");
    call_on("mpool", "destroy_all");
    // 23
    set_false({"connected", "weaponauto"});
    gset("w", py::int_(-1));
    // 24: leave softly, so what was sent just before (such as "close") still arrives.
    {
        py::object n = gattr("n");
        py::object peer = n.attr("peer");
        if (!peer.is_none()) {
            host::speak_waiting("Trying to connect to the server, please wait...");
            n.attr("disconnect_peer_softly")(peer);
            n.attr("peer") = py::none();
            n.attr("destroy")();
        }
    }
    // 25: after the pools are emptied, so the cue plays on the fresh pool g.p.
    if (equal(gattr("pinging"), yes)) {
        host::speak("ping lost");
        ns.call("add_buffer_item", "all", "ping lost");
        gattr("p").attr("play_stationary_extended")("pingstop.ogg", no, 0, 0, 0, 150, no, no);
        gset("pinging", no);
    }
    // The messages stored since the last save of the buffers are written now.
    buffers::save_waiting_buffers();
}

void define_reset(host::Namespace& ns) { host::define(ns, "reset", &reset); }

}  // namespace

QL_AT_LOAD_STEP(15, 300, &define_reset);
