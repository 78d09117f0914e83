// Decisions of the world tick that need no Python: the zone announcement and the spoken tracking
// sentence.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace world {

// ---- player beacons ---------------------------------------------------------------------------

// The time the beacons of one tick may take, from the time since the beacons of the tick before
// began: a tenth of it, at least 0.5 ms and at most 2 ms. Players who arrive together (a busy
// map's players announced at log-in, a crowd that spawns at once) have beacon timers that run
// together, and would sound in the same frame every period: beacons found due once the share is
// spent play on the following ticks, which spreads them out for good. A tenth of the time keeps
// up with beacons of well over a thousand players at any frame pace.
std::chrono::microseconds beacon_budget(std::chrono::microseconds since_last);

// ---- zone announcement ------------------------------------------------------------------------

struct ZoneStep {
    bool announce = false;   // speak and report `current` (the new zone)
    bool unknown = false;    // speak "Unknown Area"
    std::string current;     // the zone last announced after this step
};

// The next state of the announced zone, from the zone under the player ("" for none).
ZoneStep zone_step(std::string_view current, std::string_view zone, bool playing);

// ---- tracking report --------------------------------------------------------------------------

// -1 below the player, 0 level, 1 above.
std::string tracking_sentence(int height, std::string_view direction, std::string_view distance,
                              std::string_view x, std::string_view y, std::string_view z);

}  // namespace world
