// The log-in options dialog `hesapmenu`, between the lobby and the game log-in.
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "screens/screen_kit.hpp"

namespace screens {

namespace {

using host::client;
using host::gattr;

void hesapmenu() {
    py::object form = open_form("Login Options");
    py::object giris =
        form.attr("create_button")("&Login to the game as " + host::str(gattr("name")));
    py::object ekle = form.attr("create_button")("&Set Up an Existing Account");
    py::object create = form.attr("create_button")("&Create a New account");
    py::object ps = form.attr("create_button")("&Password recovery");
    py::object cancel = form.attr("create_button")("&Back to the lobby.");
    form.attr("focus")(giris);
    if (effects_on()) {
        play("login.ogg");
        play("efekt15.ogg");
    }
    if (!host::gtrue("playing") && gattr("canmusicplay").equal(py::int_(1))) {
        form.attr("add_music")("horse_map.ogg");
    }
    auto entering = [] {
        if (effects_on()) {
            play("efekt18.ogg");
            play("menuenter.ogg");
        }
    };
    for (;;) {
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = false;
        if (pressed(form, ps)) {
            entering();
            host::hand_over("pr");
        }
        if (pressed(form, create)) {
            entering();
            host::hand_over("createaccount");
        }
        if (pressed(form, giris)) {
            if (gattr("name").equal(py::str(""))) {
                host::speak(
                    "No account set up was found. Please enter your account information in the "
                    "Set Up an Existing Account section and try to log in to the game again.");
                if (effects_on()) play("favor.ogg");
            } else {
                host::speak_waiting("connecting to the server...");
                play("connecting.ogg");
                if (effects_on()) {
                    play("efekt18.ogg");
                    play("menuenter3.ogg");
                }
                host::speak_waiting("You are about to log in as an " + host::str(gattr("name")) +
                                    " account. Please wait a few seconds.");
                host::hand_over("testlogin");
            }
        }
        if (pressed(form, ekle)) {
            entering();
            host::hand_over("setupaccount");
        }
        if (pressed(form, cancel)) host::hand_over("lobbymenu");
    }
}

void define_login_options(host::Namespace& ns) { host::define(ns, "hesapmenu", &hesapmenu); }

}  // namespace

QL_AT_LOAD_STEP(15, 430, &define_login_options);

}  // namespace screens
