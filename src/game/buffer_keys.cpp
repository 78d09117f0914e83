// The message-buffer keys of play: the Delete menu (ask the server to delete the focused
// message, or report it with a typed reason), Alt+Backspace (clear every buffer), F9, F10 and
// F11 (translation), and the bracket, comma, period and Shift+C keys (move between buffers and
// messages, copy a message).
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "game/blocks.hpp"
#include "game/key_glue.hpp"
#include "host/host.hpp"
#include "host/protocol_config.hpp"
#include "protocol/protocol_words.hpp"

namespace game {

namespace {

using namespace keys;

constexpr int kCommand = protocol::to_server::command_channel;
// Exactly 24 characters, the length delete_message compares; change the wording and that number
// must change with it.
constexpr const char* kDeletedMark = "This message was deleted";

// The focused buffer, or none when g.bufferpos names no buffer.
py::object focused_buffer() {
    py::list all = host::client().get("buffers");
    auto at = host::whole_number(host::gattr("bufferpos"), false);
    // A Python list takes a negative index from its end, so without the lower bound a position of
    // -1 would pick the last buffer instead of none.
    if (!at || *at < 0 || *at >= static_cast<long long>(py::len(all))) return py::none();
    return all[py::int_(*at)];
}

// The focused buffer's current message: text, owner, id and review position.
struct Message {
    std::string text;
    py::object owner;
    py::object id;
    py::object pos;
};

// Gives nothing when there is no buffer, the buffer is empty, or its position is not a whole
// number from 0 to n - 1; callers need no checks of their own before using the text.
std::optional<Message> current_message(const py::object& b) {
    if (b.is_none()) return std::nullopt;
    py::list items = b.attr("items");
    const std::size_t n = py::len(items);
    if (n == 0) return std::nullopt;
    py::object pos = b.attr("pos");
    auto at = host::whole_number(pos, false);
    if (!at || *at < 0 || static_cast<std::size_t>(*at) >= n) return std::nullopt;
    py::list owners = b.attr("owners");
    py::list ids = b.attr("ids");
    const py::int_ i(*at);
    // The owner and id lists may be shorter than the items. With 5 items and 3 owners, position 4
    // gets the owner "none", the word delete_message refuses, and a missing id becomes 0.
    return Message{host::str(items[i]),
                   static_cast<std::size_t>(*at) < py::len(owners) ? py::object(owners[i])
                                                                   : py::object(py::str("none")),
                   static_cast<std::size_t>(*at) < py::len(ids) ? py::object(ids[i])
                                                                : py::object(py::int_(0)),
                   pos};
}

// Deleting: refused for no message, an already deleted one, one without owner or one whose
// text holds the separator; allowed to staff, the developer client and the message's own
// sender. Every outcome ends the pass.
Pass delete_message() {
    py::object b = focused_buffer();
    auto msg = current_message(b);
    // An empty text counts as no message here.
    if (!msg || msg->text.empty()) {
        say("nothing found to delete");
        return Pass::end;
    }
    // A prefix test: a text that goes on after the mark still counts as deleted, and a text
    // shorter than the mark never matches.
    if (msg->text.compare(0, 24, kDeletedMark) == 0) {
        say("You can't delete a message that has already been deleted.");
        return Pass::end;
    }
    const std::string separator = protocol::buffer_action_separator();
    const bool without_owner = host::compare(msg->owner, py::str("none"), Py_EQ);
    const bool holds_separator = msg->text.find(separator) != std::string::npos;
    // Tested before the rights below, so staff and the developer client are refused here too.
    if (without_owner || holds_separator) {
        say("You can't delete this message");
        return Pass::end;
    }
    if (is_true("admin") || developer() ||
        host::compare(msg->owner, host::gattr("name"), Py_EQ)) {
        send(kCommand, protocol::bufferdelete(separator, msg->text, host::str(msg->id),
                                              host::str(msg->pos)));
        return Pass::end;
    }
    say("You can't delete this message");
    return Pass::end;
}

// Removes every occurrence of part, including one that an earlier removal creates.
std::string without(std::string text, const std::string& part) {
    // An empty part is found at 0 every time and erases nothing, so the loop below would never
    // end.
    if (part.empty()) return text;
    // Each search starts again from the beginning because an erase can join its neighbours into a
    // new match: taking "ab" out of "aabb" leaves "ab", and the next round leaves nothing.
    for (std::size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

// Uses the message that was current before the prompt opened; its text is already copied, so a
// later change of position does not alter what is reported.
Pass report_message() {
    auto msg = current_message(focused_buffer());
    if (!msg) {
        say("nothing found to report");
        return Pass::end;
    }
    const std::string separator = protocol::buffer_action_separator();
    if (msg->text.find(separator) != std::string::npos) {
        say("You can't delete this message");
        return Pass::end;
    }
    host::Namespace& ns = host::client();
    py::object typed = ns.call(
        "input_box", "Type the reason you want to report this message? " + msg->text);
    ns.set("report", typed);
    // Only the typed reason is stripped of the separator; a message text holding it was turned
    // away above. The value stored in "report" stays as typed.
    const std::string reason = without(host::str(typed), separator);
    // A reason that is empty, or made up of separators alone, sends nothing and lets the pass go
    // on.
    if (reason.empty()) return Pass::go_on;
    send(kCommand, protocol::messagereport(separator, msg->text, reason));
    return Pass::end;
}

}  // namespace

// Only Delete without Shift opens the menu. The chosen action looks up the focused message after
// the menu has closed, not when the key was pressed.
Pass delete_menu() {
    if (shift() || !pressed("K_DELETE")) return Pass::go_on;
    host::Namespace& ns = host::client();
    ns.call("setupmenu", false);
    py::object m = ns.get("m");
    m.attr("add_item_tts")("Delete this message", "delete");
    m.attr("add_item_tts")("Report this message", "report");
    m.attr("add_item_tts")("Go back", "back");
    py::object name = m.attr("get_item_name")(m.attr("run")("Select an option", true));
    if (host::compare(name, py::str("back"), Py_EQ)) return Pass::end;
    if (host::compare(name, py::str("delete"), Py_EQ)) return delete_message();
    if (host::compare(name, py::str("report"), Py_EQ)) return report_message();
    return Pass::go_on;
}

// Every buffer emptied: the standard buffers again, the focus kept inside the list, and the
// saved buffers rewritten.
Pass clear_all_buffers() {
    if (!pressed("K_BACKSPACE") || !alt()) return Pass::go_on;
    host::Namespace& ns = host::client();
    say("all buffer have been cleared");
    ns.get("buffers").attr("clear")();
    ns.call("create_all_buffers");
    // Counted after create_all_buffers, since the focus must fit the rebuilt list, not the one
    // just cleared.
    const long long count = static_cast<long long>(py::len(ns.get("buffers")));
    auto at = host::whole_number(host::gattr("bufferpos"), false);
    if (!at || *at >= count || *at < 0) {
        // With 5 buffers, a focus of 7 becomes 4, -1 becomes 0, and a value that is no whole
        // number becomes 4; with no buffers it is 0.
        host::gset("bufferpos", py::int_(count > 0 ? (at && *at < 0 ? 0 : count - 1) : 0));
    }
    ns.call("save_buffers");
    return Pass::go_on;
}

Pass buffer_translation_menu() {
    if (pressed("K_F9")) host::client().call("buffertransmenu");
    if (pressed("K_F10")) host::client().call("sendtransmenu");
    return Pass::go_on;
}

Pass translate_message() {
    if (pressed("K_F11")) host::client().call("translate_buffer_item");
    return Pass::go_on;
}

Pass buffer_keys() {
    host::Namespace& ns = host::client();
    // Read once, so both bracket keys and the Shift branch below work from the same answer.
    const bool shift_held = held("K_LSHIFT") || held("K_RSHIFT");
    if (pressed_or_scancode("K_LEFTBRACKET", {47})) {
        ns.call(shift_held ? "firstbuffer" : "bufferleft");
    }
    if (pressed_or_scancode("K_RIGHTBRACKET", {48})) {
        ns.call(shift_held ? "lastbuffer" : "bufferright");
    }
    if (shift_held) {
        if (pressed_or_scancode("K_COMMA", {54})) ns.call("topbufferitem");
        if (pressed_or_scancode("K_PERIOD", {55})) ns.call("bottombufferitem");
        if (pressed("K_c")) {
            if (current_message(focused_buffer())) {
                ns.call("copy_buffer_item");
                say("Copyed.");
            }
            // Ends the pass even when there was nothing to copy: coordinates_and_snaps runs later,
            // tests C without looking at Shift, and would speak the position on the same press.
            return Pass::end;
        }
    }
    // Both Shift keys must be up, so a comma or period handled in the Shift branch does not also
    // step by one message.
    if (up("K_LSHIFT") && up("K_RSHIFT")) {
        if (pressed_or_scancode("K_COMMA", {54})) ns.call("prevbufferitem");
        if (pressed_or_scancode("K_PERIOD", {55})) ns.call("nextbufferitem");
    }
    return Pass::go_on;
}

}  // namespace game
