// The other players coming and going ("online", "forcespawn", "offline"), and the motion and
// death words ("move", "jump", "land", "fall", "die", "playerdeath", "level", "stopmoving",
// "startmoving").
//
// Every player added gets its voice playback (src/voice/chat/voice_chat: an OpenAL buffer and
// source, an Opus decoder, and the one voice worker serving its queue); a removed player is
// taken off the worker, which is waited for, before its objects are freed.
#include <vector>

#include "host/host.hpp"
#include "protocol/protocol_words.hpp"
#include "net/dispatch.hpp"
#include "net/handlers/player_glue.hpp"
#include "net/pure/player_text.hpp"
#include "protocol/message_text.hpp"
#include "voice/chat/voice_chat.hpp"

namespace net::players {

namespace {

using host::client;
using host::gattr;
using host::gset;

void add_player(const Position& at, std::string_view map, std::string_view name) {
    client().call("spawn_player", at.x, at.y, at.z, host::text(map), host::text(name));
    py::list players = gattr("players");
    if (py::len(players) == 0) return;
    voice::start_voice_playback(players[py::len(players) - 1]);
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
    client().call("remove_player", host::text(name));
    py::object after = gattr("players");
    for (py::handle p : before) {
        bool kept = false;
        for (py::handle q : after) kept = kept || q.is(p);
        if (kept) continue;
        try {
            voice::release_voice_playback(p);
        } catch (py::error_already_set& e) {
            // One player's objects that cannot be freed are left; the departure goes on.
            if (host::goes_on_up(e)) throw;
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
    static const py::handle me_f = host::name("me");
    static const py::handle x_f = host::name("x");
    static const py::handle y_f = host::name("y");
    static const py::handle z_f = host::name("z");
    static const py::handle positions_f = host::name("positions");
    py::object me = host::gfield(me_f);
    me.attr(x_f) = at->x;
    me.attr(y_f) = at->y;
    me.attr(z_f) = at->z;
    host::call_no_args(positions_f, client().get(positions_f));
}

void stopmoving(const Message&) {
    gset("can_move", py::bool_(false));
    gset("firing", py::bool_(false));
    host::send(protocol::to_server::weapon_channel, std::string(protocol::word::firestop));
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
    const py::str text(protocol::replace_every(m.view, "playerdeath ", ""));
    client().call("add_buffer_item", "deaths_and_kills", text);
    client().call("log", text, false, false, false, false, true, false);
}

void level(const Message& m) {
    if (m.count() < 2) return;
    if (!setting_on("levelsound")) return;
    play_here("level.ogg");
    const py::str text(protocol::replace_every(m.view, "level ", ""));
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
