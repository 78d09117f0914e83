// The number keys: 1 draws the first weapon of the server's list, 2 to 9 and 0 draw the weapon
// bound to them, and Shift with 2 to 9 or 0 binds the weapon in hand to that number.
#include "game/key_glue.hpp"
#include "game/weapon_state.hpp"

#include "protocol/protocol_words.hpp"

namespace game {

namespace weapons {

// Turns number-key presses into server messages, spoken text and changes to fields of g.
// number_keys() checks the modifiers and state flags, then runs draw_keys() or bind_keys(), which
// share the focus fields: binding fills them from uweapon, drawing reads them back. Both drawing
// paths send the map word ahead of the draw message.
std::optional<py::object> current() {
    py::object list = host::gattr("weapons");
    // A bool is refused, so True does not count as position 1.
    const auto w = host::whole_number(host::gattr("w"), false);
    if (!w || !py::isinstance<py::list>(list)) return std::nullopt;
    const auto n = static_cast<long long>(py::len(list));
    // With three entries, -1 becomes 2, the last one, while -4 becomes -1 and fails the range
    // check below.
    const long long at = *w < 0 ? *w + n : *w;
    if (at < 0 || at >= n) return std::nullopt;
    return py::object(list[py::int_(at)]);
}

std::optional<py::object> in_hand() {
    py::object named = host::gattr("uweapon");
    if (keys::truth(named)) return named;
    return current();
}

void map_word_first() {
    if (protocol::needs_weapon_map_word(host::str(host::gattr("mapname")))) {
        host::send(protocol::to_server::command_channel, std::string(protocol::weapon_map_word));
    }
}

}  // namespace weapons

namespace {

using namespace keys;

struct Binding {
    const char* key;
    const char* field;
};

constexpr Binding bindings[] = {
    {"K_2", "focus2"}, {"K_3", "focus3"}, {"K_4", "focus4"}, {"K_5", "focus5"}, {"K_6", "focus6"},
    {"K_7", "focus7"}, {"K_8", "focus8"}, {"K_9", "focus9"}, {"K_0", "focus0"},
};

// Leaves g.w unchanged: afterwards uweapon names the weapon, and in_hand() prefers it to the list
// position.
void draw(py::handle weapon) {
    weapons::map_word_first();
    host::send(protocol::to_server::weapon_channel, protocol::draw(host::str(weapon)));
    say(host::str(weapon));
    host::gset("uweapon", py::reinterpret_borrow<py::object>(weapon));
}

bool carries_weapons() { return py::len(host::gattr("weapons")) > 0; }

void draw_keys() {
    if (pressed("K_1")) {
        // Entry 0 must exist here; number_keys() makes sure of it through carries_weapons().
        py::object first = host::gattr("weapons")[py::int_(0)];
        weapons::map_word_first();
        host::gset("w", py::int_(0));
        host::send(protocol::to_server::weapon_channel, protocol::draw(host::str(first)));
        say(host::str(first));
        host::gset("uweapon", first);
    }
    // Keys pressed in the same pass are handled in table order, so the last weapon drawn stays in
    // uweapon.
    for (const Binding& b : bindings) {
        if (!pressed(b.key)) continue;
        py::object bound = host::gattr(b.field);
        if (!truth(bound)) continue;
        const auto now = weapons::current();
        if (now && host::compare(*now, bound, Py_EQ)) {
            say("You'v already draw this weapon");
            continue;
        }
        draw(bound);
    }
}

void bind_keys() {
    for (const Binding& b : bindings) {
        if (!pressed(b.key)) continue;
        py::object weapon = host::gattr("uweapon");
        host::gset(b.field, weapon);
        say(host::str(weapon) + " set on this number");
        play("fwhisper.ogg");
    }
}

}  // namespace

Pass number_keys() {
    if (!shift() && !alt() && flag("draw_weapon") && flag("can_move") && carries_weapons()) {
        draw_keys();
    }
    // The uweapon test keeps bind_keys() from storing an empty value, which draw_keys() would skip
    // as unbound.
    if (shift() && !alt() && flag("draw_weapon") && flag("can_move") && carries_weapons() &&
        truth(host::gattr("uweapon"))) {
        const auto now = weapons::current();
        // Without a current weapon there is nothing in hand that could be the fists.
        if (!now || host::str(*now) != "fists") bind_keys();
    }
    return Pass::go_on;
}

}  // namespace game
