/*
 * Splits a lobby message at its first blanks, looks the first word up in a fixed table and tells
 * whether the second word is there for the words that need it. Parsing does not reject anything:
 * an unknown word leaves the message as other.
 */
#include "forms/form_lobby.hpp"

#include <array>
#include <utility>

namespace audioform {

namespace {

constexpr std::array<std::pair<std::string_view, LobbyWord>, 9> kWords{{
    {"play_s2", LobbyWord::play_s2},
    {"relobby", LobbyWord::relobby},
    {"putname", LobbyWord::putname},
    {"motd", LobbyWord::motd},
    {"join", LobbyWord::join},
    {"oflobby", LobbyWord::oflobby},
    {"chat", LobbyWord::chat},
    {"addlobbyplayer", LobbyWord::addlobbyplayer},
    {"lobbynumber", LobbyWord::lobbynumber},
}};

}  // namespace

LobbyMessage parse_lobby_message(std::string_view message) {
    LobbyMessage m;
    const std::size_t blank = message.find(' ');
    // Without a blank the count is npos, so substr takes the whole message.
    m.first = std::string(message.substr(0, blank));
    if (blank != std::string_view::npos) {
        const std::size_t next = message.find(' ', blank + 1);
        // "chat hello there" gives "hello" here and "hello there" as the rest; "putname " with
        // nothing after its blank gives an empty second word, which still counts as present.
        m.second = std::string(message.substr(blank + 1, next == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : next - blank - 1));
        m.rest = std::string(message.substr(blank + 1));
    } else {
        m.rest = std::string(message);
    }
    for (const auto& [text, word] : kWords) {
        if (m.first == text) m.word = word;
    }
    return m;
}

bool lobby_fields_present(const LobbyMessage& m) {
    switch (m.word) {
        case LobbyWord::play_s2:
        case LobbyWord::putname:
        case LobbyWord::lobbynumber:
            return m.second.has_value();
        default:
            return true;
    }
}

}  // namespace audioform
