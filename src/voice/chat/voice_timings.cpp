/*
 * Keeps measured durations in one bounded queue per kind, all behind a single mutex. The voice
 * paths append through record_timing, and Python empties one kind at a time through
 * `_voice_timings`.
 */
#include "voice/chat/voice_timings.hpp"

#include <pybind11/pybind11.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace voice {

namespace py = pybind11;

namespace {

constexpr std::size_t kKept = 4096;

std::mutex& timings_mutex() {
    // Never deleted, so a thread still recording while the process exits finds a live mutex.
    static auto* m = new std::mutex();
    return *m;
}

std::array<std::deque<double>, kTimingKinds>& figures() {
    static auto* f = new std::array<std::deque<double>, kTimingKinds>();
    return *f;
}

py::list take_timings(int kind) {
    // The kind comes from Python and becomes an array index: -1 cast to std::size_t would be far
    // out of range.
    if (kind < 0 || kind >= kTimingKinds) throw py::value_error("no such timing");
    std::deque<double> taken;
    {
        std::lock_guard<std::mutex> hold(timings_mutex());
        // The swap keeps the lock short: the Python list is built after it is released, so
        // recording threads don't wait for that.
        taken.swap(figures()[static_cast<std::size_t>(kind)]);
    }
    py::list out;
    for (double ms : taken) out.append(ms);
    return out;
}

void define_timings(host::Namespace& ns) {
    host::define(ns, "_voice_timings", &take_timings, py::arg("kind"));
}

}  // namespace

bool timings_on() {
    // The environment is read once, at the first call; later changes have no effect.
    static const bool on = [] {
        const char* v = std::getenv("QL_VOICE_TIMINGS");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

void record_timing(Timing kind, TimingClock::time_point since) {
    if (!timings_on()) return;
    record_timing(kind, since, TimingClock::now());
}

void record_timing(Timing kind, TimingClock::time_point since, TimingClock::time_point until) {
    if (!timings_on()) return;
    const double ms = std::chrono::duration<double, std::milli>(until - since).count();
    std::lock_guard<std::mutex> hold(timings_mutex());
    auto& f = figures()[static_cast<std::size_t>(kind)];
    if (f.size() >= kKept) f.pop_front();
    f.push_back(ms);
}

QL_AT_LOAD_STEP(20, 240, &define_timings);

}  // namespace voice
