// netloop: what the game server sends becomes the client's state, sounds, speech and replies.
//
// One call takes at most one event, keeps it as its own (a nested call from a modal screen
// replaces g.e, never this call's event), and while the player is in the game routes it by
// channel: a data channel to the handler its unit under handlers/channels/ registered, channel 0
// to the command words. A lost connection saves the settings, resets the client, tells the
// player and, 2.5 s later, hands over to the game log-in through the screen dispatcher, so that
// a thousand reconnections leave the stack as one does.
//
// The server's screens open one at a time (net/screen_line.hpp): a screen word that comes while
// a screen the server opened is still open waits, and the outermost call takes the oldest
// waiting word before it polls again, so a flood of menus or ticket views opens each at the same
// depth of the stack instead of one inside another. A word that leaves the game waits behind
// the screen words that wait, so that they are shown before the game is left.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/protocol_config.hpp"
#include "net/dispatch.hpp"
#include "net/fields.hpp"
#include "net/pump.hpp"
#include "net/pure/screen_words.hpp"
#include "net/screen_line.hpp"
#include "net/word_table.hpp"
#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"

namespace net {

namespace {

using host::client;
using protocol::Deletion;
using protocol::deletion_notice;
using protocol::is_deleted;
using protocol::parse_deletion;
using host::gattr;
using host::gset;
namespace ch = protocol::to_client;

// The registered handler of each word, by the word's place in the table.
std::array<Handler, std::size(kWordTable)>& handlers() {
    static std::array<Handler, std::size(kWordTable)> table{};
    return table;
}

std::size_t place_of(const Word& w) { return static_cast<std::size_t>(&w - kWordTable); }

// The registered handler of each data channel, by its number.
std::array<ChannelHandler, protocol::channel_count>& channel_handlers() {
    static std::array<ChannelHandler, protocol::channel_count> table{};
    return table;
}

// Whether each word of the table, by its place, meets `rule`: worked out as the client is built.
template <class Rule>
constexpr std::array<bool, std::size(kWordTable)> word_flags(Rule rule) {
    std::array<bool, std::size(kWordTable)> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = rule(kWordTable[i].word);
    return t;
}

constexpr auto kOpensScreen = word_flags(is_screen_word);
constexpr auto kAlwaysLeaves = word_flags(is_leaving_word);

// Whether a message leaves the game: a leaving word, or a departure that names the player.
bool leaves_game(const Word& w, const Message& m) {
    if (kAlwaysLeaves[place_of(w)]) return true;
    return w.word == kOwnDepartureWord &&
           host::equal(host::text(m.field(kOwnDepartureNameField)), gattr("name"));
}

// Whether the last call took an event from the network, and how many calls there have been
// (for the tick's drain, which goes on only while the calls it makes are this netloop's).
bool took_event = false;
std::uint64_t call_count = 0;

struct EventTypes {
    py::object none, connect, disconnect, receive;
    // The values of the four as whole numbers, when all four are host ints (they are the
    // network module's constants): an event's type is then told by its number.
    bool numbered = false;
    long long none_n = 0, disconnect_n = 0, receive_n = 0;
};

const EventTypes& event_types() {
    static const EventTypes* types = [] {
        py::module_ n = host::import("network");
        // Kept for the life of the process, as interned names are.
        auto* t = new EventTypes{n.attr("event_none"), n.attr("event_connect"),
                                 n.attr("event_disconnect"), n.attr("event_receive")};
        const py::handle four[] = {t->none, t->connect, t->disconnect, t->receive};
        long long v[4] = {};
        bool numbered = true;
        for (int i = 0; i < 4 && numbered; ++i) {
            const auto w = host::whole_number(four[i], false);
            numbered = w && PyLong_CheckExact(four[i].ptr());
            if (numbered) v[i] = *w;
        }
        // Told apart by number only while the four differ.
        for (int i = 0; i < 4 && numbered; ++i) {
            for (int j = i + 1; j < 4; ++j) numbered = numbered && v[i] != v[j];
        }
        if (numbered) {
            t->numbered = true;
            t->none_n = v[0];
            t->disconnect_n = v[2];
            t->receive_n = v[3];
        }
        return t;
    }();
    return *types;
}

// What an event's type is, as far as netloop cares, read once a call.
enum class Kind { none, disconnect, receive, other };

Kind kind_of(py::handle type) {
    const EventTypes& t = event_types();
    // A host int compares with the int constants as its value does; anything else is compared
    // as the host compares it.
    if (t.numbered && PyLong_CheckExact(type.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(type.ptr(), &overflow);
        if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow != 0) return Kind::other;
        if (v == t.receive_n) return Kind::receive;
        if (v == t.none_n) return Kind::none;
        if (v == t.disconnect_n) return Kind::disconnect;
        return Kind::other;
    }
    if (host::equal(type, t.none)) return Kind::none;
    if (host::equal(type, t.disconnect)) return Kind::disconnect;
    if (host::equal(type, t.receive)) return Kind::receive;
    return Kind::other;
}

using host::call_if_defined;
using host::equal;

// The UTF-8 text of a host str; no value for anything else (or a text that cannot be coded).
std::optional<std::string_view> utf8(py::handle text) {
    if (!PyUnicode_Check(text.ptr())) return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!data) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

// ---- reconnection -------------------------------------------------------------------------

[[noreturn]] void reconnect() {
    clear_waiting_screens();   // what waited belongs to the lost connection
    client().call("writeprefs");
    // The peer goes first, so that the reset does not try to disconnect the lost connection.
    gattr("n").attr("peer") = py::none();
    client().call("reset");
    host::speak("your connection is dropped. Attempting to reconnect automatically. Please do "
                "not close the game");
    client().call("delay", 2500);
    gset("playing", py::bool_(false));
    host::hand_over("testlogin");
}

// ---- channel 0 ----------------------------------------------------------------------------

void fallback(const Message& m) {
    if (m.view.find("ql_voice") != std::string_view::npos) return;
    host::speak(protocol::readable_text(m.view, action_separator()));
}

bool host_condition(Condition c) {
    return host::gtrue(c == Condition::can_move ? "can_move" : "pinging");
}

void deletion(const Deletion& d) {
    const py::str notice(deletion_notice(d.deleter));
    py::object buffers = client().get("buffers");
    static const py::handle items_f = host::name("items");
    for (py::handle b : buffers) {
        py::object items = b.attr(items_f);
        if (!PyList_Check(items.ptr())) continue;
        const Py_ssize_t n = PyList_GET_SIZE(items.ptr());
        for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(items.ptr()); ++i) {
            py::handle stored = PyList_GET_ITEM(items.ptr(), i);
            const auto text = utf8(stored);
            if (!text || !is_deleted(*text, d.target)) continue;
            if (PyList_SetItem(items.ptr(), i, notice.inc_ref().ptr()) != 0) {
                throw py::error_already_set();
            }
        }
    }
}

// `view` is the UTF-8 text of `text`, alive as long as it.
void commands(py::handle event, py::object text, std::string_view view) {
    Fields fields;
    Message m{py::reinterpret_borrow<py::object>(event), text, view, std::move(fields.of(view))};
    // The vector goes back to the kept ones however the message ends.
    struct GiveBack {
        Fields& to;
        Message& m;
        ~GiveBack() { to.take_back(std::move(m.fields)); }
    } give_back{fields, m};
    if (m.view.substr(0, 12) == "bufferdelete") {
        if (const auto d = parse_deletion(m.view, action_separator())) deletion(*d);
        return;   // a deletion that is not well formed is dropped
    }
    const std::string_view word = m.field(0);
    const Word* w = find_word(word);
    if (w) {
        // "relobby" without its field is malformed; with one of a single character it is
        // spoken, as any message whose condition fails.
        if (word == "relobby" && m.count() < 2) return;
        const bool flag = reads_host(w->condition) && host_condition(w->condition);
        if (!condition_holds(w->condition, m.count(), m.field(1).size(), flag)) w = nullptr;
    }
    if (!w) {
        fallback(m);
        return;
    }
    if (w->group == Group::dispatch) {
        // The lobby words are swallowed while in the world; "setfacing" turns the player.
        if (word == "setfacing") {
            if (const auto v = server_number(m.field(1))) gset("facing", *v);
        }
        return;
    }
    const Handler h = handlers()[place_of(*w)];
    if (!h) return;
    if (kOpensScreen[place_of(*w)]) {
        open_screen(event, view.size(), [&] { h(m); });
        return;
    }
    if (leaves_game(*w, m)) {
        leave_game(event, view.size(), [&] { h(m); });
        return;
    }
    h(m);
}

// ---- the pump -----------------------------------------------------------------------------

// What the bare name `n` holds, called without arguments, as a call in Python would.
void call_bare(py::handle n) { host::call_no_args(n, client().get(n)); }

// A received event by its channel: channel 0 to the command words, a data channel to its
// handler when its message is what the channel carries (bytes on the voice channels, text on
// every other); another channel only had the voices and listeners placed.
void by_channel(py::handle event) {
    static const py::handle channel_f = host::name("channel");
    static const py::handle message_f = host::name("message");
    const auto channel = host::whole_number(event.attr(channel_f), false);
    if (!channel) return;
    py::object message = event.attr(message_f);
    if (*channel < 0 || *channel >= protocol::channel_count) return;
    const int c = static_cast<int>(*channel);
    if (protocol::bytes_towards_client(c)) {
        const ChannelHandler h = channel_handlers()[static_cast<std::size_t>(c)];
        if (h && PyBytes_Check(message.ptr())) h(ChannelMessage{event, message, {}});
        return;
    }
    const auto text = utf8(message);
    if (!text) return;   // a text channel must carry text
    if (c == ch::command_channel) {
        commands(event, message, *text);
        return;
    }
    if (const ChannelHandler h = channel_handlers()[static_cast<std::size_t>(c)]) {
        h(ChannelMessage{event, message, *text});
    }
}

void route(py::handle event, Kind kind) {
    static const py::handle positions_f = host::name("positions");
    if (kind == Kind::disconnect) reconnect();
    if (kind != Kind::receive) return;
    call_bare(positions_f);
    by_channel(event);
}

// The oldest waiting screen word, when no screen of the server is open any more: it is this
// call's event, in place of a poll. True when a word was taken.
bool take_waiting(const py::object& n) {
    const py::object event = take_waiting_screen(n);
    if (!event) return false;
    static const py::handle e_f = host::name("e");
    host::gfield_set(e_f, event);
    // Its turn has come, whatever still waits behind it; its positions were placed when it
    // arrived.
    const WaitingTurn turn;
    by_channel(event);
    took_event = true;
    return true;
}

void netloop(py::object foo, py::object test, bool request) {
    ++call_count;
    took_event = false;
    static const py::handle voicechat_f = host::name("play_for_voicechat2");
    static const py::handle n_f = host::name("n");
    static const py::handle e_f = host::name("e");
    static const py::handle playing_f = host::name("playing");
    static const py::handle host_f = host::name("host");
    static const py::handle request_f = host::name("request");
    static const py::handle type_f = host::name("type");
    if (PyObject* v = client().find(voicechat_f)) {
        // Held while the call runs: the call may rebind the name.
        const py::object held = py::reinterpret_borrow<py::object>(v);
        host::call_no_args(voicechat_f, held);
    } else {
        call_if_defined("play_for_voicechat2");   // a name the module answers otherwise
    }
    py::object n = host::gfield(n_f);
    py::object event;
    Kind kind = Kind::other;
    if (request && take_waiting(n)) return;
    try {
        if (n.attr(host_f).is_none()) return;   // no connection: nothing to dispatch
        if (request) {
            event = host::call_method(n, request_f);
            host::gfield_set(e_f, event);
            kind = kind_of(event.attr(type_f));
            took_event = kind != Kind::none;
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;
        reconnect();
    }
    if (!host::truth(host::gfield(playing_f))) return;
    if (!event) {
        event = host::gfield(e_f);
        kind = kind_of(event.attr(type_f));
    }
    route(event, kind);
}

// The operation as defined, so that the drain can tell whether the name still holds it.
PyObject* defined_netloop = nullptr;

void define_netloop(host::Namespace& ns) {
    host::define(ns, "netloop", &netloop, py::arg("foo") = "foo", py::arg("test") = false,
                 py::arg("request") = true);
    // Kept for the life of the process, as the module holds it.
    defined_netloop = ns.get("netloop").release().ptr();
}

}  // namespace

std::string_view Message::rest() const {
    if (fields.size() < 2) return {};
    return view.substr(fields[0].size() + 1);
}

py::str Message::str(std::size_t i) const { return host::text(field(i)); }

const std::string& action_separator() {
    static const std::string* separator = new std::string(protocol::buffer_action_separator());
    return *separator;
}

WordHandler::WordHandler(const char* word, Handler handler) {
    // QL_NET_WORD has checked the word against the table while compiling, and the link that it
    // is registered once: no handler is ever replaced here.
    if (const Word* w = find_word(word)) handlers()[place_of(*w)] = handler;
}

Handler handler_of(std::string_view word) {
    const Word* w = find_word(word);
    return w ? handlers()[place_of(*w)] : nullptr;
}

ChannelHandlerRegistration::ChannelHandlerRegistration(int channel, ChannelHandler handler) {
    // QL_NET_CHANNEL has checked the channel while compiling, and the link that it is
    // registered once.
    channel_handlers()[static_cast<std::size_t>(channel)] = handler;
}

std::uint64_t calls() { return call_count; }

void drain(std::uint64_t before, int most_events, double most_ms) {
    using clock = std::chrono::steady_clock;
    static const py::handle netloop_f = host::name("netloop");
    const auto until = clock::now() + std::chrono::duration<double, std::milli>(most_ms);
    // A netloop the host replaced does not count its calls: then nothing more is called. The
    // clock is read before every kClockEvents-th call, since a read costs about as much as the
    // dispatch of a small message: a pass runs over its time by fewer events than that.
    for (int i = 0; i < most_events && call_count != before && took_event; ++i) {
        if (i % kClockEvents == 0 && clock::now() >= until) break;
        before = call_count;
        // While the name holds this netloop, it is called without the trip through Python's
        // argument handling; any other value of the name is called as the host would.
        py::object current = client().get(netloop_f);
        if (current.ptr() == defined_netloop) {
            netloop(py::none(), py::none(), true);
        } else {
            current();
        }
    }
}

VoiceAhead take_voice_ahead(int most_events, double most_ms) {
    using clock = std::chrono::steady_clock;
    static const py::handle netloop_f = host::name("netloop");
    static const py::handle n_f = host::name("n");
    static const py::handle playing_f = host::name("playing");
    static const py::handle host_f = host::name("host");
    static const py::handle pending_f = host::name("pending");
    VoiceAhead ahead;
    if (screens_waiting()) return ahead;
    if (!host::truth(host::gfield(playing_f))) return ahead;
    if (client().get(netloop_f).ptr() != defined_netloop) return ahead;
    const py::object n = host::gfield(n_f);
    const py::object pending = py::getattr(n, pending_f, py::none());
    if (pending.is_none() || py::getattr(n, host_f, py::none()).is_none()) return ahead;
    const EventTypes& types = event_types();
    if (!types.numbered) return ahead;
    const auto until = clock::now() + std::chrono::duration<double, std::milli>(most_ms);
    for (; ahead.taken < most_events; ++ahead.taken) {
        if (ahead.taken % kClockEvents == 0 && ahead.taken > 0 && clock::now() >= until) break;
        const py::object next = pending();
        if (!PyTuple_Check(next.ptr()) || PyTuple_GET_SIZE(next.ptr()) != 2) break;
        const auto type = host::whole_number(PyTuple_GET_ITEM(next.ptr(), 0), false);
        const auto channel = host::whole_number(PyTuple_GET_ITEM(next.ptr(), 1), false);
        if (type && *type == types.none_n) {
            ahead.drained = true;
            break;
        }
        if (!type || !channel || *type != types.receive_n ||
            *channel != ch::voice2_audio_channel) {
            break;
        }
        netloop(py::none(), py::none(), true);
    }
    return ahead;
}

QL_AT_LOAD_STEP(20, 205, &define_netloop);

}  // namespace net
