// The ticket views the server sends on channel 4 ("viewticket" for the player's ticket,
// "viewticket2" for the staff's view of one).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// One ticket as the server shows it: its title (which names it in every message), its
// transcript, and its closed and pending flags (no value when the server's text was neither
// "true" nor "false").
struct TicketView {
    std::string title;
    std::string messages;
    std::optional<bool> closed;
    std::optional<bool> pending;
};

// The ticket view of a "viewticket" or "viewticket2" message already cut into `fields` at
// `separator`: the title is field 1, the two flags are the last two fields (flag words, read by
// protocol::flag_word), and the transcript is everything between, joined again by the
// separator, so that a transcript holding the separator keeps it and the flags stay the flags.
// No value with fewer than five fields.
std::optional<TicketView> read_ticket_view(const std::vector<std::string_view>& fields,
                                           std::string_view separator);

}  // namespace protocol
