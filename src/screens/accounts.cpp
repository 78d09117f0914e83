// The account screens of the log-in options: `setupaccount` (an existing account) and
// `createaccount` (a new one on the server).
//
// A name or password holding a blank, a tab or a line break is refused where it is typed, so
// no such text reaches a message whose fields are separated by blanks. Account creation opens
// a connection of its own: whatever connection the client held is torn down first, without a
// word. Its wait pumps the window events, gives the processor back between passes, leaves with
// Escape and answers a lost connection; every way out hands over to the next screen.
#include <optional>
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
// Used when the setting is absent or its number lies outside 1 to 65535.
constexpr int kAccountPortDefault = 32145;

// The port account creation uses on the main server (a setting).
py::object account_port() {
    const std::optional<std::string> v = host::setting("account_port");
    // An absent setting skips the conversion and leaves `n` empty. Otherwise Python's own int()
    // reads the text, so blanks around the digits do no harm: " 4000 " gives 4000.
    const auto n =
        !v ? std::nullopt
           : host::whole_number(host::import("builtins").attr("int")(host::text(*v)), false);
    // Both ends of the range are shut out: "0" and "65536" give the default 32145, "65535" is
    // taken as it is. The test of `n` has to come first, since the comparisons read its value.
    return py::int_(n && *n > 0 && *n < 65536 ? *n : kAccountPortDefault);
}

std::string support_address() {
    return host::setting("support_email").value_or("");
}

// The loop has no exit of its own: it ends only through hand_over, which does not come back here.
// Nothing is stored before every check has passed, so Cancel leaves the global name and password
// as they were.
void setupaccount() {
    py::object form = open_form("set up an account");
    py::object box = form.attr("create_input_box");
    py::object user = box("enter your username");
    py::object password = box("enter your Password", "", "*");
    py::object save = form.attr("create_button")("save and Import this account");
    py::object cancel = form.attr("create_button")("&Cancel");
    form.attr("focus")(user);
    for (;;) {
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = false;
        if (pressed(form, save)) {
            const std::string name = text_in(form, user);
            const std::string pass = text_in(form, password);
            // One message at most is spoken for each press, and the order picks it: both empty
            // checks come before the blank checks, so the name "a b" with no password is told
            // about the password first. After a refusal the form stays open with its entries.
            if (name.empty()) {
                host::speak("your username should not be blank");
            } else if (pass.empty()) {
                host::speak("your Password should not be blank");
            } else if (has_blank_or_break(name)) {
                host::speak("No spaces are allowed in a username!");
            } else if (has_blank_or_break(pass)) {
                host::speak("No spaces are allowed in a Password!");
            } else {
                // Both globals are set before writeprefs is called, so it runs with the new
                // account in place. The hand-over must stay last, as nothing after it would run.
                gset("name", py::str(name));
                gset("password", py::str(pass));
                client().call("writeprefs");
                host::speak("Account Setting Saved");
                host::hand_over("hesapmenu");
            }
        }
        if (pressed(form, cancel)) {
            host::speak("Canceled");
            host::hand_over("hesapmenu");
        }
    }
}

// Adjacent literals join into one string, so a line ends only where "\n" is written. A piece that
// continues a sentence needs its own blank at the end, or two words run together.
std::string rules_text() {
    return "quorland rules.\n"
           "Last updated on september 4, 2021\n"
           "If you break any of these rules, you will either be banned from our game, jailed, or "
           "warned.\n"
           "1. Do not be racist to anyone. If someone's religion/language is different from "
           "yours, you have to respect that. If you see other people misspelling English or any "
           "other language, try not to be interested or try to write gently instead of making "
           "fun of them!\n"
           "2. Never talk to any player about game cracks, source codes, or illegally leaked "
           "games. If you do any of these you will be banned from our game at worst, you will be "
           "warned at best.\n"
           "3. If you find a bug in our game, don't forget to report it to us instead of using it "
           "repeatedly. If we see you use a bug repeatedly, we will ban you.\n"
           "4. Don't give yourself more items by entering 2 accounts from 2 computers at the same "
           "time! We'll see you do this immediately and ban you permanently.\n"
           "5. Please do not try to extract the sounds inside the sounds.dat in our game. If you "
           "do, we will be happy to initiate legal action for you!\n"
           "6. Please don't try to crash players' screen readers with crash codes! If you do "
           "this, your chat will be disabled!\n"
           "7. Please do not avoid helping the players. If you know the question asked by the "
           "players, definitely answer it.\n"
           "8. Avoid giving False information to players. Always give accurate information!\n"
           "9. Don't do things that the players don't want. These include (jokes, curses, "
           "insults).\n"
           "These rules were written by the game developer member, kestrow. If you violate any "
           "of these rules, one of these 3 possibilities can happen, as I wrote at the beginning "
           "of the rules!";
}

