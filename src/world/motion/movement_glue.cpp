/*
 * Passes coordinates between Python objects and the client's operations without converting them to
 * C++ numbers. refresh_lookup_copy feeds tile_here, so code that has moved g.me must refresh first
 * or tile_here looks in the old column. A failed addition or attribute access leaves as
 * py::error_already_set.
 */
#include "world/motion/movement_glue.hpp"

#include "world/map/pyglue.hpp"

namespace world::moves {

using host::gattr;

void add_to(py::handle obj, const char* field, long by) {
    py::handle n = host::name(field);
    py::object cur = obj.attr(n);
    py::object step = py::int_(by);
    PyObject* sum = PyNumber_Add(cur.ptr(), step.ptr());
    // Null means the addition raised; throwing here leaves the field at its old value.
    if (!sum) throw py::error_already_set();
    // PyNumber_Add returns a new reference, so it is stolen; borrowing it would leak one object
    // per call.
    obj.attr(n) = py::reinterpret_steal<py::object>(sum);
}

void refresh_lookup_copy() {
    py::object me = gattr("me");
    py::object mr = gattr("mr");
    mr.attr(host::name("x")) = me.attr(host::name("x"));
    mr.attr(host::name("y")) = me.attr(host::name("y"));
}

std::string tile_at(py::handle x, py::handle y, py::handle z) {
    py::object t = host::client().call("get_tile_at", x, y, z);
    Utf8 text(t);
    return std::string(text.view());
}

std::string tile_here() {
    py::object me = gattr("me");
    py::object mr = gattr("mr");
    return tile_at(mr.attr(host::name("x")), mr.attr(host::name("y")), me.attr(host::name("z")));
}

std::string position_text(py::handle pos) {
    std::string out = host::str(pos.attr(host::name("x")));
    out += ' ';
    out += host::str(pos.attr(host::name("y")));
    out += ' ';
    out += host::str(pos.attr(host::name("z")));
    return out;
}

void play_once(const std::string& sound) {
    gattr("p").attr(host::name("play_stationary"))(sound, py::bool_(false));
}

py::object bare(const char* n) { return host::client().get(n); }

bool step_within_map(py::handle pos, const char* step, const char* field) {
    py::object ox = pos.attr(host::name("x"));
    py::object oy = pos.attr(host::name("y"));
    py::object moved = host::client().call("move", ox, oy, pos.attr(host::name("z")),
                                           host::gattr("facing"), bare(step));
    // Stored before the bounds test, so g.<field> is set on both outcomes.
    host::gset(field, moved);
    py::object max = host::gattr("max");
    py::object nx = moved.attr(host::name("x"));
    py::object ny = moved.attr(host::name("y"));
    py::object zero = py::int_(0);
    if (compare(nx, zero, Py_LT) || compare(nx, max.attr(host::name("x")), Py_GT) ||
        compare(ny, zero, Py_LT) || compare(ny, max.attr(host::name("y")), Py_GT)) {
        // Both axes go back even if one was out: with max x 10, a step from x 10 to 11 restores x
        // and y, while z keeps its moved value.
        moved.attr(host::name("x")) = ox;
        moved.attr(host::name("y")) = oy;
        return false;
    }
    return true;
}

}  // namespace world::moves
