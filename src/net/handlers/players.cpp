// The other players coming and going ("online", "forcespawn", "offline"), and the motion and
// death words ("move", "jump", "land", "fall", "die", "playerdeath", "level", "stopmoving",
// "startmoving").
//
// Every player added gets its own voice playback channel: an OpenAL buffer and source, an Opus
// decoder, and a playback thread (the voice chat's `handle_voicechat_data2`, when the client
// defines it). The thread is kept in the player's `voice_thread`; when the player is removed its
// stop flag `voice_stop` is set and the thread is waited for, a bounded time, before its source,
// buffer and decoder are freed. A thread that does not end in that time keeps them (a leak is
// better than freeing what a running thread still uses).
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <vector>

#include "host/host.hpp"
#include "login/protocol_words.hpp"
#include "net/dispatch.hpp"
#include "net/handlers/player_glue.hpp"
#include "net/pure/player_text.hpp"

namespace net::players {

namespace {

using host::client;
using host::gattr;
using host::gset;

constexpr double kVoiceStopWaitSeconds = 2.0;

ALuint al_name(py::handle v) {
    if (py::hasattr(v, "value")) return py::cast<ALuint>(v.attr("value"));
    return py::cast<ALuint>(v);
}

// ---- voice channel of a player --------------------------------------------------------------

void start_voice(py::object player) {
    ALuint buf = 0, src = 0;
    alGenBuffers(1, &buf);
    player.attr("albuf2") = py::int_(buf);
    alGenSources(1, &src);
    player.attr("alsrc2") = py::int_(src);
    const double gain = as_double(gattr("volumeg")) / 100.0;
    alSourcef(src, AL_GAIN, static_cast<ALfloat>(gain));
    alSourcei(src, AL_DIRECT_CHANNELS_SOFT, 1);
    alSourcei(src, AL_BUFFER, static_cast<ALint>(buf));
    try {
        player.attr("opus_decoder2") = client().call("OpusDecoder", player.attr("samplerate"),
                                                     client().get("CHANNELS"));
    } catch (py::error_already_set& e) {
        // A sample rate the codec refuses: the player stays, without a voice to play.
        if (host::is_handover(e) || !e.matches(PyExc_Exception)) throw;
        player.attr("opus_decoder2") = py::none();
        return;
    }
    if (!client().has("handle_voicechat_data2")) return;
    py::module_ threading = host::import("threading");
    py::object thread = threading.attr("Thread")(
        py::arg("target") = client().get("handle_voicechat_data2"),
        py::arg("args") = py::make_tuple(player), py::arg("daemon") = true);
    player.attr("voice_stop") = py::bool_(false);
    player.attr("voice_thread") = thread;
    thread.attr("start")();
}

// Stops a removed player's playback and, once it has ended, frees the voice objects.
void release_voice(py::handle player) {
    player.attr("voice_stop") = py::bool_(true);
    py::object thread = py::getattr(player, "voice_thread", py::none());
    if (!thread.is_none()) {
        thread.attr("join")(kVoiceStopWaitSeconds);   // gives up the GIL while it waits
        if (py::bool_(thread.attr("is_alive")())) return;
        player.attr("voice_thread") = py::none();
    }
    py::object src = py::getattr(player, "alsrc2", py::none());
    py::object buf = py::getattr(player, "albuf2", py::none());
    if (!src.is_none()) {
        const ALuint s = al_name(src);
        if (s != 0) {
            alSourceStop(s);
            alSourcei(s, AL_BUFFER, 0);
            alDeleteSources(1, &s);
        }
        player.attr("alsrc2") = py::none();
    }
    if (!buf.is_none()) {
        const ALuint b = al_name(buf);
        if (b != 0) alDeleteBuffers(1, &b);
        player.attr("albuf2") = py::none();
    }
    if (py::hasattr(player, "opus_decoder2")) player.attr("opus_decoder2") = py::none();
}

void add_player(const Position& at, std::string_view map, std::string_view name) {
    client().call("spawn_player", at.x, at.y, at.z, pystr(map), pystr(name));
    py::list players = gattr("players");
    if (py::len(players) == 0) return;
    start_voice(players[py::len(players) - 1]);
}

bool heard_here(const Position& at, std::string_view name, std::string_view map) {
    if (equals_g(name, "name") || !equals_g(map, "mapname")) return false;
    py::object me = gattr("me");
    const Point mine{as_double(me.attr("x")), as_double(me.attr("y")), as_double(me.attr("z"))};
    return within_hearing(mine, {as_double(at.x), as_double(at.y), as_double(at.z)});
}

bool announcing() { return host::compare(gattr("readonlinemsgs"), py::int_(1), Py_EQ); }

// ---- presence ---------------------------------------------------------------------------------

void online(const Message& m) {
    if (m.count() < 6) return;
    const auto at = position_at(m, 1);
    const std::string_view name = m.field(4), map = m.field(5);
    if (!at || name.empty()) return;
    if (announcing() && !equals_g(name, "name")) {
        if (heard_here(*at, name, map)) {
            play_at("online.ogg", *at);
        } else {
            play_here("online.ogg");
        }
        client().call("add_buffer_item", "online and offline notifications",
                      py::str(std::string(name) + " came online"));
    }
    add_player(*at, map, name);
}

void forcespawn(const Message& m) {
    const auto at = position_at(m, 1);
    if (!at || m.field(5).empty()) return;
    add_player(*at, m.field(4), m.field(5));
}

void offline(const Message& m) {
    const auto at = position_at(m, 1);
    const std::string_view name = m.field(4), map = m.field(5);
    if (!at || name.empty()) return;
    if (announcing()) {
        if (heard_here(*at, name, map)) {
            play_at("offline.ogg", *at);
            play_at("doorclose.ogg", *at);
        } else {
            play_here("offline.ogg");
        }
        client().call("add_buffer_item", "online and offline notifications",
                      py::str(std::string(name) + " went offline"));
    }
    // Whichever objects the player module takes out of the list are the ones to stop.
    // A copy of the list as it is now (a py::list of a list would be the same list).
    PyObject* copy = PySequence_List(gattr("players").ptr());
    if (!copy) throw py::error_already_set();
    const auto before = py::reinterpret_steal<py::list>(copy);
    client().call("remove_player", pystr(name));
    py::object after = gattr("players");
    for (py::handle p : before) {
        bool kept = false;
        for (py::handle q : after) kept = kept || q.is(p);
        if (kept) continue;
        try {
            release_voice(p);
        } catch (py::error_already_set& e) {
            // One player's objects that cannot be freed are left; the departure goes on.
            if (host::is_handover(e) || !e.matches(PyExc_Exception)) throw;
        }
    }
    if (equals_g(name, "name")) leave_for_lobby();
}

// ---- motion -----------------------------------------------------------------------------------

// The sound of another player's jump, landing or fall, when it is heard at all.
void other_player_sound(const Message& m, const char* word) {
    if (m.count() < 6) return;
    const auto at = position_at(m, 2);
    if (!at) return;
    if (equals_g(m.field(1), "name") || !equals_g(m.field(5), "mapname")) return;
    const std::string_view w(word);
    if (w == "jump") {
        play_at("jump.ogg", *at);
        return;
    }
    if (host::gtrue("dmoving") || host::gtrue("inspaceship")) return;
    if (w == "land") {
        const std::string tile = host::str(client().call("get_tile_at", at->x, at->y, at->z));
        if (tile.empty()) return;
        play_at(tile + "land.ogg", *at);
        return;
    }
    if (host::gtrue("playing")) play_at("fall.ogg", *at);
}

void jump(const Message& m) { other_player_sound(m, "jump"); }
void land(const Message& m) { other_player_sound(m, "land"); }
void fall(const Message& m) { other_player_sound(m, "fall"); }

void die(const Message&) {
    gset("can_move", py::bool_(false));
    gset("firing", py::bool_(false));
    gset("frozen", py::bool_(true));
    client().call("pause_all_sources");
    gset("died", py::bool_(true));
    gset("nodied", py::bool_(false));
    client().call("death");
}

void move(const Message& m) {
    const auto at = position_at(m, 1);
    if (!at) return;
    py::object me = gattr("me");
    me.attr("x") = at->x;
    me.attr("y") = at->y;
    me.attr("z") = at->z;
    client().call("positions");
}

void stopmoving(const Message&) {
    gset("can_move", py::bool_(false));
    gset("firing", py::bool_(false));
    host::send(protocol::to_server::weapon_channel, std::string(protocol::firestop_word));
}

void startmoving(const Message&) { gset("can_move", py::bool_(true)); }

bool setting_on(const char* field) {
    return host::compare(gattr(field), py::int_(1), Py_EQ);
}

void playerdeath(const Message& m) {
    if (m.count() < 2) return;   // no text: nothing to report
    if (!setting_on("kdsound")) return;
    if (setting_on("thunder")) play_here("killg.thunder.ogg");
    if (setting_on("pkill")) play_here("kill.ogg");
    const py::str text(remove_every(m.view, "playerdeath "));
    client().call("add_buffer_item", "deaths_and_kills", text);
    client().call("log", text, false, false, false, false, true, false);
}

void level(const Message& m) {
    if (m.count() < 2) return;
    if (!setting_on("levelsound")) return;
    play_here("level.ogg");
    const py::str text(remove_every(m.view, "level "));
    client().call("add_buffer_item", "notifications", text);
    client().call("log", text, false, false, false, true, false, false);
}

}  // namespace

QL_NET_WORD("online", &online);
QL_NET_WORD("forcespawn", &forcespawn);
QL_NET_WORD("offline", &offline);
QL_NET_WORD("jump", &jump);
QL_NET_WORD("land", &land);
QL_NET_WORD("fall", &fall);
QL_NET_WORD("die", &die);
QL_NET_WORD("move", &move);
QL_NET_WORD("stopmoving", &stopmoving);
QL_NET_WORD("startmoving", &startmoving);
QL_NET_WORD("playerdeath", &playerdeath);
QL_NET_WORD("level", &level);

}  // namespace net::players
