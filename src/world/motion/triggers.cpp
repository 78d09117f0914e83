// The escalator and door triggers: the first escalator or door whose box holds the player's
// exact position (bounds included) is started.
#include <array>

#include "host/define.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "world/motion/movement_glue.hpp"

namespace world::moves {

namespace {

using host::client;
using host::gattr;

constexpr std::array<const char*, 6> kBox{"dx", "dmx", "dy", "dmy", "dz", "dmz"};

bool holds_player(py::handle obj, py::handle me) {
    for (int axis = 0; axis < 3; ++axis) {
        py::object p = me.attr(host::name(axis == 0 ? "x" : axis == 1 ? "y" : "z"));
        if (!compare(obj.attr(host::name(kBox[2 * axis])), p, Py_LE)) return false;
        if (!compare(obj.attr(host::name(kBox[2 * axis + 1])), p, Py_GE)) return false;
    }
    return true;
}

py::object item_at(py::handle list, Py_ssize_t i) {
    PyObject* v = PySequence_GetItem(list.ptr(), i);
    if (!v) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(v);
}

Py_ssize_t length(py::handle list) {
    const Py_ssize_t n = PyObject_Length(list.ptr());
    if (n < 0) throw py::error_already_set();
    return n;
}

void escalatorcheck() {
    py::object list = gattr("escalators");
    py::object me = gattr("me");
    const Py_ssize_t n = length(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object e = item_at(list, i);
        if (holds_player(e, me)) {
            e.attr("moving") = py::bool_(true);
            return;
        }
    }
}

using Box = std::array<py::object, 6>;

Box box_of(py::handle door) {
    Box b;
    for (size_t i = 0; i < kBox.size(); ++i) b[i] = door.attr(host::name(kBox[i]));
    return b;
}

// The first door of g.doors, as it is now, with exactly this box; none when there is no such
// door any more.
py::object door_with_box(const Box& b) {
    py::object list = gattr("doors");
    const Py_ssize_t n = length(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object d = item_at(list, i);
        bool same = true;
        for (size_t k = 0; same && k < kBox.size(); ++k) {
            same = equal(d.attr(host::name(kBox[k])), b[k]);
        }
        if (same) return d;
    }
    return py::none();
}

void start_door(py::object d) {
    host::gset("dmoving", py::bool_(true));
    host::gset("can_move", py::bool_(false));
    py::object start = d.attr("ds3");
    py::object loop = d.attr("ds2");
    py::object pool = gattr("p");
    pool.attr("play_stationary")(start, py::bool_(false));
    host::send(protocol::to_server::command_channel, protocol::playonmap(host::str(start)));
    d.attr("doorsound2") = pool.attr("play_stationary")(loop, py::bool_(true));
    d.attr("moving") = py::bool_(true);
    host::send(protocol::to_server::command_channel,
               protocol::message(protocol::word::iamdmoving, {host::str(loop)}));
}

void doorcheck() {
    py::object list = gattr("doors");
    py::object me = gattr("me");
    const Py_ssize_t n = length(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object d = item_at(list, i);
        if (!holds_player(d, me)) continue;
        if (!equal(d.attr("password"), py::str(""))) {
            play_once("warn1.ogg");
            const Box box = box_of(d);
            py::object answer = client().call(
                "input_box", "Please enter the password for this door to go further in");
            // The prompt is modal and the map may have changed meanwhile: the door is taken
            // again by its box, never by its old place in the list.
            d = door_with_box(box);
            if (d.is_none()) return;
            if (!equal(answer, d.attr("password"))) {
                host::speak("Incorrect password");
                return;
            }
        }
        start_door(d);
        return;
    }
}

void define_triggers(host::Namespace& ns) {
    host::define(ns, "escalatorcheck", &escalatorcheck);
    host::define(ns, "doorcheck", &doorcheck);
}

}  // namespace

QL_AT_LOAD_STEP(20, 320, &define_triggers);

}  // namespace world::moves
