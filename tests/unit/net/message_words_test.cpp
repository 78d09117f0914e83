/*
 * Checks how a message line from the server is taken apart before it is shown and logged.
 * carried_text strips the leading word, buffer_word finds the entry for that word, and delivery
 * uses the entry to work out the shown text, the owner and the logged text. The last test covers
 * the weapon list and the exact spelling of the automatic mode.
 */
#include "net/pure/message_words.hpp"
#include "protocol/split.hpp"
#include "net/word_table.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace net;
using protocol::split;

namespace {
const std::string SEP = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!";
// Delivery gets this separator as an argument, so any distinctive text will do for the tests.
const std::string ACTION = "[q0x7]";
}

TEST(MessageWords, CarriedText) {
    struct Case {
        std::string message, word, text;
    } cases[] = {
        {"notify hello", "notify", "hello"},
        {"map_message two  blanks ", "map_message", "two  blanks "},
        {"notify", "notify", "notify"},          // the word alone is its own text
        {"notify ", "notify", ""},
        {"notify  x", "notify", " x"},
        {"notifyx y", "notify", ""},             // not this word
        {"pm notify x", "notify", ""},
        {"", "notify", ""},
    };
    // Exactly one blank after the word is removed, so "notify  x" keeps its second blank and gives
    // " x".
    for (const Case& c : cases) {
        EXPECT_EQ(carried_text(c.message, c.word), c.text) << c.message;
    }
}

TEST(MessageWords, EveryBufferWordIsAMessagesWordOfTheTable) {
    for (const char* word : {"adminsend", "map_message", "administration", "feedback",
                             "botbuffer", "pm", "notify"}) {
        const BufferWord* b = buffer_word(word);
        // Must stop the test on null, as the entry is read just below.
        ASSERT_NE(b, nullptr) << word;
        const Word* w = find_word(word);
        ASSERT_NE(w, nullptr) << word;
        EXPECT_EQ(w->group, Group::messages) << word;
        EXPECT_EQ(w->condition, Condition::none) << word;
    }
    EXPECT_EQ(buffer_word("sendcommand"), nullptr);
    EXPECT_EQ(buffer_word("PM"), nullptr);
}

TEST(MessageWords, PrivateMessageOwnerIsTheLastPiece) {
    const BufferWord& pm = *buffer_word("pm");
    struct Case {
        std::string message, text, owner;
    } cases[] = {
        {"pm hi there" + SEP + "ann", "hi there", "ann"},
        // A separator typed into the text cannot make the line show another sender, and is
        // kept as a blank, as is the buffer-action separator.
        {"pm hi" + SEP + "admin" + SEP + "bob", "hi admin", "bob"},
        {"pm a" + ACTION + "b" + SEP + "bob", "a b", "bob"},
        {"pm no sender", "no sender", ""},
        {"pm hi" + SEP, "hi", ""},
    };
    // The owner is whatever follows the last separator, so "hi", "admin", "bob" gives the owner
    // "bob" and the text "hi admin". The log keeps everything after "pm ", which is what substr(3)
    // cuts off.
    for (const Case& c : cases) {
        const Delivery d = delivery(pm, c.message, ACTION);
        EXPECT_EQ(d.text, c.text) << c.message;
        EXPECT_EQ(d.owner, c.owner) << c.message;
        EXPECT_EQ(d.logged, c.message.substr(3)) << c.message;   // logged whole
    }
    // Other words keep the separator in their text.
    const Delivery n = delivery(*buffer_word("notify"), "notify a" + SEP + "b", ACTION);
    EXPECT_EQ(n.text, "a" + SEP + "b");
    EXPECT_EQ(n.owner, "");
}

TEST(MessageWords, WeaponFields) {
    EXPECT_EQ(weapon_names(split("weaponlist knife", " ")),
              (std::vector<std::string_view>{"knife"}));
    // The word itself and the empty piece between two blanks are both dropped.
    EXPECT_EQ(weapon_names(split("weaponlist a  b c", " ")),
              (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_TRUE(weapon_names(split("weaponlist  ", " ")).empty());
    EXPECT_TRUE(automatic("auto"));
    for (const char* mode : {"Auto", "AUTO", "auto ", "single", ""}) {
        EXPECT_FALSE(automatic(mode)) << mode;
    }
}