// Holds the form and its controls, not the texts: each reader asks the control again when it needs
// the entry. The handlers in creation_wait keep a reference to this struct, so it has to outlive
// the wait; it does, as it lives in the frame of createaccount, which is still active then.
struct CreateForm {
    py::object form, user, mail, password, again, rules, accept, create, cancel;
};

// The first check that fails speaks its message; true when every check passes.
bool entries_pass(const CreateForm& c) {
    const std::string name = text_in(c.form, c.user);
    const std::string mail = text_in(c.form, c.mail);
    const std::string pass = text_in(c.form, c.password);
    const std::string pass2 = text_in(c.form, c.again);
    // Null means that no check has failed. It points only at string literals, so there is nothing
    // to free.
    const char* refusal = nullptr;
    // The order decides what the player hears when several entries are wrong. Blanks are looked
    // for before the two passwords are compared: "a b" and "ab" give the message about spaces,
    // while "abc" and "abd" give the one about the mismatch. The checkbox is asked last, when all
    // the texts have passed.
    if (name.empty()) {
        refusal = "your username should not be blank";
    } else if (mail.empty()) {
        refusal = "you cannot leave the e-mail text box blank";
    } else if (pass.empty()) {
        refusal = "your Password should not be blank";
    } else if (pass2.empty()) {
        refusal = "error, To be sure, type your Password again in the confirmation box.";
    } else if (has_blank_or_break(name)) {
        refusal = "No spaces are allowed in a username!";
    } else if (has_blank_or_break(pass) || has_blank_or_break(pass2)) {
        refusal = "No spaces are allowed in a Password!";
    } else if (pass != pass2) {
        refusal = "error, those Passwords do not match.";
    } else if (!py::bool_(c.form.attr("is_checked")(c.accept))) {
        refusal = "error, you have to accept the rules in order to create an account";
    }
    if (refusal) host::speak(refusal);
    return refusal == nullptr;
}

// A missing `creating` counts as false. The comparison is Python's ==, not a truth test: 0 equals
// False and counts as not creating, but None does not equal False and counts as creating.
bool creating() {
    py::object v = py::getattr(host::g(), "creating", py::bool_(false));
    return !v.equal(py::bool_(false));
}

// Only a client that has a `host` is destroyed; one without the attribute, or with None in it, is
// left alone. `peer` is cleared in both cases, so no reference to the old connection's peer stays
// behind.
void drop_connection_quietly() {
    py::object n = gattr("n");
    if (!py::getattr(n, "host", py::none()).is_none()) n.attr("destroy")();
    n.attr("peer") = py::none();
}

