// The steps of the module load at which definers may join it, in the order the load runs them.
//
// src/core/load.cpp runs each of these steps once, in this order, and no other: a registration
// at a step missing here fails the build (load_steps.hpp), and the load fails at once if its
// runs ever leave this order. Plain C++, so the unit tests read the same table.
#pragma once

#include <cstddef>

namespace host {

inline constexpr int kLoadSteps[] = {4, 6, 7, 10, 11, 13, 15, 16, 17, 19, 20, 21, 22, 23, 24, 27};

inline constexpr std::size_t kLoadStepCount = sizeof(kLoadSteps) / sizeof(kLoadSteps[0]);

constexpr bool is_load_step(int step) {
    for (int s : kLoadSteps) {
        if (s == step) return true;
    }
    return false;
}

}  // namespace host
