// The command words of channel 0: every word the game server sends, in the order the client
// tests them, with the further condition a message must meet for its word to match.
//
// A message whose word matches (word and condition) is handled by that word's handler and by
// nothing else. A message whose word is no word of the table, or whose condition fails, goes to
// the fallback, which speaks it. Since every word differs, the order decides nothing but the
// cost of a search; the table is searched by hashing.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace net {

// What a message must meet besides its word. Field counts count the word too.
enum class Condition {
    none,
    more_than_1,          // the word and at least one further field
    more_than_2,
    more_than_5,
    at_least_2,
    at_least_4,
    at_least_11,
    at_least_15,
    field1_longer_than_1,  // field 1 exists and has two characters or more
    can_move,              // g.can_move is true (read from the host)
    pinging,               // g.pinging is true (read from the host)
};

// Which family of handlers a word belongs to; the handlers of a family live in one unit.
enum class Group {
    dispatch,        // the lobby words and "setfacing", handled by the dispatch itself
    presence,        // other players coming and going
    motion,          // other players moving, jumping, dying
    tracking,        // tracking, latency and map data
    sounds,
    voice,
    video,
    player_state,
    messages,
    weapons,
    menus,
    language,
    files,
    builders,
    doors,
    edits,
    zones,
    travel,
    rewards,
    object_builders,
    reverb_builders,
};

struct Word {
    std::string_view word;
    Condition condition;
    Group group;
};

// Every word, in test order.
std::span<const Word> words();

// The entry of `word` (exact, case counts), or null when it is no command word.
const Word* find_word(std::string_view word);

// Whether a message of `field_count` fields whose field 1 has `field1_size` characters (0 when
// there is none) meets a condition that needs nothing from the host. For `can_move` and
// `pinging` the caller reads the host and passes the value as `host_flag`.
bool condition_holds(Condition c, std::size_t field_count, std::size_t field1_size,
                     bool host_flag = false);

// True for the two conditions that read the host.
constexpr bool reads_host(Condition c) {
    return c == Condition::can_move || c == Condition::pinging;
}

}  // namespace net
