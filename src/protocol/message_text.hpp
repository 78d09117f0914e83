// Plain text work on what the game server sends: cutting a message into fields, the owner of a
// chat line, and the deletion of a stored message ("bufferdelete").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// The pieces of `text` between occurrences of the whole `sep`, empty pieces kept, as the
// companion string_split gives them (one piece when `sep` is empty or absent).
std::vector<std::string_view> split(std::string_view text, std::string_view sep);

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
