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

}  // namespace screens
