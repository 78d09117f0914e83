/*
 * Turns the cut fields of a ticket message into a `TicketView` that owns its text, counting the
 * flags from the end.
 */
#include "protocol/ticket_views.hpp"

#include "protocol/message_text.hpp"

namespace protocol {

std::optional<TicketView> read_ticket_view(const std::vector<std::string_view>& fields,
                                           std::string_view separator) {
    const std::size_t n = fields.size();
    if (n < 5) return std::nullopt;
    TicketView v;
    v.title = fields[1];
    // With seven fields this joins 2, 3 and 4, leaving 5 and 6 as flags.
    for (std::size_t i = 2; i + 2 < n; ++i) {
        if (i > 2) v.messages.append(separator);
        v.messages.append(fields[i]);
    }
    v.closed = flag_word(fields[n - 2]);
    v.pending = flag_word(fields[n - 1]);
    return v;
}

}  // namespace protocol
