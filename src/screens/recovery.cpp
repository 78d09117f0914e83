// The password-recovery form `pr`.
//
// It sends the request on whatever connection the client holds and waits for the server's
// answer. The wait pumps the window events, so Escape is always seen, and gives the processor
// back between polls. A message that holds "errored" anywhere is the server's error and
// "checkeml" alone its confirmation; anything else (lobby chat, notices) leaves the wait
// going. Every way out hands over to the log-in options.
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/protocol_config.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/screen_kit.hpp"
#include "screens/screen_text.hpp"

namespace screens {

namespace {

using host::client;
using host::gattr;
using host::gset;

constexpr int kChannel = protocol::to_server::command_channel;

[[noreturn]] void recovery_wait(const std::string& name) {
    host::send(kChannel, protocol::client_identification_word());
    host::send(kChannel, protocol::password_recovery(name));
    host::speak_waiting("Please wait ...");
    ReplyWait wait;
    wait.escape = [] {
        host::speak("Aborting ...");
        client().call("delay", client().call("random", 0, 1000));
        host::hand_over("hesapmenu");
    };
    wait.received = [](const std::string& text) {
        const RecoveryReply r = read_recovery_reply(text);
        if (r.kind == RecoveryReply::error) {
            client().call("dlg", r.shown);
            host::hand_over("hesapmenu");
        }
        if (r.kind == RecoveryReply::success) {
            client().call("dlg",
                          "Success! Your account password has been sent to your e-mail address.");
            host::hand_over("hesapmenu");
        }
    };
    wait.end_of_pass = [](bool) { client().call("delay", 1); };
    wait_for_replies(wait);
}

void pr() {
    py::object form = open_form("Recover Your Password");
    py::object name = form.attr("create_input_box")(
        "Please enter the username of the player whose password you want to recover.");
    py::object send = form.attr("create_button")("Send");
    py::object cancel = form.attr("create_button")("&Cancel");
    form.attr("focus")(name);
    for (;;) {
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = false;
        if (pressed(form, send)) {
            const std::string typed = text_in(form, name);
            if (typed.empty()) {
                host::speak("Username should not be left blank");
            } else {
                recovery_wait(typed);
            }
        }
        if (pressed(form, cancel)) {
            host::speak("Canceled");
            host::hand_over("hesapmenu");
        }
        // Right Alt held while F4 goes down; F4 alone never leaves the form.
        if (host::key_down("K_RALT") && host::key_pressed("K_F4")) {
            host::speak("Canceled");
            host::hand_over("hesapmenu");
        }
    }
}

void define_recovery(host::Namespace& ns) { host::define(ns, "pr", &pr); }

}  // namespace

QL_AT_LOAD_STEP(15, 480, &define_recovery);

}  // namespace screens
