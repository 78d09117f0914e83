// The number readings of the map text are the protocol's readings of server text
// (protocol/numbers.hpp), named here as the map code names them.
#pragma once

#include "protocol/numbers.hpp"

namespace world {

using protocol::is_number_space;
using protocol::loose_number;
using protocol::read_decimal;
using protocol::read_whole;
using protocol::trim_number_space;
using protocol::Whole;

}  // namespace world
