// The camera cursor g.camera: a second point the player steers over the map to hear what lies
// there. Each sound is placed at the cursor and heard from the player's own position.
#include <string>

#include "core/load_state.hpp"
#include "host/define.hpp"
#include "host/load_steps.hpp"
#include "world/motion/movement_glue.hpp"
#include "world/motion/movement_rules.hpp"
#include "world/map/pyglue.hpp"

namespace world::moves {

namespace {

using host::client;
using host::gattr;

py::object gct() {
    py::object c = gattr("camera");
    return client().call("get_tile_at", c.attr(host::name("x")), c.attr(host::name("y")),
                         c.attr(host::name("z")));
}

// The listener, source and angle arguments every cursor sound shares.
py::tuple placed(const std::string& sound) {
    py::object me = gattr("me");
    py::object c = gattr("camera");
    return py::make_tuple(sound, me.attr(host::name("x")), me.attr(host::name("y")),
                          me.attr(host::name("z")), c.attr(host::name("x")),
                          c.attr(host::name("y")), c.attr(host::name("z")),
                          client().call("calculate_theta", gattr("facing")));
}

void play_plain(const std::string& sound) {
    py::tuple a = placed(sound);
    gattr("p").attr("play_3d")(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], py::bool_(false));
}

void play_extended(const std::string& sound) {
    py::tuple a = placed(sound);
    gattr("p").attr("play_extended_3d")(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], 0, 0, 0,
                                        0, 0, 0, py::bool_(false), 0.0, 0.0, 0.0, 200.0,
                                        py::bool_(false));
}

// The three coordinates are accepted for callers that pass them; the sound always comes from
// the cursor.
void playcamera(py::object, py::object, py::object) {
    py::object t = gct();
    Utf8 text(t);
    const std::string tile(text.view());
    switch (camera_sound_for(tile)) {
        case CameraSound::air:
            play_plain("cameraair.ogg");
            break;
        case CameraSound::hazard:
            play_plain("camerahazard.ogg");
            break;
        case CameraSound::wall:
            play_extended(tile + ".ogg");
            if (equal(gattr("camerawall"), py::int_(0))) {
                // Walls stop the cursor: back to where it stood before its last move.
                py::object c = gattr("camera");
                c.attr(host::name("x")) = client().get("cx");
                c.attr(host::name("y")) = client().get("cy");
                c.attr(host::name("z")) = client().get("cz");
            }
            break;
        case CameraSound::floor:
            play_extended(footstep_sound(tile, host::str(client().call("randomstr", 1, 5))));
            break;
    }
}

void cameramove(py::object dir) {
    py::object c = gattr("camera");
    host::Namespace& ns = client();
    ns.set("cx", c.attr(host::name("x")));
    ns.set("cy", c.attr(host::name("y")));
    ns.set("cz", c.attr(host::name("z")));
    if (equal(dir, bare("Up"))) {
        add_to(c, "z", 1);
        ns.call("playcamera");
        return;
    }
    if (equal(dir, bare("Down"))) {
        add_to(c, "z", -1);
        ns.call("playcamera");
        return;
    }
    const char* step = nullptr;
    if (equal(dir, bare("Forward"))) {
        step = "north";
    } else if (equal(dir, bare("Backward"))) {
        step = "south";
    } else if (equal(dir, bare("Left"))) {
        step = "west";
    } else if (equal(dir, bare("Right"))) {
        step = "east";
    } else {
        return;
    }
    if (!step_within_map(c, step, "camera")) return;
    ns.call("playcamera");
}

void define_camera(host::Namespace& ns) {
    host::define(ns, "gct", &gct);
    py::tuple d = core::playcamera_defaults();
    host::define(ns, "playcamera", &playcamera, py::arg("x") = py::object(d[0]),
                 py::arg("y") = py::object(d[1]), py::arg("z") = py::object(d[2]));
    host::define(ns, "cameramove", &cameramove, py::arg("dir"));
}

}  // namespace

QL_AT_LOAD_STEP(15, 315, &define_camera);

}  // namespace world::moves
