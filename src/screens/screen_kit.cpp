#include "screens/screen_kit.hpp"

namespace screens {

using host::client;
using host::gattr;

py::object open_form(const std::string& title) {
    py::object form = client().get("audio_form")();
    form.attr("create_window")(title, false, true);
    return form;
}

bool effects_on() { return gattr("menusesleri").equal(py::int_(1)); }

void play(const char* sound) { gattr("p").attr("play_stationary")(sound, false); }

void play_extended(const char* sound) {
    gattr("p").attr("play_stationary_extended")(sound, false, 0, 0, 0, 50, false, false);
}

bool pressed(const py::object& form, const py::object& index) {
    return py::bool_(form.attr("is_pressed")(index));
}

std::vector<std::string> texts_of(py::handle list) {
    std::vector<std::string> out;
    for (py::handle entry : list) out.push_back(host::str(entry));
    return out;
}

std::string text_in(const py::object& form, const py::object& index) {
    return host::str(form.attr("get_text")(index));
}

void wait_for_replies(const ReplyWait& wait) {
    const py::object connect_type = client().get("event_connect");
    const py::object receive_type = client().get("event_receive");
    const py::object disconnect_type = client().get("event_disconnect");
    for (;;) {
        py::object event = gattr("n").attr("request")();
        host::gset("e", event);
        client().call("process_events");
        if (wait.escape && host::key_pressed("K_ESCAPE")) wait.escape();
        py::object type = event.attr("type");
        if (wait.connected && host::equal(type, connect_type) && wait.connected(event)) continue;
        if (wait.disconnected && host::equal(type, disconnect_type)) wait.disconnected();
        bool took_text = false;
        if (host::equal(type, receive_type)) {
            py::object message = event.attr("message");
            if (py::isinstance<py::str>(message)) {
                took_text = true;
                if (wait.received) wait.received(message.cast<std::string>());
            }
        }
        if (wait.end_of_pass) wait.end_of_pass(took_text);
    }
}

}  // namespace screens
