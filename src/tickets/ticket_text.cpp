/*
 * Builds the ticket texts: the shortened, line-broken transcript for display, typed text prepared
 * for a message, the lines appended for answers and status changes, and the date taken out of a
 * server message. No state is kept between calls; a returned string_view points into the caller's
 * text, which must outlive it.
 */
#include "tickets/ticket_text.hpp"

#include "core/timestamps.hpp"
#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"

namespace tickets {

std::string_view shown_part(std::string_view text) {
    return protocol::utf8_prefix(text, kShownBytes);
}

std::string shown_transcript(std::string_view text) {
    const std::string_view shown = shown_part(text);
    std::string out;
    out.reserve(shown.size() + shown.size() / kShownLineBytes + 1);
    std::size_t line = 0;   // where the line being written starts
    while (line < shown.size()) {
        const std::size_t lf = shown.find('\n', line);
        const std::size_t end = lf == std::string_view::npos ? shown.size() : lf;
        if (end - line <= kShownLineBytes) {
            out.append(shown.substr(line, end - line + (lf == std::string_view::npos ? 0 : 1)));
            line = end + 1;
            continue;
        }
        // Too long: broken after its last blank within the bound, else at a character's start.
        const std::string_view window = shown.substr(line, kShownLineBytes);
        const std::size_t blank = window.find_last_of(" \t");
        // With a bound of 10, "hello wonderful" has its last blank at 5, so cut is 6 and the lines
        // are "hello " and "wonderful". A blank at 0 is passed over, as it would make a line of
        // that blank alone.
        std::size_t cut = blank != std::string_view::npos && blank > 0
                              ? blank + 1
                              : protocol::utf8_prefix(shown.substr(line), kShownLineBytes).size();
        if (cut == 0) cut = kShownLineBytes;   // never: a character is at most 4 bytes
        // cut is at most the bound and the line is longer, so a rest always remains and the added
        // newline never makes an empty line.
        out.append(window.substr(0, cut)).push_back('\n');
        line += cut;
    }
    return out;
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

// The answer comes before the date here, the reverse of player_answer; all three are string_views,
// so swapped arguments still compile.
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
    // substr clamps, so a text shorter than the prefix simply compares unequal. The bare prefix
    // gives an empty date, not nullopt, and still ends the wait in wait_for_date.
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    return text.substr(prefix.size());
}

std::string local_date(const std::tm& when) { return core::format_time(when, 0); }

}  // namespace tickets
