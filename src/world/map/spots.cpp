// Signs (a beacon every 800 ms while sign beeps are on; read into the buffer "signs" with
// Shift+Enter on the spot, at most once per 2000 ms each) and text squares (shown once in the
// message box when the player is found on them, then removed).
#include "world/map/spots.hpp"

#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/slot_class.hpp"
#include "protocol/protocol_words.hpp"
#include "world/map/pyglue.hpp"

namespace world {

namespace {

using host::client;
using host::gattr;

// A sign: x, y, z, map, text, beeptime, beeptimer, readtime, readtimer. Each sign keeps its
// own two timers, so reading or sounding one sign never holds back another.
host::SlotClass* sign_class = nullptr;
// A text square: x, y, z, text.
host::SlotClass* text_square_class = nullptr;

py::object call_no_args(py::handle fn) {
    PyObject* o = PyObject_CallNoArgs(fn.ptr());
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

py::object empty_text() {
    PyObject* e = PyUnicode_New(0, 0);
    if (!e) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(e);
}

// A new sign's fields, in their order: x, y, z, map (empty), text, beeptime, beeptimer,
// readtime, readtimer. Every sign beeps every 800 ms and is read at most once in 2000 ms; its
// two timers are made from one look-up of the timer class, the beep timer first.
std::vector<py::object> sign_fields(py::handle sx, py::handle sy, py::handle sz,
                                    py::handle stext) {
    static const py::handle beeptime = py::int_(800).release();
    static const py::handle readtime = py::int_(2000).release();
    const py::object timer = client().get("timer");
    py::object beeptimer = call_no_args(timer);
    py::object readtimer = call_no_args(timer);
    const auto keep = [](py::handle h) { return py::reinterpret_borrow<py::object>(h); };
    return {keep(sx),       keep(sy),  keep(sz),       empty_text(), keep(stext),
            keep(beeptime), beeptimer, keep(readtime), readtimer};
}

using host::equal;
using host::greater;

py::object theta() { return client().call("calculate_theta", gattr("facing")); }

// The entry at `i` of a list walked with a count taken before the walk; null once the list has
// become shorter than the count (nothing here shortens it, but a called companion might).
py::object entry_at(py::handle list, size_t i) {
    if (i >= py::len(list)) return py::object();
    return list[py::int_(i)];
}

void signcheck() {
    py::object signs = gattr("signs");
    const size_t count = py::len(signs);
    for (size_t i = 0; i < count; ++i) {
        py::object s = entry_at(signs, i);
        if (!s) break;
        if (!equal(s.attr("x"), gattr("mr").attr("x"))) continue;
        if (!equal(s.attr("y"), gattr("mr").attr("y"))) continue;
        if (!equal(s.attr("z"), gattr("me").attr("z"))) continue;
        py::object timer = s.attr("readtimer");
        if (!greater(timer.attr("elapsed"), s.attr("readtime"))) continue;
        timer.attr("restart")();
        gattr("p").attr("play_stationary")("signpress.ogg", py::bool_(false));
        host::send(protocol::to_server::command_channel, protocol::playonmap("signpress"));
        client().call("add_buffer_item", "signs", s.attr("text"));
    }
}

void signloop() {
    py::object signs = gattr("signs");
    const size_t count = py::len(signs);
    for (size_t i = 0; i < count; ++i) {
        py::object s = entry_at(signs, i);
        if (!s) break;
        py::object timer = s.attr("beeptimer");
        if (!greater(timer.attr("elapsed"), s.attr("beeptime"))) continue;
        if (!gattr("isaretbip").equal(py::int_(1))) continue;
        if (!host::gtrue("playing")) continue;
        timer.attr("restart")();
        py::object me = gattr("me");
        gattr("p").attr("play_3d")("sign.ogg", me.attr("x"), me.attr("y"), me.attr("z"),
                                   s.attr("x"), s.attr("y"), s.attr("z"), theta(),
                                   py::bool_(false));
    }
}

bool is_same_number(py::object a, py::object b) { return equal(a, b); }

void textsquarecheckloop() {
    py::object squares = gattr("text_squares");
    const size_t count = py::len(squares);
    py::object me = gattr("me");
    for (size_t i = 0; i < count; ++i) {
        py::object sq = entry_at(squares, i);
        if (!sq) break;
        if (!equal(sq.attr("x"), me.attr("x"))) continue;
        if (!equal(sq.attr("y"), me.attr("y"))) continue;
        if (!equal(sq.attr("z"), me.attr("z"))) continue;
        gattr("p").attr("play_stationary")("person.ogg", py::bool_(false));
        client().call("dlg", sq.attr("text"));
        // That very square goes, wherever it stands in the list once the box has closed.
        py::object now = gattr("text_squares");
        const size_t n = py::len(now);
        for (size_t j = 0; j < n; ++j) {
            if (now[py::int_(j)].ptr() == sq.ptr()) {
                now.attr("pop")(j);
                break;
            }
        }
        return;
    }
}

void define_spots(host::Namespace& ns) {
    py::module_& m = ns.module();
    text_square_class = &host::SlotClass::define(
        m, "text_square", {"x", "y", "z", "text"}, {"mx", "my", "mz", "mtext"},
        [](const std::vector<py::object>& a) { return a; });
    host::define(ns, "spawn_text_square", &spawn_text_square, py::arg("x"), py::arg("y"),
                 py::arg("z"), py::arg("text"));
    host::define(ns, "textsquarecheckloop", &textsquarecheckloop);
    host::define(ns, "is_same_number", &is_same_number, py::arg("a"), py::arg("b"));
    host::define(ns, "destroy_all_text_squares", [] { gattr("text_squares").attr("clear")(); });

    sign_class = &host::SlotClass::define(
        m, "sign",
        {"x", "y", "z", "map", "text", "beeptime", "beeptimer", "readtime", "readtimer"},
        {"sx", "sy", "sz", "stext"},
        [](const std::vector<py::object>& a) { return sign_fields(a[0], a[1], a[2], a[3]); });
    host::define(ns, "spawn_sign", &spawn_sign, py::arg("sx"), py::arg("sy"), py::arg("sz"),
                 py::arg("stext"));
    host::define(ns, "signcheck", &signcheck);
    host::define(ns, "signloop", &signloop);
}

}  // namespace

void spawn_sign(py::object sx, py::object sy, py::object sz, py::object stext) {
    static const py::handle signs = host::name("signs");
    list_append(host::gfield(signs), sign_class->make(sign_fields(sx, sy, sz, stext)));
}

void spawn_text_square(py::object x, py::object y, py::object z, py::object text) {
    static const py::handle squares = host::name("text_squares");
    list_append(host::gfield(squares), text_square_class->make({x, y, z, text}));
}

QL_AT_LOAD_STEP(11, 100, &define_spots);

}  // namespace world
