// The set-up of the shared list menu `m` before each use, and the yes/no question built on it.
#include <pybind11/pybind11.h>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace core {

namespace {

namespace py = pybind11;
using host::client;

// Empties `m` and gives it the client's standard options. In the game the menu is silent but
// for its wrap sound, and the world tick runs behind it. The two flags change nothing.
void setupmenu(py::object /*music*/, py::object /*online*/) {
    py::object m = client().get("m");
    m.attr("reset")(true);
    const bool playing = host::gtrue("playing");
    if (playing) m.attr("callback") = client().get("mainloop");
    if (!host::gtrue("afk")) host::gattr("beafktimer").attr("pause")();
    m.attr("open_sound") = playing ? "" : "menuopen.ogg";
    m.attr("enter_sound") = playing ? "" : "menuenter.ogg";
    m.attr("click_sound") = playing ? "" : "menumove.ogg";
    m.attr("edge_sound") = playing ? "" : "menuedge.ogg";
    m.attr("enable_up_and_down") = true;
    m.attr("submenu") = false;
    m.attr("enable_left_and_right") = false;
    m.attr("enable_side_scrolling") = false;
    m.attr("wrap") = true;
    m.attr("wrap_sound") = "menuwrap.ogg";
    m.attr("enable_home_and_end") = true;
    m.attr("repeat_items_at_edges") = true;
    m.attr("enable_first_letter_navigation") = true;
}

// 1 for yes; 2 for no and for a cancelled menu.
int yesno(py::object question) {
    client().call("setupmenu", false, true);
    py::object m = client().get("m");
    m.attr("add_item_tts")("Yes", "yes");
    m.attr("add_item_tts")("no", "no");
    py::object result = m.attr("run")(question, true);
    py::object name = m.attr("get_item_name")(result);
    return name.equal(py::str("yes")) ? 1 : 2;
}

void define_menus(host::Namespace& ns) {
    host::define(ns, "setupmenu", &setupmenu, py::arg("music") = false,
                 py::arg("online") = false);
    host::define(ns, "yesno", &yesno, py::arg("question"));
}

}  // namespace

QL_AT_LOAD_STEP(27, 120, &define_menus);

}  // namespace core
