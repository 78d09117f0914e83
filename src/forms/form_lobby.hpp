// The lobby server's messages as a dialog's monitor reads them: a word, one blank and the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace audioform {

enum class LobbyWord {
    other,   // none of the lobby words (compared exactly, letter case included)
    play_s2,
    relobby,
    putname,
    motd,
    join,
    oflobby,
    chat,
    addlobbyplayer,
    lobbynumber,
};

struct LobbyMessage {
    LobbyWord word = LobbyWord::other;
    std::string first;                   // the text before the first blank
    std::optional<std::string> second;   // between the first and second blank; none without one
    std::string rest;                    // the message without its word and the blank after it
};

// Splits a message at blanks as the lobby protocol has it: the first word selects the handling,
// the second word is cut at its first blank, the rest keeps its blanks. A message that is only
// the word has the word itself as its rest.
LobbyMessage parse_lobby_message(std::string_view message);

// Whether the message carries every field its word reads: "play_s2", "putname" and
// "lobbynumber" read the second word; the other words read only the rest, which always exists.
bool lobby_fields_present(const LobbyMessage& m);


}  // namespace audioform
