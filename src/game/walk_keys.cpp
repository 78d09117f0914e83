// Walking and climbing on foot: Shift+Z switches the walking mode, and late in the pass the
// keyboard-mode block (Page keys, arrows, the developer client's keypad 7 and 1) and the
// mouse-mode block (W, A, D) choose at most one step each for move_player.
#include "game/key_glue.hpp"

namespace game {
namespace {

using namespace keys;

// Saves the settings; a save that fails keeps the new value in memory for this session.
void save_settings() {
    try {
        host::client().call("writeprefs");
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    }
}

}  // namespace

Pass walking_mode_switch() {
    if (!(shift() && pressed("K_z"))) return Pass::go_on;
    if (equals("autowalk", 1)) {
        host::gset("autowalk", py::int_(0));
        say("Auto walking is disabled");
        save_settings();
    } else if (equals("autowalk", 0)) {
        host::gset("autowalk", py::int_(1));
        say("Auto walking is enabled");
        save_settings();
    }
    return Pass::go_on;
}

namespace {

// A walking or climbing key counts: held while auto walking is on, pressed while it is off,
// never with any other walking mode.
bool counts(const char* key) {
    if (equals("autowalk", 1)) return held(key);
    if (equals("autowalk", 0)) return pressed(key);
    return false;
}

void step(const char* direction) {
    restart("movetimer");
    host::client().call("move_player", direction);
}

bool gate_open() {
    return elapsed("movetimer", Py_GT, host::gattr("movetime")) && flag("can_move") &&
           up("K_g") && !held("K_s") && flag("playing");
}

std::string tile_at(py::handle x, py::handle y, py::handle z) {
    return py::str(host::client().call("get_tile_at", x, y, z));
}

bool climb_allowed() { return !flag("jumping") && !alt() && !flag("inhorse"); }

void keyboard_mode_block() {
    if (!gate_open() || flag("inve") || flag("inspaceship")) return;
    if (developer()) {
        if (held("K_KP7") && climb_allowed()) {
            step("Up");
        } else if (held("K_KP1") && climb_allowed()) {
            step("Down");
        }
    }
    py::object me = host::gattr("me");
    const bool keyboard = equals("farekullan", 0);
    if (counts("K_PAGEUP") && !flag("jumping") &&
        tile_at(me.attr("x"), me.attr("y"), me.attr("z")) != "air" && !alt() &&
        !flag("inhorse")) {
        step("Up");
    } else if (counts("K_PAGEDOWN") && !flag("jumping") &&
               tile_at(host::gattr("mr").attr("x"), host::gattr("mr").attr("y"),
                       me.attr("z")) != "air" &&
               !alt() && !flag("inhorse")) {
        step("Down");
    } else if (counts("K_UP") && keyboard) {
        step("Forward");
    } else if (counts("K_DOWN") && keyboard) {
        step("Backward");
    } else if (counts("K_LEFT") && keyboard) {
        step("Left");
    } else if (counts("K_RIGHT") && keyboard) {
        step("Right");
    }
}

// S is the modifier of the quick voice commands and the gate asks for it not held, so the
// mouse mode has no backward key: W, A and D only.
void mouse_mode_block() {
    if (!gate_open()) return;
    if (!equals("farekullan", 1)) return;
    if (counts("K_w")) {
        step("Forward");
    } else if (counts("K_a")) {
        step("Left");
    } else if (counts("K_d")) {
        step("Right");
    }
}

}  // namespace

Pass walking() {
    keyboard_mode_block();
    mouse_mode_block();
    return Pass::go_on;
}

}  // namespace game
