// The game log-in exchange `testlogin`, and the older `login`.
//
// The exchange checks for updates and for a stored account, opens a fresh connection to the
// game server, identifies the client and sends the log-in line, runs the device verification
// when the server asks for it, takes the position, heading, message of the day and map that
// the server sends before it admits the player, and on "loggedin" enters the game. Every other
// way out hands over to a screen (the log-in options, or the start dialog after "banned") or
// to a new attempt, so no path of the exchange ever returns to its caller and a thousand
// attempts leave the stack as deep as one.
//
// Each pass polls once and acts on the event it took: a received message is read first (a
// late "loggedin" counts even when the time-out has run out meanwhile), then the time-out is
// tested. An attempt that is given up (time-out or "error") frees its host before the next one
// begins, so no abandoned host stays alive; after "error" the next attempt waits 2500 ms.
#include <pybind11/pybind11.h>

#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/protocol_config.hpp"
#include "login/login_reply.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/screen_kit.hpp"

namespace py = pybind11;

namespace {

using host::client;
using host::gattr;
using host::gset;
using login::ReplyKind;

constexpr int kCommandChannel = protocol::to_server::command_channel;
constexpr int kPauseAfterErrorMs = 2500;

constexpr const char* kVerifyQuestion =
    "You have tried to log into this account from an unverified device. To be sure you are "
    "indeed the owner, we will send an verification code to the email address you wrote when "
    "creating this account. Please enter the code you received, to authorize this device. "
    "After you authorize this device, you can log into your account from this device and all "
    "your other authorized devices. Do you want to authorize this device?";

// The two operations share the exchange; the older one lacks the update checks, the
// identification word and the device verification.
enum class Variant { testlogin, login };

const char* operation_name(Variant v) { return v == Variant::testlogin ? "testlogin" : "login"; }

std::string text(const char* field) { return host::str(gattr(field)); }

bool is_empty_text(const char* field) {
    py::object v = gattr(field);
    return py::isinstance<py::str>(v) && v.cast<std::string>().empty();
}

void message_box(const std::string& t) { client().call("dlg", t); }

void play(const char* sound) { gattr("p").attr("play_stationary")(sound, false); }

void send_command(const std::string& t) { host::send(kCommandChannel, t); }

void send_login_line() {
    send_command(protocol::login_line(text("name"), text("password"), text("surum"),
                                      text("compid")));
}

bool timed_out() {
    py::object elapsed = gattr("timeouttimer").attr("elapsed");
    return host::compare(elapsed, gattr("timeouttime"), Py_GE);
}

// A log-in that ends in a screen outside the game (the log-in options, the main menu) leaves
// the game for good: the named loops the server started end there, while they go on across a
// reconnection that logs in again.
void close_named_loops() { host::call_if_defined("close_named_loops"); }

[[noreturn]] void to_login_options() {
    close_named_loops();
    host::hand_over("hesapmenu");
}

// Gives the attempt up: its host is freed at once (a server that answered sees the client
// leave), the reason text from the web is spoken and the exchange starts again.
[[noreturn]] void new_attempt(Variant v, bool after_error) {
    py::object n = gattr("n");
    n.attr("destroy")();
    n.attr("peer") = py::none();
    py::object reason =
        client().call("url_get", text("reasonurl") + "serverreason.txt");
    client().call("speak", reason);
    if (after_error) client().call("delay", kPauseAfterErrorMs);
    host::hand_over(operation_name(v));
}

void set_number(py::object target, const char* attr, const std::string& word) {
    target.attr(attr) = client().call("string_to_number", word);
}

[[noreturn]] void poll_loop(Variant v);

// "loggedin": the ambient sound boxes and the listeners are brought up to date, then the game
// runs in place of the exchange. Should the game come back, the exchange polls on with the
// state it has.
[[noreturn]] void enter_game(Variant v) {
    client().call("sourcecheckloop");
    client().call("positions");
    if (v == Variant::login) host::speak("Logged in.");
    host::hand_over_to(py::cpp_function([v] {
        client().call("game");
        poll_loop(v);
    }));
}

void verification_dialogue() {
    py::object m = client().get("m");
    m.attr("reset")(true);
    client().call("setupmenu");
    m.attr("add_item_tts")("Yes", "yes");
    m.attr("add_item_tts")("No", "no");
    m.attr("callback2") = client().get("netloop");
    py::object chosen = m.attr("run")(kVerifyQuestion);
    if (!m.attr("get_item_name")(chosen).equal(py::str("yes"))) to_login_options();
    send_command(protocol::sendverify(text("name")));
    py::object code = client().call("get_input", "Please enter the code sent to your mail.");
    const std::string typed = host::str(code);
    if (typed.empty()) {
        message_box("Code cannot be blank");
        to_login_options();
    }
    send_command(protocol::verifycode(text("name"), typed, text("compid")));
    host::speak_waiting("Verifying code ...");
    gattr("timeouttimer").attr("restart")();
}

// Acts on one received text message; returns when the exchange goes on polling.
void on_message(Variant v, const std::string& message) {
    const login::Reply reply = login::read_reply(message);
    const bool verification = v == Variant::testlogin;
    switch (reply.kind) {
        case ReplyKind::error:
            new_attempt(v, true);
        case ReplyKind::loggedin:
            enter_game(v);
        case ReplyKind::alreadyin:
            message_box(text("name") + " account is already logged in");
            to_login_options();
        case ReplyKind::doesnotexist:
            message_box("No such account found");
            to_login_options();
        case ReplyKind::wrongpass:
            message_box("this password is not correct");
            to_login_options();
        case ReplyKind::verify:
            if (verification) verification_dialogue();
            return;
        case ReplyKind::verifyincorrect:
            if (!verification) return;
            message_box("Invalid code");
            to_login_options();
        case ReplyKind::verifycorrect:
            if (!verification) return;
            host::speak_waiting("Logging in ...");
            send_login_line();
            return;
        case ReplyKind::hata:
            message_box(message + " test");
            to_login_options();
        case ReplyKind::hatalar:
            gset("cangetlink", py::bool_(true));
            message_box(message + " test");
            gset("cangetlink", py::bool_(false));
            to_login_options();
        case ReplyKind::banned:
            message_box(verification
                            ? "Error, You are banned from the Game. Please try again as soon as possible."
                            : "Error. You Have Been Banned.");
            close_named_loops();
            host::hand_over("anamenu");
        case ReplyKind::hata_text:
            message_box(reply.text);
            if (!verification) client().call("reset");
            to_login_options();
        case ReplyKind::mapdata:
            client().call("load_map", reply.text);
            return;
        case ReplyKind::x:
            set_number(gattr("me"), "x", reply.text);
            return;
        case ReplyKind::y:
            set_number(gattr("me"), "y", reply.text);
            return;
        case ReplyKind::z:
            set_number(gattr("me"), "z", reply.text);
            return;
        case ReplyKind::motd:
            gset("motd", py::str(reply.text));
            return;
        case ReplyKind::facing:
            gset("facing", client().call("string_to_number", reply.text));
            return;
        case ReplyKind::ignored:
            return;
    }
}

void on_connect(const py::object& event) {
    const std::string word = protocol::client_identification_word();
    send_command(word);
    play("login.ogg");
    host::speak_waiting("logging in");
    gset("peer_id", event.attr("peer_id"));
    send_command(word);
    send_login_line();
}

// The passes of the exchange, without end: each takes one event, pumps the window events,
// tests Escape and acts on the event.
[[noreturn]] void poll_loop(Variant v) {
    screens::ReplyWait wait;
    wait.escape = [] {
        if (gattr("menusesleri").equal(py::int_(1))) {
            play("efekt12.ogg");
            play("efekt16.ogg");
        }
        to_login_options();
    };
    wait.connected = [v](const py::object& event) {
        if (v != Variant::testlogin) return false;
        on_connect(event);
        return true;
    };
    wait.received = [v](const std::string& text) { on_message(v, text); };
    wait.end_of_pass = [v](bool) {
        if (timed_out()) new_attempt(v, false);
    };
    screens::wait_for_replies(wait);
}

// Opens the connection of a new attempt.
void connect_fresh() {
    py::object n = gattr("n");
    n.attr("setup_client")(20, 500);
    n.attr("connect")(gattr("netaddress"), gattr("netport"));
}

void testlogin() {
    client().call("cfu");
    client().call("cfus");
    if (is_empty_text("name")) {
        message_box("the name is empty");
        to_login_options();
    }
    if (is_empty_text("password")) {
        message_box("the password is empty");
        to_login_options();
    }
    gattr("connectiontimer").attr("restart")();
    connect_fresh();
    gattr("timeouttimer").attr("restart")();
    poll_loop(Variant::testlogin);
}

void login_older() {
    if (is_empty_text("name") || is_empty_text("password")) {
        message_box("first you need to set up an account");
        to_login_options();
    }
    gattr("connectiontimer").attr("restart")();
    if (py::bool_(client().get("SCRIPT_COMPILED"))) {
        host::speak_waiting("Connecting to the server ...");
    } else {
        host::speak_waiting("Connecting to " + text("netaddress"));
    }
    connect_fresh();
    gattr("timeouttimer").attr("restart")();
    play("login.ogg");
    host::speak_waiting("Logging in ...");
    send_login_line();
    gset("connected", py::bool_(true));
    poll_loop(Variant::login);
}

void define_login(host::Namespace& ns) {
    host::define(ns, "login", &login_older);
    host::define(ns, "testlogin", &testlogin);
}

}  // namespace

QL_AT_LOAD_STEP(15, 320, &define_login);
