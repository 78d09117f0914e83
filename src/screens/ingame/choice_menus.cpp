// Two menus of play that hand back a choice: `select_player`, the player to track (or stop
// tracking), and `checkzones`, the named zones of the map, whose chosen point is announced
// once.
//
// The zone menu reads the zone list `zones` and its lookup `get_zone_index` of the companion
// map module; a record with fewer than seven fields, or whose point is no three numbers, is
// left out. The point is announced on the current map.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "core/server_number.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/message_text.hpp"
#include "protocol/split.hpp"
#include "screens/ingame/menu_text.hpp"

namespace ingame {

namespace {

namespace py = pybind11;
using host::client;
using host::gattr;
using host::gset;
using host::text;

std::string text_of(py::handle v) {
    return py::isinstance<py::str>(v) ? v.cast<std::string>() : host::str(v);
}

py::str select_player(py::object prompt, py::object data) {
    client().call("setupmenu", false, true);
    py::object m = client().get("m");
    const std::string list = text_of(data);
    for (std::string_view name : protocol::split(list, "\n")) {
        if (!name.empty()) m.attr("add_item_tts")(text(name), text(name));
    }
    const std::string tracked = text_of(gattr("trackplayer"));
    if (!tracked.empty()) m.attr("add_item_tts")("stop tracking to " + tracked, "back");
    py::object mres = m.attr("run")(prompt, true);
    py::object name = m.attr("get_item_name")(mres);
    if (host::equal(name, py::str("back")) || host::equal(mres, py::int_(0))) {
        const std::string now = text_of(gattr("trackplayer"));
        host::speak(now.empty() ? "you are not tracking anyone" : "you stopped tracking " + now);
        gset("trackplayer", py::str(""));
        return py::str("");
    }
    return py::str(text_of(m.attr("get_item_name")(mres)));
}

// The record at `i` of the zone list as text, when it is one.
std::optional<std::string> zone_at(py::handle zones, std::size_t i) {
    py::object r = zones[py::int_(i)];
    if (!py::isinstance<py::str>(r)) return std::nullopt;
    return r.cast<std::string>();
}

void checkzones() {
    client().call("setupmenu");
    py::object m = client().get("m");
    m.attr("wrap") = false;
    m.attr("click_sound") = "";
    m.attr("enter_sound") = "";
    m.attr("open_sound") = "";
    m.attr("add_item_tts")("Stop tracking", "stoptrack");
    py::object zones = client().has("zones") ? client().get("zones") : py::object(py::list());
    const std::size_t count = py::len(zones);
    for (std::size_t i = 0; i < count; ++i) {
        const auto record = zone_at(zones, i);
        const auto zone = record ? zone_record(*record) : std::nullopt;
        if (!zone) continue;
        m.attr("add_item_tts")(text(zone->name), text(zone->name));
    }
    py::object result = m.attr("run")("track what?", true);
    py::object name = m.attr("get_item_name")(result);
    if (host::equal(name, py::str("")) || host::equal(result, py::int_(0))) {
        host::speak("Canceled");
        return;
    }
    if (host::equal(name, py::str("stoptrack"))) {
        host::speak("the track you'r tracked is stopped");
        return;
    }
    const auto index = host::client().has("get_zone_index")
                           ? host::whole_number(client().call("get_zone_index", name), false)
                           : std::nullopt;
    std::optional<ZoneRecord> zone;
    std::optional<std::string> record;
    if (index && *index > -1 && static_cast<std::size_t>(*index) < py::len(zones)) {
        record = zone_at(zones, static_cast<std::size_t>(*index));
        if (record) zone = zone_record(*record);
    }
    if (!zone) {
        if (!host::truth(client().get("SCRIPT_COMPILED"))) {
            host::speak("That zone could not be found");
        }
        return;
    }
    const auto x = core::server_number(zone->x_text), y = core::server_number(zone->y_text),
               z = core::server_number(zone->z_text);
    if (!x || !y || !z) return;
    client().call("tell_where", *x, *y, *z, gattr("mapname"));
}

void define_choice_menus(host::Namespace& ns) {
    host::define(ns, "select_player", &select_player, py::arg("text"), py::arg("data"));
    host::define(ns, "checkzones", &checkzones);
}

}  // namespace

QL_AT_LOAD_STEP(27, 330, &define_choice_menus);

}  // namespace ingame
