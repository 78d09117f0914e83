#include "host/load_steps.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

namespace {

struct Entry {
    int step;
    int rank;
    const char* file;
    Definer definer;
};

std::vector<Entry>& registry() {
    static auto* entries = new std::vector<Entry>();   // filled by static initialisers
    return *entries;
}

}  // namespace

LoadStep::LoadStep(int step, int rank, const char* file, Definer definer) {
    registry().push_back({step, rank, file, definer});
}

void run_load_step(int step, Namespace& ns) {
    std::vector<Entry> due;
    for (const Entry& e : registry()) {
        if (e.step == step) due.push_back(e);
    }
    std::stable_sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return std::strcmp(a.file, b.file) < 0;
    });
    for (const Entry& e : due) e.definer(ns);
}

}  // namespace host
