// Editing an input box: each table gives the box before, the operation, the box after and
// every effect in order.
#include <gtest/gtest.h>

#include <functional>

#include "control_outside_fake.hpp"
#include "forms/text_edit.hpp"

namespace {

using namespace forms;
using namespace forms_test;

using Op = std::function<void(ControlFields&, FakeOutside&)>;

// One row: the box before, the operation, then the state expected after it. `anchor` is compared
// with sel_highlight, the fixed end of a selection, and `cursor` with sel_start, the end that
// moves. `log` must match completely, so an empty list asserts silence.
struct Case {
    std::string what;
    ControlFields before;
    Op op;
    std::string text;
    Index cursor, anchor, length;
    std::vector<std::string> log;
};

// Runs each row on its own copy of the box and a new outside world, so no row can depend on the
// one before it. `setup` is called before the operation and is the place to change settings or
// fill the clipboard for a whole table.
void run(const std::vector<Case>& cases, const std::function<void(FakeOutside&)>& setup = {}) {
    for (const Case& k : cases) {
        ControlFields c = k.before;
        FakeOutside out;
        if (setup) setup(out);
        k.op(c, out);
        EXPECT_EQ(u8(c.text), k.text) << k.what;
        EXPECT_EQ(c.sel_start, k.cursor) << k.what;
        EXPECT_EQ(c.sel_highlight, k.anchor) << k.what;
        EXPECT_EQ(c.sel_length, k.length) << k.what;
        EXPECT_EQ(out.log, k.log) << k.what;
    }
}

// Passes the whole string to one add() call, as the characters that arrive in one frame.
Op typing(const std::string& t) {
    return [t](ControlFields& c, FakeOutside& o) { add(c, o, u32(t)); };
}
// Both calls share box and world, so the second starts from the cursor and anchor left by the
// first, and the log holds the effects of both.
Op twice(void (*f)(ControlFields&, Outside&)) {
    return [f](ControlFields& c, FakeOutside& o) { f(c, o); f(c, o); };
}
Op once(void (*f)(ControlFields&, Outside&)) {
    return [f](ControlFields& c, FakeOutside& o) { f(c, o); };
}
// The third argument tells the keys apart: false removes what lies before the cursor, true what
// lies under it. The fourth switches speech and sound on.
const Op backspace = [](ControlFields& c, FakeOutside& o) { delete_highlighted3(c, o, false, true); };
const Op del = [](ControlFields& c, FakeOutside& o) { delete_highlighted3(c, o, true, true); };

// This helper and the three after it take the box by value and return it, so they can be nested,
// as in limited(multi(input("", 0)), 4), without changing a shared box.
ControlFields masked(ControlFields c) {
    c.password_mask = U"*";
    return c;
}
ControlFields multi(ControlFields c) {
    c.multiline = true;
    return c;
}
ControlFields limited(ControlFields c, Index n) {
    c.max_length = n;
    return c;
}
ControlFields readonly(ControlFields c) {
    c.read_only = true;
    return c;
}

// The digits agree with the defaults in FakeOutside, keyboard_theme 2 and next_random 2. Changing
// either default means changing these expectations too.
const std::string T2 = "play keyboard2type2.ogg";
const std::string R = "random 1 3";

// A selection goes first, then the new text is cut to the room left, inserted, clicked and echoed.
// With limit 5 and "abcd" there is room for 5 - 4 = 1, so "yz" shrinks to "y", and the echo names
// only what went in. Removing the selection first is what lets a full box accept typing over it.
TEST(TextInsertion, TypesAtTheCursorWithClickAndEcho) {
    // After an insertion cursor and anchor stand together behind the new text with length 0. A
    // refused key leaves the anchor alone, which is why those rows keep 0. A cursor of -1 counts
    // as the start and one past the end as the end; the read-only row shows that -1 becomes 0 even
    // when no text goes in.
    run({
        {"unplaced cursor types at the start", input("abc", -1), typing("x"), "xabc", 1, 1, 0,
         {R, T2, "speak x !"}},
        {"a tab is ignored", input("abc", 1), typing("\t"), "abc", 1, 0, 0, {}},
        {"a frame's characters go in in order", input("abc", 0), typing("xy"), "xyabc", 2, 2, 0,
         {R, T2, "speak xy !"}},
        {"then the next frame follows them", input("xyabc", 2), typing("z"), "xyzabc", 3, 3, 0,
         {R, T2, "speak z !"}},
        {"a blank has its own click", input("ab", 2), typing(" "), "ab ", 3, 3, 0,
         {"play keyboard2space.ogg", "speak Space !"}},
        {"a capital is named", input("", 0), typing("Q"), "Q", 1, 1, 0, {R, T2, "speak Cap Q !"}},
        {"past the end appends", input("ab", 9), typing("c"), "abc", 3, 3, 0, {R, T2, "speak c !"}},
        {"full box refuses silently", limited(input("abc", 3), 3), typing("x"), "abc", 3, 0, 0, {}},
        {"text is cut to the room left", limited(input("abcd", 4), 5), typing("yz"), "abcdy", 5, 5,
         0, {R, T2, "speak y !"}},
        {"typing over a selection replaces it", input("abcd", 2, 0, 2), typing("x"), "xcd", 1, 1, 0,
         {R, T2, "speak x !"}},
        {"a selection makes room in a full box", limited(input("abcd", 2, 0, 2), 4), typing("x"),
         "xcd", 1, 1, 0, {R, T2, "speak x !"}},
        {"masked input echoes the mask", masked(input("", -1)), typing("q"), "q", 1, 1, 0,
         {R, T2, "speak Star !"}},
        {"read-only box clicks and echoes but keeps its text", readonly(input("ab", -1)),
         typing("x"), "ab", 0, 0, 0, {R, T2, "speak x !"}},
    });
}

TEST(TextInsertion, SettingsSilenceClicksOrEcho) {
    // Without clicks the random number is not drawn either, so both lines vanish from the log.
    run({{"no clicks", input("", 0), typing("a"), "a", 1, 1, 0, {"speak a !"}}},
        [](FakeOutside& o) { o.settings[Setting::key_sound] = 0; });
    run({{"no echo", input("", 0), typing("a"), "a", 1, 1, 0, {R, T2}}},
        [](FakeOutside& o) { o.settings[Setting::character_echo] = 0; });
    ControlFields quiet = input("", 0);
    quiet.echo_none = true;
    // The two ways to switch echo off differ: the setting removes the utterance altogether, while
    // echo_none on the box still speaks, but with empty text.
    run({{"echo flag none", quiet, typing("a"), "a", 1, 1, 0, {R, T2, "speak  !"}}});
}

// The limit is tested before the break goes in, not cut to fit it. "abcd" with limit 5 is below
// it, so both characters are added and the text grows to 6. This keeps a carriage return from
// being stored without its line feed. At or above the limit, nothing is added and only "New Line"
// is spoken.
TEST(TextInsertion, LineBreaks) {
    const Op enter = once(add_new_line);
    run({
        {"enter in a multi-line box", multi(input("ab", 2)), enter, "ab\r\n", 4, 4, 0,
         {R, T2, "speak \r\n !", "speak New Line !"}},
        {"enter in a one-line box does nothing", input("ab", 2), enter, "ab", 2, 0, 0, {}},
        {"a line break goes in whole below the limit", limited(multi(input("abcd", 4)), 5), enter,
         "abcd\r\n", 6, 6, 0, {R, T2, "speak \r\n !", "speak New Line !"}},
        {"at the limit only New Line is said", limited(multi(input("abcd\r\n", 6)), 5), enter,
         "abcd\r\n", 6, 0, 0, {"speak New Line !"}},
        {"exactly at the limit only New Line is said", limited(multi(input("abcde", 5)), 5),
         enter, "abcde", 5, 0, 0, {"speak New Line !"}},
    });
}

// Deletion speaks first and plays its sound afterwards, the reverse of typing. Where there is
// nothing to remove, or the cursor is unplaced, the box stays as it is, including a cursor of -1,
// and nothing is heard.
TEST(TextDeletion, BackspaceAndDeleteWithoutSelection) {
    const std::string D = "play keyboard2delete.ogg";
    // A carriage return with its line feed is removed as one unit from either side. In "ab\r\ncd"
    // with the cursor at 4, backspace takes positions 2 and 3 and leaves the cursor at 2. Each of
    // the two on its own is removed as a single character, and with two line feeds only the nearer
    // one goes.
    run({
        {"backspace takes the character before", input("abc", 1), backspace, "bc", 0, 0, 0,
         {"speak a deleted !", D}},
        {"backspace at the end", input("ab", 2), backspace, "a", 1, 1, 0, {"speak b deleted !", D}},
        {"backspace at the start", input("abc", 0), backspace, "abc", 0, 0, 0, {}},
        {"backspace unplaced", input("abc", -1), backspace, "abc", -1, 0, 0, {}},
        {"delete at the end", input("abc", 3), del, "abc", 3, 0, 0, {}},
        {"delete unplaced", input("abc", -1), del, "abc", -1, 0, 0, {}},
        {"empty text", input("", 0), del, "", 0, 0, 0, {}},
        {"delete takes the character under the cursor", input("abc", 1), del, "ac", 1, 1, 0,
         {"speak b deleted !", D}},
        {"delete on a carriage return takes the line break", input("ab\r\ncd", 2), del, "abcd", 2,
         2, 0, {"speak \r\n deleted !", D}},
        {"backspace after a line break takes it and stands where it was",
         input("ab\r\ncd", 4), backspace, "abcd", 2, 2, 0, {"speak \r\n deleted !", D}},
        {"a lone line feed goes by itself", input("ab\ncd", 3), backspace, "abcd", 2, 2, 0,
         {"speak Line Feed deleted !", D}},
        {"a lone carriage return goes by itself", input("ab\rcd", 2), del, "abcd", 2, 2, 0,
         {"speak \r deleted !", D}},
        {"a line feed after a lone line feed", input("a\n\nb", 3), backspace, "a\nb", 2, 2, 0,
         {"speak Line Feed deleted !", D}},
        {"read-only box", readonly(input("abc", 1)), backspace, "abc", 1, 0, 0, {}},
        {"masked box names the mask", masked(input("abc", 1)), backspace, "bc", 0, 0, 0,
         {"speak Star deleted !", D}},
        {"silent deletion", input("abc", 1), [](ControlFields& c, FakeOutside& o) {
             // With the last argument false the text and cursor change exactly as for an audible
             // backspace, but neither speech nor sound follows.
             delete_highlighted3(c, o, false, false);
         }, "bc", 0, 0, 0, {}},
    });
}

// The selection spans the lower to the higher of cursor and anchor, whichever way it was made, and
// both keys remove it alike. With cursor 2 and anchor 6 in "abcdefgh", positions 2 to 5 go, "cdef"
// is spoken and the cursor stays at 2.
TEST(TextDeletion, SelectionGoesWholeAndTheCursorStaysWhereItBegan) {
    const std::string D = "play keyboard2delete.ogg";
    // A masked selection is spoken as one "Star" however many characters it holds. In the last row
    // the length says 3 but both ends are at 2, so the range is empty and backspace removes the
    // single character before the cursor.
    run({
        {"towards the end, backspace", input("abcdefg", 4, 2, 2), backspace, "abefg", 2, 2, 0,
         {"speak cd deleted !", D}},
        {"towards the end, delete", input("abcdefg", 4, 2, 2), del, "abefg", 2, 2, 0,
         {"speak cd deleted !", D}},
        {"towards the start", input("abcdefgh", 2, 6, 4), backspace, "abgh", 2, 2, 0,
         {"speak cdef deleted !", D}},
        {"the whole text", input("abc", 3, 0, 3), backspace, "", 0, 0, 0,
         {"speak abc deleted !", D}},
        {"masked selection", masked(input("abcd", 3, 1, 2)), backspace, "ad", 1, 1, 0,
         {"speak Star deleted !", D}},
        {"a recorded length with no characters between the ends deletes as without one",
         input("abc", 2, 2, 3), backspace, "ac", 1, 1, 0, {"speak b deleted !", D}},
    });
}

// The anchor stays put while the cursor moves one character, and the length is the distance
// between them. Moving away from the anchor selects the character crossed, moving back unselects
// it: with anchor 1 and cursor 3 in "abc", a step left lands on 2, unselects "c" and leaves length
// 1.
TEST(TextSelection, CharacterStepsNameExactlyWhatEntersOrLeaves) {
    const Op right = once(highlight_right), left = once(highlight_left);
    // An unplaced cursor is treated unevenly: a step right starts at 0 and selects the first
    // character, a step left does nothing. Selecting also stops at both halves of a line break,
    // unlike plain cursor movement, which passes over the line feed. A masked box refuses before
    // anything changes.
    run({
        {"right from the start", input("abc", 0), right, "abc", 1, 0, 1, {"speak a selected !"}},
        {"left from the end", input("abc", 3), left, "abc", 2, 3, 1, {"speak c selected !"}},
        {"left twice from the end", input("abc", 3), twice(highlight_left), "abc", 1, 3, 2,
         {"speak c selected !", "speak b selected !"}},
        {"right twice to the end", input("abc", 1), twice(highlight_right), "abc", 3, 1, 2,
         {"speak b selected !", "speak c selected !"}},
        {"back over the selection", input("abc", 3, 1, 2), left, "abc", 2, 1, 1,
         {"speak c unselected !"}},
        {"back onto the anchor", input("abc", 2, 1, 1), left, "abc", 1, 1, 0,
         {"speak b unselected !"}},
        {"past the anchor anchors anew", input("abc", 1, 1, 0), left, "abc", 0, 1, 1,
         {"speak a selected !"}},
        {"left at the start", input("abc", 0), left, "abc", 0, 0, 0, {}},
        {"left unplaced", input("abc", -1), left, "abc", -1, 0, 0, {}},
        {"right at the end", input("abc", 3), right, "abc", 3, 0, 0, {}},
        {"right in an empty text", input("", 0), right, "", 0, 0, 0, {}},
        {"right unplaced starts at the first character", input("abc", -1), right, "abc", 1, 0, 1,
         {"speak a selected !"}},
        {"right unplaced in an empty text", input("", -1), right, "", -1, 0, 0, {}},
        {"over a line break, one step each", multi(input("a\r\nb", 1)), twice(highlight_right),
         "a\r\nb", 3, 1, 2, {"speak \r selected !", "speak Line Feed selected !"}},
        {"masked left", masked(input("abc", 2)), left, "abc", 2, 0, 0,
         {"speak cannot copy a secure input box !"}},
        {"masked right", masked(input("abc", 2)), right, "abc", 2, 0, 0,
         {"speak cannot copy a secure input box !"}},
    });
}

// Select all puts the anchor at 0 and the cursor at the end. The other two fix the anchor at the
// old cursor and move to one end: from 5 to the start of "abcde fg" gives cursor 0, anchor 5 and
// length 5. Where there is nothing between cursor and end, these two stay silent, while select all
// of an empty text still speaks.
TEST(TextSelection, WholeFieldAndToEitherEnd) {
    const Op all = once(highlight_all), home = once(highlight_to_field_start),
             end = once(highlight_to_field_end);
    run({
        {"select all", input("abc", 1), all, "abc", 3, 0, 3, {"speak abc selected !"}},
        {"select all of nothing", input("", -1), all, "", 0, 0, 0, {"speak  selected !"}},
        {"select all of lines", multi(input("ab\r\ncde", 0)), all, "ab\r\ncde", 7, 0, 7,
         {"speak ab\r\ncde selected !"}},
        {"to the start takes what lies before the cursor", input("abcde fg", 5), home,
         "abcde fg", 0, 5, 5, {"speak abcde selected !"}},
        {"to the start from the end", input("abcde", 5), home, "abcde", 0, 5, 5,
         {"speak abcde selected !"}},
        {"to the start at the start", input("abc", 0), home, "abc", 0, 0, 0, {}},
        {"to the start unplaced", input("abc", -1), home, "abc", -1, 0, 0, {}},
        {"to the end", input("green apple", 6), end, "green apple", 11, 6, 5,
         {"speak apple selected !"}},
        {"to the end unplaced takes everything", input("abc", -1), end, "abc", 3, 0, 3,
         {"speak abc selected !"}},
        {"to the end at the end", input("abc", 3), end, "abc", 3, 0, 0, {}},
        {"masked select all", masked(input("abc", 1)), all, "abc", 1, 0, 0,
         {"speak You can not select a secure input box !"}},
        {"masked to the start", masked(input("abc", 1)), home, "abc", 1, 0, 0,
         {"speak cannot select a secure input box !"}},
        {"masked to the end", masked(input("abc", 1)), end, "abc", 1, 0, 0,
         {"speak cannot select a secure input box !"}},
    });
}

// The two phrase fields replace the words "selected" and "unselected" after the character. The
// second half of the test deals with the stored positions and speaks nothing.
TEST(TextSelection, ReplacedPhrasesAndPositionsOnly) {
    ControlFields c = input("abc", 0);
    c.highlight_selection_speech_text = U"in";
    c.highlight_unselection_speech_text = U"out";
    FakeOutside out;
    highlight_right(c, out);
    highlight_left(c, out);
    EXPECT_EQ(out.log, (std::vector<std::string>{"speak a in !", "speak a out !"}));

    ControlFields p = input("abcdef", 0);
    // Only anchor and cursor are set, and the length stays 0. selection() reports nothing until
    // the length is non-zero, so a caller of highlight_by_position() has to set it as well; the
    // test does so by hand.
    highlight_by_position(p, 2, 4);
    EXPECT_EQ(std::make_tuple(p.sel_highlight, p.sel_start, p.sel_length),
              std::make_tuple(Index{2}, Index{4}, Index{0}));
    EXPECT_FALSE(selection(p));
    p.sel_length = 2;
    ASSERT_TRUE(selection(p));
    EXPECT_EQ(std::make_pair(selection(p)->lo, selection(p)->hi), std::make_pair(Index{2}, Index{4}));
    highlight_by_position(p, -7, 99);   // ends outside the text are taken within it
    // The length set above still marks a selection as present, so the positions -7 and 99 come
    // back as the bounds 0 and 6 of the six characters.
    EXPECT_EQ(std::make_pair(selection(p)->lo, selection(p)->hi), std::make_pair(Index{0}, Index{6}));
}

// What was said to be selected is what copying takes.
TEST(TextSelection, CopyTakesWhatWasAnnounced) {
    // A row of real selection steps followed by a copy, which ties the announced range to the one
    // the clipboard receives.
    struct Seq {
        std::string text;
        Index cursor;
        std::vector<void (*)(ControlFields&, Outside&)> steps;
        std::string copied;
    };
    // The third row crosses its anchor: from 2 in "abcd" a step right selects "c", a step left
    // drops it again, and the next selects "b". The range is then 1 to 2, so "b" is copied and not
    // "bc".
    const Seq seqs[] = {
        {"abc", 0, {highlight_right, highlight_right}, "ab"},
        {"abc", 3, {highlight_left, highlight_left}, "bc"},
        {"abcd", 2, {highlight_right, highlight_left, highlight_left}, "b"},
        {"abcd", 2, {highlight_to_field_start}, "ab"},
        {"abcd", 1, {highlight_to_field_end}, "bcd"},
        {"abcd", -1, {highlight_right}, "a"},
    };
    for (const Seq& s : seqs) {
        ControlFields c = input(s.text, s.cursor);
        FakeOutside out;
        for (auto step : s.steps) step(c, out);
        copy_highlighted(c, out);
        // Only the last line is compared, since the selection steps have already spoken into the
        // same log.
        EXPECT_EQ(out.log.back(), "speak Copied: " + s.copied + " !") << s.text;
        EXPECT_EQ(u8(out.clipboard), s.copied) << s.text;
    }
}

// Plain movement ends a selection even when the cursor cannot move: in the second row the length
// drops from 1 to 0 while the anchor keeps its 3. After a real move the anchor follows the cursor.
TEST(CursorMovement, ByCharacter) {
    const Op left = once(move_left), right = once(move_right);
    // Line feeds are passed over, so a line break takes one stop, on its carriage return. In
    // "ab\r\ncd" a step right from 2 skips position 3 and lands on "c" at 4, and a step left from
    // 4 returns to 2. A leading line feed has nothing before it, so the cursor stops on it at 0.
    // Reaching the end of the text is spoken as "Blank".
    run({
        {"left at the start ends the selection", input("abc", 0, 0, 2), left, "abc", 0, 0, 0, {}},
        {"left unplaced", input("abc", -1, 3, 1), left, "abc", -1, 3, 0, {}},
        {"left", input("abc", 2), left, "abc", 1, 1, 0, {"speak b !"}},
        {"right at the end", input("abc", 3), right, "abc", 3, 0, 0, {}},
        {"right onto the end", input("abc", 2), right, "abc", 3, 3, 0, {"speak Blank !"}},
        {"right unplaced", input("abc", -1), right, "abc", 0, 0, 0, {"speak a !"}},
        {"right unplaced, empty", input("", -1), right, "", 0, 0, 0, {"speak Blank !"}},
        {"right onto a carriage return", input("ab\r\ncd", 1), right, "ab\r\ncd", 2, 2, 0,
         {"speak \r !"}},
        {"right over the line feed", input("ab\r\ncd", 2), right, "ab\r\ncd", 4, 4, 0,
         {"speak c !"}},
        {"left over the line feed", input("ab\r\ncd", 4), left, "ab\r\ncd", 2, 2, 0,
         {"speak \r !"}},
        {"right over two line feeds", input("ab\n\ncd", 1), right, "ab\n\ncd", 4, 4, 0,
         {"speak Line Feed !"}},
        {"left over two line feeds", input("ab\n\ncd", 4), left, "ab\n\ncd", 1, 1, 0,
         {"speak Line Feed !"}},
        {"right over a lone line feed", input("ab\ncd", 1), right, "ab\ncd", 3, 3, 0,
         {"speak c !"}},
        {"right from a carriage return to the end", input("ab\r\n", 2), right, "ab\r\n", 4, 4, 0,
         {}},
        {"left onto a leading line feed stops on it", input("\nab", 1), left, "\nab", 0, 0, 0,
         {"speak Line Feed !"}},
        {"left onto two leading line feeds", input("\n\nab", 2), left, "\n\nab", 0, 0, 0,
         {"speak Line Feed !"}},
        {"left from past the end", input("abc", 9), left, "abc", 2, 2, 0, {"speak c !"}},
        {"masked moves speak the mask", masked(input("abc", 0)), right, "abc", 1, 1, 0,
         {"speak Star !"}},
        {"masked onto the end", masked(input("abc", 2)), right, "abc", 3, 3, 0, {"speak Blank !"}},
    });
}

// In "one two three" the words start at 0, 4 and 8. Moving right from 0 goes to 4. Moving left
// from 10, inside "three", goes to 4 as well, the start of the word before it and not of the word
// the cursor is in.
TEST(CursorMovement, ByWordAndField) {
    const Op wl = once(move_word_left), wr = once(move_word_right);
    const std::string s = "one two three";
    // Each blank separates words on its own, so two in a row enclose an empty word: from 0 in "ab
    // cd" the cursor stops at 3 and speaks empty text before it reaches "cd". A line feed
    // separates too, but the carriage return stays with the word, hence "ab\r". A masked word is
    // spoken as one mask per character.
    run({
        {"word right", input(s, 0), wr, s, 4, 4, 0, {"speak two !"}},
        {"word right from the last word", input(s, 9), wr, s, 13, 13, 0, {"speak Blank !"}},
        {"word right at the end", input(s, 13), wr, s, 13, 0, 0, {}},
        {"word left from inside a word", input(s, 10), wl, s, 4, 4, 0, {"speak two !"}},
        {"word left to the first word", input(s, 5), wl, s, 0, 0, 0, {"speak one !"}},
        {"word left at the start", input(s, 0), wl, s, 0, 0, 0, {}},
        {"word left from the end", input(s, 13), wl, s, 4, 4, 0, {"speak two !"}},
        {"word left from a blank", input(s, 3), wl, s, 0, 0, 0, {"speak one !"}},
        {"between two blanks", input("ab  cd", 0), wr, "ab  cd", 3, 3, 0, {"speak  !"}},
        {"after two blanks", input("ab  cd", 3), wr, "ab  cd", 4, 4, 0, {"speak cd !"}},
        {"trailing blank", input("abc ", 0), wr, "abc ", 4, 4, 0, {"speak  !", "speak Blank !"}},
        {"leading blank", input(" ab cd", 4), wl, " ab cd", 1, 1, 0, {"speak ab !"}},
        {"leading blank from inside", input(" ab cd", 2), wl, " ab cd", 0, 0, 0, {"speak  !"}},
        {"words across a line break", input("ab\r\ncd ef", 0), wr, "ab\r\ncd ef", 4, 4, 0,
         {"speak cd !"}},
        {"back across a line break", input("ab\r\ncd ef", 4), wl, "ab\r\ncd ef", 0, 0, 0,
         {"speak ab\r !"}},
        {"masked word", masked(input("abc def", 0)), wr, "abc def", 4, 4, 0, {"speak *** !"}},
        {"word moves end a selection", input(s, 1, 0, 1), wr, s, 4, 4, 0, {"speak two !"}},
        {"field start", input("abc", 2, 3, 1), once(field_start), "abc", 0, 0, 0, {"speak a !"}},
        {"field start, empty", input("", -1), once(field_start), "", 0, 0, 0, {}},
        {"field end", input("abc", 0, 0, 1), once(field_end), "abc", 3, 3, 0, {"speak Blank !"}},
        {"field end, empty", input("", -1), once(field_end), "", -1, 0, 0, {}},
    });
    // Reading starts at the given position, not at the start of its word, so 1 gives "bc". On a
    // blank, at the end or outside the text the result is empty.
    ControlFields w = input("abc def", 0);
    EXPECT_EQ(u8(read_word_from_position(w, 0)), "abc");
    EXPECT_EQ(u8(read_word_from_position(w, 1)), "bc");
    EXPECT_EQ(u8(read_word_from_position(w, 3)), "");
    EXPECT_EQ(u8(read_word_from_position(w, 7)), "");
    EXPECT_EQ(u8(read_word_from_position(w, 70)), "");
    EXPECT_EQ(u8(read_word_from_position(w, -3)), "");
}

// Blanks alone must not trap the cursor. From 0, three moves right each advance by one blank to
// reach 3, and the last also says "Blank" for the end of the text.
TEST(CursorMovement, ByWordInBlanksOnly) {
    ControlFields c = input("   ", 3);
    FakeOutside out;
    move_word_left(c, out);
    move_word_left(c, out);
    EXPECT_EQ(c.sel_start, 2);
    // The cursor is put back by hand, but the log is kept, so the single comparison at the end
    // covers the moves in both directions.
    c.sel_start = 0;
    for (int i = 0; i < 3; ++i) move_word_right(c, out);
    EXPECT_EQ(c.sel_start, 3);
    EXPECT_EQ(out.log, (std::vector<std::string>{"speak  !", "speak  !", "speak  !", "speak  !",
                                                 "speak  !", "speak Blank !"}));
}

// The lines of this text start at 0, 4 and 8, and it is 10 characters long. A line feed belongs to
// the line it ends, so positions 0 to 3 are all on the first line and 4 to 7 on the second. The
// cursor goes to the start of the target line whatever column it came from.
TEST(LineNavigation, MovesToLineStartsAndReadsTheLine) {
    const std::string t = "ab\r\ncd\r\nef";
    const Op down = once(next_line), up = once(previous_line);
    std::vector<Case> cases;
    for (Index p : {0, 1, 2, 3}) cases.push_back({"down from the first line", multi(input(t, p)),
                                                  down, t, 4, 4, 0, {"speak cd\r !"}});
    for (Index p : {4, 7}) cases.push_back({"down from the second", multi(input(t, p)), down, t,
                                            8, 8, 0, {"speak ef !"}});
    // On the last line the cursor keeps its position, even at 10 behind the final character, and
    // nothing is spoken.
    for (Index p : {8, 9, 10}) cases.push_back({"down on the last line", multi(input(t, p)), down,
                                                t, p, 0, 0, {}});
    // Moving down treats an unplaced cursor as being on the first line, while moving up leaves it
    // at -1.
    cases.push_back({"down unplaced", multi(input(t, -1)), down, t, 4, 4, 0, {"speak cd\r !"}});
    for (Index p : {8, 10}) cases.push_back({"up from the last line", multi(input(t, p)), up, t, 4,
                                             4, 0, {"speak cd\r !"}});
    for (Index p : {1, 7}) cases.push_back({"up to the first line", multi(input(t, p)), up, t, 0, 0,
                                            0, {"speak ab\r !"}});
    cases.push_back({"up at the start", multi(input(t, 0)), up, t, 0, 0, 0, {}});
    cases.push_back({"up unplaced", multi(input(t, -1)), up, t, -1, 0, 0, {}});
    // The empty middle line consists of the break at 4 and 5. It is spoken as its bare carriage
    // return, since a line is read up to its line feed.
    const std::string e = "ab\r\n\r\ncd";
    cases.push_back({"down onto an empty line", multi(input(e, 0)), down, e, 4, 4, 0,
                     {"speak \r !"}});
    cases.push_back({"up onto an empty line", multi(input(e, 7)), up, e, 4, 4, 0, {"speak \r !"}});
    // A closing line break is followed by one more line that can be reached. It starts at 4, which
    // is also the length of the text, so there is nothing to read and "Blank" is spoken.
    cases.push_back({"down onto an empty last line", multi(input("ab\r\n", 0)), down, "ab\r\n",
                     4, 4, 0, {"speak Blank !"}});
    cases.push_back({"empty text", multi(input("", 0)), down, "", 0, 0, 0, {}});
    cases.push_back({"a move ends the selection", multi(input(t, 1, 0, 1)), down, t, 4, 4, 0,
                     {"speak cd\r !"}});
    // The carriage return counts as a character of the line, so the masked "cd\r" is spoken as
    // three asterisks.
    cases.push_back({"masked line", masked(multi(input(t, 0))), down, t, 4, 4, 0,
                     {"speak *** !"}});
    cases.push_back({"up from past the end", multi(input(t, 40)), up, t, 0, 0, 0,
                     {"speak ab\r !"}});
    run(cases);

    ControlFields c = input(t, 0);
    // Reads from the given position up to the next line feed, leaving that out. Position 3 is the
    // line feed itself, so nothing remains and the answer is "Blank", the same as at or past the
    // end and before the start.
    EXPECT_EQ(u8(read_line(c, 0)), "ab\r");
    EXPECT_EQ(u8(read_line(c, 1)), "b\r");
    EXPECT_EQ(u8(read_line(c, 3)), "Blank");
    EXPECT_EQ(u8(read_line(c, 10)), "Blank");
    EXPECT_EQ(u8(read_line(c, 99)), "Blank");
    EXPECT_EQ(u8(read_line(c, -1)), "Blank");
}

// The clipboard is filled before anything is spoken, and copying leaves the selection standing.
// Cutting then removes the range and puts the cursor at its lower end: with cursor 1 and anchor 4
// in "abcdef", "bcd" goes and the cursor stays at 1. It says "Cut" and has none of the speech or
// sound of a deletion.
TEST(Clipboard, CopyAndCut) {
    const Op copy = once(copy_highlighted), cut = once(cut_highlighted);
    const std::string g = "green apple";
    // The mask is checked before the read-only flag, as the row with both shows: it gives the
    // message about the secure box. A refusal leaves text, selection and clipboard untouched.
    run({
        {"copy to the end", input(g, 11, 6, 5), copy, g, 11, 6, 5,
         {"copy apple", "speak Copied: apple !"}},
        {"copy from the start", input(g, 5, 0, 5), copy, g, 5, 0, 5,
         {"copy green", "speak Copied: green !"}},
        {"either direction", input(g, 0, 5, 5), copy, g, 0, 5, 5,
         {"copy green", "speak Copied: green !"}},
        {"the whole text", input(g, 11, 0, 11), copy, g, 11, 0, 11,
         {"copy green apple", "speak Copied: green apple !"}},
        {"nothing selected", input(g, 5, 0, 0), copy, g, 5, 0, 0, {"speak Nothing selected !"}},
        {"masked copy", masked(input(g, 5, 0, 5)), copy, g, 5, 0, 5,
         {"speak cannot copy a secure input box !"}},
        {"cut the whole text", input("abc", 3, 0, 3), cut, "", 0, 0, 0,
         {"copy abc", "speak Cut: abc !"}},
        {"cut a part", input("abcdef", 1, 4, 3), cut, "aef", 1, 1, 0,
         {"copy bcd", "speak Cut: bcd !"}},
        {"masked cut", masked(input("abc", 3, 0, 3)), cut, "abc", 3, 0, 3,
         {"speak cannot cut a secure input box !"}},
        {"read-only masked cut", readonly(masked(input("abc", 3, 0, 3))), cut, "abc", 3, 0, 3,
         {"speak cannot cut a secure input box !"}},
        {"read-only cut", readonly(input("abc", 3, 0, 3)), cut, "abc", 3, 0, 3,
         {"speak Cannot cut from a read only edit box. !"}},
        {"cut with nothing selected", input("abc", 1), cut, "abc", 1, 0, 0,
         {"speak Nothing selected !"}},
    });
}

// Cutting may remove the text only after the clipboard has accepted it; otherwise the user would
// lose it from both places. The attempt is still logged, followed by the refusal message, and the
// selection remains so that it can be tried again.
TEST(Clipboard, ARefusingClipboardKeepsTheText) {
    const std::string refused = "speak " + u8(kClipboardRefused) + " !";
    run({
        {"copy", input("abc", 3, 0, 3), once(copy_highlighted), "abc", 3, 0, 3,
         {"copy abc", refused}},
        {"cut", input("abc", 3, 0, 3), once(cut_highlighted), "abc", 3, 0, 3,
         {"copy abc", refused}},
    }, [](FakeOutside& o) { o.clipboard_takes = false; });
}

// What is spoken depends on where the text went in: at the start or the end the whole new content
// is read, inside only the inserted part. Masked boxes follow the same rule with one mask per
// character, so two characters pasted inside give "**" and at the end of "abc" five.
TEST(Clipboard, Paste) {
    const Op paste = once(paste_text);
    const std::string full = "speak " + u8(kBoxFull) + " !";
    // A selection is replaced first: "abcd" without "bc" is "ad", and "xy" at 1 makes "axyd". With
    // limit 4 and three characters only "x" fits. Unlike typing, a paste into a full box is not
    // silent but says so.
    std::vector<Case> cases = {
        {"at the start", input("abc", 0), paste, "xyabc", 2, 2, 0, {"speak Pasted: xyabc !"}},
        {"unplaced", input("abc", -1), paste, "xyabc", 2, 2, 0, {"speak Pasted: xyabc !"}},
        {"at the end", input("abc", 3), paste, "abcxy", 5, 5, 0, {"speak Pasted: abcxy !"}},
        {"inside", input("abc", 1), paste, "axybc", 3, 3, 0, {"speak Pasted: xy !"}},
        {"over a selection", input("abcd", 3, 1, 2), paste, "axyd", 3, 3, 0,
         {"speak Pasted: xy !"}},
        {"cut to the limit", limited(input("abc", 3), 4), paste, "abcx", 4, 4, 0,
         {"speak Pasted: abcx !"}},
        {"a full box", limited(input("abc", 3), 3), paste, "abc", 3, 0, 0, {full}},
        {"masked", masked(input("abc", 1)), paste, "axybc", 3, 3, 0, {"speak Pasted: ** !"}},
        {"masked at the end", masked(input("abc", 3)), paste, "abcxy", 5, 5, 0,
         {"speak Pasted: ***** !"}},
    };
    run(cases, [](FakeOutside& o) { o.clipboard = U"xy"; });
    run({{"empty clipboard", input("abc", 1), paste, "abc", 1, 0, 0,
          {"speak There is nothing in the clipboard to paste. !"}}});
    // A one-line box takes only what comes before the first line break. With limit 4 the
    // multi-line box could hold "one\r", but that would split the break, so the carriage return is
    // dropped and the text ends at 3.
    run({
        {"one-line box takes the first line", input("", 0), paste, "one", 3, 3, 0,
         {"speak Pasted: one !"}},
        {"multi-line box takes all", multi(input("", 0)), paste, "one\r\ntwo", 8, 8, 0,
         {"speak Pasted: one\r\ntwo !"}},
        {"a line break is not split at the limit", limited(multi(input("", 0)), 4), paste, "one",
         3, 3, 0, {"speak Pasted: one !"}},
    }, [](FakeOutside& o) { o.clipboard = U"one\r\ntwo"; });
    // The box is one-line and the first line of the clipboard is empty, so nothing is left to
    // insert and it counts as an empty clipboard.
    run({{"a clipboard that begins with a line break", input("ab", 0), paste, "ab", 0, 0, 0,
          {"speak There is nothing in the clipboard to paste. !"}}},
        [](FakeOutside& o) { o.clipboard = U"\nx"; });
}

// These calls take no Outside, so they cannot speak or play anything.
TEST(SilentEdits, InsertAndEditWithoutSpeech) {
    struct K {
        std::string what;
        std::function<void(ControlFields&)> op;
        std::string text;
        Index cursor;
    };
    // Inserting before the cursor moves it along with its character: two characters at 1 take it
    // from 2 to 4. Inserting at the end, which -1 or a position beyond the text means, leaves it
    // at 2. The last argument of edit_silent() is a mode: 0 writes over and grows if needed, 1
    // also drops what follows the new text, 2 appends, and another value changes nothing.
    const K cases[] = {
        {"add at a position before the cursor", [](ControlFields& c) { add_silent(c, U"xy", 1); },
         "axybc", 4},
        {"add at the end", [](ControlFields& c) { add_silent(c, U"xy", -1); }, "abcxy", 2},
        {"add past the end goes to the end", [](ControlFields& c) { add_silent(c, U"x", 9); },
         "abcx", 2},
        {"replace from a position", [](ControlFields& c) { edit_silent(c, U"XY", 1, 0); },
         "aXY", 2},
        {"replace growing the text", [](ControlFields& c) { edit_silent(c, U"XYZ", 2, 0); },
         "abXYZ", 2},
        {"trim to the new text", [](ControlFields& c) { edit_silent(c, U"X", 1, 1); }, "aX", 2},
        {"trim within the limit",
         [](ControlFields& c) {
             // After the "a" there is room for 3 - 1 = 2 characters, so "XYZ" is cut to "XY".
             c.max_length = 3;
             edit_silent(c, U"XYZ", 1, 1);
         },
         "aXY", 2},
        {"append", [](ControlFields& c) { edit_silent(c, U"!", 0, 2); }, "abc!", 2},
        {"unknown mode changes nothing", [](ControlFields& c) { edit_silent(c, U"!", 0, 7); },
         "abc", 2},
    };
    for (const K& k : cases) {
        ControlFields c = input("abc", 2, 0, 1);
        k.op(c);
        EXPECT_EQ(u8(c.text), k.text) << k.what;
        EXPECT_EQ(c.sel_start, k.cursor) << k.what;
    }
}

// Each new character replaces the one under the cursor until the line or the text ends, and the
// rest is inserted. In "ab\r\ncd" from 1, "X" takes the place of "b" and "Y" is put in before the
// break, so the lines are not joined.
TEST(OverwriteTyping, WritesOverTheLineAndGrowsAtItsEnd) {
    const auto over = [](const std::string& t) {
        return Op([t](ControlFields& c, FakeOutside& o) { edit(c, o, u32(t)); });
    };
    // A selection is replaced as a whole and uses up the overwriting: "x" takes the place of "bc"
    // and the "d" behind it survives. The limit applies to the resulting length, so "XYZ" from 1
    // with limit 3 keeps "XY". A read-only box is silent here, whereas add() still clicks and
    // echoes.
    run({
        {"over characters", input("abcd", 1), over("XY"), "aXYd", 3, 3, 0, {R, T2, "speak XY !"}},
        {"growing at the end", input("ab", 1), over("XYZ"), "aXYZ", 4, 4, 0,
         {R, T2, "speak XYZ !"}},
        {"not over a line break", input("ab\r\ncd", 1), over("XY"), "aXY\r\ncd", 3, 3, 0,
         {R, T2, "speak XY !"}},
        {"within the limit", limited(input("ab", 1), 3), over("XYZ"), "aXY", 3, 3, 0,
         {R, T2, "speak XY !"}},
        {"over a selection replaces it", input("abcd", 3, 1, 2), over("x"), "axd", 2, 2, 0,
         {R, T2, "speak x !"}},
        {"read-only", readonly(input("ab", 0)), over("x"), "ab", 0, 0, 0, {}},
    });
}

}  // namespace
