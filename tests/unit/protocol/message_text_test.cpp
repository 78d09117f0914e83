/*
 * Checks the helpers for message texts: reading a deletion request and deciding which stored texts
 * it takes, turning separators into blanks, replacing or removing parts, cutting at the start of a
 * UTF-8 character, and reading true or false. The two deletion steps belong together, since the
 * target taken from a request is what gets compared with the stored texts.
 */
#include "protocol/message_text.hpp"
#include "protocol/protocol_words.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using namespace protocol;

TEST(Deletions, DeletionRequests) {
    const std::string s = "[sep]";
    // The target is the part right after the command word and the deleter is the last part; the
    // two parts between them are not checked here.
    auto d = parse_deletion("bufferdelete" + s + "hello world" + s + "7" + s + "3" + s + "mod", s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->target, "hello world");
    EXPECT_EQ(d->deleter, "mod");
    // Refused are a request with too few parts, a target that is empty or blank, and a first part
    // that is not exactly the command word.
    for (const std::string& bad : {std::string("bufferdelete"), "bufferdelete" + s + "only",
                                   "bufferdelete" + s + "  " + s + "mod",
                                   "bufferdelete" + s + "" + s + "mod",
                                   "bufferdeletex" + s + "t" + s + "mod",
                                   "say bufferdelete" + s + "t" + s + "mod"}) {
        EXPECT_FALSE(parse_deletion(bad, s)) << bad;
    }
}

TEST(Deletions, WhichStoredTextsADeletionTakes) {
    struct Case {
        const char* stored;
        const char* target;
        bool deleted;
    };
    // For a stored private message, the part after its first ": " must contain the same part of
    // the target. "PM from ann: hello world: more" against "x: hello" compares "hello world" with
    // "hello" and is deleted; "hello" does not contain "hello world", so that message stays.
    const Case cases[] = {
        {"ann: hello world", "hello world", true},
        {"ann: hello", "hello world", false},
        {"PM from ann: hello world", "hello world", false},          // no ": " in the target
        {"PM from ann: hello world", "PM to ann: hello world", true},  // markers stripped
        {"PM from ann: hello world: more", "x: hello", true},         // the first text only
        {"PM from ann: hello", "x: hello world", false},
        {"Reply to bob: fine", "Reply to bob: fine", true},
        {"PM to bob: fine", "PM to bob: ", false},                     // empty part: nothing
        // The parts compared are exactly the text between the first and the second ": ".
        {"PM from ann: hello", "PM from ann: hello: x", true},
        {"PM from ann: sayhello", "x: hello", true},
        {"PM from ann: hello world: x", "PM to bob: hello: more", true},
        {"PM from ann: hello", "x: hello!", false},
    };
    for (const Case& c : cases) {
        // The stored text comes first. Containment works one way only, so swapped arguments would
        // change the results.
        EXPECT_EQ(is_deleted(c.stored, c.target), c.deleted) << c.stored << " / " << c.target;
    }
    EXPECT_EQ(deletion_notice("mod"), "This message was deleted by mod");
}

TEST(MessageText, SeparatorsAreHeardAsBlanks) {
    const std::string owner(owner_separator);
    // The caller hands in the action separator, so the test can choose its own; the owner
    // separator is a constant that readable_text handles unasked.
    const std::string action = "[k3x]";
    struct Case {
        std::string text, readable;
    } cases[] = {
        {"plain text", "plain text"},
        {"a" + owner + "b", "a b"},
        {"a" + action + "b" + action + "c", "a b c"},
        {owner + action + owner, "   "},
        {"ends" + owner, "ends "},
        {action + "starts", " starts"},
        {"owner[SPLITS_THE_OWNER_OF_BUFFER] half", "owner[SPLITS_THE_OWNER_OF_BUFFER] half"},
        {"[k3x", "[k3x"},
        {"", ""},
    };
    // Neighbouring markers are not merged: three in a row give three blanks. An incomplete marker
    // such as "[k3x" stays as it is.
    for (const Case& c : cases) {
        EXPECT_EQ(readable_text(c.text, action), c.readable) << c.text;
    }
    // Without a configured action separator only the owner separator is a marker.
    EXPECT_EQ(readable_text("a" + action + "b" + owner + "c", ""), "a" + action + "b c");
}

