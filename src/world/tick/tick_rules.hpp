// Decisions of the world tick that need no Python: the zone announcement and the spoken tracking
// sentence.
#pragma once

#include <string>
#include <string_view>

namespace world {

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
