// The command words that carry a text into a message buffer, and the weapon words' fields: what
// each word does, as data, and the reading of its message, with no host in sight.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// Who may see a buffer word's text.
enum class Reader {
    everyone,
    staff,       // a developer client, or a player with administrator rights
    developers,  // a developer client, or the developer account
};

// The pool a buffer word plays its own sound through, before the text reaches the buffer.
enum class SoundPool {
    none,
    general,           // g.p.play_stationary(name, false)
    general_extended,  // g.p.play_stationary_extended(name, false, 0, 0, 0, 50, false, false)
    items,             // g.itempool.play_stationary(name, false)
};

// The log file a buffer word's text is written to.
enum class LogFile { none, chats, private_messages, administration };

struct BufferWord {
    std::string_view word;
    std::string_view buffer;
    Reader reader;
    SoundPool pool;
    std::string_view sound;
    LogFile log;
    bool owned;  // the text ends with the owner separator and the sender's name
};

// The entry of a buffer word, or null for any other word.
const BufferWord* buffer_word(std::string_view word);

// The developer account, who sees the feedback in a packaged client too.
inline constexpr std::string_view developer_account = "dervanholt";

// The text a message of `word` carries: everything after the word and its one blank, blanks
// kept; a message that is the word alone carries the word itself. Empty for a message that does
// not start with the word.
std::string_view carried_text(std::string_view message, std::string_view word);

// What a buffer word's message puts into its buffer: the text, its owner (empty: none) and the
// line logged, which is the whole carried text, separators and owner included. A private
// message's text is what comes before its last owner separator, with every separator left in
// it (the owner separator and `action_separator`) made a blank: they are markers, never words.
struct Delivery {
    std::string text;
    std::string owner;
    std::string_view logged;
};
Delivery delivery(const BufferWord& w, std::string_view message,
                  std::string_view action_separator);

// ---- weapons ------------------------------------------------------------------------------

// The weapon names of a "weaponlist" message: every field after the word, in order. Empty
// fields (two blanks side by side) are no name and are left out.
std::vector<std::string_view> weapon_names(const std::vector<std::string_view>& fields);

// Whether a weapon's firing mode makes it automatic (exactly "auto", lower case).
constexpr bool automatic(std::string_view mode) { return mode == "auto"; }

}  // namespace net
