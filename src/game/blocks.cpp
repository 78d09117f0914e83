#include "game/blocks.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace game {

namespace {

std::vector<BlockEntry>& table() {
    static std::vector<BlockEntry> t;
    return t;
}

}  // namespace

RegisterBlock::RegisterBlock(int number, Block block) {
    auto& t = table();
    const auto at = std::lower_bound(t.begin(), t.end(), number,
                                     [](const BlockEntry& e, int n) { return e.number < n; });
    if (at != t.end() && at->number == number) {
        throw std::logic_error("play-loop block " + std::to_string(number) + " registered twice");
    }
    t.insert(at, BlockEntry{number, block});
}

const std::vector<BlockEntry>& blocks() { return table(); }

}  // namespace game
