// Where each subsystem's operations join the module load.
//
// The load of the client module runs numbered steps in a fixed order (src/core/load.cpp). A
// subsystem that defines operations or classes during a step registers a definer for it, in its
// own source file:
//
//     QL_AT_LOAD_STEP(15, 100, define_web_files);
//
// At the end of that step the load runs every definer registered for it, by rank, then by name
// of the registering file, so the order is the same in every build. Definers of a step may
// replace names defined by earlier steps: the later definition is the one in force.
#pragma once

#include "host/host.hpp"

namespace host {

using Definer = void (*)(Namespace&);

struct LoadStep {
    LoadStep(int step, int rank, const char* file, Definer definer);
};

// Runs the definers registered for `step`.
void run_load_step(int step, Namespace& ns);

}  // namespace host

#define QL_LOAD_STEP_CONCAT2(a, b) a##b
#define QL_LOAD_STEP_CONCAT(a, b) QL_LOAD_STEP_CONCAT2(a, b)
#define QL_AT_LOAD_STEP(step, rank, definer)                                               \
    static const ::host::LoadStep QL_LOAD_STEP_CONCAT(ql_load_step_, __LINE__)(step, rank, \
                                                                               __FILE__, definer)