TEST(MessageText, ReplaceEveryInOnePass) {
    // Matches are taken from the left without overlap, so "aaa" with "aa" replaced by "b" gives
    // "ba". An empty part matches nothing and leaves the text unchanged.
    const struct {
        const char* text;
        const char* part;
        const char* with;
        const char* out;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"--", "-", "", ""},
        {"no part", "{}[]", "{} []", "no part"},
        {"", "x", "y", ""},
        {"abc", "", "y", "abc"},
        // What a replacement writes, or brings together, is not searched again.
        {"aa", "a", "aa", "aaaa"},
        {"levlevel el", "level ", "", "level"},
        {"aaa", "aa", "b", "ba"},
        // Removals of a command word, as the handlers take it off a received text.
        {"clip copy the clip here", "clip ", "", "copy the here"},
        {"clip clip clip x", "clip ", "", "x"},
        {"clipclip ", "clip ", "", "clip"},
        {"clip", "clip ", "", "clip"},
        {"voicechatvolume Ann Marie", "voicechatvolume ", "", "Ann Marie"},
        {"level level level ", "level ", "", ""},
        {"aaa", "aa", "", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replace_every(c.text, c.part, c.with), c.out) << c.text << " / " << c.part;
    }
}

TEST(MessageText, RemoveFirstTakesOneOccurrence) {
    // The leftmost occurrence goes, even in the middle of a text: "levlevel el x" loses the inner
    // "level " and the "level " formed by the join stays.
    const struct {
        const char* text;
        const char* part;
        const char* out;
    } cases[] = {
        {"level you reached level 5", "level ", "you reached level 5"},
        {"level ", "level ", ""},
        {"no word here", "level ", "no word here"},
        {"levlevel el x", "level ", "level x"},
        {"level level level ", "level ", "level level "},
        {"mapdata a:b mapdata c", "mapdata ", "a:b mapdata c"},
        {"abc", "", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(remove_first(c.text, c.part), c.out) << c.text;
}

TEST(MessageText, Utf8PrefixCutsAtACharactersStart) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string text;
        std::size_t max, kept;
    };
    // Sizes are in bytes and the euro sign takes three. "ab" and the sign cut at 4 would end
    // inside it, so the cut moves back to 2; at 5 the sign fits.
    const Case cases[] = {
        {"", 4, 0},
        {"abc", 3, 3},
        {"abcd", 3, 3},
        {"ab" + euro, 3, 2},
        {"ab" + euro, 4, 2},
        {"ab" + euro, 5, 5},
        {euro + euro, 4, 3},
        {euro, 0, 0},
        // Text that is no UTF-8: never more than three bytes are given up.
        {std::string(8, '\x80'), 6, 3},
    };
    for (const Case& c : cases) {
        const std::string_view got = protocol::utf8_prefix(c.text, c.max);
        EXPECT_EQ(got.size(), c.kept) << c.text << " " << c.max;
        // The result must point into the caller's text, so it is valid only as long as that text.
        EXPECT_EQ(got.data(), c.text.data());
    }
}

TEST(MessageText, FlagWordsInAnyLetterCase) {
    const struct {
        const char* text;
        std::optional<bool> value;
    } cases[] = {
        {"true", true}, {"TRUE", true}, {"True", true}, {"false", false}, {"False", false},
        {"fAlSe", false}, {"", std::nullopt}, {"1", std::nullopt}, {"yes", std::nullopt},
        {" true", std::nullopt}, {"truefalse", std::nullopt},
    };
    // No value differs from false: it means that the text is no flag word. Blanks are not trimmed,
    // so " true" is none.
    for (const auto& c : cases) EXPECT_EQ(flag_word(c.text), c.value) << c.text;
}
