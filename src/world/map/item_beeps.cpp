// Map-item beeps: every item of the current map sounds "npc.ogg" from its spot about every
// 1500 ms while item beeps are on; items sharing a spot are heard as one beacon per pass.
#include <pybind11/pybind11.h>

#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace world {

namespace {

namespace py = pybind11;
using host::gattr;

using host::equal;

struct Spot {
    py::object x, y, z, map;
    // Compares with Python equality, so a whole 5 and a float 5.0 count as the same coordinate.
    bool same(const Spot& o) const {
        return equal(x, o.x) && equal(y, o.y) && equal(z, o.z) && equal(map, o.map);
    }
};

void itembeeploop() {
    // Python equality again: 1 and True let the pass run, while 2 or None ends it here.
    if (!gattr("itembeep").equal(py::int_(1))) return;
    std::vector<Spot> played;
    py::object items = gattr("mapitems");
    const size_t count = py::len(items);
    const py::int_ due(1500);
    for (size_t i = 0; i < count; ++i) {
        // The calls below run Python code that may shorten the list, and an index past its end
        // would raise; items appended meanwhile wait for the next pass, since count is fixed.
        if (i >= py::len(items)) break;
        py::object item = items[py::int_(i)];
        Spot spot{item.attr("x"), item.attr("y"), item.attr("z"), item.attr("map")};
        bool seen = false;
        for (const Spot& p : played) {
            if (p.same(spot)) {
                seen = true;
                break;
            }
        }
        if (seen) continue;
        if (!equal(spot.map, gattr("mapname"))) continue;
        py::object timer = item.attr("beeptimer");
        // At 1499 the item stays silent, at 1500 it sounds.
        if (!host::compare(timer.attr("elapsed"), due, Py_GE)) continue;
        // Restarted before the sound, so a play_3d that raises is not retried until the item is
        // due again.
        timer.attr("restart")();
        py::object me = gattr("me");
        gattr("itempool").attr("play_3d")("npc.ogg", me.attr("x"), me.attr("y"), me.attr("z"),
                                          spot.x, spot.y, spot.z,
                                          host::client().call("calculate_theta", gattr("facing")),
                                          py::bool_(false));
        // Only a spot that has sounded is kept, so an item not yet due does not silence a due one
        // after it.
        played.push_back(std::move(spot));
    }
}

void define_item_beeps(host::Namespace& ns) { host::define(ns, "itembeeploop", &itembeeploop); }

}  // namespace

QL_AT_LOAD_STEP(15, 230, &define_item_beeps);

}  // namespace world
