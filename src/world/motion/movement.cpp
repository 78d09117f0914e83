// Walking, wall collision, footsteps and climbing: move_player and the checks it hands a step
// to. Every feedback is a one-shot stationary sound of g.p; every report goes to the server.
#include <string>

#include "host/define.hpp"
#include "host/keys.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "world/motion/movement_glue.hpp"
#include "world/motion/movement_rules.hpp"

namespace world::moves {

namespace {

using host::client;
using host::gattr;

bool is_word(py::handle dir, const char* word) { return equal(dir, py::str(word)); }

// Takes x and y from mr but the height from me, so the message mixes the two objects.
void report_step(std::string_view word) {
    py::object me = gattr("me");
    py::object mr = gattr("mr");
    host::send(12, position_message(word, host::str(mr.attr(host::name("x"))),
                                    host::str(mr.attr(host::name("y"))),
                                    host::str(me.attr(host::name("z")))));
}

// The next check of the tick that waits on chtimer fires at once after a step key.
void hurry_check_timer() {
    py::object t = client().get("chtimer");
    try {
        // Setting elapsed is tried first; where that raises, force(500) is used instead, unless
        // goes_on_up says the error must travel on.
        t.attr(host::name("elapsed")) = py::int_(500);
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
        t.attr("force")(500);
    }
}

void horizontal(const char* direction) {
    py::object me = gattr("me");
    // Read before step_within_map, which may change me. checkaround needs these former values to
    // undo a step into a wall.
    py::object ox = me.attr(host::name("x"));
    py::object oy = me.attr(host::name("y"));
    // A refused step ends here, with no sound and no report.
    if (!step_within_map(me, direction, "me")) return;
    client().call("checkaround", ox, oy);
}

void move_player(py::object dir) {
    // Runs before the shift test, so chtimer is hurried even when the key then moves nobody.
    hurry_check_timer();
    refresh_lookup_copy();
    if (host::keys::ask_operation("shift_is_down")) return;
    py::object me = gattr("me");
    py::object mr = gattr("mr");
    if (is_word(dir, "Up")) {
        py::object above = py::reinterpret_steal<py::object>(
            PyNumber_Add(me.attr(host::name("z")).ptr(), py::int_(1).ptr()));
        if (!above) throw py::error_already_set();
        // Climbing needs something in the cell above: an empty one refuses the step. A wall is let
        // through here and dealt with by checkup, which has the player bounced back.
        if (tile_at(mr.attr(host::name("x")), mr.attr(host::name("y")), above).empty()) return;
        add_to(me, "z", 1);
        client().call("checkup");
    } else if (is_word(dir, "Down")) {
        py::object below = py::reinterpret_steal<py::object>(
            PyNumber_Subtract(me.attr(host::name("z")).ptr(), py::int_(1).ptr()));
        if (!below) throw py::error_already_set();
        // The downward rule is stricter about its kind of cell than a mere test for empty, so it
        // is left to may_step_down_onto.
        if (!may_step_down_onto(
                tile_at(mr.attr(host::name("x")), mr.attr(host::name("y")), below))) {
            return;
        }
        add_to(me, "z", -1);
        client().call("checkdown");
    } else if (is_word(dir, "Forward")) {
        horizontal("north");
    } else if (is_word(dir, "Backward")) {
        horizontal("south");
    } else if (is_word(dir, "Left")) {
        horizontal("west");
    } else if (is_word(dir, "Right")) {
        horizontal("east");
    }
}

void checkaround(py::object ox, py::object oy) {
    // The step was taken after move_player's refresh, so the lookup copy is refreshed again before
    // the cell is read.
    refresh_lookup_copy();
    const std::string tile = tile_here();
    if (is_wall_tile(tile)) {
        py::object me = gattr("me");
        py::object hits = gattr("wallhittimer");
        // Limits only the feedback: at an elapsed of 499 the bump is silent and unreported, at 500
        // it is heard and sent. The player is put back in both cases.
        if (compare(hits.attr(host::name("elapsed")), py::int_(500), Py_GE)) {
            hits.attr("restart")();
            play_once(wall_bump_sound(tile));
            // Sent before x and y are restored, so the server gets the position inside the wall.
            host::send(0, protocol::message(protocol::word::hitwall, {position_text(me)}));
        }
        me.attr(host::name("x")) = ox;
        me.attr(host::name("y")) = oy;
        return;
    }
    client().call("playstep");
    report_step(protocol::word::move_to);
}

void playstep() {
    const std::string tile = tile_here();
    // An empty cell makes no footstep, yet the callers still report the move.
    if (tile.empty()) return;
    play_once(footstep_sound(tile, host::str(client().call("randomstr", 1, 5))));
    if (equal(client().call("random", 1, 3), py::int_(2))) {
        play_once(body_move_sound(host::str(client().call("randomstr", 1, 6))));
    }
}

void horsemove() { host::send(0, std::string(protocol::word::horsemove)); }

// After a climb: a wall at the new height bumps the player back, otherwise the step stands.
void check_climb(const char* back) {
    const std::string tile = tile_here();
    if (is_wall_tile(tile)) {
        // Unlike checkaround, this does not consult wallhittimer, so each blocked climb sounds and
        // is reported.
        play_once(wall_bump_sound(tile));
        host::send(0, protocol::message(protocol::word::hitwall, {position_text(gattr("me"))}));
        // Passes the direction of the climb, not of the way back. Climbing from 4 to 5 into a wall
        // calls bounceback with Up, which returns z to 4.
        client().call("bounceback", bare(back));
        return;
    }
    client().call("playstep");
    report_step(protocol::word::move_to);
}

void checkup() { check_climb("Up"); }
void checkdown() { check_climb("Down"); }

// Changes the height only, and ignores words other than Up and Down.
void bounceback(py::object d) {
    if (equal(d, bare("Up"))) {
        add_to(gattr("me"), "z", -1);
    } else if (equal(d, bare("Down"))) {
        add_to(gattr("me"), "z", 1);
    }
}

// The functions above call one another by these names through client().call, so a name changed
// here must change in those calls too.
void define_walking(host::Namespace& ns) {
    host::define(ns, "move_player", &move_player, py::arg("dir"));
    host::define(ns, "checkaround", &checkaround, py::arg("ox"), py::arg("oy"));
    host::define(ns, "playstep", &playstep);
    host::define(ns, "horsemove", &horsemove);
    host::define(ns, "checkup", &checkup);
    host::define(ns, "checkdown", &checkdown);
    host::define(ns, "bounceback", &bounceback, py::arg("d"));
}

}  // namespace

QL_AT_LOAD_STEP(15, 305, &define_walking);

}  // namespace world::moves
