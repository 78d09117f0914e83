#include "tickets/ticket_text.hpp"

#include "core/timestamps.hpp"
#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"

namespace tickets {

std::optional<View> read_view(const std::vector<std::string_view>& fields,
                              std::string_view separator) {
    const std::size_t n = fields.size();
    if (n < 5) return std::nullopt;
    View v;
    v.title = fields[1];
    for (std::size_t i = 2; i + 2 < n; ++i) {
        if (i > 2) v.messages.append(separator);
        v.messages.append(fields[i]);
    }
    v.closed = protocol::flag_word(fields[n - 2]);
    v.pending = protocol::flag_word(fields[n - 1]);
    return v;
}

std::string harmless(std::string_view typed) {
    return protocol::replace_every(typed, protocol::ticket_separator, "{} []");
}

bool rated(std::string_view messages) {
    return messages.find("points at ") != std::string_view::npos;
}

std::string player_answer(std::string_view name, std::string_view date, std::string_view answer) {
    std::string out = "\n";
    out.append(name).append(", ").append(date).append("\n").append(answer).append("\n");
    return out;
}

std::string staff_answer(std::string_view name, std::string_view answer, std::string_view date) {
    std::string out = "\n";
    out.append(name).append(": ").append(answer).append(date);
    return out;
}

std::string status_line(Status s, std::string_view name, std::string_view date) {
    std::string_view words;
    switch (s) {
        case Status::closed: words = "this ticket was closed by "; break;
        case Status::reopened: words = "this ticket was reopened by "; break;
        case Status::pending: words = "this ticket was marked as pending by "; break;
        case Status::not_pending: words = "this ticket was marked as not pending by "; break;
    }
    std::string out = "\n";
    out.append(words).append(name).append(" in ").append(date);
    return out;
}

std::optional<std::string_view> date_answer(std::string_view text) {
    const std::string_view prefix = protocol::dateis_prefix;
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    return text.substr(prefix.size());
}

std::string local_date(const std::tm& when) { return core::format_time(when, 0); }

}  // namespace tickets
