// The builder pickers: list menus on the shared menu `m` in which a builder chooses one name
// from a list text of the companion modules (one name a line): the door's loop, moving, open
// and close sounds, the travel point's sound, an ambience, and a platform type.
//
// A sound entry is heard as its sound file (the name and ".ogg"); the name handed back never
// carries the ".ogg". Each opening reads the list anew, and every part of it becomes an entry,
// an empty one included. Leaving the menu without a choice gives "".
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace screens {

namespace {

namespace py = pybind11;
using host::client;

py::object lines_of(const char* list) {
    return client().call("string_split", client().get(list), "\n", false);
}

// The name of the chosen entry, or "" when the menu was left.
py::object run_menu(py::object& m, const char* prompt) {
    py::object result = m.attr("run")(prompt, true);
    if (host::equal(result, py::int_(0))) return py::str("");
    return m.attr("get_item_name")(result);
}

py::object sound_picker(const char* list, const char* prompt) {
    py::object parts = lines_of(list);   // a missing list fails before the menu is touched
    client().call("setupmenu");
    py::object m = client().get("m");
    for (py::handle part : parts) {
        m.attr("add_item")(host::text(host::str(part) + ".ogg"), part);
    }
    return run_menu(m, prompt);
}

py::object dloop() {
    return sound_picker("doorsound", "Select the door sound, that when the player listen to it");
}
py::object dropen() {
    return sound_picker("dooropen", "Select the door open sound, that when the player click on it");
}
py::object drclose() {
    return sound_picker("doorclose",
                        "Select the door close sound, that when the player click on it");
}
py::object drmoving() {
    return sound_picker("doormovingsnd", "Select the door moving sound, that when the player "
                                         "moving to the destination coords");
}
py::object atpointsoundmenu() {
    return sound_picker("atpointsounds",
                        "Select the sound that should play after this travelpoint moves the user");
}
py::object list_ambiences() { return sound_picker("srctypes", "Select an ambience"); }

// Adds one spoken entry per tile type, after what the menu holds.
void addplattypes() {
    py::object m = client().get("m");
    for (py::handle part : lines_of("tiletypes")) m.attr("add_item_tts")(part, part);
}

// The tile types spoken with their positions; the menu's callback is the companion's `plm`
// (a footstep of the focused type), the world tick runs as its second callback, and the server
// gets one event served before the menu opens.
py::object plattypemenu() {
    client().call("setupmenu");
    py::object m = client().get("m");
    m.attr("speak_position_information") = true;
    m.attr("callback") = client().get("plm");
    m.attr("callback2") = client().get("mainloop");
    client().call("addplattypes");
    client().call("netloop");
    return run_menu(m, "select platform type.");
}

void define_builder_pickers(host::Namespace& ns) {
    host::define(ns, "dloop", &dloop);
    host::define(ns, "dropen", &dropen);
    host::define(ns, "drclose", &drclose);
    host::define(ns, "drmoving", &drmoving);
    host::define(ns, "atpointsoundmenu", &atpointsoundmenu);
    host::define(ns, "list_ambiences", &list_ambiences);
    host::define(ns, "addplattypes", &addplattypes);
    host::define(ns, "plattypemenu", &plattypemenu);
}

}  // namespace

QL_AT_LOAD_STEP(27, 200, &define_builder_pickers);

}  // namespace screens
