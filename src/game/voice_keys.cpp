// Voice chat keys: V switches the microphone (toggle mode) or holds it on (push-to-talk),
// Shift+V switches between the two modes, Alt+V sends "talking2"; the microphone goes off when
// receiving voice chats is switched off. While S is held, the arrows and O, H, N and Y send a
// quick voice command.
//
// One capture worker at a time runs the client's `record_voice2` while g.recording2 is true.
// Switching the microphone on while the previous worker is still ending lets that worker go on
// instead of starting a second one beside it. A worker whose capture ends while the microphone
// is still on has died: it switches the microphone off and tells the server.
#include <pybind11/pybind11.h>

#include <string>

#include "game/blocks.hpp"
#include "game/key_glue.hpp"
#include "host/host.hpp"
#include "protocol/protocol_words.hpp"

namespace game {

namespace {

using namespace keys;

constexpr int kCommand = protocol::to_server::command_channel;
constexpr const char* kNoDevice =
    "Error. No input device configured. Please set your input device from game settings.";

// Touched only with the GIL held: by the pass and by the capture worker's body.
bool capture_running = false;
bool capture_again = false;

// "voiceon2" and "voiceoff2" are sent guarded: a failed send changes nothing else.
void send_guarded(std::string_view word) {
    try {
        send(kCommand, std::string(word));
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
}

void capture() {
    for (;;) {
        bool failed = false;
        try {
            host::client().call("record_voice2");
        } catch (py::error_already_set& e) {
            failed = true;
            e.discard_as_unraisable("quorland voice capture");
        }
        if (capture_again && !failed) {
            capture_again = false;
            continue;
        }
        capture_running = false;
        capture_again = false;
        if (flag("recording2")) {
            host::gset("recording2", py::bool_(false));
            send_guarded(protocol::word::voiceoff2);
        }
        return;
    }
}

void start_capture() {
    if (!host::client().has("record_voice2")) return;
    if (capture_running) {
        capture_again = true;
        return;
    }
    capture_running = true;
    try {
        host::start_worker(&capture);
    } catch (...) {
        capture_running = false;
        throw;
    }
}

bool no_device() { return host::client().get("pstream").is_none(); }

// The notice that receiving is off, at most once per 1000 ms; true when it was given.
bool receiving_off_notice() {
    if (!elapsed("voicepresstimer2", Py_GE, 1000)) return false;
    restart("voicepresstimer2");
    say("You disabled receiving voice chats.");
    return true;
}

// Push-to-talk without a device says so once for each press of V.
bool no_device_said = false;

}  // namespace

Pass voice_keys() {
    const bool alt_down = alt();
    const bool shift_down = shift();
    const bool v_pressed = pressed("K_v");
    if (alt_down && !shift_down && v_pressed) {
        send(kCommand, std::string(protocol::word::talking2));
    }

    if (!alt_down && shift_down && v_pressed) {
        const bool push = !flag("push2");
        host::gset("push2", py::bool_(push));
        say(push ? "push to talk on" : "Push to talk off");
        play(push ? "voice_active.ogg" : "voice_disable.ogg");
        host::client().call("writeprefs");
        return Pass::end;
    }

    if (equals("voicechat2", 0) && flag("recording2")) {
        host::gset("recording2", py::bool_(false));
        send_guarded(protocol::word::voiceoff2);
    }

    if (equals("push2", 0) && !alt_down && !shift_down && v_pressed) {
        if (equals("voicechat2", 0)) return receiving_off_notice() ? Pass::end : Pass::go_on;
        if (no_device()) {
            say(kNoDevice);
            return Pass::end;
        }
        const bool on = !flag("recording2");
        host::gset("recording2", py::bool_(on));
        if (on) {
            send_guarded(protocol::word::voiceon2);
            start_capture();
            play("voice_on.ogg");
            say("microphone activated");
        } else {
            send_guarded(protocol::word::voiceoff2);
            play("voice_off.ogg");
            say("Microphone disabled");
        }
        return Pass::end;
    }

    if (equals("push2", 1)) {
        const bool v_up = up("K_v");
        if (v_up) no_device_said = false;
        if (!flag("recording2") && !flag("recording") && !alt_down && !shift_down &&
            held("K_v")) {
            if (equals("voicechat2", 0)) return receiving_off_notice() ? Pass::end : Pass::go_on;
            if (no_device()) {
                if (!no_device_said) {
                    no_device_said = true;
                    say(kNoDevice);
                }
                return Pass::go_on;
            }
            host::gset("recording2", py::bool_(true));
            send_guarded(protocol::word::voiceon2);
            start_capture();
            play("voice_on.ogg");
            return Pass::end;
        }
        if (flag("recording2") && !shift_down && !alt_down && v_up) {
            host::gset("recording2", py::bool_(false));
            send_guarded(protocol::word::voiceoff2);
            play("voice_off.ogg");
            return Pass::end;
        }
    }
    return Pass::go_on;
}

namespace {

// The key and the word of "svgvoice" it sends.
struct QuickCommand {
    const char* key;
    const char* what;
};

constexpr QuickCommand kQuickCommands[] = {
    {"K_RIGHT", "right"}, {"K_LEFT", "left"}, {"K_DOWN", "down"}, {"K_UP", "up"},
    {"K_o", "ok"},        {"K_h", "help"},    {"K_n", "no"},      {"K_y", "yes"},
};

}  // namespace

Pass quick_voice_commands() {
    if (!held("K_s") || !is_true("can_move") || !is_true("playing")) return Pass::go_on;
    for (const QuickCommand& c : kQuickCommands) {
        if (!pressed(c.key)) continue;
        if (elapsed("voicetimer", Py_GE, 1500)) {
            restart("voicetimer");
            send(kCommand, protocol::message(protocol::word::svgvoice, {c.what}));
        }
        break;
    }
    return Pass::go_on;
}

}  // namespace game
