// The blocks of one pass of the play loop.
//
// A pass of `game` runs its blocks in the order of their numbers, then the world tick. Each
// block tests its own keys and conditions for this frame and acts on them; a block that opened
// a menu, an input box or a question ends the pass early, and the blocks below it and the tick
// are skipped for that pass. A unit registers each of its blocks in its own source file:
//
//     QL_GAME_BLOCK(16, &facing_report);
//
// Numbers are the blocks' places in the pass; each number is registered once (a second
// registration of a number is a build mistake, reported at load).
#pragma once

#include <vector>

namespace game {

enum class Pass { go_on, end };

using Block = Pass (*)();

struct BlockEntry {
    int number;
    Block block;
};

struct RegisterBlock {
    RegisterBlock(int number, Block block);
};

// Every registered block, in the order of their numbers.
const std::vector<BlockEntry>& blocks();

}  // namespace game

#define QL_GAME_CONCAT2(a, b) a##b
#define QL_GAME_CONCAT(a, b) QL_GAME_CONCAT2(a, b)
#define QL_GAME_BLOCK(number, block) \
    static const ::game::RegisterBlock QL_GAME_CONCAT(ql_game_block_, __LINE__)(number, block)
