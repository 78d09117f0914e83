// Hotkeys marked with "&" in captions.
#include <gtest/gtest.h>

#include "forms/form_hotkey.hpp"

namespace {

using namespace audioform;

// marked_character() takes the character after the first "&", while without_marks() drops each
// "&". For "A&&b &c" the mark is therefore the second "&", which gives no key, and the caption
// shown is "Ab c". A trailing "&" marks nothing.
TEST(FormHotkey, MarkedCharacterKeyAndShownCaption) {
    struct Case {
        const char* caption;
        std::optional<std::string> marked;
        std::optional<char> key;
        const char* shown;
    } cases[] = {
        {"", std::nullopt, std::nullopt, ""},
        {"Exit", std::nullopt, std::nullopt, "Exit"},
        {"&", std::nullopt, std::nullopt, ""},
        {"Exit&", std::nullopt, std::nullopt, "Exit"},
        {"&OK", "O", 'o', "OK"},
        {"E&xit the game", "x", 'x', "Exit the game"},
        {"&Select Your Gender ", "S", 's', "Select Your Gender "},
        {"Save &2", "2", '2', "Save 2"},
        {"A&&b &c", "&", std::nullopt, "Ab c"},        // only the first "&" counts
        {"&x and &y", "x", 'x', "x and y"},
        {"Go& now", " ", std::nullopt, "Go now"},
        {"&\xC3\xA9t\xC3\xA9", "\xC3\xA9", std::nullopt, "\xC3\xA9t\xC3\xA9"},   // é: one whole character
        {"&\xD0\x96", "\xD0\x96", std::nullopt, "\xD0\x96"},                     // Cyrillic Zhe
        {"&!", "!", std::nullopt, "!"},
    };
    for (const auto& c : cases) {
        const auto m = marked_character(c.caption);
        EXPECT_EQ(m, c.marked) << c.caption;
        // A mark alone is not enough for a key: a blank, "!" or a letter outside ASCII is returned
        // as marked, yet key_letter() gives nullopt for it.
        EXPECT_EQ(m ? key_letter(*m) : std::nullopt, c.key) << c.caption;
        EXPECT_EQ(without_marks(c.caption), c.shown) << c.caption;
    }
}

TEST(FormHotkey, KeyLetterUsesTheFirstCharacterOnly) {
    EXPECT_EQ(key_letter("Save"), 's');
    EXPECT_EQ(key_letter("Z"), 'z');
    EXPECT_EQ(key_letter("9lives"), '9');
    EXPECT_EQ(key_letter(""), std::nullopt);
    // The search does not go on to the "a" behind the dot; a first character that is no letter or
    // digit ends it.
    EXPECT_EQ(key_letter(".a"), std::nullopt);
    EXPECT_EQ(key_constant('q'), "K_q");
    EXPECT_EQ(key_constant('0'), "K_0");
}

}  // namespace
