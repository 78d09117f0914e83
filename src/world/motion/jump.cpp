// fallloop: one step of a jump per jump period, on the host's state.
#include "host/define.hpp"
#include "host/load_steps.hpp"
#include "world/motion/jump_step.hpp"
#include "world/motion/movement_glue.hpp"

namespace world::moves {

namespace {

using host::gattr;

struct HostJump {
    // Looked up once per step, since fallloop builds a new HostJump on each call; z, change_z and
    // position therefore work on the same object throughout the step.
    py::object me = gattr("me");

    bool period_passed() {
        return compare(gattr("jumptimer").attr(host::name("elapsed")), gattr("jumptime"), Py_GT);
    }
    bool jumping() { return truth(gattr("jumping")); }
    bool dmoving() { return truth(gattr("dmoving")); }
    bool inspaceship() { return truth(gattr("inspaceship")); }
    void restart_timer() { gattr("jumptimer").attr("restart")(); }
    bool rising() { return equal(gattr("jumpup"), py::int_(1)); }
    // With take-off at 10, a z of 15 still passes and rises to 16; at 16 the test fails and the
    // rise stops, which makes six levels in all.
    bool below_rise_limit() { return compare(z(), takeoff_plus(5), Py_LE); }
    // Strict, so that at the take-off level itself jump_step no longer descends but either lands
    // or starts a fall.
    bool above_takeoff() { return compare(z(), gattr("jumplandz"), Py_GT); }
    void change_z(int by) { add_to(me, "z", by); }
    std::string tile() { return tile_here(); }
    std::string position() { return position_text(me); }
    void stop_rising() { host::gset("jumpup", py::int_(0)); }
    void set_jumping(bool v) { host::gset("jumping", py::bool_(v)); }
    // Leaves the globals as fall_check does when it starts a fall. Restarting falltimer makes the
    // first level of the fall wait a full falltime.
    void start_fall() {
        host::gset("falling", py::bool_(true));
        host::gset("falldistance", py::int_(0));
        gattr("falltimer").attr("restart")();
    }
    void play(const std::string& sound) { play_once(sound); }
    void send(int channel, const std::string& text) { host::send(channel, text); }

    py::object z() { return me.attr(host::name("z")); }
    py::object takeoff_plus(long n) {
        PyObject* v = PyNumber_Add(gattr("jumplandz").ptr(), py::int_(n).ptr());
        // A null result means Python has set an error, which is passed on; otherwise the new
        // reference is taken over without another count.
        if (!v) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(v);
    }
};

void fallloop() {
    // A climb, a door or an escalator may have moved the player since the last tick.
    refresh_lookup_copy();
    HostJump w;
    jump_step(w);
}

void define_jump(host::Namespace& ns) { host::define(ns, "fallloop", &fallloop); }

}  // namespace

QL_AT_LOAD_STEP(20, 300, &define_jump);

}  // namespace world::moves
