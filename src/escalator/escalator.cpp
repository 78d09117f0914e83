// The `escalator` module: the escalators of the current map and the ride that carries the player
// standing on a moving escalator to its finish point, one tile per axis and step.
//
// All escalator state lives in the shared-state module's list `g.escalators`. Every bare name the
// operations use (`g`, `sound`, `timer`, `calculate_theta`, the class `escalator` itself) is looked
// up in this module's namespace when the operation runs, as Python code in the module would, and
// every comparison and sum on the escalators' fields and on `g.me` has Python semantics, so a
// whole number stays whole and a fractional one fractional.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/slot_class.hpp"
#include "protocol/protocol_words.hpp"

namespace py = pybind11;

namespace {

// This module's own namespace (the handle outlives the interpreter on purpose: no static
// destructor may touch Python after it has gone).
host::Namespace& ns() {
    static auto* n = new host::Namespace();
    return *n;
}

py::object g() { return ns().get("g"); }

// `a != b`, `a == b`, `a > b`, `a < b` of Python.
bool py_cmp(py::handle a, py::handle b, int op) { return host::compare(a, b, op); }

using host::truth;

// `text + value` of Python (a text and a non-text fail as they would there).
py::object concat(const char* text, py::handle value) {
    PyObject* r = PyNumber_Add(py::str(text).ptr(), value.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

void send(py::handle text, int channel) {
    g().attr("n").attr("send_reliable")(0, text, channel);
}

// A shared word with its field, in its one form (protocol words); the field must be a text, as
// adding it to one in Python requires.
py::object word_with(std::string (*word)(std::string_view), py::handle field) {
    if (!PyUnicode_Check(field.ptr())) concat("", field);   // raises as the host would
    return py::str(word(host::str(field)));
}

constexpr int kCommandChannel = protocol::to_server::command_channel;

// One escalator: its box, finish point, step period, four sound names, password and ride state,
// in the fixed slots of a small class of its own (host/slot_class.hpp). Every field holds
// whatever Python object it was given; any other attribute goes to the instance's __dict__.
const std::vector<std::string> kFields = {
    "ds", "ds2", "ds3", "ds4", "escalatorsound", "escalatorsound2", "dx", "dmx", "dy", "dmy",
    "dz", "dmz", "finishx", "finishy", "finishz", "movetime", "moving", "aimoving", "movetimer",
    "password"};
const std::vector<std::string> kParams = {
    "escalatorx", "escalatormx", "escalatory", "escalatormy", "escalatorz", "escalatormz",
    "escalatorfinishx", "escalatorfinishy", "escalatorfinishz", "speed", "escalatorsnd",
    "escalatorsnd2", "escalatorsnd3", "escalatorsnd4", "dpassword"};

// The constructor, with the parameters in kParams order; gives the slots in kFields order.
// It starts the ambient sound and asks the server to play it on the map before the escalator
// exists for anyone else.
std::vector<py::object> make_escalator(const std::vector<py::object>& a) {
    py::object escalatorsound = ns().call("sound");
    py::object escalatorsound2 = ns().call("sound");
    const py::object &dx = a[0], &dmx = a[1], &dy = a[2], &dmy = a[3], &dz = a[4], &dmz = a[5];
    py::object movetimer = ns().call("timer");
    const py::object& ds = a[10];

    py::object gm = g();
    if (py_cmp(ds, py::str(""), Py_NE)) {
        py::object me = gm.attr("me");
        py::object theta = ns().call("calculate_theta", gm.attr("facing"));
        escalatorsound = gm.attr("p").attr("play_3d")(ds, me.attr("x"), me.attr("y"),
                                                      me.attr("z"), dx, dy, dz, theta,
                                                      py::bool_(true));
    }
    send(word_with(&protocol::playonmap, ds), kCommandChannel);
    return {ds, a[11], a[12], a[13], escalatorsound, escalatorsound2, dx, dmx, dy, dmy, dz, dmz,
            a[6], a[7], a[8], a[9], py::bool_(false), py::bool_(false), movetimer, a[14]};
}

void spawn_escalator(py::object escalatorx, py::object escalatormx, py::object escalatory,
                     py::object escalatormy, py::object escalatorz, py::object escalatormz,
                     py::object finishx, py::object finishy, py::object finishz,
                     py::object speed, py::object escalatorsnd, py::object escalatorsnd2,
                     py::object escalatorsnd3, py::object escalatorsnd4, py::object password) {
    py::object e = ns().call("escalator", escalatorx, escalatormx, escalatory, escalatormy,
                             escalatorz, escalatormz, finishx, finishy, finishz, speed,
                             escalatorsnd, escalatorsnd2, escalatorsnd3, escalatorsnd4, password);
    g().attr("escalators").attr("append")(e);
}

void destroy_all_escalators() {
    py::object gm = g();
    py::ssize_t n = py::len(gm.attr("escalators"));
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object e = gm.attr("escalators")[py::int_(i)];
        gm.attr("p").attr("destroy_sound")(e.attr("escalatorsound"));
    }
    gm.attr("escalators") = py::list();
}

void destroy_escalator(py::object d) {
    py::object gm = g();
    py::object e = gm.attr("escalators")[d];
    gm.attr("p").attr("destroy_sound")(e.attr("escalatorsound"));
    py::object list = gm.attr("escalators");
    if (PyObject_DelItem(list.ptr(), d.ptr()) != 0) throw py::error_already_set();
}

// Moves one coordinate of g.me a tile toward `target`; true when it moved.
bool step_axis(const char* axis, py::handle target) {
    py::object me = g().attr("me");
    py::object v = me.attr(axis);
    PyObject* moved = nullptr;
    py::int_ one(1);
    if (py_cmp(v, target, Py_GT)) {
        moved = PyNumber_InPlaceSubtract(v.ptr(), one.ptr());
    } else if (py_cmp(v, target, Py_LT)) {
        moved = PyNumber_InPlaceAdd(v.ptr(), one.ptr());
    } else {
        return false;
    }
    if (!moved) throw py::error_already_set();
    me.attr(axis) = py::reinterpret_steal<py::object>(moved);
    return true;
}

void send_position() {
    py::object me = g().attr("me");
    const std::string text =
        protocol::message(protocol::word::move_to, {host::str(me.attr("x")),
                                                    host::str(me.attr("y")),
                                                    host::str(me.attr("z"))});
    send(py::str(text), 12);
}

void escalatorcheckloop() {
    py::ssize_t n = py::len(g().attr("escalators"));
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object e = g().attr("escalators")[py::int_(i)];

        // Keep the ambient sound at the box's lowest corner.
        py::object snd = e.attr("escalatorsound");
        if (!snd.attr("source").is_none()) {
            g().attr("p").attr("update_sound_3d")(snd, e.attr("dx"), e.attr("dy"), e.attr("dz"));
        }

        // One step per period, at most one tile on each axis: x, then y, then z.
        if (truth(e.attr("moving")) &&
            py_cmp(e.attr("movetimer").attr("elapsed"), e.attr("movetime"), Py_GE)) {
            e.attr("movetimer").attr("restart")();
            for (const char* axis : {"x", "y", "z"}) {
                std::string finish = std::string("finish") + axis;
                if (step_axis(axis, e.attr(finish.c_str()))) send_position();
            }
        }

        // Arrival: the player stands on the finish point of a moving escalator.
        py::object me = g().attr("me");
        if (py_cmp(e.attr("finishx"), me.attr("x"), Py_EQ) &&
            py_cmp(e.attr("finishy"), me.attr("y"), Py_EQ) &&
            py_cmp(e.attr("finishz"), me.attr("z"), Py_EQ) && truth(e.attr("moving"))) {
            py::object gm = g();
            if (py_cmp(e.attr("ds2"), py::str("none"), Py_NE)) {
                gm.attr("p").attr("destroy_sound")(e.attr("escalatorsound2"));
            }
            send(word_with(&protocol::xplay, e.attr("ds4")), kCommandChannel);
            gm.attr("p").attr("play_stationary")(e.attr("ds4"), py::bool_(false));
            send(word_with(&protocol::playonmap, e.attr("ds4")), kCommandChannel);
            e.attr("moving") = py::bool_(false);
            gm.attr("can_move") = py::bool_(true);
            gm.attr("emoving") = py::bool_(false);
            send(host::text(protocol::word::iamnotemoving), kCommandChannel);
        }
    }
}

}  // namespace

