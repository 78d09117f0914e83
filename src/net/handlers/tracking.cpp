// Tracking ("playerdata", "tracknow", "trackl"), latency ("ping", "pong") and the map text
// ("mapdata").
#include <string>

#include "host/host.hpp"
#include "protocol/protocol_words.hpp"
#include "net/dispatch.hpp"
#include "net/handlers/player_glue.hpp"
#include "protocol/message_text.hpp"

namespace net::players {

namespace {

using host::client;
using host::gattr;
using host::gset;

constexpr int kCommandChannel = protocol::to_server::command_channel;

// The player list to choose from; the choice is asked of the server, which answers with
// "tracknow". The list menu belongs to the in-game menus: without it nothing is asked.
void playerdata(const Message& m) {
    if (m.count() < 2) return;
    if (!client().has("select_player")) return;
    const py::object chosen = client().call("select_player", "Who do you want to track?",
                                            py::str(protocol::remove_first(m.view, "playerdata ")));
    const std::string name = host::str(chosen);
    if (chosen.is_none() || name.empty()) return;
    host::send(kCommandChannel, protocol::message(protocol::word::track, {name}));
}

void tracknow(const Message& m) {
    const std::string name(m.field(1));
    if (name.empty()) return;   // "tracknow " with no name
    if (equals_g(name, "trackplayer")) {
        host::speak("you already tracking " + name);
        return;
    }
    gset("trackplayer", host::text(name));
    host::speak("Tracking " + name);
}

void trackl(const Message& m) {
    if (m.count() < 5) return;
    const auto at = position_at(m, 1);
    if (!at) return;
    client().call("tell_where", at->x, at->y, at->z, m.str(4));
}

void ping(const Message& m) {
    host::send(kCommandChannel, protocol::message(protocol::word::pingr, {m.field(1)}));
}

void pong(const Message&) {
    // The in-game loop restarts this timer when it sends its ping.
    const py::object timer = py::getattr(host::g(), "pingtimer", py::none());
    if (timer.is_none()) return;
    const std::string took = host::str(timer.attr("elapsed"));
    gset("pinging", py::bool_(false));
    gattr("p").attr("play_stationary_extended")("pingstop.ogg", false, 0, 0, 0, 150, false,
                                                false);
    const std::string text = "The ping took " + took + " milliseconds.";
    host::speak(text);
    client().call("add_buffer_item", "all", py::str(text));
}

void mapdata(const Message& m) {
    if (m.count() < 2) return;   // the word alone carries no map
    client().call("load_map", py::str(protocol::remove_first(m.view, "mapdata ")));
}

}  // namespace

QL_NET_WORD("playerdata", &playerdata);
QL_NET_WORD("tracknow", &tracknow);
QL_NET_WORD("trackl", &trackl);
QL_NET_WORD("ping", &ping);
QL_NET_WORD("pong", &pong);
QL_NET_WORD("mapdata", &mapdata);

}  // namespace net::players
