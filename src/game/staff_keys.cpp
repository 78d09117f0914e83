// Command entry and the staff keys: = opens a player command line, Shift with = the command
// line of builders and staff, Control+L sends the current language file to the server, and
// Shift+S reloads it in the developer client.
#include "core/language.hpp"
#include "game/key_glue.hpp"

#include "protocol/protocol_words.hpp"

namespace game {
namespace {

using namespace keys;
namespace to_server = protocol::to_server;

}  // namespace

Pass language_reload() {
    if (shift() && pressed("K_s") && developer()) {
        host::gset("t1", py::list());
        host::gset("t2", py::list());
        host::client().call("load_language");
    }
    return Pass::go_on;
}

namespace {

bool equals_key() { return scancode_is(46) || pressed("K_EQUALS"); }

std::string ask(const char* prompt) { return host::str(host::client().call("input_box", prompt)); }

}  // namespace

Pass command_lines() {
    if (shift() && equals_key() && (developer() || flag("admin") || flag("builder"))) {
        const std::string text = ask("Enter an admin command.");
        if (!text.empty()) {
            if (flag("builder")) {
                host::send(to_server::builder_channel, text);
            } else if (flag("admin") || developer()) {
                host::send(to_server::staff_channel, protocol::message(protocol::word::c, {text}));
            }
        }
        return Pass::end;
    }
    if (!shift() && equals_key()) {
        const std::string text = ask("enter a valid command");
        if (!text.empty()) host::send(to_server::private_channel, text);
        return Pass::end;
    }
    return Pass::go_on;
}

Pass language_resend() {
    if (control() && pressed("K_l") && (flag("admin") || developer())) {
        const std::string name = host::str(host::gattr("currentlangfile"));
        host::send(to_server::command_channel,
                   protocol::updatelangfile(name, core::language_file_text(name)));
    }
    return Pass::go_on;
}

}  // namespace game
