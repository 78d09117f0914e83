// The protocol values that must equal the server's, read from the configuration file through
// the host's settings (host::setting). Kept here, not in src/protocol/, so that the protocol
// stays pure; the names stay in namespace protocol, beside the words they go with.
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
