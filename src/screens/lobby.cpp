// The lobby connection `connectlobby` and the lobby dialog `lobbymenu`.
//
// The connection's wait loop is the only reader of the network while it runs: it identifies
// the client on the connect event, logs in to the lobby and reads the lobby's replies until the
// lobby dialog opens. A refusal or a time-out gives the attempt up: its host is torn down
// without a word before the reason is spoken and the next attempt starts, so no abandoned
// connection lingers and attempts follow one another through the screen dispatcher, never
// nested. The lobby dialog reads no network event itself: while it runs, the form's frame
// serves the lobby words and may replace the dialog with a new one.
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/protocol_config.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/screen_kit.hpp"
#include "screens/screen_text.hpp"

namespace screens {

namespace {

using host::client;
using host::gattr;
using host::gset;

constexpr int kChannel = protocol::to_server::command_channel;

bool timed_out() {
    py::object elapsed = gattr("timeouttimer").attr("elapsed");
    return py::bool_(elapsed >= gattr("timeouttime"));
}

[[noreturn]] void new_attempt() {
    py::object n = gattr("n");
    n.attr("destroy")();
    n.attr("peer") = py::none();
    client().call("speak", client().call("url_get", host::str(gattr("reasonurl")) +
                                                        "serverreason.txt"));
    client().call("delay", 2500);
    host::hand_over("connectlobby");
}

[[noreturn]] void open_lobby() {
    play_extended("menuenter3.ogg");
    host::hand_over("lobbymenu");
}

void log_in(const py::object& event) {
    const std::string word = protocol::client_identification_word();
    host::send(kChannel, word);
    host::speak_waiting("Trying to join the lobby... Please wait ...");
    play("menuenter3.ogg");
    gset("peer_id", event.attr("peer_id"));
    host::send(kChannel, word);
    host::send(kChannel, protocol::lobbylogin(host::str(gattr("surum")), host::str(gattr("compid")),
                                              host::str(gattr("lobbyname"))));
    gset("connected", py::bool_(true));
}

void on_reply(const WaitMessage& w) {
    switch (w.kind) {
        case WaitReply::relobby: {
            py::list players;
            players.append(py::str(w.rest));
            gset("lobbyplayers", players);
            open_lobby();
        }
        case WaitReply::motd:
            gset("motd", py::str(w.rest));
            gset("lobby", py::bool_(true));
            return;
        case WaitReply::addlobbyplayer:
            gattr("lobbyplayers").attr("append")(py::str(w.rest));
            gset("lobby", py::bool_(true));
            return;
        case WaitReply::lobbynumber:
            gset("lobbynumber", client().call("string_to_number", w.second));
            gset("lobby", py::bool_(true));
            return;
        case WaitReply::lobbyloggedin:
            gset("lobby", py::bool_(true));
            open_lobby();
        default:
            return;
    }
}

void connectlobby() {
    client().call("cfu");
    client().call("cfus");
    gattr("connectiontimer").attr("restart")();
    py::object n = gattr("n");
    n.attr("setup_client")(20, 500);
    n.attr("connect")(gattr("netaddress"), gattr("netport"));
    gattr("timeouttimer").attr("restart")();

    ReplyWait wait;
    wait.escape = [] {
        gset("lobby", py::bool_(false));
        if (effects_on()) {
            play("efekt12.ogg");
            play("efekt16.ogg");
        }
        host::hand_over("anamenu");
    };
    wait.connected = [](const py::object& event) {
        log_in(event);
        return true;
    };
    // A refusal or the time-out gives the attempt up before a reply is acted on.
    wait.received = [](const std::string& text) {
        const WaitMessage w = read_wait_reply(text);
        if (w.kind == WaitReply::error || timed_out()) new_attempt();
        if (w.kind == WaitReply::banned) {
            client().call("dlg", "Error. You Have Been Banned.");
            client().call("reset");
            host::hand_over("anamenu");
        }
        on_reply(w);
    };
    wait.end_of_pass = [](bool took_text) {
        if (!took_text && timed_out()) new_attempt();
    };
    wait_for_replies(wait);
}

void lobbymenu() {
    py::object form = client().get("audio_form")();
    form.attr("add_music")("horse_map.ogg");
    form.attr("create_window")("Lobby", false, true);
    const std::string players = players_text(texts_of(gattr("lobbyplayers")));
    py::object box = form.attr("create_input_box");
    py::object lplayers = box("Lobby players.", players, "", 0, true, true);
    box("Server message.", gattr("motd"), "", 0, true, true);
    py::object accountmenu = form.attr("create_button")("&Login Options");
    py::object chat = box("Enter Your Message.", "", "", 0, false, true);
    py::object send = form.attr("create_button")("&Send");
    py::object history = box("history", history_text(texts_of(gattr("hist"))), "", 0, true, true);
    client().set("chathistoryy", history);
    py::object cancel =
        form.attr("create_button")("&Leave from the lobby and return to the main menu");
    form.attr("focus")(lplayers);
    for (;;) {
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = false;
        if (pressed(form, send)) {
            const std::string typed = text_in(form, chat);
            if (typed.empty()) {
                host::speak("you can't  leave blank");
            } else {
                host::send(kChannel, protocol::lobbychat(typed));
                form.attr("set_text")(chat, "");
            }
        }
        if (pressed(form, accountmenu)) {
            host::speak("Success");
            host::hand_over("hesapmenu");
        }
        if (pressed(form, cancel)) {
            host::send(kChannel, protocol::offlinelobby(host::str(gattr("lobbyname"))));
            host::speak("exiting from the lobby...");
            client().call("reset");
            host::hand_over("anamenu");
        }
    }
}

void define_lobby(host::Namespace& ns) {
    host::define(ns, "connectlobby", &connectlobby);
    host::define(ns, "lobbymenu", &lobbymenu);
}

}  // namespace

QL_AT_LOAD_STEP(15, 440, &define_lobby);

}  // namespace screens