// Never returns: the wait ends only when one of its handlers hands over to another screen. The
// caller relies on this and has no code for a creation that is over.
[[noreturn]] void creation_wait(const CreateForm& c) {
    // Only asks the player to wait: the server's verdict cuts it.
    host::speak_waiting("Trying to communicate with the server.");
    // The old connection has to go before setup_client and connect, because they work on the same
    // global `n` that it is held in.
    drop_connection_quietly();
    py::object n = gattr("n");
    n.attr("setup_client")(20, 500);
    // Without a `mainserver` global this is false and the connection goes to `netport`. The
    // address is `netaddress` in both cases; only the port differs.
    const bool main_server = py::bool_(py::getattr(host::g(), "mainserver", py::bool_(false)));
    n.attr("connect")(gattr("netaddress"),
                      main_server ? account_port() : gattr("netport"));
    ReplyWait wait;
    // The reset comes before the hand-over here and in the handler for a lost connection, since
    // control does not return from hand_over.
    wait.escape = [] {
        client().call("reset");
        host::hand_over("hesapmenu");
    };
    // While `creating` is set, a connect event is turned down with false and nothing is sent.
    // Otherwise the identification word goes out first and the creation request after it, on the
    // same channel.
    wait.connected = [&c](const py::object& event) {
        if (creating()) return false;
        play("connecting.ogg");
        host::speak_waiting("please wait");
        gset("peer_id", event.attr("peer_id"));
        host::send(kChannel, protocol::client_identification_word());
        // The entries are copied into globals and the message is then built from those globals, so
        // these three lines must run before the send.
        gset("createname", py::str(text_in(c.form, c.user)));
        gset("createPass", py::str(text_in(c.form, c.password)));
        gset("createmail", py::str(text_in(c.form, c.mail)));
        // The fields do not follow the order of the form: name, password, `compid`, then the mail
        // address last.
        host::send(kChannel, protocol::create_account(
                                 host::str(gattr("createname")), host::str(gattr("createPass")),
                                 host::str(gattr("compid")), host::str(gattr("createmail"))));
        return true;
    };
    wait.disconnected = [] {
        host::speak("Connection lost", false);
        client().call("reset");
        host::hand_over("hesapmenu");
    };
    // Cases that end in hand_over need no break, because it does not return. The two that return
    // instead, `mail` and `other`, keep the wait going.
    wait.received = [&c](const std::string& reply) {
        switch (read_account_reply(reply)) {
            case AccountReply::alreadyexists:
                client().call("dlg", "this username is already in use");
                // Each of the three replies that end the wait clears `creating` before it hands
                // over. Left set, it would make the connected handler turn down the next attempt.
                gset("creating", py::bool_(false));
                host::hand_over("hesapmenu");
            case AccountReply::mail:
                // The server asks for something this client has no screen for: its word is
                // shown and the wait goes on.
                client().call("dlg", reply);
                return;
            case AccountReply::multiaccount:
                client().call("dlg",
                              "Only 1 account per computer is allowed. If you have not created "
                              "an account, please send a message to " +
                                  support_address());
                gset("creating", py::bool_(false));
                host::hand_over("hesapmenu");
            case AccountReply::created:
                client().call("dlg",
                              "Your account has been successfully created! please press enter "
                              "to login");
                // The new account becomes the stored one: name and password are read from the form
                // again, set as globals and passed through writeprefs before `testlogin` takes
                // over.
                gset("name", py::str(text_in(c.form, c.user)));
                gset("password", py::str(text_in(c.form, c.password)));
                client().call("writeprefs");
                gset("creating", py::bool_(false));
                host::hand_over("testlogin");
            case AccountReply::other:
                return;
        }
    };
    wait.end_of_pass = [](bool) { client().call("delay", 1); };
    // The handlers must all be in place by now, as this call does not come back.
    wait_for_replies(wait);
}

// Builds the form, then loops until a creation starts or Cancel is pressed. A refused entry only
// speaks, so the player can correct it and press the button again.
void createaccount() {
    CreateForm c;
    c.form = open_form("Create Account");
    py::object box = c.form.attr("create_input_box");
    c.user = box("type your new username for your account.");
    c.mail = box("Please enter a valid email address (no temporary email). ");
    c.password = box("type your Password for your new account", "", "*");
    c.again = box("type your new Password again for your new account", "", "*");
    c.rules = box("rules", rules_text(), "", 0, true, true);
    c.accept = c.form.attr("create_checkbox")(
        "By creating this account, I certify that I have read the rules and I accepted the "
        "rules.");
    c.create = c.form.attr("create_button")("create my account");
    c.cancel = c.form.attr("create_button")("&Cancel");
    c.form.attr("focus")(c.user);
    for (;;) {
        c.form.attr("monitor")();
        c.form.attr("speak_control_attributes_separately") = false;
        // entries_pass speaks, so it may run only after a press; the && sees to that. Once
        // creation_wait is entered, this loop does not run again.
        if (pressed(c.form, c.create) && entries_pass(c)) creation_wait(c);
        if (pressed(c.form, c.cancel)) {
            host::speak("Canceled");
            host::hand_over("hesapmenu");
        }
    }
}

// The functions above are local to this file; the host reaches the two screens by the names given
// here.
void define_accounts(host::Namespace& ns) {
    host::define(ns, "setupaccount", &setupaccount);
    host::define(ns, "createaccount", &createaccount);
}

}  // namespace

QL_AT_LOAD_STEP(15, 460, &define_accounts);

}  // namespace screens
