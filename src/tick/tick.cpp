#include "tick/tick.hpp"

#include <chrono>

#include "buffers/buffer_list.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "host/timers.hpp"
#include "net/pump.hpp"
#include "voice/chat/voice_sources.hpp"
#include "host/field_walk.hpp"
#include "tick/tick_rules.hpp"

namespace world {

namespace py = pybind11;

namespace {

constexpr long kNoSound = -5;

using host::equal;
using host::FieldWalk;
using host::timer_compare;

bool differ(py::handle a, py::handle b) { return host::compare(a, b, Py_NE); }


void call(const char* op) { host::client().call(op); }

void restart(py::handle timer) {
    static const py::handle restart_f = host::name("restart");
    host::call_method(timer, restart_f);
}

// A timed check: due when its timer shows at least the period; the timer restarts first.
void timed(const char* timer_field, long long period, const char* check) {
    py::object t = host::gattr(timer_field);
    if (host::elapsed_compare(t, period, Py_GE)) {
        restart(t);
        call(check);
    }
}

// Destroys the map-bound moving sounds of other maps and resumes those of this map. Every entry
// is visited once, also the one that follows a removed entry.
void moving_sounds() {
    static const py::handle loopint_f = host::name("loopint");
    static const py::handle map_f = host::name("map");
    py::object list = host::gattr("msounds");
    if (PyList_Check(list.ptr()) && PyList_GET_SIZE(list.ptr()) == 0) return;
    py::object mapname = host::gattr("mapname");
    py::object pool = host::gattr("mpool");
    std::size_t i = 0;
    while (i < py::len(list)) {
        py::object entry = list[py::int_(i)];
        py::object handle = entry.attr(loopint_f);
        if (host::compare(handle, kNoSound, Py_EQ)) {
            ++i;
            continue;
        }
        if (differ(entry.attr(map_f), mapname)) {
            pool.attr("destroy_sound")(handle);
            // The entry itself is removed, wherever the destroy call left it.
            if (i < py::len(list) && py::object(list[py::int_(i)]).is(entry)) {
                list.attr("pop")(i);
            } else {
                list.attr("remove")(entry);
            }
        } else {
            pool.attr("resume_sound")(handle);
            ++i;
        }
    }
}

void copy_position() {
    static const py::handle x = host::name("x");
    static const py::handle y = host::name("y");
    py::object me = host::gattr("me");
    py::object mr = host::gattr("mr");
    mr.attr(x) = me.attr(x);
    mr.attr(y) = me.attr(y);
}

// Player beacons: a short sound at every other living player of this map whose beacon period
// has passed, within the tick's share of time for them (beacon_budget): the first beacon found
// plays; one found once the share is spent is left, with its timer running, for the next tick.
void beacons() {
    enum { kMap, kTimer, kPeriod, kName, kDied };
    using clock = std::chrono::steady_clock;
    static const py::handle x = host::name("x");
    static const py::handle y = host::name("y");
    static const py::handle z = host::name("z");
    static const py::handle map_f = host::name("map");
    static const py::handle btimer_f = host::name("btimer");
    static const py::handle btime_f = host::name("btime");
    static const py::handle name_f = host::name("name");
    static const py::handle died_f = host::name("died");
    if (!host::compare(host::gattr("beacons"), 1, Py_EQ)) return;
    static clock::time_point last_pass{};
    const clock::time_point begun = clock::now();
    const auto budget = beacon_budget(
        std::chrono::duration_cast<std::chrono::microseconds>(begun - last_pass));
    last_pass = begun;
    clock::duration spent{};
    bool played = false;
    FieldWalk walk({map_f, btimer_f, btime_f, name_f, died_f});
    // The map and the player's own name, read again after each beacon (Python code ran).
    py::object mapname = host::gattr("mapname");
    py::object own_name = host::gattr("name");
    // Every player's beacon timer read at one instant, afresh after each beacon played.
    host::TimerReads timers;
    host::for_each_item(host::gattr("players"), [&](py::handle p) {
        if (played && spent >= budget) return;
        // All four must hold. The map first, as it rules out most players of a busy server;
        // then the timer, which is due for a player once in two seconds and rules out all but
        // a few in a frame, so that the name and the state are read only for those few.
        FieldWalk::Fields f = walk.of(p);
        const FieldWalk::Value map = f.get(kMap);
        if (map.ptr != mapname.ptr() && !walk.compare(map.object(), mapname, Py_EQ)) return;
        if (walk.stale()) f = walk.of(p);
        const py::object t = f.get(kTimer).object();
        if (walk.stale()) f = walk.of(p);
        const py::object period = f.get(kPeriod).object();
        if (!timer_compare(walk, timers, t, period, Py_GT)) return;
        if (walk.stale()) f = walk.of(p);
        if (!walk.compare(f.get(kName).object(), own_name, Py_NE)) return;
        if (walk.stale()) f = walk.of(p);
        if (!walk.compare(f.get(kDied).object(), py::handle(Py_False), Py_EQ)) return;
        timers.forget();
        walk.forget();
        const clock::time_point start = clock::now();
        played = true;
        restart(t);
        py::object me = host::gattr("me");
        py::object theta = host::client().call("calculate_theta", host::gattr("facing"));
        const py::int_ zero(0);
        host::gattr("p").attr("play_extended_3d")(
            "beacon.ogg", me.attr(x), me.attr(y), me.attr(z), p.attr(x), p.attr(y), p.attr(z),
            theta, zero, zero, zero, zero, zero, zero, false, 0.0, 0.0, 0.0, 200.0, false);
        spent += clock::now() - start;
        mapname = host::gattr("mapname");
        own_name = host::gattr("name");
    });
}

void step_interval() {
    const bool air = equal(host::gattr("jumping"), py::bool_(true));
    host::gset("movetime", host::gattr(air ? "airtime" : "walktime"));
}

// Map-item beeps of the threaded loop: each item of this map on its own 1 s period.
void item_beeps() {
    static const py::handle map_f = host::name("map");
    static const py::handle timer_f = host::name("beeptimer");
    static const py::handle x = host::name("x");
    static const py::handle y = host::name("y");
    static const py::handle z = host::name("z");
    if (!equal(host::gattr("itembeep"), py::int_(1))) return;
    py::object items = host::gattr("mapitems");
    const std::size_t n = py::len(items);
    for (std::size_t i = 0; i < n && i < py::len(items); ++i) {
        py::object item = items[py::int_(i)];
        if (!equal(item.attr(map_f), host::gattr("mapname"))) continue;
        py::object t = item.attr(timer_f);
        if (host::elapsed_compare(t, 1000, Py_LT)) continue;
        restart(t);
        py::object me = host::gattr("me");
        py::object theta = host::client().call("calculate_theta", host::gattr("facing"));
        host::gattr("itempool").attr("play_3d")("npc.ogg", me.attr(x), me.attr(y), me.attr(z),
                                                item.attr(x), item.attr(y), item.attr(z), theta,
                                                false);
    }
}

}  // namespace

void mainloop() {
    const auto before = net::calls();
    call("netloop");
    net::drain(before);
    // The messages the server's commands stored reach "buffers.dat" once a second at most.
    buffers::save_buffers_when_due();
    moving_sounds();
    call("play_for_voicechat2");
    if (!voice::tend_voices()) return;
    copy_position();
    timed("signchecktimer", 50, "signloop");
    timed("textimer", 100, "textsquarecheckloop");
    timed("itembe", 1500, "itembeeploop");
    timed("doorchecktimer", 100, "doorcheckloop");
    call("sourcecheckloop");
    call("positions");
    timed("szchecktimer", 200, "szcheck");
    timed("escalatortimer", 20, "escalatorcheckloop");
    beacons();
    timed("cdchecktimer", 100, "cdcheck");
    timed("crchecktimer", 100, "crcheck");
    step_interval();
    call("fallloop");
    call("fallingloop");
}

void mainloop_thread(py::object stop_event) {
    py::object is_set = stop_event.attr("is_set");
    for (;;) {
        {
            // The passes follow each other without a pause; this lets the main thread and the
            // workers take the interpreter between two passes.
            py::gil_scoped_release let_others_run;
        }
        // An `is_set` whose answer has no truth value ends the loop with that error.
        if (host::truth(is_set())) return;
        call("netloop");
        copy_position();
        timed("signchecktimer", 50, "signloop");
        timed("textimer", 100, "textsquarecheckloop");
        timed("doorchecktimer", 100, "doorcheckloop");
        call("sourcecheckloop");
        call("positions");
        timed("szchecktimer", 200, "szcheck");
        timed("escalatortimer", 20, "escalatorcheckloop");
        timed("cdchecktimer", 100, "cdcheck");
        timed("crchecktimer", 100, "crcheck");
        item_beeps();
        step_interval();
        call("fallloop");
        call("fallcheck");
        call("fallingloop");
    }
}

bool timed_activity() {
    static const py::handle moving_f = host::name("moving");
    // A jump, a fall, a door carrying the player, an escalator ride. Voice on its way does not
    // need whole passes: the frame pace hands it to the voice worker between frames
    // (`serve_between_frames`, net/between_frames.cpp).
    if (host::gtrue("jumping") || host::gtrue("falling") || host::gtrue("dmoving")) return true;
    py::object escalators = host::gattr("escalators");
    for (py::handle e : escalators) {
        if (host::truth(py::getattr(e, moving_f, py::bool_(false)))) return true;
    }
    return false;
}

namespace {

// The frame pace's question (platform/events.py): whether the short pace must hold although
// no key was touched for a while. Any failure to tell counts as no.
bool keep_short_pace() {
    try {
        return timed_activity();
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
        return false;
    }
}

void define_tick(host::Namespace& ns) {
    host::define(ns, "mainloop", [](py::object) { mainloop(); }, py::arg("foo") = "foo");
    host::define(ns, "mainloop_thread", &mainloop_thread, py::arg("stop_event"));
    // Reserved for a thread that runs the loop above and its stop event: a starter that keeps
    // the thread in `loop_thread` and the event in `stop_event` has the log-out reset set the
    // event and wait, for a bounded time, for the thread to end.
    for (const char* n : {"loop_thread", "stop_event"}) {
        if (!ns.has(n)) ns.set(n, py::none());
    }
    // Timed world activity keeps the frames at their short pace, so a ride, a jump or a fall
    // runs at its own speed while the player presses nothing (as a rider does).
    host::define_hook(ns, "events", "keep_short_pace", &keep_short_pace);
}

}  // namespace

QL_AT_LOAD_STEP(20, 305, &define_tick);

}  // namespace world
