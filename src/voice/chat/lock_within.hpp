// Taking a mutex with a bound on the wait.
#pragma once

#include <chrono>
#include <thread>

namespace voice {

// Takes `m` within `limit`, trying again every millisecond; false when it is still held then.
// (A timed mutex's own timed wait goes through pthread_mutex_clocklock, which the thread checker
// of this compiler does not see: what such a lock guards would look unguarded to it.) Call
// without the GIL.
template <class Mutex>
bool lock_within(Mutex& m, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!m.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace voice
