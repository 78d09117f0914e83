/*
 * Each function looks its value up by key in the host's settings on every call; an absent setting
 * reads as the empty text.
 */
#include "host/protocol_config.hpp"

#include <pybind11/pybind11.h>

#include "host/host.hpp"

namespace protocol {

namespace {

std::string configured(const char* key) {
    return host::setting(key).value_or("");
}

}  // namespace

std::string client_identification_word() { return configured("client_identification_word"); }

std::string buffer_action_separator() { return configured("buffer_action_separator"); }

std::string game_entry_marker() { return configured("game_entry_marker"); }

}  // namespace protocol
