// netloop: what the game server sends becomes the client's state, sounds, speech and replies.
//
// One call takes at most one event, keeps it as its own (a nested call from a modal screen
// replaces g.e, never this call's event), and while the player is in the game routes it by
// channel: the data channels here, channel 0 to the command words. A lost connection saves the
// settings, resets the client, tells the player and, 2.5 s later, hands over to the game log-in
// through the screen dispatcher, so that a thousand reconnections leave the stack as one does.
//
// The server's screens open one at a time (net/pure/screen_words.hpp): a screen word that comes
// while a screen the server opened is still open waits, and the outermost call takes the oldest
// waiting word before it polls again, so a flood of menus or ticket views opens each at the same
// depth of the stack instead of one inside another.
#include "net/dispatch.hpp"
#include "protocol/message_text.hpp"
#include "protocol/split.hpp"
#include "net/pump.hpp"
#include "net/pure/screen_words.hpp"
#include "net/word_table.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_config.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/ingame/inventory_text.hpp"
#include "tickets/ticket_text.hpp"
#include "world/map/numbers.hpp"

namespace net {

namespace {

using host::client;
using protocol::Deletion;
using protocol::deletion_notice;
using protocol::is_deleted;
using protocol::parse_deletion;
using protocol::split;
using host::gattr;
using host::gset;
namespace ch = protocol::to_client;

// The registered handler of each word, by the word's place in the table.
std::array<Handler, std::size(kWordTable)>& handlers() {
    static std::array<Handler, std::size(kWordTable)> table{};
    return table;
}

std::size_t place_of(const Word& w) { return static_cast<std::size_t>(&w - kWordTable); }

// Whether the word at each place of the table opens a screen.
const std::array<bool, std::size(kWordTable)>& opens_screen() {
    static const std::array<bool, std::size(kWordTable)> table = [] {
        std::array<bool, std::size(kWordTable)> t{};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = is_screen_word(kWordTable[i].word);
        return t;
    }();
    return table;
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

// ---- the server's screens, one at a time --------------------------------------------------

// Touched on the main thread only, with the GIL held. Kept for the life of the process, as the
// module's own objects are (the waiting events are host objects).
struct Screens {
    int open = 0;                      // screens the server opened that have not closed
    WaitingLine<py::object> waiting;   // their events, oldest first
    py::object session;                // the network client's host the waiting words came from
    bool dropped = false;              // a word past the bounds was noted since the line emptied
    bool taken = false;                // the event being handled is the oldest waiting word

    void clear() {
        waiting.clear();
        session = py::object();
        dropped = false;
    }
};

Screens& screens() {
    static Screens* s = new Screens();
    return *s;
}

// Keeps a screen of the server counted as open while its handler runs, however it ends.
struct ScreenOpen {
    ScreenOpen() { ++screens().open; }
    ~ScreenOpen() { --screens().open; }
    ScreenOpen(const ScreenOpen&) = delete;
    ScreenOpen& operator=(const ScreenOpen&) = delete;
};

// Runs `open` (the handler of a screen word) now when no screen of the server is open and none
// waits; otherwise the event waits behind the ones before it.
template <class F>
void open_screen(py::handle event, std::size_t size, F&& open) {
    Screens& s = screens();
    const bool its_turn = s.open == 0 && (s.waiting.empty() || s.taken);
    s.taken = false;
    if (its_turn) {
        ScreenOpen counted;
        open();
        return;
    }
    static const py::handle host_f = host::name("host");
    if (s.waiting.empty()) s.session = host::gattr("n").attr(host_f);
    if (s.waiting.push(py::reinterpret_borrow<py::object>(event), size)) return;
    if (!s.dropped) {
        s.dropped = true;
        host::import("diagnostics").attr("note")(
            "The server opened more screens while one was open than can wait; the newest were "
            "dropped.");
    }
}

// ---- reconnection -------------------------------------------------------------------------

[[noreturn]] void reconnect() {
    screens().clear();   // what waited belongs to the lost connection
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

// ---- data channels ------------------------------------------------------------------------

// The inventory: a message that is no JSON object leaves it as it is.
void inventory(std::string_view message) {
    if (const auto inv = ingame::inventory_from_json(message)) gset("inv", py::str(*inv));
}

// A text of the client's own that the dispatch hands to the host often, made once and kept.
py::handle kept_text(const char* text) {
    PyObject* s = PyUnicode_InternFromString(text);
    if (!s) throw py::error_already_set();
    return s;   // kept for the life of the process, as interned names are
}

void chat_line(std::string_view message, py::handle text) {
    static const py::handle p_f = host::name("p");
    static const py::handle play_f = host::name("play_stationary");
    static const py::handle sound = kept_text("chat2.ogg");
    static const py::handle chats = kept_text("chats");
    static const py::handle nothing = kept_text("");
    host::call_method(host::gfield(p_f), play_f, sound, py::handle(Py_False));
    // The text and its sender, as protocol::split_owner cuts them.
    const protocol::LastCut owned = protocol::split_last(message, protocol::owner_separator);
    // The separators are the server's markers: one left in the text is heard as a blank.
    const std::string_view separator = action_separator();
    const bool marked =
        owned.before.find(protocol::owner_separator) != std::string_view::npos ||
        (!separator.empty() && owned.before.find(separator) != std::string_view::npos);
    py::str shown = marked ? py::str(protocol::readable_text(owned.before, separator))
                           : host::text(owned.before);
    static const py::handle add_f = host::name("add_buffer_item");
    static const py::handle log_f = host::name("log");
    host::call_with(client().get(add_f), chats, shown, nothing, host::text(owned.after));
    host::call_with(client().get(log_f), text, py::handle(Py_False), py::handle(Py_True));
}

bool sound_number(std::string_view field) {
    return client().call("is_sound_number", host::text(field)).cast<bool>();
}

void one_shot_sound(std::string_view message) {
    const std::vector<std::string_view> f = split(message, " ");
    if (f.size() < 5 || !sound_number(f[1]) || !sound_number(f[2]) || !sound_number(f[3])) {
        return;
    }
    if (f.size() != 5) return;
    if (!equal(host::text(f[4]), gattr("mapname"))) return;
    if (!equal(gattr("sleepmode"), py::int_(-1))) return;
    if (f[0].empty() || f[0] == "hazard" || f[0] == "air") return;
    const auto x = number(f[1]), y = number(f[2]), z = number(f[3]);
    if (!x || !y || !z) return;
    py::object me = gattr("me");
    py::object theta = client().call("calculate_theta", gattr("facing"));
    gattr("p").attr("play_3d")(py::str(std::string(f[0]) + ".ogg"), me.attr("x"), me.attr("y"),
                               me.attr("z"), *x, *y, *z, theta, false);
}

// A ticket view opens the player's or the staff's ticket dialog. The flags are the last two
// fields, whatever the transcript holds; a view without its five fields is dropped and noted.
void ticket_view(bool staff, const std::vector<std::string_view>& f, std::string_view sep) {
    const std::optional<tickets::View> v = tickets::read_view(f, sep);
    if (!v) {
        host::import("diagnostics").attr("note")(
            "A ticket view without its five fields was dropped.");
        return;
    }
    // The flags as `strtobool` reads them, the client's own when it defines one.
    auto flag = [&](std::optional<bool> value, std::string_view text) -> py::object {
        if (client().has("strtobool")) return client().call("strtobool", host::text(text));
        if (!value) return py::none();
        return py::bool_(*value);
    };
    const std::size_t n = f.size();
    call_if_defined(staff ? "ticket_dialog2" : "ticket_dialog", host::text(v->title),
                    host::text(v->messages), flag(v->closed, f[n - 2]), flag(v->pending, f[n - 1]));
}

void moving_sound(py::handle event, std::string_view message) {
    const bool ticket = message.find(protocol::ticket_separator) != std::string_view::npos;
    const std::vector<std::string_view> f =
        split(message, ticket ? protocol::ticket_separator : std::string_view(" "));
    const std::string_view word = f[0];
    if ((word == "createmsound" || word == "createmsound2") && f.size() >= 8) {
        const auto a = number(f[3]), b = number(f[4]), c = number(f[5]), d = number(f[7]);
        if (a && b && c && d) {
            client().call("createmsound", host::text(f[1]), host::text(f[2]), *a, *b, *c,
                          host::text(f[6]), *d, word == "createmsound");
        }
    }
    if (word == "updatemsound" && f.size() >= 6) {
        const auto a = number(f[2]), b = number(f[3]), c = number(f[4]), d = number(f[5]);
        if (a && b && c && d) client().call("updatemsound", host::text(f[1]), *a, *b, *c, *d);
    }
    if (word == "destroymsound" && f.size() > 1) {
        client().call("destroymsound", host::text(f[1]));
    } else if (is_screen_view(word)) {
        open_screen(event, message.size(), [&] {
            ticket_view(word == "viewticket2", f, ticket ? protocol::ticket_separator : " ");
        });
    }
}

// Field vectors kept for the next message, so that cutting a message costs no allocation. A
// handler may run a screen that takes messages itself, so one is taken out while a message uses
// it and given back after.
class Fields {
public:
    Fields() {
        auto& s = spare();
        if (!s.empty()) {
            v_ = std::move(s.back());
            s.pop_back();
        }
    }
    ~Fields() {
        auto& s = spare();
        if (s.size() < 8 && v_.capacity() <= 256) s.push_back(std::move(v_));
    }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;
    std::vector<std::string_view>& of(std::string_view text) {
        protocol::split(text, ' ', v_);
        return v_;
    }
    void take_back(std::vector<std::string_view>&& v) { v_ = std::move(v); }

private:
    // Touched with the GIL held.
    static std::vector<std::vector<std::string_view>>& spare() {
        static auto* s = new std::vector<std::vector<std::string_view>>();
        return *s;
    }
    std::vector<std::string_view> v_;
};

void player_position(std::string_view message) {
    Fields fields;
    const std::vector<std::string_view>& f = fields.of(message);
    if (f.size() <= 5 || f[0] != "update_player") return;
    const auto x = number(f[1]), y = number(f[2]), z = number(f[3]);
    if (!x || !y || !z) return;
    static const py::handle update_f = host::name("update_player_coordinates");
    host::call_with(client().get(update_f), host::text(f[5]), *x, *y, *z, host::text(f[4]));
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
            if (const auto v = number(m.field(1))) gset("facing", *v);
        }
        return;
    }
    const Handler h = handlers()[place_of(*w)];
    if (!h) return;
    if (opens_screen()[place_of(*w)]) {
        open_screen(event, view.size(), [&] { h(m); });
        return;
    }
    h(m);
}

// ---- the pump -----------------------------------------------------------------------------

// What the bare name `n` holds, called without arguments, as a call in Python would.
void call_bare(py::handle n) { host::call_no_args(n, client().get(n)); }

// A received event by its channel.
void by_channel(py::handle event) {
    static const py::handle channel_f = host::name("channel");
    static const py::handle message_f = host::name("message");
    const auto channel = host::whole_number(event.attr(channel_f), false);
    if (!channel) return;
    py::object message = event.attr(message_f);
    const long c = static_cast<long>(*channel);
    if (c == ch::voice_audio_channel) {
        if (PyBytes_Check(message.ptr())) call_if_defined("buffer_audio", message);
        return;
    }
    if (c == ch::voice2_audio_channel) {
        if (PyBytes_Check(message.ptr())) gset("vcdata2", message);
        return;
    }
    const auto text = utf8(message);
    if (!text) return;   // a text channel must carry text
    switch (c) {
        case ch::inventory_channel: inventory(*text); break;
        case ch::clan_channel: client().call("add_buffer_item", "clan_messages", message); break;
        case ch::command_channel: commands(event, message, *text); break;
        case ch::chat_channel: chat_line(*text, message); break;
        case ch::misc_channel: client().call("add_buffer_item", "misc", message); break;
        case ch::sound_channel: one_shot_sound(*text); break;
        case ch::moving_sound_channel: moving_sound(event, *text); break;
        case ch::position_channel: player_position(*text); break;
        default: break;   // another channel: only the voices and listeners were placed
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
// call's event, in place of a poll. The line is let go when the player left the game or the
// connection it came from is gone. True when a word was taken.
bool take_waiting(const py::object& n) {
    Screens& s = screens();
    if (s.waiting.empty() || s.open != 0) return false;
    static const py::handle playing_f = host::name("playing");
    static const py::handle host_f = host::name("host");
    bool same = false;
    try {
        same = host::truth(host::gfield(playing_f)) && py::object(n.attr(host_f)).is(s.session);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;   // the poll meets a broken connection again
    }
    if (!same) {
        s.clear();
        return false;
    }
    static const py::handle e_f = host::name("e");
    const py::object event = s.waiting.pop();
    if (s.waiting.empty()) s.clear();
    host::gfield_set(e_f, event);
    // Its turn has come, whatever still waits behind it; its positions were placed when it
    // arrived.
    struct Turn {
        Screens& s;
        ~Turn() { s.taken = false; }
    } turn{s};
    s.taken = true;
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
    // QL_NET_WORD has checked the word against the table while compiling.
    if (const Word* w = find_word(word)) handlers()[place_of(*w)] = handler;
}

Handler handler_of(std::string_view word) {
    const Word* w = find_word(word);
    return w ? handlers()[place_of(*w)] : nullptr;
}

namespace {

// True for the spelling of a number as the text utilities read one (blanks around it, a sign,
// digits with an optional fraction and exponent), whether or not its value is finite.
bool number_spelling(std::string_view s) {
    s = world::trim_number_space(s);
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool any = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        any = digits() || any;
    }
    if (!any) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

}  // namespace

std::optional<py::object> number(std::string_view field) {
    // Nearly every number the server writes is a few plain digits (a coordinate, an angle):
    // read here at once, as the reading below reads them.
    if (!field.empty() && field.size() <= 18) {
        long long v = 0;
        std::size_t i = 0;
        for (; i < field.size(); ++i) {
            const unsigned d = static_cast<unsigned char>(field[i]) - unsigned('0');
            if (d > 9) break;
            v = v * 10 + static_cast<long long>(d);
        }
        if (i == field.size()) {
            PyObject* n = PyLong_FromLongLong(v);
            if (!n) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(n);
        }
    }
    world::Whole w;
    if (world::read_whole(field, w)) {
        if (!std::isfinite(w.value)) return std::nullopt;
        if (w.fits) return py::int_(w.small);
        const std::string digits = w.digits();
        PyObject* v = PyLong_FromString(digits.c_str(), nullptr, 10);
        if (!v) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(v);
    }
    if (const auto d = world::read_decimal(field)) {
        if (!std::isfinite(*d)) return std::nullopt;
        return py::float_(*d);
    }
    // A number too large for a double is refused by the readings: malformed, not "no number";
    // so are the names of the values that are no finite number.
    if (number_spelling(field)) return std::nullopt;
    const std::string_view t = world::trim_number_space(field);
    for (std::string_view word : {"inf", "+inf", "-inf", "infinity", "+infinity", "-infinity",
                                  "nan", "+nan", "-nan"}) {
        if (t.size() == word.size() &&
            std::equal(t.begin(), t.end(), word.begin(),
                       [](char a, char b) { return (a | 0x20) == b; })) {
            return std::nullopt;
        }
    }
    return py::int_(0);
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
    if (!screens().waiting.empty()) return ahead;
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

QL_AT_LOAD_STEP(20, 200, &define_netloop);

}  // namespace net
