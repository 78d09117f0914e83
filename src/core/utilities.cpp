// Small module-level functions of the client that every subsystem calls: modifier-key queries,
// conversions between texts, numbers and truth values, the client's own round, player-list
// lookups, the look-direction wire words, a distance, a one-line prompt, and a few helpers around
// sound pools, the private log and the network loop.
//
// Values stay Python objects wherever the caller can see their kind: a whole number given in
// comes back a whole number, a fraction a fraction.
#include "core/utilities.hpp"

#include <pybind11/stl.h>

#include <cmath>
#include <string>

#include "core/timestamps.hpp"
#include "host/define.hpp"

namespace core {

namespace py = pybind11;
using host::client;

namespace {

bool key_held(const char* key) { return host::key_down(key); }

// Left key first; the right one is asked only when the left one is not down.
bool shift_is_down() { return key_held("K_LSHIFT") || key_held("K_RSHIFT"); }
bool altdown() { return key_held("K_LALT") || key_held("K_RALT"); }

bool rcontrol_counts() {
    py::object rc = host::gattr("rcontrol");
    return rc.equal(py::int_(1));
}

bool control_query(bool (*query)(const char*)) {
    if (query("K_LCTRL")) return true;
    if (query("K_RCTRL")) return rcontrol_counts();
    return false;
}

bool control_is_down() { return control_query(&host::key_down); }
bool control_is_pressed() { return control_query(&host::key_pressed); }

py::object round_(py::object v, py::object /*v2*/) { return v; }

py::object stn(py::object n) { return client().call("string_to_number", n); }

bool int_to_bool(py::object num) { return num.equal(py::int_(1)); }

int bool_to_int(py::object b) { return b.equal(py::bool_(true)) ? 1 : 0; }

std::string lenstr(py::object t) { return std::to_string(py::len(t)); }

std::string randomstr(py::object p1, py::object p2) {
    return host::str(client().call("random", p1, p2));
}

py::object linear(py::object a) {
    py::object result = py::str("");
    const py::str lf("\n");
    const size_t n = py::len(a);
    for (size_t i = 0; i < n; ++i) {
        py::object entry = a[py::int_(i)];
        result = result + entry + lf;
    }
    return result;
}

py::object delinear(py::object a) { return client().call("string_split", a, "\n", false); }

int get_player_index(py::object n) {
    py::object players = host::gattr("players");
    const size_t count = py::len(players);
    for (size_t i = 0; i < count; ++i) {
        py::object player = players[py::int_(i)];
        py::object player_name = player.attr("name");
        if (player_name.equal(n)) return static_cast<int>(i);
    }
    return -1;
}

std::string ldir_to_string(py::object the_dir) {
    if (the_dir.equal(host::gattr("LDIR_STREIGHT_UP"))) return "streight_up";
    if (the_dir.equal(host::gattr("LDIR_STREIGHT_FORWARD"))) return "streight_forward";
    if (the_dir.equal(host::gattr("LDIR_STREIGHT_DOWN"))) return "streight_down";
    return "unknown";
}

bool is_sound_number(py::object t) {
    if (!host::gattr("sleepmode").equal(py::int_(-1))) return false;
    py::object s = client().call("string_replace", t, ".", "", true);
    s = client().call("string_replace", s, "-", "", true);
    return py::bool_(client().call("string_is_digits", s));
}

py::object convert_to_pan(py::object length, py::object index, py::object range1,
                          py::object range2) {
    py::object range = range2 - range1;
    py::object span = length - py::int_(1);
    py::object percent = py::int_(0);
    if (span > py::int_(0) && index > py::int_(0)) percent = index / span;   // true division
    return range1 + range * percent;
}

py::object input_box(py::object t) { return client().call("get_input", t); }

// Defined first at load and replaced later by the one-argument form; the load keeps it only so
// that the order of definitions matches the module's history. Title and prompt are both spoken
// through the one-line input, the title first.
py::object input_box_titled(py::object title, py::object prompt) {
    return client().call("get_input", py::str(title) + py::str(" ") + py::str(prompt));
}

void go() { host::gattr("p").attr("play_stationary")("inputwrong.ogg", false); }

void kayit(py::object message) {
    if (!py::bool_(client().call("directory_exists", "gunluk"))) {
        client().call("directory_create", "gunluk");
    }
    py::object open = client().get("open");
    py::object f = open("gunluk/log.txt", "a", py::arg("encoding") = "utf-8");
    try {
        py::object record = py::str("\n") + message + py::str(" ") + py::str(get_date_text()) +
                            py::str("\n");
        f.attr("write")(record);
    } catch (...) {
        f.attr("close")();
        throw;
    }
    f.attr("close")();
}

void set_pool_volume(py::object pool, int volume) {
    py::object items = pool.attr("items");
    const size_t n = py::len(items);
    for (size_t i = 0; i < n; ++i) {
        py::object item = items[py::int_(i)];
        py::object handle = item.attr("handle");
        if (!handle.is_none()) handle.attr("volume") = volume;
    }
}

void fade_pool_out(py::object pool, bool destroy) {
    int volume = 0;
    while (volume > -20) {
        volume -= 1;
        set_pool_volume(pool, volume);
        if (destroy) pool.attr("destroy_all")();
    }
}

void fade_pool_in(py::object pool) {
    int volume = -20;
    while (volume < 0) {
        volume += 1;
        set_pool_volume(pool, volume);
    }
}

void runnetloop() {
    while (py::bool_(client().get("ingame"))) {
        client().call("netloop", "foo", true);
    }
}

}  // namespace

void define_dummy(host::Namespace& ns) {
    host::define(ns, "dummy", [](py::object t) { return t; }, py::arg("t"));
}

void define_first_input_box(host::Namespace& ns) {
    host::define(ns, "input_box", &input_box_titled, py::arg("title"), py::arg("prompt"));
}

void define_input_box(host::Namespace& ns) {
    host::define(ns, "input_box", &input_box, py::arg("t"));
}

void define_modifier_queries(host::Namespace& ns) {
    host::define(ns, "shift_is_down", &shift_is_down);
    host::define(ns, "altdown", &altdown);
}

void define_round(host::Namespace& ns) {
    host::define(ns, "round", &round_, py::arg("v"), py::arg("v2") = 0);
}

void define_utilities(host::Namespace& ns) {
    host::define(ns, "alt_is_down", &altdown);
    host::define(ns, "control_is_down", &control_is_down);
    host::define(ns, "control_is_pressed", &control_is_pressed);
    host::define(
        ns, "tusa_basilmissa",
        [](py::object tus) { return client().call("key_pressed", tus); }, py::arg("tus"));
    host::define(ns, "stn", &stn, py::arg("n"));
    host::define(ns, "int_to_bool", &int_to_bool, py::arg("num"));
    host::define(ns, "bool_to_int", &bool_to_int, py::arg("b"));
    host::define(ns, "lenstr", &lenstr, py::arg("t"));
    host::define(ns, "randomstr", &randomstr, py::arg("p1"), py::arg("p2"));
    host::define(ns, "linear", &linear, py::arg("a"));
    host::define(ns, "delinear", &delinear, py::arg("a"));
    host::define(ns, "get_player_index", &get_player_index, py::arg("n"));
    host::define(ns, "get_player_index_from", &get_player_index, py::arg("n"));
    host::define(ns, "ldir_to_string", &ldir_to_string, py::arg("the_dir"));
    host::define(ns, "is_sound_number", &is_sound_number, py::arg("t"));
    host::define(
        ns, "calculate_distance",
        [](double ux, double uy, double uz, double zx, double zy, double zz) {
            return distance3(ux, uy, uz, zx, zy, zz);
        },
        py::arg("user_x"), py::arg("user_y"), py::arg("user_z"), py::arg("zone_minx"),
        py::arg("zone_miny"), py::arg("zone_minz"));
    host::define(ns, "convert_to_pan", &convert_to_pan, py::arg("length"), py::arg("index"),
                 py::arg("range1"), py::arg("range2"));
    host::define(ns, "go", &go);
    host::define(ns, "kayit", &kayit, py::arg("message"));
    host::define(ns, "fade_pool_out", &fade_pool_out, py::arg("pool"), py::arg("destroy") = true);
    host::define(ns, "fade_pool_in", &fade_pool_in, py::arg("pool"));
    host::define(ns, "runnetloop", &runnetloop);
    host::define(
        ns, "get_time",
        [](py::object, py::object) { return get_time_text(); },
        py::arg("twelvehour") = true, py::arg("include_seconds") = true);
    host::define(
        ns, "get_date",
        [](py::object, py::object) { return get_date_text(); },
        py::arg("include_weekday") = false, py::arg("numerical") = true);
}

}  // namespace core
