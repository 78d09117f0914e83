// The tracking report: where a tracked position lies from the player, spoken in one sentence,
// with a sound at the spot.
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "tick/tick_rules.hpp"

namespace world {

namespace py = pybind11;

namespace {

using host::compare;

// Runs three checks in turn, each able to end the report, before it reads the player's position;
// the sentence and the sound therefore come together, and only when all three pass.
void tell_where(py::object x, py::object y, py::object z, py::object map, py::object saycoords) {
    static const py::handle xf = host::name("x");
    static const py::handle yf = host::name("y");
    static const py::handle zf = host::name("z");
    host::Namespace& ns = host::client();
    if (host::gtrue("afk")) {
        ns.call("speak", "this player is AFK!");
        return;
    }
    if (compare(map, host::gattr("mapname"), Py_NE)) {
        ns.call("speak", "This player is on a different map");
        return;
    }
    // Tested after the two refusals, so those are spoken even when `saycoords` is false.
    if (!host::truth(saycoords)) return;

    py::object me = host::gattr("me");
    // Read once and held, so that direction, distance, height and sound share one player position
    // although Python code runs between them.
    py::object mx = me.attr(xf), my = me.attr(yf), mz = me.attr(zf);
    py::object angle = ns.call("calculate_x_y_angle", mx, my, x, y, host::gattr("facing"));
    const std::string direction = host::str(ns.call("calculate_x_y_string", angle));
    // Cut toward zero by the host's own int, which also keeps a huge distance exact.
    py::object distance = ns.call("get_3d_distance", mx, my, mz, x, y, z);
    // PyNumber_Long returns a new reference, which the steal takes over; a null throws first. A
    // distance of 7.9 is spoken as 7, and 0.6 as 0.
    const std::string tiles = host::str(py::reinterpret_steal<py::object>([&] {
        PyObject* r = PyNumber_Long(distance.ptr());
        if (!r) throw py::error_already_set();
        return r;
    }()));
    // Compares the uncut values, so a target at 5.2 counts as above a player at 5.0; equal heights
    // give 0 and no height word.
    const int height = compare(z, mz, Py_GT) ? 1 : compare(z, mz, Py_LT) ? -1 : 0;
    ns.call("speak", tracking_sentence(height, direction, tiles, host::str(x), host::str(y),
                                       host::str(z)));
    py::object theta = ns.call("calculate_theta", host::gattr("facing"));
    host::gattr("p").attr("play_3d")("track.ogg", mx, my, mz, x, y, z, theta, false);
}

void define_tracking(host::Namespace& ns) {
    // A call with four arguments gets the full report, since `saycoords` defaults to true.
    host::define(ns, "tell_where", &tell_where, py::arg("x"), py::arg("y"), py::arg("z"),
                 py::arg("map"), py::arg("saycoords") = true);
}

}  // namespace

QL_AT_LOAD_STEP(20, 325, &define_tracking);

}  // namespace world
