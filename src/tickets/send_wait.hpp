// The request for the server's date that dates every transcript line of the ticket dialogs.
#pragma once

#include <string>

namespace tickets {

// Asks for the date on the command channel through the client's `send_wait` and gives the date
// text the server answers (or the local date and time when it does not answer in time).
std::string server_date();

// The wait itself: polls the network client until the server's date comes, hands every other
// message to the command handler, and gives the date text. Expects the GIL.
std::string wait_for_date();

}  // namespace tickets
