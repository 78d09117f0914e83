// The command words that carry a text from the server: one into the staff channel
// ("sendcommand") and the rest into the message buffers, each with its own sound and log file.
#include "net/dispatch.hpp"
#include "net/pure/message_words.hpp"

#include <string>

#include "host/host.hpp"
#include "protocol/protocol_words.hpp"

namespace net {

namespace {

using host::client;
using host::gattr;

bool developer_client() { return !py::bool_(client().get("SCRIPT_COMPILED")); }

bool may_read(Reader r) {
    switch (r) {
        case Reader::everyone: return true;
        case Reader::staff: return developer_client() || host::gtrue("admin");
        case Reader::developers:
            return developer_client() ||
                   host::compare(gattr("name"), host::text(developer_account), Py_EQ);
    }
    return false;
}

void play(const BufferWord& w) {
    const py::str sound = host::text(w.sound);
    switch (w.pool) {
        case SoundPool::none: break;
        case SoundPool::general: gattr("p").attr("play_stationary")(sound, false); break;
        case SoundPool::general_extended:
            gattr("p").attr("play_stationary_extended")(sound, false, 0, 0, 0, 50, false, false);
            break;
        case SoundPool::items: gattr("itempool").attr("play_stationary")(sound, false); break;
    }
}

// log(text, all, chats, pm, notify, deaths and kills, administration)
void write_log(LogFile f, std::string_view text) {
    const py::str t = host::text(text);
    switch (f) {
        case LogFile::none: break;
        case LogFile::chats: client().call("log", t, false, true); break;
        case LogFile::private_messages: client().call("log", t, false, false, true); break;
        case LogFile::administration:
            client().call("log", t, false, false, false, false, false, true);
            break;
    }
}

// Every buffer word: the reader's check, the word's sound ahead of the buffer's own sound and
// speech, the buffer entry, the log line.
void buffer_message(const Message& m) {
    const BufferWord* w = buffer_word(m.field(0));
    if (!w || !may_read(w->reader)) return;
    const Delivery d = delivery(*w, m.view, action_separator());
    play(*w);
    if (w->owned) {
        // A private message without the separator has no sender: its owner is none.
        client().call("add_buffer_item", host::text(w->buffer), host::text(d.text), "",
                      host::text(d.owner));
    } else {
        client().call("add_buffer_item", host::text(w->buffer), host::text(d.text));
    }
    write_log(w->log, d.logged);
}

// The server asks the client to send a staff command for it: the text goes back unchanged.
void sendcommand(const Message& m) {
    host::send(protocol::to_server::staff_channel, std::string(m.rest()));
}

QL_NET_WORD("sendcommand", &sendcommand);
QL_NET_WORD("adminsend", &buffer_message);
QL_NET_WORD("map_message", &buffer_message);
QL_NET_WORD("administration", &buffer_message);
QL_NET_WORD("feedback", &buffer_message);
QL_NET_WORD("botbuffer", &buffer_message);
QL_NET_WORD("pm", &buffer_message);
QL_NET_WORD("notify", &buffer_message);

}  // namespace

}  // namespace net
