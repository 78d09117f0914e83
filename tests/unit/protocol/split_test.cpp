/*
 * Checks how protocol text is cut into pieces: at each separator, at the last one only, and at the
 * one that sets a chat line's sender apart. The cases run as tables, with the failing text printed
 * beside a mismatch. The pieces are views, so the text cut must outlive them.
 */
#include "protocol/split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_words.hpp"

namespace {

using V = std::vector<std::string_view>;

TEST(Split, KeepsEmptyPiecesAsTheTextUtilitiesDo) {
    struct Case {
        std::string_view text, sep;
        V pieces;
    };
    const Case cases[] = {
        {"a b  c", " ", {"a", "b", "", "c"}},
        {"a  b ", " ", {"a", "", "b", ""}},
        {"", " ", {""}},
        {" a ", " ", {"", "a", ""}},
        {"word", " ", {"word"}},
        {"x{}[]y{}[]", "{}[]", {"x", "y", ""}},
        {"x{}[y", "{}[]", {"x{}[y"}},
        {"abc", "", {"abc"}},
    };
    std::vector<std::string_view> reused = {"left over"};
    for (const Case& c : cases) {
        EXPECT_EQ(protocol::split(c.text, c.sep), c.pieces) << c.text;
        // The one-character form cuts the same pieces, whatever the vector held before.
        if (c.sep.size() == 1) {
            // The vector is handed on from case to case uncleared, so pieces left by an earlier
            // text would show as extra elements.
            protocol::split(c.text, c.sep[0], reused);
            EXPECT_EQ(reused, c.pieces) << c.text;
        }
    }
    protocol::split("door:1::2:", ':', reused);
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(reused, (V{"door", "1", "", "2", ""}));
}

TEST(Split, PiecesAreViewsIntoTheText) {
    const std::string text = "a b";
    const V pieces = protocol::split(text, " ");
    ASSERT_EQ(pieces.size(), 2u);
    // The second piece of "a b" starts at offset 2 of the text itself; a copy would have another
    // address.
    EXPECT_EQ(pieces[1].data(), text.data() + 2);
}

TEST(Split, TheLastCut) {
    struct Case {
        std::string_view text, sep, before, after;
        bool found;
    };
    // The flag is needed because "a=" and a plain "a" would both give "a" and an empty rest.
    const Case cases[] = {
        {"a=b=c", "=", "a=b", "c", true},
        {"a=", "=", "a", "", true},
        {"=a", "=", "", "a", true},
        {"abc", "=", "abc", "", false},
        {"abc", "", "abc", "", false},
        {"", "=", "", "", false},
    };
    for (const Case& c : cases) {
        const protocol::LastCut cut = protocol::split_last(c.text, c.sep);
        EXPECT_EQ(cut.before, c.before) << c.text;
        EXPECT_EQ(cut.after, c.after) << c.text;
        EXPECT_EQ(cut.found, c.found) << c.text;
    }
}

TEST(Split, OwnerOfAChatLine) {
    // The half-separator case takes five characters of this, so it needs a longer separator to
    // stay a partial one.
    const std::string sep(protocol::owner_separator);
    struct Case {
        std::string message, text, owner;
    };
    const Case cases[] = {
        {"hello world" + sep + "ann", "hello world", "ann"},
        {"no owner here", "no owner here", ""},
        // A separator typed into the text stays text: the sender is the last piece.
        {"a" + sep + "b" + sep + "c", "a" + sep + "b", "c"},
        {"trailing" + sep, "trailing", ""},
        // Half a separator is no separator.
        {"x" + sep.substr(0, 5) + "y", "x" + sep.substr(0, 5) + "y", ""},
    };
    for (const Case& c : cases) {
        const protocol::OwnedText t = protocol::split_owner(c.message);
        EXPECT_EQ(t.text, c.text) << c.message;
        EXPECT_EQ(t.owner, c.owner) << c.message;
    }
}

}  // namespace
