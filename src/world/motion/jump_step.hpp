// One step of a jump: rise one level per period up to six above the take-off level, then come
// down one level per period until the player lands on a solid cell or the jump turns into a
// fall.
//
// The step is written against a small world interface so the same rules run on the host's
// objects and on plain numbers in tests. A world W provides:
//   bool period_passed()       jump timer strictly past the jump period
//   bool jumping(), dmoving(), inspaceship()
//   void restart_timer()
//   bool rising()              jumpup is 1
//   bool below_rise_limit()    z <= take-off level + 5
//   bool above_takeoff()       z > take-off level
//   void change_z(int by)
//   std::string tile()         the tile word of the player's own cell
//   std::string position()     "x y z" as the position holds them
//   void stop_rising()         jumpup = 0
//   void set_jumping(bool)
//   void start_fall()          falling true, falldistance 0, fall timer restarted
//   void play(const std::string& sound)
//   void send(int channel, const std::string& text)
#pragma once

#include <string>

#include "protocol/protocol_words.hpp"
#include "world/motion/movement_rules.hpp"

namespace world {

template <class W>
void land_in_cell(W& w, const std::string& tile) {
    w.play(landing_sound(tile));
    w.send(0, std::string(protocol::word::land));
    w.set_jumping(false);
}

// Returns true when a step was taken (the gate let it through).
template <class W>
bool jump_step(W& w) {
    if (!w.period_passed() || !w.jumping() || w.dmoving() || w.inspaceship()) return false;
    w.restart_timer();
    if (w.rising()) {
        if (w.below_rise_limit()) {
            w.change_z(1);
            w.send(12, protocol::message(protocol::word::move_to_a, {w.position()}));
            if (!is_open_tile(w.tile())) w.stop_rising();
        } else {
            w.stop_rising();
        }
        return true;
    }
    const std::string here = w.tile();
    if (w.above_takeoff() && here != "air") {
        w.change_z(-1);
        w.send(12, protocol::message(protocol::word::move_to_a, {w.position()}));
        const std::string below = w.tile();
        if (!is_open_tile(below)) land_in_cell(w, below);
        return true;
    }
    if (is_open_tile(here)) {
        // Coming down over nothing: the fall carries on from here, silently.
        w.start_fall();
        w.set_jumping(false);
    } else {
        land_in_cell(w, here);
    }
    return true;
}

}  // namespace world
