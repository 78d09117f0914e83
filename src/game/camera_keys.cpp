// The camera cursor keys: while G is held the arrows and Page keys move the cursor over the map,
// T plays the tile under it again and D tells what and where it is; while G is up the cursor
// sits on the player.
#include "game/key_glue.hpp"

namespace game {
namespace {

using namespace keys;

bool repeat_pressing(const char* field) {
    return truth(host::gattr(field).attr("pressing")());
}

// The cursor's directions are the client's direction names (Up, Down, Forward, ...), as
// cameramove compares them.
void cameramove(const char* direction) {
    host::client().call("cameramove", host::client().get(direction));
}

}  // namespace

Pass camera_cursor() {
    if (held("K_g") && flag("can_move") && !flag("camer")) {
        if (pressed("K_t") && flag("can_move") && flag("playing")) {
            host::client().call("playcamera");
            return Pass::end;
        }
        if (pressed("K_d")) {
            std::string tile = py::str(host::client().call("gct"));
            if (tile.empty()) tile = "air";
            py::object cam = host::gattr("camera");
            say(tile + " at " + host::str(cam.attr("x")) + ", " + host::str(cam.attr("y")) +
                ", " + host::str(cam.attr("z")));
            return Pass::end;
        }
        if (repeat_pressing("kpgdn")) cameramove("Down");
        if (repeat_pressing("kpgup") &&
            host::compare(host::gattr("camera").attr("z"), host::gattr("max").attr("z"), Py_LT)) {
            cameramove("Up");
        }
        if (repeat_pressing("kleft")) cameramove("Left");
        if (repeat_pressing("kright")) cameramove("Right");
        if (repeat_pressing("kdown")) cameramove("Backward");
        if (repeat_pressing("kup")) cameramove("Forward");
    }
    if (up("K_g")) {
        py::object cam = host::gattr("camera");
        py::object me = host::gattr("me");
        for (const char* axis : {"x", "y", "z"}) cam.attr(axis) = me.attr(axis);
    }
    return Pass::go_on;
}

}  // namespace game
