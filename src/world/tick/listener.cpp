// The listener follows the player: voices placed, the four pools' listeners moved, and on a
// move or turn the fall check and the zone announcement.
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "world/map/pyglue.hpp"
#include "world/tick/tick_rules.hpp"

namespace world {

namespace py = pybind11;

namespace {

// Compares by value with Python's !=, so 5 against 5.0 is no difference.
bool differ(py::handle a, py::handle b) { return host::compare(a, b, Py_NE); }

// The listener angle of the heading, asked of calculate_theta once for each heading object:
// the four listeners of one placing share it while g.facing holds the same value.
struct Theta {
    // Holding a reference to the heading keeps that object alive, so a new object cannot take its
    // address and pass the identity test by mistake.
    py::object facing, theta;
    py::object of(py::object now) {
        // Tested by identity: an equal heading in another object merely costs one more call. The
        // first use finds facing null and calculates.
        if (!facing || !now.is(facing)) {
            theta = host::client().call("calculate_theta", now);
            // Set after the call, so if calculate_theta throws, the old heading and angle still
            // belong together.
            facing = std::move(now);
        }
        return theta;
    }
};

void update_listener(const char* pool, Theta& theta) {
    // Resolved once, on the first call. A handle owns no reference, so these rely on host::name
    // keeping its strings alive.
    static const py::handle x = host::name("x");
    static const py::handle y = host::name("y");
    static const py::handle z = host::name("z");
    static const py::handle update = host::name("update_listener_3d");
    py::object me = host::gattr("me");
    py::object angle = theta.of(host::gattr("facing"));
    host::call_method(host::gattr(pool), update, me.attr(x), me.attr(y), me.attr(z), angle);
}

}  // namespace

void checkloc() {
    static const py::handle x = host::name("x");
    static const py::handle y = host::name("y");
    static const py::handle z = host::name("z");
    py::object me = host::gattr("me");
    py::object zone = host::client().call("get_zone_at", me.attr(x), me.attr(y), me.attr(z));
    py::object current = host::gattr("currentloc");
    const Utf8 zone_text(zone);
    const Utf8 current_text(current);
    const ZoneStep step = zone_step(current_text.view(), zone_text.view(),
                                    host::gattr("playing").equal(py::bool_(true)));
    if (step.announce) {
        host::gset("currentloc", zone);
        py::object loc = host::gattr("currentloc");
        host::client().call("speak", loc);
        // PyUnicode_Concat gives a new reference or null with an error set. For a zone "Market"
        // the message is "update_zone Market".
        py::object msg = py::reinterpret_steal<py::object>(
            PyUnicode_Concat(py::str("update_zone ").ptr(), py::str(loc).ptr()));
        if (!msg) throw py::error_already_set();
        host::gattr("n").attr("send_reliable")(0, msg, 0);
    } else if (step.unknown) {
        // Unlike the announcement above, this branch sends nothing to the server.
        host::client().call("speak", "Unknown Area");
        host::gset("currentloc", py::str(""));
    }
}

void positions() {
    static const py::handle x = host::name("x");
    static const py::handle y = host::name("y");
    static const py::handle z = host::name("z");
    static const py::handle place = host::name("position_voicechat_sound");
    host::for_each_item(host::gattr("players"), [](py::handle p) { host::call_method(p, place); });

    py::object me = host::gattr("me");
    // The old values are those stored by the previous run; the first difference found ends the
    // test.
    const bool moved = differ(me.attr(x), host::gattr("old_x")) ||
                       differ(me.attr(y), host::gattr("old_y")) ||
                       differ(me.attr(z), host::gattr("old_z")) ||
                       differ(host::gattr("facing"), host::gattr("old_facing"));
    if (moved) {
        // The fall check goes first, so if it changes g.me, checkloc looks up the zone at the new
        // position.
        host::client().call("fallcheck");
        host::client().call("checkloc");
    }

    Theta theta;
    update_listener("distpool", theta);
    // g.me is fetched again in case the calls above replaced it. Storing the old values this late
    // takes in a move made by fallcheck: if it lowers z from 5 to 4, old_z becomes 4 and the next
    // run sees no move. If an earlier call throws, the old values stay and the next run tries
    // again.
    me = host::gattr("me");
    host::gset("old_x", me.attr(x));
    host::gset("old_y", me.attr(y));
    host::gset("old_z", me.attr(z));
    host::gset("old_facing", host::gattr("facing"));
    update_listener("p", theta);
    update_listener("itempool", theta);
    update_listener("mpool", theta);
}

namespace {

void define_listener(host::Namespace& ns) {
    host::define(ns, "positions", &positions);
    // positions calls checkloc through the client by this name, so the two must change together.
    host::define(ns, "checkloc", &checkloc);
}

}  // namespace

QL_AT_LOAD_STEP(20, 310, &define_listener);

}  // namespace world
