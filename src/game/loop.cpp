// The play loop `game`: the entry messages, then one pass after another for ever, and the three
// ways out to the lobby (Alt+F4, Escape answered "Yes", the return flag g.x).
//
// A pass runs the registered blocks in the order of their numbers (blocks.hpp); a block that
// ends the pass early skips the rest and the world tick. Every way out resets the client and
// hands over to the lobby screen through the screen dispatcher, so going to the lobby and back
// again and again leaves the call stack as deep as before.
#include <pybind11/pybind11.h>

#include <string>

#include "core/language.hpp"
#include "game/blocks.hpp"
#include "game/key_glue.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/protocol_config.hpp"
#include "protocol/protocol_words.hpp"

namespace game {

namespace {

using namespace keys;

constexpr int kCommand = protocol::to_server::command_channel;

std::string environment(const char* name) {
    return host::str(host::client().call("read_environment_variable", name));
}

// The absolute path of the client module's file.
std::string script_path() {
    host::Namespace& ns = host::client();
    if (ns.has("get_script_path")) return host::str(ns.call("get_script_path"));
    py::object file = ns.module().attr("__file__");
    return host::str(host::import("os").attr("path").attr("abspath")(file));
}

void entry() {
    host::Namespace& ns = host::client();
    ns.set("ingame", py::bool_(true));
    for (const char* n : {"p1", "p2", "p3", "p4", "p5"}) host::gattr(n).attr("clear")();
    send(kCommand, protocol::offlinelobby(text_of("lobbyname")));
    py::object me = host::gattr("me");
    send(kCommand, protocol::message(protocol::word::spawn_player,
                                     {host::str(me.attr("x")), host::str(me.attr("y")),
                                      host::str(me.attr("z")), text_of("mapname"),
                                      text_of("name")}));
    host::gset("playing", py::bool_(true));
    host::gset("x", py::bool_(false));
    restart("xtimer");
    if (equals("afkmode", 1)) restart("beafktimer");
    const std::string lang = text_of("currentlangfile");
    send(kCommand, protocol::updatelangfile(lang, core::language_file_text(lang)));
    send(kCommand, protocol::message(protocol::word::svg, {text_of("svg")}));
    send(kCommand, protocol::game_entry_marker());
    if (is_true("beta")) send(kCommand, std::string(protocol::word::betaclient));
    send(kCommand, protocol::message(protocol::word::compinfo,
                                     {environment("username"), environment("computername"),
                                      script_path()}));
    host::gattr("music").attr("close")();
    send(kCommand, protocol::message(protocol::word::listen, {text_of("listen")}));
}

// The passes begun since the module loaded, for a benchmark that counts them from another
// thread (`_game_passes`). Touched with the GIL held.
unsigned long long passes_begun = 0;

// One pass: the blocks in order, then the world tick unless a block ended the pass.
void pass() {
    ++passes_begun;
    for (const BlockEntry& b : blocks()) {
        if (b.block() == Pass::end) return;
    }
    host::client().call("mainloop");
}

[[noreturn]] void to_lobby() {
    host::client().call("reset");
    host::hand_over("connectlobby");
}

void game_loop() {
    entry();
    for (;;) pass();
}

}  // namespace

// ---- the ways out -------------------------------------------------------------------------

// Alt+F4 with the left Alt key.
Pass alt_f4() {
    if (!alt() || !up("K_RALT") || !pressed("K_F4")) return Pass::go_on;
    if (is_true("inhorse")) {
        host::gset("inhorse", py::bool_(false));
        send(kCommand, std::string(protocol::word::outhorse));
    }
    say("exiting...");
    host::gset("exiting_to_game", py::bool_(true));
    send(kCommand, std::string(protocol::word::close));
    to_lobby();
}

// Escape: out of a vehicle, off a horse, or, answered "Yes", to the lobby.
Pass escape() {
    if (!pressed("K_ESCAPE") || !equals("exiting_to_game", py::bool_(false))) return Pass::go_on;
    if (is_true("inve")) {
        send(kCommand, std::string(protocol::word::outvehicle));
        return Pass::go_on;
    }
    if (is_true("inhorse")) {
        host::gset("inhorse", py::bool_(false));
        send(kCommand, std::string(protocol::word::outhorse));
        return Pass::go_on;
    }
    py::object answer = host::client().call("yesno", "Are you sure you want to exit?");
    if (!host::compare(answer, py::int_(1), Py_EQ)) {
        say("ok you stay here");
        return Pass::go_on;
    }
    if (is_true("updating")) {
        say("the server is updating please wait!");
        return Pass::go_on;
    }
    say("exiting...");
    host::gset("exiting_to_game", py::bool_(true));
    send(kCommand, std::string(protocol::word::close));
    to_lobby();
}

// The return flag, acted on once 2000 ms have passed since the entry.
Pass return_flag() {
    if (!elapsed("xtimer", Py_GT, 2000) || !is_true("x")) return Pass::go_on;
    host::client().call("writeprefs");
    to_lobby();
}

namespace {

void define_game(host::Namespace& ns) {
    host::define(ns, "game", &game_loop);
    host::define(ns, "_game_passes", [] { return passes_begun; });
}

}  // namespace

QL_AT_LOAD_STEP(20, 200, &define_game);

}  // namespace game
