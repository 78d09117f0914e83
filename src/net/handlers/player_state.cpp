// The words that switch the local player's state: horse, sitting, rights, slot, parachute,
// vehicle, fainting, the space and "cvc" flags, the spaceship, link copying, shoes, weapon
// drawing, clan membership, the walking speed, and the change-user-name form.
//
// Most only write fields of g that the in-game loop and the world tick read on their next pass.
// Losing a right ("isnotadmin", "isnotbuilder") ends the stay in the game: the client tells the
// server, saves the settings, resets and hands over to the lobby.
#include <optional>
#include <string>

#include "host/host.hpp"
#include "protocol/protocol_words.hpp"
#include "net/dispatch.hpp"
#include "net/handlers/player_glue.hpp"

namespace net::players {

namespace {

using host::client;
using host::gattr;
using host::gset;
using host::gtrue;

// The shortest walk interval "speedup" leaves, in milliseconds: the walk timer then still
// paces the steps, instead of letting every tick take one.
constexpr long kWalkFloorMs = 10;

void set(const char* field, bool value) { gset(field, py::bool_(value)); }
void set(const char* field, long value) { gset(field, py::int_(value)); }

// Restarts a timer of g; one that is not there yet is made (a new timer starts at zero).
void restart_timer(const char* field) {
    py::object t = py::getattr(host::g(), field, py::none());
    if (t.is_none()) {
        gset(field, host::import("timer").attr("timer")());
        return;
    }
    t.attr("restart")();
}

void walk_from_shoes() { set("walktime", gtrue("shoes") ? 100L : 200L); }

void send0(std::string_view word) {
    host::send(protocol::to_server::command_channel, std::string(word));
}

void outhorse2(const Message&) {
    send0(protocol::word::outhorse2);
    set("inhorse", false);
}
void inhorse(const Message&) { set("inhorse", true); }

void sit_true(const Message&) {
    if (gtrue("jumping") || !gtrue("can_move")) return;
    set("walktime", 500L);
    restart_timer("sittimer");
    host::send(protocol::to_server::sit_channel, protocol::sit_word(true));
    set("sit", true);
}

void sit_false(const Message&) {
    restart_timer("sittimer");
    host::send(protocol::to_server::sit_channel, protocol::sit_word(false));
    set("sit", false);
    walk_from_shoes();
}

void playing_true(const Message&) { set("playing", true); }

bool has_buffer(const char* name) {
    return py::bool_(client().call("buffer_exists", name));
}

void isadmin(const Message&) {
    set("admin", true);
    if (!has_buffer("administration")) client().call("create_buffer", "administration");
}
void isbuilder(const Message&) { set("builder", true); }

[[noreturn]] void close_and_leave() {
    send0(protocol::word::close);
    client().call("writeprefs");
    leave_for_lobby();
}

void isnotadmin(const Message&) {
    if (has_buffer("administration")) client().call("rembuf", "administration");
    set("admin", false);
    close_and_leave();
}
void isnotbuilder(const Message&) {
    set("builder", false);
    close_and_leave();
}

void slot_true(const Message&) { set("haveslot", true); }
void slot_false(const Message&) { set("haveslot", false); }

void parachute_start(const Message&) {
    set("parachute", true);
    set("falltime", 100L);
    set("walktime", 200L);
    set("jumping", false);
}
void parachute_stop(const Message&) {
    set("parachute", false);
    set("falltime", 100L);
    walk_from_shoes();
}

void vehiclespawn(const Message&) {
    if (gtrue("inve")) return;
    set("inve", true);
    client().call("pause_all_sources");
}
void vehicleunspawn(const Message&) {
    set("inve", false);
    client().call("resume_all_sources");
}

void faintstart(const Message&) {
    if (gtrue("faint")) return;
    set("faint", true);
    set("firing", false);
    set("can_move", false);
    set("frozen", true);
    client().call("pause_all_sources");
}
void faintstop(const Message&) {
    if (!gtrue("faint")) return;
    set("faint", false);
    set("can_move", true);
    set("firing", true);
    set("frozen", false);
    client().call("resume_all_sources");
}

void space_true(const Message&) {
    if (!gtrue("space")) set("space", true);
}
void space_false(const Message&) {
    if (gtrue("space")) set("space", false);
}
void cvc_true(const Message&) { set("cvc", true); }
void cvc_false(const Message&) { set("cvc", false); }

void spaceship_true(const Message&) {
    set("inspaceship", true);
    set("can_move", false);
}
void spaceship_false(const Message&) {
    set("inspaceship", false);
    set("can_move", true);
}

void cancopylink(const Message& m) { gset("cancopylink", m.str(1)); }

void running_shoes_on(const Message&) {
    set("walktime", 100L);
    set("shoes", true);
}
void running_shoes_off(const Message&) {
    set("walktime", 200L);
    set("shoes", false);
}
void jumping_shoes_on(const Message&) {
    set("jumptime", 200L);
    set("jshoes", true);
}
void jumping_shoes_off(const Message&) {
    set("jumptime", 100L);
    set("jshoes", false);
}

void not_draw(const Message&) { set("draw_weapon", false); }
void now_draw(const Message&) { set("draw_weapon", true); }

// The change-user-name form belongs to the account screens; it returns when it closes.
void rename(const Message&) { call_if_defined("rename"); }

void iaminclan(const Message&) { set("inclan", true); }
void iamnotinclan(const Message&) { set("inclan", false); }

py::object step_amount() { return client().call("random", 50, 100); }

py::object number_op(PyObject* (*op)(PyObject*, PyObject*), py::handle a, py::handle b) {
    PyObject* r = op(a.ptr(), b.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// The walk interval changed by `op` and a fresh step; no value when g.walktime is no number.
std::optional<py::object> stepped(PyObject* (*op)(PyObject*, PyObject*)) {
    try {
        return number_op(op, gattr("walktime"), step_amount());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
        return std::nullopt;
    }
}

void speedup(const Message&) {
    auto changed = stepped(PyNumber_Subtract);
    if (!changed) return;
    py::object walk = *changed;
    const py::int_ floor(kWalkFloorMs);
    if (host::compare(walk, floor, Py_LT)) walk = floor;
    gset("walktime", walk);
}
void walkmod(const Message&) {
    if (auto changed = stepped(PyNumber_Add)) gset("walktime", *changed);
}
void resetwalktime(const Message&) {
    if (!gtrue("shoes")) set("walktime", 200L);
}

}  // namespace

QL_NET_WORD("outhorse2", &outhorse2);
QL_NET_WORD("inhorse", &inhorse);
QL_NET_WORD("sitTrue", &sit_true);
QL_NET_WORD("sitFalse", &sit_false);
QL_NET_WORD("playingTrue", &playing_true);
QL_NET_WORD("isadmin", &isadmin);
QL_NET_WORD("isbuilder", &isbuilder);
QL_NET_WORD("isnotadmin", &isnotadmin);
QL_NET_WORD("isnotbuilder", &isnotbuilder);
QL_NET_WORD("slotTrue", &slot_true);
QL_NET_WORD("slotFalse", &slot_false);
QL_NET_WORD("parachute_start", &parachute_start);
QL_NET_WORD("parachute_stop", &parachute_stop);
QL_NET_WORD("vehiclespawn", &vehiclespawn);
QL_NET_WORD("vehicleunspawn", &vehicleunspawn);
QL_NET_WORD("faintstart", &faintstart);
QL_NET_WORD("faintstop", &faintstop);
QL_NET_WORD("spaceTrue", &space_true);
QL_NET_WORD("spaceFalse", &space_false);
QL_NET_WORD("cvcTrue", &cvc_true);
QL_NET_WORD("cvcFalse", &cvc_false);
QL_NET_WORD("spaceshipTrue", &spaceship_true);
QL_NET_WORD("spaceshipFalse", &spaceship_false);
QL_NET_WORD("cancopylink", &cancopylink);
QL_NET_WORD("running_shoes_on", &running_shoes_on);
QL_NET_WORD("running_shoes_off", &running_shoes_off);
QL_NET_WORD("jumping_shoes_on", &jumping_shoes_on);
QL_NET_WORD("jumping_shoes_off", &jumping_shoes_off);
QL_NET_WORD("not_draw", &not_draw);
QL_NET_WORD("now_draw", &now_draw);
QL_NET_WORD("rename", &rename);
QL_NET_WORD("iaminclan", &iaminclan);
QL_NET_WORD("iamnotinclan", &iamnotinclan);
QL_NET_WORD("speedup", &speedup);
QL_NET_WORD("walkmod", &walkmod);
QL_NET_WORD("resetwalktime", &resetwalktime);

}  // namespace net::players
