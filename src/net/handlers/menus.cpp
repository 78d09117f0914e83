// The server's menus, input boxes, forms and dialogs: the line menus ("menueditline",
// "menudeleteline", "menuwand", "plmenu"), the boxes ("transferbalance", "addline",
// "editline", "admtopic"), the menu and prompt it defines ("launchmenu", "input"), the forms
// ("bankaccountcreate", "selectpersonalinformations"), the message box "dlg", the all-players
// list "playerallmenu", and "atm", which only keeps a text.
//
// Each opens its screen modally; the world and the network go on in the screen's frames. A
// screen word the server sends meanwhile waits until this screen has closed (netloop.cpp), so
// the screens never open one inside another. An empty answer to a box sends nothing.
#include <string>
#include <vector>

#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "protocol/message_text.hpp"
#include "protocol/split.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/ingame/menu_text.hpp"

namespace net {

namespace {

using host::client;
using host::gattr;
using host::gset;
using host::text;

// The one channel for what the player's answers send from this file.
constexpr int kChannel = protocol::to_server::command_channel;

void send(const std::string& t) { host::send(kChannel, t); }

// What the player typed into an input box with the prompt; empty when cancelled.
std::string ask(const char* prompt) {
    // Anything that is no str counts as a cancel. A cancelled box and one left blank look the same
    // to the callers, which test for an empty string alone.
    py::object answer = client().call("input_box", prompt);
    return py::isinstance<py::str>(answer) ? answer.cast<std::string>() : std::string();
}

// The lines of a line menu: the message without its word and blank, cut at line feeds.
std::vector<std::string_view> lines_after(const Message& m, std::string_view head,
                                          std::string& keep) {
    // The pieces are views into `keep`, which belongs to the caller: it must outlive them and stay
    // unchanged, while a string local to this function would leave them dangling. With the head
    // "menuwand ", the message "menuwand a\nb" gives "a" and "b".
    keep = protocol::remove_first(m.view, head);
    return protocol::split(keep, "\n");
}

// The kind decides the menu's settings, which lines are left out, the spoken introduction and the
// word of the answer.
enum class LineMenu { edit, remove, wand, players };

// Fills the client's menu with the message's lines, runs it and sends the chosen line's text back
// under the word of its kind. `head` is the message's word with its blank.
void line_menu(const Message& m, LineMenu kind, const char* head) {
    std::string body;
    // Declared before `lines`, whose views point into it, and kept until the menu is filled.
    const std::vector<std::string_view> lines = lines_after(m, head, body);
    client().call("setupmenu");
    // Read after setupmenu has run, so that the settings below go to the menu it leaves in `m`.
    // The edit and remove kinds change none of them.
    py::object menu = client().get("m");
    if (kind == LineMenu::wand) {
        menu.attr("open_sound") = "";
        menu.attr("enable_first_letter_navigation") = true;
        menu.attr("click_sound") = "";
        menu.attr("enter_sound") = "";
        menu.attr("enable_up_and_down") = true;
        menu.attr("enable_home_and_end") = true;
        menu.attr("wrap") = false;
        menu.attr("edge_sound") = "";
    } else if (kind == LineMenu::players) {
        // The players menu acts through this callback: its result is dropped below and nothing is
        // sent from here.
        menu.attr("callback") = client().get("plmenuclb");
        for (const char* s : {"open_sound", "enter_sound", "click_sound", "wrap_sound",
                              "edge_sound"}) {
            menu.attr(s) = "";
        }
        menu.attr("select_with_enter") = false;
        menu.attr("wrap") = false;
    }
    for (std::string_view line : lines) {
        // The mark counts anywhere in the line, not only at its start: "shop owner:ann" is left
        // out too.
        if (kind == LineMenu::edit && line.find("owner:") != std::string_view::npos) continue;
        // Only the players menu leaves out empty lines; in the other kinds they become items.
        if (kind == LineMenu::players && line.empty()) continue;
        // Skipped lines shift the positions, so an item's number is no index into `lines`: the
        // choice is read back from the menu by its name.
        menu.attr("add_item_tts")(text(line), text(line));
    }
    const char* intro =
        kind == LineMenu::wand
            ? "wand menu. You can navigate with the up or down arrows to see the magics, you "
              "can press the f1 key to learn the feature of the magic you are on, you can press "
              "the enter key to activate the magic you are on, and you can press the spacebar to "
              "see how much mana the magic you are on will spend."
        : kind == LineMenu::players
            ? "Players menu. Please select a player with the up and down arrow keys, Press enter "
              "to send a private message, press f1 to see the player's map, f2 to find out the "
              "player's level, f3 to check the player rank, and clan' name, of that player, f4 "
              "to see which channel the player is on."
            : "Select a line";
    py::object result = menu.attr("run")(intro, true);
    // A result of 0 means that no line was chosen, and nothing is sent.
    if (kind == LineMenu::players || host::equal(result, py::int_(0))) return;
    const std::string chosen = host::str(menu.attr("get_item_name")(result));
    // The answer's word is not the one received: "menueditline" is answered with "editlinemenu",
    // "menudeleteline" with "deleteline", "menuwand" with "wanduse". The last case needs no test,
    // as the players menu has returned above.
    const char* word = kind == LineMenu::edit     ? "editlinemenu"
                       : kind == LineMenu::remove ? "deleteline"
                                                  : "wanduse";
    send(protocol::message(word, {chosen}));
}

// Each head ends in the blank after its word; without it the first line would keep that blank, on
// the menu and in the answer.
void menueditline(const Message& m) { line_menu(m, LineMenu::edit, "menueditline "); }
void menudeleteline(const Message& m) { line_menu(m, LineMenu::remove, "menudeleteline "); }
void menuwand(const Message& m) { line_menu(m, LineMenu::wand, "menuwand "); }
void plmenu(const Message& m) { line_menu(m, LineMenu::players, "plmenu "); }

void transferbalance(const Message&) {
    const std::string name = ask("type player name");
    if (name.empty()) return;
    // Asked only once there is a name; a cancel here drops the name as well, so the server gets
    // both or nothing.
    const std::string amount = ask("type amount");
    if (amount.empty()) return;
    send(protocol::message(protocol::word::transferbalance, {name, amount}));
}

void addline(const Message&) {
    const std::string line = ask("Enter the new LINE");
    if (line.empty()) return;
    send(protocol::message(protocol::word::addline, {line}));
}

void editline(const Message& m) {
    // The count is tested first, as a bare "editline" has no field 1. Neither that nor "back"
    // opens a box.
    if (m.count() < 2 || m.field(1) == "back") return;
    // The line is this message's own, whatever the box's frames handled meanwhile.
    const std::string payload = protocol::remove_first(m.view, "editline ");
    const std::string value = ask("Enter the new value for this line");
    if (value.empty()) return;
    send(protocol::editline_answer(payload, value));
}

void admtopic(const Message&) {
    const std::string topic = ask("Please specify a topic");
    // Unlike the other boxes, an empty answer is spoken about, and a cancel is too, since `ask`
    // returns the same for both.
    if (topic.empty()) {
        host::speak("You cannot leave this field blank");
        return;
    }
    const std::string body = ask("Please write your message");
    if (body.empty()) {
        host::speak("You cannot leave this field blank");
        return;
    }
    // Name, topic and body travel as one sentence in a single field, not as three fields.
    send(protocol::message(protocol::word::admtopic,
                           {"There is a new message! The owner of the subject is " +
                            host::str(gattr("name")) + ", topic title " + topic +
                            ", topic content: " + body}));
}

void input(const Message& m) {
    const auto f = ingame::parse_input(m.view);
    if (!f) return;
    const auto mode = server_number(f->mode), maxlength = server_number(f->maxlength),
               autosend = server_number(f->autosend), keypresses = server_number(f->keypresses);
    // One field that gives no number drops the whole message, before any of the four is
    // dereferenced.
    if (!mode || !maxlength || !autosend || !keypresses) return;
    client().call("serverbox", *mode, *maxlength, *autosend, *keypresses, text(f->sendtext),
                  text(f->text));
}

void launchmenu(const Message& m) {
    const auto l = ingame::parse_launchmenu(m.view);
    if (!l) return;
    const auto flag = server_number(l->store_field);
    if (!flag) return;
    // Only the number 1 gives True: 0 or 2 gives False, while a field that is no number has
    // already dropped the message above.
    client().call("serverside_menu", text(l->answer), text(l->title), text(l->items),
                  py::bool_(host::equal(*flag, py::int_(1))));
}

void bankaccountcreate(const Message&) {
    // While `jumping` is set the message is dropped, not kept for later.
    if (host::gtrue("jumping")) return;
    client().call("bankmenu");
}

void selectpersonalinformations(const Message&) { client().call("beginnermenu"); }

void dlg(const Message& m) {
    client().call("dlg", text(protocol::remove_first(m.view, "dlg ")));
}

void playerallmenu(const Message& m) {
    // The word goes wherever it stands, and what followed it stays: "playerallmenu\nann" becomes
    // "\nann", whose first piece is empty and is passed on with the others.
    const std::string rest = protocol::replace_every(m.view, "playerallmenu", "");
    py::list users;
    for (std::string_view line : protocol::split(rest, "\n")) users.append(text(line));
    client().call("playerallmenu", users);
}

// No screen opens here; each message replaces the text of the one before.
void atm(const Message& m) { gset("tdata", text(protocol::remove_first(m.view, "atm "))); }

}  // namespace

// Handlers that cut their word off the message name it a second time, in the head they remove.
// Both must agree, or the word would stay in the text shown or stored.
QL_NET_WORD("menueditline", &menueditline);
QL_NET_WORD("menudeleteline", &menudeleteline);
QL_NET_WORD("menuwand", &menuwand);
QL_NET_WORD("plmenu", &plmenu);
QL_NET_WORD("transferbalance", &transferbalance);
QL_NET_WORD("addline", &addline);
QL_NET_WORD("editline", &editline);
QL_NET_WORD("admtopic", &admtopic);
QL_NET_WORD("input", &input);
QL_NET_WORD("launchmenu", &launchmenu);
QL_NET_WORD("bankaccountcreate", &bankaccountcreate);
QL_NET_WORD("selectpersonalinformations", &selectpersonalinformations);
QL_NET_WORD("dlg", &dlg);
QL_NET_WORD("playerallmenu", &playerallmenu);
QL_NET_WORD("atm", &atm);

}  // namespace net
