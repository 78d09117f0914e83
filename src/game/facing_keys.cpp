// Which way the player faces and where they stand: F (Shift+F in mouse mode) names the heading,
// C speaks the position, Q and E snap to the neighbouring direction, Shift+Left and Shift+Right
// turn by one degree, Shift+Up and Shift+Down step the look direction. Every change is told to
// the server at once.
#include "game/key_glue.hpp"
#include "protocol/protocol_words.hpp"

namespace game {
namespace {

using namespace keys;

py::object rotation(const char* op) { return host::client().get(op); }

std::string direction_name() {
    py::object dir = rotation("getdir")(host::gattr("facing"));
    return py::str(rotation("dir_to_string")(dir));
}

void facing_report() { say("You are facing " + direction_name()); }

}  // namespace

Pass facing_report_keyboard() {
    if (!shift() && pressed("K_f") && flag("playing") && equals("farekullan", 0)) facing_report();
    return Pass::go_on;
}

Pass facing_report_mouse() {
    if (shift() && pressed("K_f") && flag("playing") && equals("farekullan", 1)) facing_report();
    return Pass::go_on;
}

namespace {

void send_facing() {
    host::send(0, protocol::message(protocol::word::facing, {host::str(host::gattr("facing"))}));
}

void snap(const char* op) {
    py::object facing = host::gattr("facing");
    host::gset("facing", rotation(op)(facing, rotation("getdir")(facing)));
    say(direction_name());
    send_facing();
    host::client().call("positions");
}

}  // namespace

Pass coordinates_and_snaps() {
    if (pressed("K_c") && !flag("coor") && flag("playing")) {
        py::object dummy = host::client().get("dummy");
        py::object mr = host::gattr("mr");
        say(host::str(dummy(mr.attr("x"))) + ", " + host::str(dummy(mr.attr("y"))) + ", " +
            host::str(dummy(host::gattr("me").attr("z"))));
    }
    if (flag("can_move") && !flag("inve")) {
        if (pressed("K_q") && flag("playing")) snap("snapleft");
        if (pressed("K_e") && flag("playing") && !flag("inve")) snap("snapright");
    }
    return Pass::go_on;
}

namespace {

void turn_one_degree(long by) {
    py::object next = host::gattr("facing") + py::int_(by);
    if (by < 0 && host::compare(next, py::int_(0), Py_LT)) next = py::int_(359);
    if (by > 0 && host::compare(next, py::int_(359), Py_GT)) next = py::int_(0);
    host::gset("facing", next);
    send_facing();
    say(host::str(next) + " degrees");
}

void look(long by) {
    host::gset("LDIR", host::gattr("LDIR") + py::int_(by));
    play("turn.ogg");
    const std::string word = py::str(host::client().call("ldir_to_string", host::gattr("LDIR")));
    say("you are looking " + word);
    host::send(0, protocol::message(protocol::word::lookto, {word}));
}

}  // namespace

Pass turns_and_looks() {
    if (!shift()) return Pass::go_on;
    if (pressed("K_LEFT")) turn_one_degree(-1);
    if (pressed("K_RIGHT")) turn_one_degree(1);
    if (pressed("K_UP") &&
        !host::compare(host::gattr("LDIR"), host::gattr("LDIR_STREIGHT_UP"), Py_LE)) {
        look(-1);
    }
    if (pressed("K_DOWN") &&
        !host::compare(host::gattr("LDIR"), host::gattr("LDIR_STREIGHT_DOWN"), Py_GE)) {
        look(1);
    }
    return Pass::go_on;
}

}  // namespace game
