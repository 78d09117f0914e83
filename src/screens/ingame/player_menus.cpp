// The player menus of play: `plmenuclb`, the per-pass callback of the players menu the server
// opens with "plmenu" (queries about the focused player, a private message, a staff reply);
// `wandclb`, the callback offered for a menu of magics; and the all-players list
// `playerallmenu`, a modal list with a key loop of its own.
//
// Each keeps the world running on every pass. The keys are independent tests made in a fixed
// order. A menu or list with no entry under the cursor acts on no key: nothing is read from a
// position that holds no entry and nothing is sent.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/keys.hpp"
#include "host/load_steps.hpp"
#include "protocol/message_text.hpp"
#include "protocol/split.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/ingame/menu_text.hpp"

namespace ingame {

namespace {

namespace py = pybind11;
using host::client;
using host::gattr;
using host::gset;
namespace to_server = protocol::to_server;

bool pressed(const char* key) { return host::key_pressed(key); }
bool shift() { return host::keys::ask_operation("shift_is_down"); }
bool control() { return host::keys::ask_operation("control_is_down"); }
bool enter() { return pressed("K_RETURN") || pressed("K_KP_ENTER"); }

void call_each(std::initializer_list<const char*> ops) {
    for (const char* op : ops) host::call_if_defined(op);
}

std::string ask(const std::string& prompt) {
    py::object answer = client().call("input_box", prompt);
    return py::isinstance<py::str>(answer) ? answer.cast<std::string>() : std::string();
}

// The internal name of the entry under the menu's cursor; no value while none is there.
std::optional<std::string> focused_name(const py::object& m) {
    const auto p = host::whole_number(m.attr("position"), false);
    if (!p || *p < 0 || *p >= static_cast<long long>(py::len(m.attr("items")))) {
        return std::nullopt;
    }
    return host::str(m.attr("get_item_name")(*p + 1));
}

// The player's name of the focused entry: its first word.
std::optional<std::string> focused_player(const py::object& m) {
    const auto name = focused_name(m);
    if (!name) return std::nullopt;
    return std::string(protocol::split(*name, " ").front());
}

// A private message as it goes out: translated first when translation is on; a translator
// that gives nothing leaves the message as typed.
std::string outgoing(const std::string& typed) {
    if (!host::gtrue("should_translate")) return typed;
    py::object t = client().call("google_translate", gattr("sendsourcelang"),
                                 gattr("sendtargetlang"), typed);
    const std::string s = t.is_none() ? std::string() : host::str(t);
    return s.empty() ? typed : s;
}

bool may_reply() {
    return !host::truth(client().get("SCRIPT_COMPILED")) || host::gtrue("admin") ||
           host::gtrue("builder");
}

void query(std::string_view word, const std::string& name) {
    host::send(to_server::command_channel, protocol::message(word, {name}));
}

void private_message(const py::object& m) {
    const auto name = focused_player(m);
    if (!name) return;
    const std::string typed =
        ask("Type the private message you want to send to " + *name + " and press enter");
    if (typed.empty()) {
        host::speak("canceled.");
        return;
    }
    const std::string text = outgoing(typed);
    const auto now = focused_player(m);   // the menu may have changed while the box was open
    if (!now) return;
    host::send(to_server::private_channel, protocol::message(protocol::word::pm, {*now, text}));
}

void staff_reply(const py::object& m) {
    const auto name = focused_player(m);
    if (!name) return;
    const std::string typed = ask("Enter message to " + *name);
    if (typed.empty()) {
        host::speak("canceled.");
        return;
    }
    const auto now = focused_player(m);
    if (!now) return;
    host::send(to_server::staff_channel,
               protocol::message(protocol::word::admreply, {*now, typed}));
}

void plmenuclb(py::object m) {
    call_each({"signloop", "sourcecheckloop", "fallloop", "fallcheck", "fallingloop",
               "mainloop"});
    const auto name = focused_player(m);
    if (!name) return;
    if (pressed("K_F1")) query(protocol::word::whichmap, *name);
    if (control() && pressed("K_c")) {
        client().call("clipboard_copy_text", *name);
        host::speak(*name + " Copied.");
    }
    if (pressed("K_F2")) query(protocol::word::whatlevel, *name);
    if (pressed("K_F3")) query(protocol::word::rank, *name);
    if (pressed("K_F4")) query(protocol::word::whichchannel, *name);
    if (shift() && enter()) query(protocol::word::statsinfo, *name);
    if (!shift() && enter()) private_message(m);
    if (control() && may_reply() && pressed("K_r")) staff_reply(m);
}

int wandclb(py::object m, py::object /*data*/) {
    call_each({"signloop", "sourcecheckloop", "fallloop", "fallcheck", "fallingloop",
               "netloop"});
    const auto name = focused_name(m);
    if (!name) return 0;
    if (pressed("K_SPACE")) query(protocol::word::manainfo, *name);
    if (pressed("K_F1")) query(protocol::word::magicinfo, *name);
    return 0;
}

// ---- the all-players list ---------------------------------------------------------------------

void stand_up_after_a_while() {
    py::object sittimer = gattr("sittimer");
    if (!host::compare(sittimer.attr("elapsed"), py::int_(2500), Py_GE)) return;
    if (!host::equal(gattr("sit"), py::bool_(true))) return;
    gattr("sssittimer").attr("restart")();
    gset("sssit", py::bool_(true));
    gset("sitdo", py::bool_(false));
    sittimer.attr("restart")();
    host::send(to_server::sit_channel, protocol::sit_word(false));
    gset("sit", py::bool_(false));
    gattr("p").attr("play_stationary")("unduck.ogg", false);
    host::send(to_server::command_channel, protocol::playonmap("unduck.ogg"));
    if (host::equal(gattr("shoes"), py::bool_(true))) gset("walktime", py::int_(100));
    if (host::equal(gattr("shoes"), py::bool_(false))) gset("walktime", py::int_(200));
}

std::string typed_characters() {
    py::object t = client().call("get_characters");
    return py::isinstance<py::str>(t) ? t.cast<std::string>() : std::string();
}

void playerallmenu(py::list users) {
    client().call("get_characters");
    std::string typed;
    host::speak(
        "Players menu. Please select a player with the up and down arrow keys, Press enter to "
        "send a private message, press f1 to see the player's map, f2 to find out the player's "
        "level, f3 to check the player rank, and clan' name, of that player, f4 to see which "
        "channel the player is on, f5 to check that player's status message");
    std::size_t position = 0;
    for (;;) {
        stand_up_after_a_while();
        call_each({"netloop", "sourcecheckloop", "positions", "checkloc", "fallloop",
                   "fallcheck", "fallingloop", "signloop", "mainloop"});
        typed = typed_characters();
        call_each({"netloop", "sourcecheckloop", "positions", "checkloc", "fallloop",
                   "fallcheck", "fallingloop", "signloop"});
        // The list is the caller's, rewritten in place on every pass; its length stays.
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < py::len(users); ++i) {
            entries.push_back(rewritten_entry(host::str(users[i])));
            users[i] = py::str(entries.back());
        }
        const std::size_t count = entries.size();
        if (position >= count) position = 0;
        if (!typed.empty() && count > 0) {
            const auto found = letter_search(entries, position, typed);
            position = found.value_or(0);
            if (found) host::speak(entries[position]);
        }
        if (count > 0) {
            if (pressed("K_UP")) {
                if (count == 1 || position > 0) {
                    position = count == 1 ? 0 : position - 1;
                    host::speak(entries[position]);
                }
            }
            if (pressed("K_DOWN")) {
                if (count == 1 || position + 1 < count) {
                    position = count == 1 ? 0 : position + 1;
                    host::speak(entries[position]);
                }
            }
            const std::string& entry = entries[position];
            if (pressed("K_F1")) query(protocol::word::whichmap, entry);
            if (pressed("K_F2")) query(protocol::word::whatlevel, entry);
            if (pressed("K_F3")) query(protocol::word::rank, entry);
            if (pressed("K_F4")) query(protocol::word::whichchannel, entry);
            // Return acts on any entry; keypad Enter only on one that is not empty.
            auto entered = [&] {
                return pressed("K_RETURN") || (pressed("K_KP_ENTER") && !entry.empty());
            };
            if (shift() && entered()) query(protocol::word::statsinfo, entry);
            if (!shift() && entered()) {
                const std::string text = ask("Type the private message you want to send to " +
                                             entry + " and press enter");
                if (text.empty()) {
                    host::speak("the message can't leave blank");
                } else {
                    host::send(to_server::private_channel,
                               protocol::message(protocol::word::pm, {entry, text}));
                }
            }
        }
        if (pressed("K_ESCAPE")) return;
    }
}

void define_player_menus(host::Namespace& ns) {
    host::define(ns, "plmenuclb", &plmenuclb, py::arg("m"));
    host::define(ns, "wandclb", &wandclb, py::arg("m"), py::arg("data"));
    host::define(ns, "playerallmenu", &playerallmenu, py::arg("users"));
}

}  // namespace

QL_AT_LOAD_STEP(27, 320, &define_player_menus);

}  // namespace ingame
