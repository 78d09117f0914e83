// Plain text work on what the game server sends and what the client sends back: the
// replacement or removal of a part (a command word taken off a received text), the flag words,
// and the deletion of a stored message ("bufferdelete"). Messages are cut into their fields by
// the splitters of protocol/split.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// `text` with every occurrence of `part` replaced by `with`, left to right in one pass: what a
// replacement writes or brings together is not searched again. `text` as it stands when `part`
// is empty. With `with` empty, every occurrence is removed (as the text utilities' replace-all
// of a word by nothing gives it).
std::string replace_every(std::string_view text, std::string_view part, std::string_view with);

// `text` with its first occurrence of `part` removed (unchanged when there is none, or when
// `part` is empty).
std::string remove_first(std::string_view text, std::string_view part);

// The first bytes of `text` (UTF-8), at most `max_bytes`: all of it when it fits, else cut back
// to the start of a character so that none is cut in two (looking back no further than the
// three bytes a character may have after its first).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// A flag word of a server's message: "true" or "false" in any letter case; no value for any
// other text.
std::optional<bool> flag_word(std::string_view word);

// `text` as the player hears and keeps it: the server's markers, the owner separator and the
// buffer-action separator `action_separator` (none when empty), each replaced by a blank.
std::string readable_text(std::string_view text, std::string_view action_separator);

// A deletion the server announces: the stored text to delete and who deleted it.
struct Deletion {
    std::string target;
    std::string deleter;
};

// The deletion a message asks for: the message starts with "bufferdelete" and the separator,
// and holds at least the word, the target and the deleter between separators. No value for any
// other message, and for a target that is empty or all blanks (which would match every text).
std::optional<Deletion> parse_deletion(std::string_view message, std::string_view separator);

// Whether `stored` is the deleted message. Private messages and replies carry a marker ("PM
// from", "PM to", "Reply from", "Reply to") that the target may lack or differ in: for them the
// text between the first and the second ": " is compared, markers removed from both; other
// texts match when they contain the target. The target is never changed for the next text.
bool is_deleted(std::string_view stored, std::string_view target);

// The text a deleted message is replaced by.
std::string deletion_notice(std::string_view deleter);

}  // namespace protocol
