// fallcheck and fallingloop: a fall starts where the player's cell is empty and goes on one
// level per fall period until the cell is solid.
#include "host/define.hpp"
#include "host/load_steps.hpp"
#include "world/motion/fall_step.hpp"
#include "world/motion/movement_glue.hpp"

namespace world::moves {

namespace {

using host::gattr;

// Holds no state of its own: each method goes to g when called, so whatever fall_check or
// fall_step writes through one method is what the next one reads.
struct HostFall {
    bool playing() { return truth(gattr("playing")); }
    bool falling() { return truth(gattr("falling")); }
    bool jumping() { return truth(gattr("jumping")); }
    bool dmoving() { return truth(gattr("dmoving")); }
    bool inspaceship() { return truth(gattr("inspaceship")); }
    bool follow() { return truth(gattr("follow")); }
    bool parachute() { return truth(gattr("parachute")); }
    bool inhorse() { return truth(gattr("inhorse")); }
    bool period_passed() {
        // Strictly greater, so a timer standing exactly at falltime still waits.
        return compare(gattr("falltimer").attr(host::name("elapsed")), gattr("falltime"), Py_GT);
    }
    std::string tile() { return tile_here(); }
    std::string position() { return position_text(gattr("me")); }
    void set_falling(bool v) { host::gset("falling", py::bool_(v)); }
    void clear_distance() { host::gset("falldistance", py::int_(0)); }
    void add_distance() { add_to(host::g(), "falldistance", 1); }
    // fall_step reads the cell before it moves, so the landing comes one period after the last
    // level. A drop of two levels counts 1, 2 and lands with 2 < 3, softly; a third level makes it
    // 3 and the landing hard.
    bool distance_below_hard() { return compare(gattr("falldistance"), py::int_(3), Py_LT); }
    std::string distance() { return host::str(gattr("falldistance")); }
    void restart_timer() { gattr("falltimer").attr("restart")(); }
    // Writes to me itself, so the position() that fall_step asks for next already carries the new
    // height.
    void change_z(int by) { add_to(gattr("me"), "z", by); }
    void play(const std::string& sound) { play_once(sound); }
    void send(int channel, const std::string& text) { host::send(channel, text); }
};

void fallcheck() {
    // Comes before the rules, whose first question about the world is the player's own cell.
    refresh_lookup_copy();
    HostFall w;
    fall_check(w);
}

void fallingloop() {
    refresh_lookup_copy();
    HostFall w;
    fall_step(w);
}

void define_fall(host::Namespace& ns) {
    host::define(ns, "fallcheck", &fallcheck);
    host::define(ns, "fallingloop", &fallingloop);
}

}  // namespace

QL_AT_LOAD_STEP(20, 310, &define_fall);

}  // namespace world::moves
