// The spoken message box `dlg` and the sound wait `dlg_play`.
//
// Both hold the main thread in a key loop paced by the window and keyboard events alone: the
// network is not polled and the world does not tick until they return.
#include <pybind11/pybind11.h>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace core {

namespace {

namespace py = pybind11;
using host::client;

void play_general(const py::object& name) {
    host::gattr("p").attr("play_stationary")(name, false);
}

void say(const py::object& text) { client().call("speak", text); }

// Plays the alert sound (also an empty name: the pool takes it and plays nothing), speaks the
// text and waits. Every key test runs in its pass until Escape or Enter closes the box.
void dlg(py::object text, py::object dlgalert, py::object dlgdismiss) {
    play_general(dlgalert);
    say(text);
    for (;;) {
        client().call("process_events");
        if (host::key_pressed("K_c")) {
            host::speak("Copied");
            client().call("clipboard_copy_text", text);
        }
        for (const char* arrow : {"K_UP", "K_DOWN", "K_LEFT", "K_RIGHT"}) {
            if (host::key_pressed(arrow)) say(text);
        }
        if (host::key_pressed("K_ESCAPE") || host::key_pressed("K_RETURN")) {
            if (!dlgdismiss.equal(py::str(""))) play_general(dlgdismiss);
            return;
        }
    }
}

// Plays one sound to its end; Enter cuts it short. A value that is not a text plays nothing.
void dlg_play(py::object audio, py::object /*fade*/, py::object /*fadespeed*/) {
    if (!py::isinstance<py::str>(audio)) return;
    py::object snd = client().get("sound").attr("sound")();
    snd.attr("load")(audio);
    py::object player = snd.attr("player");
    player.attr("stationary") = true;
    player.attr("alhrtf") = false;
    snd.attr("play")();
    while (py::bool_(player.attr("playing")())) {
        client().call("process_events");
        if (host::key_pressed("K_RETURN")) {
            snd.attr("stop")();
            return;
        }
    }
}

void define_dialogs(host::Namespace& ns) {
    host::define(ns, "dlg", &dlg, py::arg("text"), py::arg("dlgalert") = "",
                 py::arg("dlgdismiss") = "");
    host::define(ns, "dlg_play", &dlg_play, py::arg("audio"), py::arg("fade") = false,
                 py::arg("fadespeed") = 30);
}

}  // namespace

QL_AT_LOAD_STEP(15, 100, &define_dialogs);

}  // namespace core
