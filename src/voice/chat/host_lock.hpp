// A host lock (threading.Lock) held for a scope, from C++.
#pragma once

#include <pybind11/pybind11.h>

namespace voice {

// Acquires the lock (None: no lock) for the life of the object; the wait gives up the GIL, as
// acquire does. The GIL is held to make and to end it.
class HostLock {
public:
    explicit HostLock(pybind11::object lock) : lock_(std::move(lock)) {
        if (!lock_.is_none()) lock_.attr("acquire")();
    }
    ~HostLock() {
        if (!lock_.is_none()) {
            try {
                lock_.attr("release")();
            } catch (pybind11::error_already_set&) {
            }
        }
    }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    pybind11::object lock_;
};

}  // namespace voice
