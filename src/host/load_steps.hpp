// Where each subsystem's operations join the module load.
//
// The load of the client module runs numbered steps in a fixed order (src/core/load.cpp; the
// steps are the table of host/load_step_table.hpp). A subsystem that defines operations or
// classes during a step registers a definer for it, in its own source file:
//
//     QL_AT_LOAD_STEP(15, 100, define_web_files);
//
// At the end of that step the load runs every definer registered for it, by rank. The order is
// written down, never derived: two definers at one step never share a rank, so the order holds
// whatever the files are called or wherever they move. Definers of a step may replace names
// defined by earlier steps or ranks: the later definition is the one in force.
//
// The registration checks itself while the client is built: a step the load does not run fails
// to compile, and two registrations at the same step and rank fail to link (each one defines
// the symbol ql_load_step_<step>_rank_<rank>). Step and rank are therefore written as plain
// decimal numbers. tests/unit/host/load_order_test.cpp prints the whole order and holds it
// against tests/unit/data/load_order.txt.
#pragma once

#include <cstddef>

#include "host/host.hpp"
#include "host/load_step_table.hpp"

namespace host {

using Definer = void (*)(Namespace&);

struct LoadStep {
    LoadStep(int step, int rank, Definer definer);
};

// Runs the load's steps, each once and in the order of the table (src/core/load.cpp).
class LoadStepRunner {
public:
    explicit LoadStepRunner(Namespace& ns) : ns_(ns) {}

    // Runs the definers registered for `Step`, by rank. Throws std::logic_error, before running
    // any, when `Step` is not the next step of the table.
    template <int Step>
    void run() {
        static_assert(is_load_step(Step), "the load runs only the steps of host/load_step_table.hpp");
        run(Step);
    }

    // Throws std::logic_error unless every step of the table has run.
    void finish() const;

private:
    void run(int step);

    Namespace& ns_;
    std::size_t next_ = 0;
};

}  // namespace host

#define QL_LOAD_STEP_CONCAT2(a, b) a##b
#define QL_LOAD_STEP_CONCAT(a, b) QL_LOAD_STEP_CONCAT2(a, b)

// One symbol per step and rank, hidden in the module and one byte long: a second registration
// at the same step and rank is a second definition, which the linker refuses.
#if defined(__ELF__)
#define QL_LOAD_STEP_SLOT(step, rank)                                       \
    __asm__(".pushsection .rodata.ql_load_order,\"a\",@progbits\n"          \
            ".globl ql_load_step_" #step "_rank_" #rank "\n"                \
            ".hidden ql_load_step_" #step "_rank_" #rank "\n"               \
            "ql_load_step_" #step "_rank_" #rank ":\n"                      \
            ".byte 0\n"                                                     \
            ".popsection")
#else
#define QL_LOAD_STEP_SLOT(step, rank) static_assert(true)
#endif

#define QL_AT_LOAD_STEP(step, rank, definer)                                                  \
    static_assert(::host::is_load_step(step),                                                 \
                  "QL_AT_LOAD_STEP: the load runs no such step (host/load_step_table.hpp)");  \
    QL_LOAD_STEP_SLOT(step, rank);                                                            \
    static const ::host::LoadStep QL_LOAD_STEP_CONCAT(ql_load_definer_, __LINE__)(step, rank, definer)
