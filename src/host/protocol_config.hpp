// The protocol values that must equal the server's, read from the configuration file.
#pragma once

#include <string>

namespace protocol {

// The word of lower-case letters and digits sent alone at the start of every exchange.
std::string client_identification_word();

// The text between the fields of "bufferdelete" and "messagereport".
std::string buffer_action_separator();

// The word of 52 lower-case letters and digits sent alone during the entry into the game.
std::string game_entry_marker();

}  // namespace protocol
