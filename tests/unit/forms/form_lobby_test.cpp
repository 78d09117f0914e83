// Lobby messages: words, fields and sound names.
#include <gtest/gtest.h>

#include "forms/form_lobby.hpp"

namespace {

using namespace audioform;

// Splitting happens at single blanks. `second` is the text between the first blank and the next,
// and `rest` is everything after the first. In "motd  two blanks" the second word is thus present
// but empty, and the rest keeps its leading blank.
TEST(FormLobby, WordsSecondWordAndRest) {
    struct Case {
        const char* message;
        LobbyWord word;
        std::optional<std::string> second;
        const char* rest;
        // True when the word has the fields it needs. putname, lobbynumber and play_s2 need a
        // second word; a bare join passes without one, and so does an empty message.
        bool complete;
    } cases[] = {
        {"chat Ann: hello  there", LobbyWord::chat, "Ann:", "Ann: hello  there", true},
        {"join", LobbyWord::join, std::nullopt, "join", true},   // the word is its own rest
        {"join Bob joined the lobby", LobbyWord::join, "Bob", "Bob joined the lobby", true},
        {"putname Carl Smith", LobbyWord::putname, "Carl", "Carl Smith", true},
        {"putname", LobbyWord::putname, std::nullopt, "putname", false},
        {"lobbynumber 12", LobbyWord::lobbynumber, "12", "12", true},
        {"lobbynumber", LobbyWord::lobbynumber, std::nullopt, "lobbynumber", false},
        {"play_s2", LobbyWord::play_s2, std::nullopt, "play_s2", false},
        {"play_s2 door.ogg extra", LobbyWord::play_s2, "door.ogg", "door.ogg extra", true},
        {"relobby a, b c", LobbyWord::relobby, "a,", "a, b c", true},
        {"motd  two blanks", LobbyWord::motd, "", " two blanks", true},
        {"oflobby Dan left", LobbyWord::oflobby, "Dan", "Dan left", true},
        {"addlobbyplayer Eve", LobbyWord::addlobbyplayer, "Eve", "Eve", true},
        {"Chat hello", LobbyWord::other, "hello", "hello", true},   // letter case counts
        {"chatter x", LobbyWord::other, "x", "x", true},
        {"", LobbyWord::other, std::nullopt, "", true},
    };
    for (const auto& c : cases) {
        const LobbyMessage m = parse_lobby_message(c.message);
        // The word must match in full and in letter case: "chatter" and "Chat" both end up as
        // `other`, though their second word and rest are still filled in.
        EXPECT_EQ(m.word, c.word) << c.message;
        EXPECT_EQ(m.second, c.second) << c.message;
        EXPECT_EQ(m.rest, c.rest) << c.message;
        EXPECT_EQ(lobby_fields_present(m), c.complete) << c.message;
    }
}

}  // namespace
