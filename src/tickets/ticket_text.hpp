// The text work of the support tickets: what a dialog shows of a ticket view the server sent
// (protocol/ticket_views.hpp reads it), the lines the dialogs add to a transcript, typed text
// made safe to send, and the server's date answer.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ticket_views.hpp"

namespace tickets {

// One ticket as the server shows it, as the dialogs take it.
using View = protocol::TicketView;

// The most of a view's title or transcript a dialog shows, as much as a buffer keeps of one
// message: a server's view has no bound of its own, and the toolkit's text box and window
// title cost many times a text's size.
inline constexpr std::size_t kShownBytes = 64 * 1024;
// The longest line of a transcript a dialog shows: the toolkit lays a line out in a time that
// grows with the square of its longest run without a break (a 64 KB one takes minutes).
inline constexpr std::size_t kShownLineBytes = 1024;

// The part of `text` (UTF-8) a dialog shows as a title: all of it, or its first kShownBytes
// bytes cut back to the start of a character, so that no character is cut in two.
std::string_view shown_part(std::string_view text);

// The part of a transcript a dialog shows: its shown_part, with every line longer than
// kShownLineBytes broken by a line feed after its last blank that keeps the line within the
// bound (at a character's start when the line has no blank there). Nothing is left out.
std::string shown_transcript(std::string_view text);

// Typed text as it may be sent: every ticket separator in it is broken up by a blank ("{} []"),
// so that nothing typed can add a field to a ticket message.
std::string harmless(std::string_view typed);

// A closed ticket is rated once its transcript holds these words (letter case and the blank
// count).
bool rated(std::string_view messages);

// The block a player's answer adds to the transcript box: a line feed, the account name, ", ",
// the server's date, a line feed, the answer and a line feed.
std::string player_answer(std::string_view name, std::string_view date, std::string_view answer);

// The line a member of staff's answer adds: a line feed, the account name, ": ", the answer
// and the date straight after it.
std::string staff_answer(std::string_view name, std::string_view answer, std::string_view date);

// The status changes of the staff dialog and the line each adds to the transcript: a line
// feed, the change's words, the account name, " in " and the date. Never translated.
enum class Status { closed, reopened, pending, not_pending };
std::string status_line(Status s, std::string_view name, std::string_view date);

// The date in the server's answer to the date request, whichever channel it came on: the text
// after the answer's prefix, unchanged. No value for any other message.
std::optional<std::string_view> date_answer(std::string_view text);

// The local date and time that stand in for the server's date when it does not answer.
std::string local_date(const std::tm& when);

}  // namespace tickets