PYBIND11_MODULE(escalator, m) {
    ns() = host::Namespace(m);
    host::Namespace& n = ns();

    for (const char* companion : {"sound", "rotation", "timer"}) n.bind_all(host::import(companion));
    {
        py::module_ gm = host::import("globals");
        host::set_g(gm);
        n.set("g", gm);
    }
    n.set("emoving", py::bool_(false));
    n.set("escalators", py::list());

    host::SlotClass::define(m, "escalator", kFields, kParams, &make_escalator);

    host::define(n, "spawn_escalator", &spawn_escalator, py::arg("escalatorx"),
                 py::arg("escalatormx"), py::arg("escalatory"), py::arg("escalatormy"),
                 py::arg("escalatorz"), py::arg("escalatormz"), py::arg("finishx"),
                 py::arg("finishy"), py::arg("finishz"), py::arg("speed"),
                 py::arg("escalatorsnd"), py::arg("escalatorsnd2"), py::arg("escalatorsnd3"),
                 py::arg("escalatorsnd4"), py::arg("password") = "");
    host::define(n, "destroy_all_escalators", &destroy_all_escalators);
    host::define(n, "destroy_escalator", &destroy_escalator, py::arg("d"));
    host::define(n, "escalatorcheckloop", &escalatorcheckloop);

    // Every public name, including those taken from sound, rotation and timer, passes on to a
    // module that binds all public names of this one.
    py::list names;
    for (auto key : m.attr("__dict__").attr("keys")()) {
        std::string k = py::str(key);
        if (!k.empty() && k[0] != '_') names.append(key);
    }
    m.attr("__all__") = names;
}
