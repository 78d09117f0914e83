// The lines of the text channels that go to the message buffers: the chat (channel 1), with
// its sound, its sender and its log line; the clan's messages (channel 6) and the server's other
// messages (channel 2), each stored as it came.
#include <string_view>

#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "protocol/message_text.hpp"
#include "protocol/split.hpp"

namespace net {

namespace {

using host::client;
namespace ch = protocol::to_client;

// A text of the client's own that the dispatch hands to the host often, made once and kept.
py::handle kept_text(const char* text) {
    PyObject* s = PyUnicode_InternFromString(text);
    if (!s) throw py::error_already_set();
    return s;   // kept for the life of the process, as interned names are
}

void chat_line(const ChannelMessage& m) {
    static const py::handle p_f = host::name("p");
    static const py::handle play_f = host::name("play_stationary");
    static const py::handle sound = kept_text("chat2.ogg");
    static const py::handle chats = kept_text("chats");
    static const py::handle nothing = kept_text("");
    host::call_method(host::gfield(p_f), play_f, sound, py::handle(Py_False));
    // The text and its sender, as protocol::split_owner cuts them.
    const protocol::LastCut owned = protocol::split_last(m.text, protocol::owner_separator);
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
    host::call_with(client().get(log_f), m.message, py::handle(Py_False), py::handle(Py_True));
}

void clan_line(const ChannelMessage& m) {
    client().call("add_buffer_item", "clan_messages", m.message);
}

void misc_line(const ChannelMessage& m) { client().call("add_buffer_item", "misc", m.message); }

}  // namespace

QL_NET_CHANNEL(ch::chat_channel, &chat_line);
QL_NET_CHANNEL(ch::clan_channel, &clan_line);
QL_NET_CHANNEL(ch::misc_channel, &misc_line);

}  // namespace net
