// The listener follows the player: voices placed, the four pools' listeners moved, and on a
// move or turn the fall check and the zone announcement.
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "world/map/pyglue.hpp"
#include "host/field_walk.hpp"
#include "tick/tick_rules.hpp"

namespace world {

namespace py = pybind11;
using host::FieldWalk;

namespace {

bool differ(py::handle a, py::handle b) { return host::compare(a, b, Py_NE); }

// The listener angle of the heading, asked of calculate_theta once for each heading object:
// the four listeners of one placing share it while g.facing holds the same value.
struct Theta {
    py::object facing, theta;
    py::object of(py::object now) {
        if (!facing || !now.is(facing)) {
            theta = host::client().call("calculate_theta", now);
            facing = std::move(now);
        }
        return theta;
    }
};

// A function a platform module names as its own (taken when that module loaded, so that a later
// replacement of the class's method is not mistaken for it); null without one.
PyObject* platform_own(const char* module, const char* name) {
    try {
        py::object f = py::getattr(host::import(module), name, py::none());
        return f.is_none() ? nullptr : f.release().ptr();   // kept for the process
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
        return nullptr;
    }
}

using host::attr;

// True when `method` is `own` bound to `obj` itself.
bool is_own(py::handle method, py::handle obj, PyObject* own) {
    return own && PyMethod_Check(method.ptr()) && PyMethod_GET_FUNCTION(method.ptr()) == own &&
           PyMethod_GET_SELF(method.ptr()) == obj.ptr();
}

// True when the platform pool's listener update would find the listener where it stands: its
// `listener` is the tuple of the four values as float() reads them (0.0 for what float()
// refuses), compared as its tuple comparison does (the same object, or equal floats).
bool listener_as_now(py::handle pool, PyObject* const values[4]) {
    static const py::handle listener_f = host::name("listener");
    py::object now = py::reinterpret_steal<py::object>(PyObject_GetAttr(pool.ptr(), listener_f.ptr()));
    if (!now || !PyTuple_CheckExact(now.ptr()) || PyTuple_GET_SIZE(now.ptr()) != 4) {
        PyErr_Clear();
        return false;
    }
    for (Py_ssize_t i = 0; i < 4; ++i) {
        PyObject* held = PyTuple_GET_ITEM(now.ptr(), i);
        py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(values[i]));
        if (!f) {
            const bool refused = PyErr_ExceptionMatches(PyExc_TypeError) ||
                                 PyErr_ExceptionMatches(PyExc_ValueError);
            PyErr_Clear();
            if (!refused) return false;
            f = py::float_(0.0);
        }
        if (f.ptr() == held) continue;
        if (!PyFloat_CheckExact(f.ptr()) || !PyFloat_CheckExact(held) ||
            PyFloat_AS_DOUBLE(f.ptr()) != PyFloat_AS_DOUBLE(held)) {
            return false;
        }
    }
    return true;
}

// pool.update_listener_3d(me.x, me.y, me.z, angle). While that is the platform pool's own
// update and the listener stands where it stood, no Python frame is run for it: positions()
// asks the four pools on every frame and every message received.
void update_listener(const char* pool, Theta& theta) {
    static const py::handle x = host::name("x");
    static const py::handle y = host::name("y");
    static const py::handle z = host::name("z");
    static const py::handle update = host::name("update_listener_3d");
    static PyObject* const own = platform_own("sound_pool", "native_listener_update");
    py::object me = host::gattr("me");
    py::object angle = theta.of(host::gattr("facing"));
    py::object target = host::gattr(pool);
    py::object mx = me.attr(x), my = me.attr(y), mz = me.attr(z);
    py::object method = attr(target, update);
    if (is_own(method, target, own)) {
        PyObject* const values[4] = {mx.ptr(), my.ptr(), mz.ptr(), angle.ptr()};
        if (listener_as_now(target, values)) return;
    }
    host::call_with(method, mx, my, mz, angle);
}

// The fields a placing reads, in the order of this list.
enum { kPlace, kNoted, kSource, kX, kY, kZ };

FieldWalk placing_walk() {
    static const py::handle names[] = {host::name("position_voicechat_sound"),
                                       host::name("_voice_placed"), host::name("alsrc2"),
                                       host::name("x"), host::name("y"), host::name("z")};
    return FieldWalk({names[kPlace], names[kNoted], names[kSource], names[kX], names[kY],
                      names[kZ]});
}

// True when the platform's placing would return at once without changing anything: the
// player's source and position are the ones it noted as placed last (`_voice_placed`, the same
// objects or equal ones, compared as its tuple comparison does), or the player has no source
// and none is noted. Anything unusual (a note of another kind) answers false, and the method
// itself then runs and meets it.
bool placed_as_now(FieldWalk& walk, const FieldWalk::Fields& f) {
    // The placing reads its note from the instance's own __dict__ (a borrowed entry: held while
    // compared, since a comparison may run code that replaces it).
    PyObject* entry = f.dict_entry(kNoted);
    if (!entry) return false;
    const py::object noted = py::reinterpret_borrow<py::object>(entry);
    const FieldWalk::Value src = f.get_if_any(kSource);
    if (!src || src.is_none()) return noted.is_none();
    if (!PyTuple_CheckExact(noted.ptr()) || PyTuple_GET_SIZE(noted.ptr()) != 4) return false;
    // As the tuple comparison compares its items: the same object is equal without a call.
    auto same = [&](const FieldWalk::Value& now, Py_ssize_t i) {
        PyObject* was = PyTuple_GET_ITEM(noted.ptr(), i);
        if (now.ptr == was) return true;
        const py::object held = now.object();
        return walk.compare(held, was, Py_EQ);
    };
    if (!same(src, 0)) return false;
    for (int i = 0; i < 3; ++i) {
        if (walk.stale()) return false;   // the method itself runs, on what the code left
        if (!same(f.get(kX + i), i + 1)) return false;
    }
    return !walk.stale();
}

// Places one player's voice: p.position_voicechat_sound(), as the host would call it. While
// that is the platform's own placing and it would change nothing, no Python frame is run for
// it: positions() comes for every player on every frame and every message received, and a
// player standing still is by far the most common case.
void place_voice(FieldWalk& walk, py::handle p) {
    static const py::handle place = host::name("position_voicechat_sound");
    static PyObject* const own = platform_own("player", "native_placing");
    {
        const FieldWalk::Fields f = walk.of(p);
        if (f.is_own_method(kPlace, own) && placed_as_now(walk, f)) return;
    }
    py::object method = attr(p, place);
    PyObject* r = PyObject_CallNoArgs(method.ptr());
    walk.forget();
    if (!r) throw py::error_already_set();
    Py_DECREF(r);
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
        py::object msg = py::reinterpret_steal<py::object>(
            PyUnicode_Concat(py::str(protocol::message(protocol::word::update_zone, {""})).ptr(),
                             py::str(loc).ptr()));
        if (!msg) throw py::error_already_set();
        host::gattr("n").attr("send_reliable")(0, msg, 0);
    } else if (step.unknown) {
        host::client().call("speak", "Unknown Area");
        host::gset("currentloc", py::str(""));
    }
}

void positions() {
    static const py::handle x = host::name("x");
    static const py::handle y = host::name("y");
    static const py::handle z = host::name("z");
    FieldWalk walk = placing_walk();
    host::for_each_item(host::gattr("players"), [&](py::handle p) { place_voice(walk, p); });

    py::object me = host::gattr("me");
    const bool moved = differ(me.attr(x), host::gattr("old_x")) ||
                       differ(me.attr(y), host::gattr("old_y")) ||
                       differ(me.attr(z), host::gattr("old_z")) ||
                       differ(host::gattr("facing"), host::gattr("old_facing"));
    if (moved) {
        host::client().call("fallcheck");
        host::client().call("checkloc");
    }

    Theta theta;
    update_listener("distpool", theta);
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
    host::define(ns, "checkloc", &checkloc);
}

}  // namespace

QL_AT_LOAD_STEP(20, 315, &define_listener);

}  // namespace world
