// Starting a fall and carrying it out one level per period, with a soft landing after a drop of
// one or two levels and a hard one after three or more.
//
// Written against a small world interface (see jump_step.hpp for the style). A world W
// provides:
//   bool playing(), falling(), jumping(), dmoving(), inspaceship(), follow(), parachute(),
//        inhorse()
//   bool period_passed()            fall timer strictly past the fall period
//   std::string tile()              the tile word of the player's own cell
//   std::string position()          "x y z" as the position holds them
//   void set_falling(bool)
//   void clear_distance()           falldistance = 0
//   void add_distance()             falldistance + 1
//   bool distance_below_hard()      falldistance < 3
//   std::string distance()          falldistance as the host writes it
//   void restart_timer()
//   void change_z(int by)
//   void play(const std::string& sound)
//   void send(int channel, const std::string& text)
#pragma once

#include <string>

#include "protocol/protocol_words.hpp"
#include "world/motion/movement_rules.hpp"

namespace world {

// Returns true when a fall started.
template <class W>
bool fall_check(W& w) {
    if (!w.playing()) return false;
    const std::string t = w.tile();
    const bool start =
        (t.empty() && !w.falling() && !w.jumping() && !w.inspaceship()) ||
        (t == "air" && !w.falling() && !w.jumping() && !w.dmoving() && !w.inspaceship());
    if (!start) return false;
    w.set_falling(true);
    w.clear_distance();
    w.restart_timer();
    if (!w.dmoving() && !w.inspaceship()) {
        if (w.playing()) w.play("fall.ogg");
        w.send(0, std::string(protocol::word::fall));
    }
    return true;
}

// Returns true when a level was taken or the player landed.
template <class W>
bool fall_step(W& w) {
    if (!w.falling() || !w.period_passed() || w.dmoving() || w.inspaceship()) return false;
    const std::string t = w.tile();
    if (!is_open_tile(t)) {
        w.set_falling(false);
        if (w.distance_below_hard()) {
            w.play(landing_sound(t));
            w.send(0, std::string(protocol::word::land));
        } else if (!w.follow()) {
            w.play(w.parachute() ? landing_sound(t) : hard_landing_sound(t));
            w.send(0, protocol::message(protocol::word::hardland, {w.distance()}));
        }
        return true;
    }
    w.restart_timer();
    w.add_distance();
    w.change_z(-1);
    const std::string pos = w.position();
    w.send(12, protocol::message(protocol::word::move_to_a, {pos}));
    if (w.inhorse()) w.send(0, protocol::message(protocol::word::horsemoveto, {pos}));
    return true;
}

}  // namespace world
