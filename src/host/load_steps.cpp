/*
 * Static LoadStep objects append their definers to one process-wide list; the runner then moves a
 * cursor through the step table, and each run picks out, sorts and calls that step's definers,
 * while finish checks that the cursor reached the end.
 */
#include "host/load_steps.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

namespace {

struct Entry {
    int step;
    int rank;
    Definer definer;
};

std::vector<Entry>& registry() {
    // Made on first use, so a registration works whichever source file is initialised first.
    static auto* entries = new std::vector<Entry>();   // filled by static initialisers
    return *entries;
}

}  // namespace

LoadStep::LoadStep(int step, int rank, Definer definer) {
    registry().push_back({step, rank, definer});
}

void LoadStepRunner::run(int step) {
    if (next_ >= kLoadStepCount || kLoadSteps[next_] != step) {
        throw std::logic_error("the load ran step " + std::to_string(step) +
                               " out of the order of host/load_step_table.hpp");
    }
    // The cursor moves before the definers run: a step whose definer throws counts as run and
    // cannot be repeated.
    ++next_;
    std::vector<Entry> due;
    for (const Entry& e : registry()) {
        if (e.step == step) due.push_back(e);
    }
    std::sort(due.begin(), due.end(),
              [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
    for (const Entry& e : due) e.definer(ns_);
}

void LoadStepRunner::finish() const {
    if (next_ != kLoadStepCount) {
        throw std::logic_error("the load ended before step " + std::to_string(kLoadSteps[next_]) +
                               " of host/load_step_table.hpp");
    }
}

}  // namespace host
