// Keys of the information family that share a block of the pass with another family's key.
#pragma once

#include "game/blocks.hpp"

namespace game {

// Shift with the / key asks who is online and ends the pass; the / key without Shift is the
// chat line, tested in the same block.
Pass whoonline_key();

}  // namespace game
