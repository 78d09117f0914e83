// The start dialog `anamenu`: the home screen outside the game.
//
// Every opening resets the client first, so the dialog is shown logged out with no connection.
// Its buttons hand over to the next screen (the lobby connection, the settings) or end the
// process; the update check answers inside the dialog, which then goes on.
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "screens/screen_kit.hpp"

namespace screens {

namespace {

using host::client;
using host::gattr;

constexpr const char* kTitle =
    "quorland: Please use the TAB and SHIFT+TAB keys to move in the options found in this "
    "dialog, and press enter or space to activate an option";

void anamenu() {
    client().call("reset");
    py::object form = open_form(kTitle);
    py::object connect = form.attr("create_button")("&Connect to the lobby");
    py::object settings = form.attr("create_button")("&settings");
    py::object restart = form.attr("create_button")("&Restart the client");
    py::object update = form.attr("create_button")("&Check for updates");
    form.attr("create_button")("Quorland Has Been Ran a total of " + host::str(gattr("runs")) +
                               " Times!");
    py::object leave = form.attr("create_button")("E&xit the game");
    if (effects_on()) {
        play("Menu.ogg");
        play("efekt12.ogg");
        play("menuopen3.ogg");
    }
    form.attr("focus")(connect);
    form.attr("add_music")("horse_map.ogg");
    for (;;) {
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = true;
        if (pressed(form, settings)) {
            if (effects_on()) {
                play_extended("menuenter2.ogg");
                play("efekt19.ogg");
                play("efekt8.ogg");
            }
            host::hand_over("optionsmenu2");
        }
        if (pressed(form, update)) {
            if (effects_on()) {
                play("efekt19.ogg");
                play("efekt13.ogg");
            }
            host::speak_waiting("Checking for updates... Please wait.");
            client().call("checkclientupdate", false);
        }
        if (pressed(form, restart)) {
            if (effects_on()) {
                play("efekt19.ogg");
                play("efekt8.ogg");
            }
            host::speak("restarting, please wait...");
            client().call("lets_reboot");
        }
        if (pressed(form, connect)) {
            host::speak_waiting("Connecting to the server, Please wait");
            client().call("checkclientupdate", true);
            host::hand_over("connectlobby");
        }
        if (pressed(form, leave)) {
            host::speak("exiting...");
            client().call("exitme");
        }
    }
}

void define_start_dialog(host::Namespace& ns) { host::define(ns, "anamenu", &anamenu); }

}  // namespace

QL_AT_LOAD_STEP(15, 400, &define_start_dialog);

}  // namespace screens
