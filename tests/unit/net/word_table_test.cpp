/*
 * Pins the table of command words: its size, its two ends, lookup by exact spelling, and the
 * condition that a word puts on a command. A lookup hands back a pointer to the table's entry, and
 * the entry's condition is then judged from a field count, the number in field 1 and a host flag.
 */
#include "net/word_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

using namespace net;

TEST(NetWords, EveryWordOnceInItsOrderAndFoundByItsExactSpelling) {
    const auto all = words();
    // Adding or removing a word changes this count, so the number here has to follow the table.
    ASSERT_EQ(all.size(), 163u);
    EXPECT_EQ(all.front().word, "join");
    EXPECT_EQ(all.back().word, "online");
    std::set<std::string_view> seen;
    for (const Word& w : all) {
        EXPECT_TRUE(seen.insert(w.word).second) << w.word;
        // Compares addresses, not texts: the lookup must return this very entry.
        EXPECT_EQ(find_word(w.word), &w);
        EXPECT_TRUE(is_command_word(w.word)) << w.word;
    }
    using namespace std::string_view_literals;
    // Near misses too: a trailing zero byte, and a long word changed only between its first and
    // last eight bytes.
    for (const std::string_view other :
         {"Setfacing"sv, "move "sv, ""sv, "MOVE"sv, "onlinex"sv, "mvoe"sv, "move\0"sv,
          "canusevoicechatXntothegametrue"sv, "selectpersonalXnformations"sv}) {
        // The sv suffix keeps the zero byte of "move\0" in the length; as a C string it would
        // equal "move".
        EXPECT_EQ(find_word(other), nullptr) << other;
        EXPECT_FALSE(is_command_word(other)) << other;
    }
    // The check a registration makes while the client compiles.
    static_assert(is_command_word("move") && !is_command_word("mvoe"));
}

TEST(NetWords, Conditions) {
    struct Case {
        const char* word;
        std::size_t fields, field1;
        bool host_flag, holds;
    };
    // Several words are tried on both sides of their limit: "move" fails with 3 fields and holds
    // with 4, while "relobby" with 2 fields turns on field 1.
    const Case cases[] = {
        {"setfacing", 1, 0, false, false}, {"setfacing", 2, 2, false, true},
        {"relobby", 2, 1, false, false},   {"relobby", 2, 2, false, true},
        {"door_at", 14, 1, false, false},  {"door_at", 15, 1, false, true},
        {"escalator_at", 11, 1, false, true}, {"move", 3, 1, false, false},
        {"move", 4, 1, false, true},       {"play_s", 2, 1, false, true},
        {"offline", 5, 1, false, false},   {"offline", 6, 1, false, true},
        {"weapondata", 2, 1, false, false}, {"weapondata", 3, 1, false, true},
        {"sitTrue", 1, 0, false, false},   {"sitTrue", 1, 0, true, true},
        {"pong", 1, 0, true, true},        {"online", 1, 0, false, true},
    };
    for (const Case& c : cases) {
        const Word* w = find_word(c.word);
        ASSERT_NE(w, nullptr) << c.word;
        EXPECT_EQ(condition_holds(w->condition, c.fields, c.field1, c.host_flag), c.holds)
            << c.word << " " << c.fields;
    }
    EXPECT_TRUE(reads_host(find_word("pong")->condition));
    EXPECT_FALSE(reads_host(find_word("move")->condition));
}
