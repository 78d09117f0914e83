// Decisions of the world tick and its neighbours that need no Python: the zone-effect rule of a
// voice, the zone announcement, the mouse-button fold and the spoken tracking sentence.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace world {

// ---- zone effects of a voice ------------------------------------------------------------------

enum class EffectAction { Keep, Make, Release };

// What one kind of zone effect does for one voice: make it when the listener stands in a region
// of the kind and the voice holds no effect; release it when the listener left every region of
// the kind and the voice holds an effect of this kind; otherwise nothing.
EffectAction effect_action(bool region_found, bool has_slot, bool has_effect, bool kind_flag);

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

// ---- mouse buttons ----------------------------------------------------------------------------

struct MouseButtons {
    bool left_down = false;
    bool right_down = false;
    bool left_pressed = false;
    bool right_pressed = false;
};

enum class MouseButton { Left, Right, Other };

// A new frame: the pressed flags hold for one frame only.
void begin_mouse_frame(MouseButtons& m);
// One button event of the frame, in arrival order.
void apply_mouse_event(MouseButtons& m, bool down, MouseButton button);

// ---- tracking report --------------------------------------------------------------------------

// -1 below the player, 0 level, 1 above.
std::string tracking_sentence(int height, std::string_view direction, std::string_view distance,
                              std::string_view x, std::string_view y, std::string_view z);

}  // namespace world
