// The ticket views that come on channel 4 among the moving sounds ("viewticket",
// "viewticket2"); the channel's handler (sounds.cpp) hands them here.
#pragma once

#include <string_view>
#include <vector>

#include "net/dispatch.hpp"

namespace net {

// Opens the player's or the staff's ticket dialog for the view `f` (the message cut at
// `separator`), as a screen of the server: it waits while another one is open. A view without
// its five fields is dropped and noted.
void ticket_view(const ChannelMessage& m, const std::vector<std::string_view>& f,
                 std::string_view separator);

}  // namespace net
