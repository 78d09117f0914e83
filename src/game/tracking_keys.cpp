// Following a player and guiding the player to an important zone.
//
// Player tracking: the automatic beacon from the tracked player every 100 ms and the end of
// tracking when that player has gone; W (keyboard mode) and Up (mouse mode) tell where the
// tracked player is, Shift+W switches automatic tracking. Zone tracking: J offers the map's
// important zones; a chosen zone's minimum corner is tracked with a beacon, a tick while the
// player's x matches and an alert on arrival; Shift+N tells where the point is.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "game/blocks.hpp"
#include "game/key_glue.hpp"
#include "host/host.hpp"

namespace game {

namespace {

using namespace keys;

// One 3-D sound from (x, y, z) to the listener at the player, with the fixed arguments of the
// tracking sounds and `range` as the 19th.
void play_from(const char* sound, py::object x, py::object y, py::object z, double range) {
    // Position and facing are read afresh on each call, so a repeated beacon follows the player as
    // they move and turn between two sounds.
    py::object me = host::gattr("me");
    py::object theta = host::client().call("calculate_theta", host::gattr("facing"));
    const py::int_ zero(0);
    host::gattr("p").attr("play_extended_3d")(sound, me.attr("x"), me.attr("y"), me.attr("z"), x,
                                              y, z, theta, zero, zero, zero, zero, zero, zero,
                                              false, 0.0, 0.0, 0.0, range, false);
}

// Callers take a negative result to mean that the tracked player is not in the list, and test for
// it before calling player_at.
long tracked_index() {
    return host::client().call("get_player_index_from", host::gattr("trackplayer")).cast<long>();
}

// The index must be zero or more: Python indexing of a list with -1 would quietly give the last
// player instead of failing.
py::object player_at(long index) { return host::gattr("players")[py::int_(index)]; }

bool nobody_tracked() {
    return host::compare(host::gattr("trackplayer"), py::str(""), Py_EQ);
}

// Clears the name and the automatic switch together, so that tracking a new player later does not
// start the beacon by itself.
void stop_tracking() {
    host::gset("trackplayer", py::str(""));
    host::gset("autotracking", py::bool_(false));
}

}  // namespace

// Runs on every pass but acts at most once per 100 ms, and gives way to the other key blocks by
// returning go_on on each path.
Pass automatic_tracking() {
    if (!is_true("autotracking") || !elapsed("autotracktimer", Py_GE, 100) || nobody_tracked()) {
        return Pass::go_on;
    }
    // Restarted before the outcome is known, so the spoken notices below are spaced by the same
    // 100 ms as the beacon.
    restart("autotracktimer");
    const long index = tracked_index();
    if (index < 0) {
        play("trackgone.ogg");
        say("The tracked player has disconnected");
        stop_tracking();
        return Pass::go_on;
    }
    py::object p = player_at(index);
    // A dead player stays tracked: neither the name nor the switch is cleared, so the beacon
    // resumes once `died` is no longer True.
    if (host::compare(p.attr("died"), py::bool_(true), Py_EQ)) {
        say(host::str(p.attr("name")) + " is died!");
        return Pass::go_on;
    }
    // Coordinates can be compared only within one map, so a player on another map gets no beacon
    // and ends the tracking.
    if (host::compare(p.attr("map"), host::gattr("mapname"), Py_EQ)) {
        play_from("beacon.ogg", p.attr("x"), p.attr("y"), p.attr("z"), 70.0);
        return Pass::go_on;
    }
    say("this player's on an other map");
    stop_tracking();
    return Pass::go_on;
}

namespace {

// The report of W and Up; `nobody` and `gone` are the key's own wordings.
void tracked_player_report(bool switch_automatic, const std::string& nobody,
                           const std::string& gone_before, const std::string& gone_after) {
    if (nobody_tracked()) {
        say(nobody);
        return;
    }
    const long index = tracked_index();
    if (index < 0) {
        // With an empty `gone_after` (W) the sentence is `gone_before` alone; otherwise (Up) the
        // name goes between the two, as in "the tracked player Ada is no longer online". The name
        // must be read before the next line clears it.
        say(gone_before + (gone_after.empty() ? "" : text_of("trackplayer") + gone_after));
        // "autotracking" keeps its value here; while the name is empty, automatic_tracking does
        // nothing because nobody_tracked() holds.
        host::gset("trackplayer", py::str(""));
        return;
    }
    if (switch_automatic) {
        if (is_true("autotracking")) {
            host::gset("autotracking", py::bool_(false));
            say("autotracking disabled");
        } else {
            host::gset("autotracking", py::bool_(true));
            // Counts the 100 ms from the moment of switching on, not from the last beacon of an
            // earlier tracking.
            restart("autotracktimer");
            say("autotracking enabled");
        }
        return;
    }
    py::object p = player_at(index);
    host::client().call("tell_where", p.attr("x"), p.attr("y"), p.attr("z"), p.attr("map"));
}

}  // namespace

// Answers in keyboard mode ("farekullan" 0). Shift selects switching over telling the position,
// but a missing or departed player is reported first in both cases.
Pass w_key() {
    if (!pressed("K_w") || !is_true("can_move") || !equals("farekullan", 0)) return Pass::go_on;
    tracked_player_report(shift(), "You not tracking anyone",
                          "the tracked player is no longer online", "");
    return Pass::go_on;
}

Pass up_key() {
    if (shift() || !equals("farekullan", 1) || !pressed("K_UP") || !is_true("can_move")) {
        return Pass::go_on;
    }
    tracked_player_report(false, "You're not tracking anyone", "the tracked player ",
                          " is no longer online");
    return Pass::go_on;
}

namespace {

// ---- zone tracking ------------------------------------------------------------------------

struct OfferedZone {
    // The seventh field as it stands; it also serves as the menu item's name, by which the choice
    // is found again.
    py::object text;
    py::object x, y, z;
};

// A zone entry's minimum corner and text, when it has seven fields and whole-number bounds.
std::optional<OfferedZone> offered_zone(py::handle entry) {
    py::list fields = host::client().call("string_split", entry, ":", true);
    // Fields 0 to 5 are the bounds, in pairs of minimum and maximum for x, y and z.
    // "10:20:5:8:0:3:important shop" gives the corner (10, 5, 0) and the text "important shop".
    if (py::len(fields) < 7) return std::nullopt;
    py::object bounds[6];
    for (int i = 0; i < 6; ++i) {
        const std::string f = host::str(fields[i]);
        std::size_t used = 0;
        try {
            const long long v = std::stoll(f, &used);
            // std::stoll stops at the first character that is no digit: "12a" gives 12 with `used`
            // 2 of 3, and the entry is refused. Empty or too large numbers throw and are refused
            // below.
            if (used != f.size()) return std::nullopt;
            bounds[i] = py::int_(v);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    py::object text = fields[6];
    if (host::compare(text, py::str(""), Py_EQ)) return std::nullopt;
    return OfferedZone{text, bounds[0], bounds[2], bounds[4]};
}

}  // namespace

Pass important_zones() {
    if (!pressed("K_j")) return Pass::go_on;
    host::Namespace& ns = host::client();
    ns.call("setupmenu", false, true);
    py::object m = ns.get("m");
    std::vector<OfferedZone> zones;
    const py::str important("important");
    py::list entries = host::gattr("mapzones");
    for (py::handle entry : py::list(entries)) {
        if (!py::isinstance<py::str>(entry) || !entry.attr("__contains__")(important).cast<bool>()) {
            continue;
        }
        auto zone = offered_zone(entry);
        if (!zone) continue;
        // The player hears the text without "important", while the item's name keeps the full text
        // for the comparison after the menu.
        m.attr("add_item_tts")(zone->text.attr("replace")(important, ""), zone->text);
        zones.push_back(*zone);
    }
    m.attr("add_item_tts")("stop tracking", "stop");
    py::object chosen = m.attr("run")("important zones menu", true);
    // A result of 0 selects nothing and leaves the present tracking as it was.
    if (!host::compare(chosen, py::int_(0), Py_EQ)) {
        py::object name = m.attr("get_item_name")(chosen);
        if (host::compare(name, py::str("stop"), Py_EQ)) {
            say("Stopped tracking");
            host::gset("trackx", py::int_(-1));
            host::gset("tracky", py::int_(-1));
            // This flag is what silences tracked_point, which tests it before using the
            // coordinates.
            host::gset("tracked", py::bool_(false));
            return Pass::end;
        }
        // The search goes on after a match: if two zones share a text, both are announced and the
        // later one's corner is kept.
        for (const OfferedZone& z : zones) {
            if (!host::compare(z.text, name, Py_EQ)) continue;
            say("Tracking " + host::str(z.text));
            host::gset("tracked", py::bool_(true));
            host::gset("trackx", z.x);
            host::gset("tracky", z.y);
            host::gset("trackz", z.z);
        }
    }
    ns.call("process_events");
    return Pass::go_on;
}

namespace {

// Exact equality without tolerance: the player must stand on the very coordinate.
bool me_at(const char* axis, const char* track) {
    return host::compare(host::gattr("me").attr(axis), host::gattr(track), Py_EQ);
}

}  // namespace

// Arrival is tested first and clears "tracked", so the tick and the beacon below stay silent in
// the pass that plays the alert.
Pass tracked_point() {
    if (is_true("tracked") && me_at("x", "trackx") && me_at("y", "tracky") &&
        me_at("z", "trackz")) {
        restart("tracktimer");
        host::gset("tracked", py::bool_(false));
        // The alert needs the point's coordinates, so it is played before they are reset to -1.
        play_from("trackalert.ogg", host::gattr("trackx"), host::gattr("tracky"),
                  host::gattr("trackz"), 30.0);
        for (const char* n : {"trackx", "tracky", "trackz"}) host::gset(n, py::int_(-1));
    }
    // Tells the player that x is right and that y or z is still to be matched; it has its own
    // timer, so it repeats independently of the beacon.
    if (elapsed("track2timer", Py_GE, 90) && is_true("tracked") && me_at("x", "trackx")) {
        restart("track2timer");
        host::gattr("p").attr("play_stationary_extended")("cap.ogg", false, 0, 0, 0, 130, false,
                                                          false);
    }
    if (elapsed("tracktimer", Py_GE, 250) && is_true("tracked")) {
        restart("tracktimer");
        play_from("track.ogg.ogg", host::gattr("trackx"), host::gattr("tracky"),
                  host::gattr("trackz"), 100.0);
    }
    if (shift() && pressed("K_n")) {
        if (!is_true("tracked")) {
            say("you are not tracking anything");
        } else {
            // A tracked point stores no map of its own, so it is reported as lying on the current
            // one.
            host::client().call("tell_where", host::gattr("trackx"), host::gattr("tracky"),
                                host::gattr("trackz"), host::gattr("mapname"));
        }
    }
    return Pass::go_on;
}

}  // namespace game
