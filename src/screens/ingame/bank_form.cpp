// The bank account form `bankmenu`, which the server opens with "bankaccountcreate": a first
// and a last name, sent as typed with "createbankaccount". A name that holds a control
// character (a line break, a tab) is refused where it is typed. The form leaves `g.inmenu` as
// it found it, also when a second form opened inside it closes first.
#include <pybind11/pybind11.h>

#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/screen_kit.hpp"

namespace ingame {

namespace {

namespace py = pybind11;
using host::client;
using host::gattr;
using host::gset;

bool has_control_character(const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// Puts g.inmenu back to what it was when the form opened, however the form ends.
struct MenuFlag {
    py::object before = gattr("inmenu");
    MenuFlag() { gset("inmenu", py::bool_(true)); }
    ~MenuFlag() {
        try {
            gset("inmenu", before);
        } catch (...) {
        }
    }
    MenuFlag(const MenuFlag&) = delete;
    MenuFlag& operator=(const MenuFlag&) = delete;
};

void bankmenu() {
    MenuFlag flag;
    py::object form = screens::open_form("Fill in your details for the bank form");
    py::object box = form.attr("create_input_box");
    py::object firstname = box("Write your name in the game or your real name");
    py::object lastname = box("please write your last name");
    py::object done = form.attr("create_button")("create my bank account");
    py::object cancel = form.attr("create_button")("&Go Back");
    form.attr("focus")(firstname);
    for (;;) {
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = false;
        if (screens::pressed(form, cancel)) {
            host::speak("Canceled");
            return;
        }
        if (!screens::pressed(form, done)) continue;
        const std::string first = screens::text_in(form, firstname);
        const std::string last = screens::text_in(form, lastname);
        if (first.empty()) {
            host::speak("your name should not be blank");
        } else if (last.empty()) {
            host::speak("your lastname should not be blank");
        } else if (has_control_character(first)) {
            host::speak("your name should not hold a line break or a tab");
        } else if (has_control_character(last)) {
            host::speak("your lastname should not hold a line break or a tab");
        } else {
            host::send(protocol::to_server::command_channel,
                       protocol::message(protocol::word::createbankaccount, {first, last}));
            return;
        }
    }
}

void define_bank_form(host::Namespace& ns) { host::define(ns, "bankmenu", &bankmenu); }

}  // namespace

QL_AT_LOAD_STEP(27, 340, &define_bank_form);

}  // namespace ingame
