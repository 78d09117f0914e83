// Reload, unload, the ammunition check and firing. The client keeps no ammunition of its own:
// it decides when a message goes out. Automatic weapons send a start and a stop around a held
// trigger, single-shot weapons one shot per press, both paced by the weapon's firing interval.
#include "game/key_glue.hpp"
#include "game/weapon_state.hpp"

#include "protocol/protocol_words.hpp"

namespace game {
namespace {

using namespace keys;
namespace to_server = protocol::to_server;

bool mouse_mode() { return equals("farekullan", 1); }
bool mouse_held(int button) { return truth(host::client().call("mouse_down", button)); }
bool mouse_went_down(int button) { return truth(host::client().call("mouse_pressed", button)); }
bool control_went_down() { return host::keys::ask_operation("control_is_pressed"); }

// One refusal text a second at most, whichever step refuses.
void refuse(const char* text) {
    if (elapsed("cantfiresaytimer", Py_GE, 1000)) {
        restart("cantfiresaytimer");
        say(text);
    }
}

bool jumping_bars_weapon() { return flag("jumping") && equals("canuseweapon", 0); }
bool jumping_bars_shot() { return flag("jumping") && flag("cvc") && equals("canuseweapon", 0); }

void reload() {
    weapons::map_word_first();
    host::send(to_server::weapon_channel, std::string(protocol::word::reload));
}

}  // namespace

Pass reload_keys() {
    if (!shift() && pressed("K_r") && !control() && flag("can_move")) {
        if (jumping_bars_weapon()) {
            refuse("You can't reload your weapon while you are jumping!");
        } else {
            reload();
        }
    }
    if (mouse_mode() && mouse_went_down(1) && !control() && flag("can_move")) reload();
    if (shift() && pressed("K_r") && !control() && flag("can_move")) {
        if (jumping_bars_weapon()) {
            refuse("You can't unload your weapon while you are jumping!");
        } else {
            host::send(to_server::command_channel, std::string(protocol::word::unload));
        }
    }
    return Pass::go_on;
}

namespace {

void ammocheck() {
    host::send(to_server::weapon_channel, std::string(protocol::word::ammocheck));
}

}  // namespace

Pass ammocheck_keyboard() {
    if (!shift() && pressed("K_a") && flag("can_move") && equals("farekullan", 0)) ammocheck();
    return Pass::go_on;
}

// Shift+A asks for the accounts; X is the ammunition check of the mouse mode.
Pass accounts_and_ammocheck_mouse() {
    if (shift() && pressed("K_a")) {
        host::send(to_server::command_channel, std::string(protocol::word::accounts));
    }
    if (pressed("K_x") && flag("can_move") && mouse_mode()) ammocheck();
    return Pass::go_on;
}

namespace {

py::object device(bool mouse) {
    return host::gattr(mouse ? "FIRE_DEVICE_MOUSE" : "FIRE_DEVICE_KEYBOARD");
}
bool device_is(bool mouse) {
    return host::compare(host::gattr("firedevice"), device(mouse), Py_EQ);
}

void start_automatic_fire() {
    const bool trigger = control() || (mouse_mode() && mouse_held(0));
    if (!(elapsed("firetimer", Py_GE, host::gattr("firetime")) && trigger && flag("can_move") &&
          !flag("firing") && flag("weaponauto") && !flag("safe"))) {
        return;
    }
    if (jumping_bars_shot()) {
        refuse("You can't shoot while you'r jumping!");
        return;
    }
    const auto weapon = weapons::in_hand();
    if (!weapon) return;   // nothing in hand to name
    restart("firetimer");
    host::gset("firing", py::bool_(true));
    // The mouse is the device only where the mouse is read: in keyboard mode a button state
    // left from mouse mode would keep the stop step from ever seeing the trigger let go.
    host::gset("firedevice", device(mouse_mode() && mouse_held(0)));
    weapons::map_word_first();
    host::send(to_server::weapon_channel, protocol::firestart(host::str(*weapon)));
}

void repeat_fire() {
    if (!(elapsed("spacetimer", Py_GE, 150) && flag("usesc"))) return;
    const auto weapon = weapons::in_hand();
    if (!weapon) return;
    restart("spacetimer");
    host::send(to_server::weapon_channel, protocol::fire(host::str(*weapon)));
}

void single_shot() {
    const bool trigger = control_went_down() || (mouse_mode() && mouse_went_down(0));
    if (!(elapsed("firetimer", Py_GE, host::gattr("firetime")) && trigger && flag("can_move") &&
          !flag("weaponauto") && !flag("safe"))) {
        return;
    }
    if (jumping_bars_shot()) {
        refuse("You can't shoot while you'r jumping!");
        return;
    }
    const auto weapon = weapons::in_hand();
    if (!weapon) return;
    restart("firetimer");
    host::gset("firedevice",
               device(mouse_mode() && (mouse_went_down(0) || mouse_held(0))));
    weapons::map_word_first();
    host::send(to_server::weapon_channel, protocol::fire(host::str(*weapon)));
}

void stop_automatic_fire() {
    if (!(flag("firing") && flag("weaponauto"))) return;
    const bool mouse_let_go = mouse_mode() && !mouse_held(0) && device_is(true);
    const bool keyboard_let_go = !control() && device_is(false);
    if (!(mouse_let_go || keyboard_let_go)) return;
    host::gset("firing", py::bool_(false));
    weapons::map_word_first();
    host::send(to_server::weapon_channel, std::string(protocol::word::firestop));
}

}  // namespace

Pass firing() {
    start_automatic_fire();
    repeat_fire();
    single_shot();
    stop_automatic_fire();
    return Pass::go_on;
}

}  // namespace game
