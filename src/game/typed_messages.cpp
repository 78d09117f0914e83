// Typed messages: backslash (staff talk), semicolon (clan), quote (map) and slash (chat), each
// typed into an input box and handed to the sender; Shift+slash asks who is online.
//
// One sender worker sends the typed lines in the order they were typed: it translates a line
// first when translation of sent messages is on (a translation that gives nothing, or fails,
// leaves the line as typed) and then sends it. The worker runs while lines wait and ends when
// none is left; the next line starts a new one. The pass never waits for it.
#include <pybind11/pybind11.h>

#include <deque>
#include <mutex>
#include <string>

#include "game/blocks.hpp"
#include "game/info_keys.hpp"
#include "game/key_glue.hpp"
#include "host/host.hpp"
#include "protocol/protocol_words.hpp"

namespace game {

namespace {

using namespace keys;

constexpr int kCommand = protocol::to_server::command_channel;
constexpr int kChat = protocol::to_server::chat_channel;

struct Line {
    std::string lead;   // the word and blank before the text, or nothing for chat
    std::string text;
    int channel;
};

// The lines waiting for the sender, and whether a sender runs. Both are touched with the GIL
// held (the pass and the worker body), and under the mutex.
std::mutex queue_mutex;
std::deque<Line> waiting;
bool sender_running = false;

std::string translated(const std::string& text) {
    if (!flag("should_translate")) return text;
    try {
        py::object t = host::client().call("google_translate", host::gattr("sendsourcelang"),
                                           host::gattr("sendtargetlang"), text);
        if (t.is_none()) return text;
        const std::string s = host::str(t);
        return s.empty() ? text : s;
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
        return text;
    }
}

void sender() {
    for (;;) {
        Line line;
        {
            std::lock_guard<std::mutex> lock(queue_mutex);
            if (waiting.empty()) {
                sender_running = false;
                return;
            }
            line = std::move(waiting.front());
            waiting.pop_front();
        }
        try {
            send(line.channel, line.lead + translated(line.text));
        } catch (py::error_already_set& e) {
            // A failed send loses only its own line.
            e.discard_as_unraisable("quorland message sender");
        }
    }
}

void send_typed(std::string lead, std::string text, int channel) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        waiting.push_back(Line{std::move(lead), std::move(text), channel});
        if (sender_running) return;
        sender_running = true;
    }
    try {
        host::start_worker(&sender);
    } catch (...) {
        std::lock_guard<std::mutex> lock(queue_mutex);
        sender_running = false;
        throw;
    }
}

// What goes before a typed line sent under `word`: the word and its blank.
std::string lead_of(std::string_view word) { return protocol::message(word, {""}); }

// The typed line of an input box; the empty text when nothing was typed.
std::string typed(const char* prompt) { return host::str(host::client().call("input_box", prompt)); }

}  // namespace

Pass staff_talk() {
    if (!pressed_or_scancode("K_BACKSLASH", {100, 49}) || !is_true("playing")) {
        return Pass::go_on;
    }
    if (developer() || is_true("admin") || is_true("builder")) {
        const std::string t = typed("enter your message for sent to admintalk");
        if (!t.empty()) send_typed(lead_of(protocol::word::admintalk), t, kCommand);
    }
    return Pass::end;
}

Pass clan_and_map_messages() {
    if (pressed_or_scancode("K_SEMICOLON", {51})) {
        if (!is_true("inclan")) {
            say("you are not in any clan");
        } else {
            const std::string t = typed("type clan message");
            if (!t.empty()) send_typed(lead_of(protocol::word::clanmessage), t, kCommand);
        }
        return Pass::end;
    }
    if (pressed_or_scancode("K_QUOTE", {52})) {
        const std::string t = typed("type map message");
        if (!t.empty()) send_typed(lead_of(protocol::word::map_message), t, kCommand);
        return Pass::end;
    }
    return Pass::go_on;
}

Pass chat() {
    if (!pressed_or_scancode("K_SLASH", {56})) return Pass::go_on;
    if (shift()) {
        whoonline_key();   // Shift+/ asks who is online, with the other information keys
    } else if (is_true("playing")) {
        const std::string t = typed("enter your message...");
        if (!t.empty()) send_typed("", t, kChat);
    }
    return Pass::end;
}

}  // namespace game
