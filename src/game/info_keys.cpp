// The information and request keys: most send one bare word on channel 0 and go on at once
// (the answer comes back as an ordinary server command); B, Shift+F6 and F8 speak what the
// client holds itself; I, Tab and Enter reach the inventory, and Shift+Enter the sign and door
// under the player.
#include "game/info_keys.hpp"

#include "game/key_glue.hpp"
#include "protocol/protocol_words.hpp"

namespace game {

namespace {

using namespace keys;

void request(std::string_view word) { host::send(0, std::string(word)); }

// Operations of subsystems that may not be built into this client are called when defined.
using host::call_if_defined;

}  // namespace

Pass animal_and_build() {
    if (pressed("K_k") && flag("can_move")) request(protocol::word::animalinfo);
    if (!shift() && pressed("K_z") && !alt()) request(protocol::word::build);
    return Pass::go_on;
}

// D is taken in keyboard mode, where g.farekullan is 0; in the mouse mode it sends nothing from
// here.
Pass dragon_where() {
    if (!shift() && pressed("K_d") && flag("can_move") && flag("playing") &&
        equals("farekullan", 0)) {
        request(protocol::word::dragonwhere);
    }
    return Pass::go_on;
}

namespace {

void location_report() {
    std::string text = "current location: ";
    // An empty g.currentloc is spoken as "Unknown area". The full stop goes in before the map
    // name, so a developer, admin or builder on a map named m1 hears "current location: Unknown
    // area./m1", and others the same text without "/m1".
    const std::string here = host::str(host::gattr("currentloc"));
    text += here.empty() ? "Unknown area" : here;
    text += ".";
    if (developer() || flag("admin") || flag("builder")) {
        text += "/" + host::str(host::gattr("mapname"));
    }
    say(text);
}

}  // namespace

Pass near_location_level_inventory() {
    if (pressed("K_m") && flag("can_move")) request(protocol::word::whatnear);
    if (pressed("K_b")) location_report();
    if (!shift() && !control() && !alt() && pressed("K_l")) request(protocol::word::levelcheck);
    if (shift() && !alt() && !control() && pressed("K_l")) request(protocol::word::level_menu);
    if (scancode_is(12) && flag("can_move")) {
        call_if_defined("invmenu");
        // Ends the pass even where invmenu is not defined: the later blocks and the world tick are
        // skipped this time.
        return Pass::end;
    }
    return Pass::go_on;
}

Pass player_list() {
    if (pressed("K_t") && flag("can_move")) request(protocol::word::requestplayerlist);
    return Pass::go_on;
}

namespace {

// A field that g lacks counts as 0, like an empty list, so object_counts simply leaves its row
// out.
std::size_t count_of(const char* list) {
    if (!py::hasattr(host::g(), list)) return 0;
    return py::len(host::gattr(list));
}

void object_counts() {
    struct Row {
        const char* list;
        const char* wording;
    };
    static constexpr Row rows[] = {
        {"doors", " g.doors spawned"},
        {"signs", " signs spawned, "},
        {"escalators", " g.escalators spawned, "},
        {"text_squares", " text squares spawned, "},
        {"sources", " sources spawned, "},
        {"ambs", " ambiances spawned"},
    };
    std::string text;
    // Each wording brings its own spacing after the number: 3 signs and 2 sources alone give "3
    // signs spawned, 2 sources spawned, ". When every count is 0, the text handed to say is empty.
    for (const Row& r : rows) {
        const std::size_t n = count_of(r.list);
        if (n > 0) text += std::to_string(n) + r.wording;
    }
    say(text);
}

}  // namespace

Pass motd_counts_players() {
    if (pressed("K_F1")) request(protocol::word::motd);
    if (shift() && pressed("K_F6") && developer()) object_counts();
    if (!shift() && pressed("K_F6")) request(protocol::word::playerl);
    return Pass::go_on;
}

namespace {

// Opens a ping that ping_loss in per_pass.cpp may close. g.pinging keeps F3 from starting a second
// one meanwhile, and pingtimer must restart here because ping_loss measures its 180000 ms from it;
// an old reading could give up the new ping at once.
void start_ping() {
    host::gattr("p").attr("play_stationary_extended")("pingstart.ogg", false, 0, 0, 0, 150, false,
                                                      false);
    say("Pinging.");
    host::gset("pinging", py::bool_(true));
    restart("pingtimer");
    request(protocol::word::ping);
}

// Exactly 1 in g.beacons counts as on; any other value leads to switching on. The field changes
// here at once, without waiting for the server to answer.
void switch_beacons() {
    if (equals("beacons", 1)) {
        host::gset("beacons", py::int_(0));
        say("beacons disabled.");
        request(protocol::word::beacondisable);
    } else {
        host::gset("beacons", py::int_(1));
        say("beacons enabled.");
        request(protocol::word::beaconenable);
    }
}

}  // namespace

Pass function_keys() {
    if (pressed("K_F2") && flag("can_move")) request(protocol::word::checkmapanimals);
    if (pressed("K_F3") && !flag("pinging")) start_ping();
    // Alt is excluded because Alt+F4 is the way out handled by alt_f4.
    if (pressed("K_F4") && !alt()) switch_beacons();
    if (pressed("K_F5")) request(protocol::word::lchannel);
    return Pass::go_on;
}

namespace {

void traffic_report() {
    py::object n = host::gattr("n");
    const std::string received = host::str(n.attr("get_total_received_data")());
    const std::string sent = host::str(n.attr("get_total_sent_data")());
    say("Since connecting, You have received a total of " + received + " Bytes" +
        ". You have sent " + sent + " Bytes" + " of server data. Total map loading time: " +
        host::str(host::gattr("maploadtimer").attr(host::name("elapsed"))) + "ms");
}

}  // namespace

Pass traffic_uptime_inventory() {
    if (pressed("K_F8")) traffic_report();
    if (pressed("K_F7")) request(protocol::word::uptime);
    if (pressed("K_TAB") && !host::keys::ask_operation("altdown") && flag("can_move")) {
        call_if_defined("cycle_inv", shift() ? 0 : 1);
    }
    // The main Enter key acts whatever g.can_move holds; keypad Enter only while the player
    // may act.
    if (pressed("K_RETURN") || (pressed("K_KP_ENTER") && flag("can_move"))) {
        // With Shift the server gets its word first, then the client's own sign and door checks
        // run in the same pass; useitem is not called.
        if (shift()) {
            request(protocol::word::enter);
            host::client().call("signcheck");
            host::client().call("doorcheck");
        } else {
            call_if_defined("useitem");
        }
    }
    return Pass::go_on;
}

Pass health() {
    if (pressed("K_h") && !held("K_s")) request(protocol::word::healthcheck);
    return Pass::go_on;
}

// Y wins when both keys go down in one frame, so at most one of the two answers is sent per pass.
// Holding S silences both.
Pass know_keys() {
    if (pressed("K_y") && !held("K_s")) {
        request(protocol::word::maybeiknow);
    } else if (pressed("K_o") && !held("K_s")) {
        request(protocol::word::idontknow);
    }
    return Pass::go_on;
}

Pass who_near() {
    if (pressed("K_p") && flag("can_move")) request(protocol::word::whonear);
    return Pass::go_on;
}

Pass weapon_menu() {
    if (pressed("K_u") && flag("can_move") && !flag("safe") && flag("playing")) {
        request(protocol::word::wmenu);
    }
    return Pass::go_on;
}

// Either the scan code or the key name is enough. Without Shift the result is go_on, which leaves
// the / key to the chat line's test.
Pass whoonline_key() {
    if ((keys::scancode_is(56) || keys::pressed("K_SLASH")) && keys::shift()) {
        request(protocol::word::whoonline);
        return Pass::end;
    }
    return Pass::go_on;
}

}  // namespace game
