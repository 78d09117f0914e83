// Safe zones, coordinate-off and camera-off boxes: one family of spawn, lookup and check per
// kind. Only the safe-zone check is heard and told to the server; the other two keep a flag.
#include "world/map/boxes.hpp"

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "world/map/map_text.hpp"
#include "world/map/pyglue.hpp"

namespace world {

namespace py = pybind11;
using host::gattr;

void append_blank_box(const char* list_field, const std::string& entry) {
    list_append(gattr(list_field), to_py(entry));
}

namespace {

struct Family {
    const char* list;   // field of g holding the boxes
    const char* flag;   // field of g telling whether the player stands in one
};

constexpr Family kSafe{"safezones", "safe"};
constexpr Family kCoor{"coors", "coor"};
constexpr Family kCamer{"camers", "camer"};

std::string blank_box_text(py::handle minx, py::handle maxx, py::handle miny, py::handle maxy,
                           py::handle minz, py::handle maxz) {
    std::string text;
    for (py::handle b : {minx, maxx, miny, maxy, minz, maxz}) {
        if (!text.empty()) text += ' ';
        text += bound_text(b);
    }
    return text;
}

bool in_any(const Family& f, py::handle x, py::handle y, py::handle z) {
    const double px = coordinate(x), py_ = coordinate(y), pz = coordinate(z);
    bool found = false;
    // Every entry is read, also after a match; an entry that does not read back holds nothing.
    for (py::handle entry : gattr(f.list)) {
        Utf8 text(entry);
        if (read_blank_box(text.view()).contains(px, py_, pz)) found = true;
    }
    return found;
}

// Runs one check of a family: true when the flag changed, with the new state in `now`.
bool check(const Family& f, bool& now) {
    py::object me = gattr("me");
    now = in_any(f, me.attr("x"), me.attr("y"), me.attr("z"));
    if (py::bool_(now).equal(gattr(f.flag))) return false;
    host::gset(f.flag, py::bool_(now));
    return true;
}

void announce(const char* sound, std::string_view word) {
    gattr("p").attr("play_stationary")(sound, py::bool_(false));
    host::send(protocol::to_server::command_channel, protocol::playonmap(sound));
    host::send(protocol::to_server::command_channel, std::string(word));
}

void szcheck() {
    bool now = false;
    if (!check(kSafe, now)) return;
    if (now) {
        announce("playersafe.ogg", protocol::word::iamsafe);
    } else if (host::gtrue("playing")) {
        announce("playerunsafe.ogg", protocol::word::iamnotsafe);
    }
}

void define_box_ops(host::Namespace& ns) {
    for (const Family* f : {&kSafe, &kCoor, &kCamer}) {
        const char* list = f->list;
        auto spawn = [list](py::object minx, py::object maxx, py::object miny, py::object maxy,
                            py::object minz, py::object maxz) {
            append_blank_box(list, blank_box_text(minx, maxx, miny, maxy, minz, maxz));
        };
        auto lookup = [f](py::object x, py::object y, py::object z) { return in_any(*f, x, y, z); };
        const char* spawn_name = f == &kSafe ? "spawn_safezone" : f == &kCoor ? "spawn_coor" : "spawn_camer";
        const char* lookup_name = f == &kSafe ? "is_safe" : f == &kCoor ? "is_coor" : "is_camer";
        host::define(ns, spawn_name, spawn, py::arg("minx"), py::arg("maxx"), py::arg("miny"),
                     py::arg("maxy"), py::arg("minz"), py::arg("maxz"));
        host::define(ns, lookup_name, lookup, py::arg("x"), py::arg("y"), py::arg("z"));
    }
    host::define(ns, "szcheck", &szcheck);
    host::define(ns, "cdcheck", [] {
        bool now = false;
        check(kCoor, now);
    });
    host::define(ns, "crcheck", [] {
        bool now = false;
        check(kCamer, now);
    });
}

}  // namespace

QL_AT_LOAD_STEP(15, 210, &define_box_ops);

}  // namespace world
