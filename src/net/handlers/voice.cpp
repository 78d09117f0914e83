// The voice chat commands: the server switches the microphone transmission, sets the two
// voice-chat permissions, opens the voice volume of one player, and plays a sound at a position
// of the current map with its position spoken first.
#include <string>

#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "net/pure/sound_text.hpp"
#include "protocol/message_text.hpp"
#include "voice/chat/voice_chat.hpp"

namespace net {

namespace {

using host::client;
using host::gattr;
using host::gset;

void enable_voice_chat(const Message&) {
    const bool on = !host::gtrue("recording");
    if (on && !voice::has_microphone()) {
        // No microphone was opened: the transmission stays off.
        host::speak("Voice transmission could not be turned on: no microphone is available");
        return;
    }
    gset("recording", py::bool_(on));
    host::speak(on ? "Voice transmission turned on" : "voice transmission turned off");
    gattr("p").attr("play_stationary")("cap.ogg", false);
    if (on) voice::start_recorder();
}

void disable_voice_chat(const Message&) {
    if (!host::compare(gattr("recording"), py::bool_(true), Py_EQ)) return;
    gset("recording", py::bool_(false));
    gset("canusevoicechatintothegame", py::bool_(false));
}

void set_true(const char* field) { gset(field, py::bool_(true)); }
void set_false(const char* field) { gset(field, py::bool_(false)); }

void game_voice_on(const Message&) { set_true("canusevoicechatintothegame"); }
void game_voice_off(const Message&) { set_false("canusevoicechatintothegame"); }
void voice_chat_enable(const Message&) { set_true("canusevoicechat"); }
void voice_chat_disable(const Message&) { set_false("canusevoicechat"); }

void voicechatvolume(const Message& m) {
    if (!client().has("change_voicechat_volume")) return;
    client().call("change_voicechat_volume",
                  py::str(protocol::replace_every(m.view, "voicechatvolume ", "")));
}

void voice_chat(const Message& m) {
    const auto name = positioned_sound_name(m.view, m.fields);
    if (!name) return;
    const auto x = server_number(m.field(1)), y = server_number(m.field(2)),
               z = server_number(m.field(3));
    if (!x || !y || !z) return;
    const py::str map(m.field(4).data(), m.field(4).size());
    if (!host::compare(map, gattr("mapname"), Py_EQ)) return;
    host::speak("ogg " + host::str(*x) + " " + host::str(*y) + " " + host::str(*z) + " " +
                std::string(m.field(4)));
    py::object me = gattr("me");
    py::object theta = client().call("calculate_theta", gattr("facing"));
    gattr("p").attr("play_3d")(py::str(*name), me.attr("x"), me.attr("y"), me.attr("z"), *x, *y,
                               *z, theta, false, true);
}

QL_NET_WORD("enable_voice_chat", &enable_voice_chat);
QL_NET_WORD("disable_voice_chat", &disable_voice_chat);
QL_NET_WORD("canusevoicechatintothegametrue", &game_voice_on);
QL_NET_WORD("canusevoicechatintothegamefalse", &game_voice_off);
QL_NET_WORD("voice_chat_enable", &voice_chat_enable);
QL_NET_WORD("voice_chat_disable", &voice_chat_disable);
QL_NET_WORD("voicechatvolume", &voicechatvolume);
QL_NET_WORD("voice_chat", &voice_chat);

}  // namespace

}  // namespace net
