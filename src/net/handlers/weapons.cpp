// The weapon words: the weapons the player owns, a weapon the server draws, the firing interval
// and mode, whether the player may fire, the number-key bindings and the hit sound.
#include "net/dispatch.hpp"
#include "net/pure/message_words.hpp"

#include <string>

#include "host/host.hpp"
#include "protocol/protocol_words.hpp"

namespace net {

namespace {

using host::client;
using host::gattr;
using host::gset;

void weaponping(const Message&) {
    if (host::compare(gattr("weaponping"), py::int_(1), Py_EQ)) {
        gattr("p").attr("play_stationary")("weaponping.ogg", false);
    }
}

// The bindings of the number keys 2 to 9 and 0, each cleared and saved in turn; the weapon in
// use stays drawn.
void resetweaponnumber(const Message&) {
    for (const char* key : {"focus2", "focus3", "focus4", "focus5", "focus6", "focus7", "focus8",
                            "focus9", "focus0"}) {
        gset(key, py::str(""));
        client().call("writeprefs");
    }
}

// The whole list is replaced; the weapon in use keeps its name. Movement is allowed again.
void weaponlist(const Message& m) {
    const std::vector<std::string_view> names = weapon_names(m.fields);
    if (names.empty()) return;   // blanks only: no weapon named
    if (!host::gtrue("can_move")) gset("can_move", py::bool_(true));
    py::list list;
    for (std::string_view n : names) list.append(host::text(n));
    gset("weapons", list);
    gset("w", py::int_(0));
}

void weapondata(const Message& m) {
    const auto interval = server_number(m.field(1));
    if (!interval) return;
    gset("firetime", *interval);
    gset("weaponauto", py::bool_(automatic(m.field(2))));
}

void canuseweaponfalse(const Message&) { gset("canuseweapon", py::int_(0)); }
void canuseweapontrue(const Message&) { gset("canuseweapon", py::int_(1)); }

// The server draws a weapon for the player, whatever the weapon keys and movement allow: it is
// appended to the list (twice when it is there already), drawn by name and by position, spoken
// and announced to the server.
void draw(const Message& m) {
    const std::string_view weapon = m.field(1);
    if (weapon.empty()) return;
    const py::str name = host::text(weapon);
    if (host::compare(gattr("mapname"), host::text(protocol::weapon_word_map), Py_EQ)) {
        host::send(protocol::to_server::command_channel, std::string(protocol::weapon_map_word));
    }
    py::object weapons = gattr("weapons");
    if (!PyList_Check(weapons.ptr())) {
        weapons = py::list();
        gset("weapons", weapons);
    }
    weapons.attr("append")(name);
    gset("uweapon", name);
    gset("w", py::int_(py::len(weapons) - 1));
    host::speak(std::string(weapon));
    host::send(protocol::to_server::weapon_channel, protocol::draw(weapon));
}

QL_NET_WORD("weaponping", &weaponping);
QL_NET_WORD("resetweaponnumber", &resetweaponnumber);
QL_NET_WORD("weaponlist", &weaponlist);
QL_NET_WORD("weapondata", &weapondata);
QL_NET_WORD("canuseweaponfalse", &canuseweaponfalse);
QL_NET_WORD("canuseweapontrue", &canuseweapontrue);
QL_NET_WORD("draw", &draw);

}  // namespace

}  // namespace net
