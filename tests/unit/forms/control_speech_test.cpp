// Type names, spoken characters and the focus announcement.
#include <gtest/gtest.h>

#include "control_outside_fake.hpp"
#include "forms/control_keys.hpp"
#include "forms/speech_names.hpp"

namespace {

using namespace forms;
using namespace forms_test;

// Suffixes follow the base name in a fixed order, Unavailable before Read Only, each with its own
// leading blank.
TEST(ControlTypeName, NamesEachTypeWithItsSuffixesInOrder) {
    struct Case {
        int type;
        bool multiline, masked, enabled, read_only;
        std::string name;
    };
    // A mask outranks multi-line: the row with both flags expects "edit protected". Types without
    // a name give an empty base, but the suffix is still added, so a disabled -1 yields "
    // Unavailable" with its leading blank.
    const Case cases[] = {
        {ct_button, false, false, true, false, "Button"},
        {ct_list, false, false, true, false, "List"},
        {ct_input, false, false, true, false, "Edit"},
        {ct_input, true, false, true, false, "edit multi line"},
        {ct_input, true, true, true, false, "edit protected"},
        {ct_input, false, true, false, true, "edit protected Unavailable Read Only"},
        {ct_checkbox, false, false, true, true, "Check box Read Only"},
        {ct_progress, false, false, true, false, "Progress Bar"},
        {ct_status_bar, false, false, true, false, "Status Bar"},
        {-1, false, false, true, false, ""},
        {ct_slider, false, false, true, false, ""},
        {-1, false, false, false, false, " Unavailable"},
    };
    for (const Case& k : cases) {
        ControlFields c;
        c.type = k.type;
        c.multiline = k.multiline;
        // A non-empty mask is what makes a box protected; there is no separate flag.
        c.password_mask = k.masked ? U"*" : U"";
        c.enabled = k.enabled;
        c.read_only = k.read_only;
        EXPECT_EQ(u8(type_to_name(c)), k.name) << k.type;
    }
}

// Only a text of exactly one character is named. Two blanks and "ab" come back unchanged, and so
// do a carriage return and a tab, which have no name here. Capitals depend on the answer of
// FakeOutside::is_capital, which includes U+00C9.
TEST(SpokenCharacter, NamesPunctuationCapitalsAndLeavesTheRest) {
    const std::pair<Text, std::string> cases[] = {
        {U" ", "Space"},      {U"\n", "Line Feed"},  {U"-", "Dash"},     {U".", "Dot"},
        {U",", "Comma"},      {U"@", "At"},          {U">", "Greater"},  {U";", "Semi"},
        {U":", "Colon"},      {U"'", "Tick"},        {U"<", "Less"},     {U"_", "Underscore"},
        {U"+", "Plus"},       {U"=", "Equals"},      {U"!", "Bang"},     {U"\"", "Quote"},
        {U"\\", "Backslash"}, {U"/", "Slash"},       {U"$", "Dollars"},  {U"%", "Percent"},
        {U"^", "Carret"},     {U"&", "And"},         {U"*", "Star"},     {U"(", "Left Paren"},
        {U")", "Right Paren"}, {U"[", "Left Bracket"}, {U"]", "Right Bracket"}, {U"|", "Bar"},
        {U"?", "Question Mark"}, {U"`", "Grave"},    {U"#", "Number"},   {U"~", "Tilda"},
        {U"A", "Cap A"},      {U"\u00C9", "Cap \u00C9"}, {U"a", "a"},   {U"7", "7"},
        {U"\r", "\r"},        {U"\t", "\t"},         {U"ab", "ab"},      {U"  ", "  "},
    };
    ControlFields c;
    FakeOutside out;
    for (const auto& [ch, name] : cases) {
        EXPECT_EQ(u8(spoken_character(c, out, ch, false)), name) << u8(ch);
    }
}

// The last argument decides whether echo_none counts. With false the flag empties the result for
// letters and blanks alike; with true the character is named as if the flag were not set.
TEST(SpokenCharacter, EchoOffSilencesOnlyWhereTheEchoSettingApplies) {
    ControlFields c;
    c.echo_none = true;
    FakeOutside out;
    EXPECT_EQ(u8(spoken_character(c, out, U"A", false)), "");
    EXPECT_EQ(u8(spoken_character(c, out, U" ", false)), "");
    EXPECT_EQ(u8(spoken_character(c, out, U"A", true)), "Cap A");
}

// The mask has to replace the character before it is named. "Q" first becomes "*" and is then
// spoken as "Star"; naming it first would give away "Cap Q".
TEST(SpokenCharacter, MaskStandsForEveryCharacter) {
    ControlFields c;
    FakeOutside out;
    EXPECT_EQ(u8(appropriate_character(c, U"q")), "q");
    c.password_mask = U"*";
    EXPECT_EQ(u8(appropriate_character(c, U"q")), "*");
    EXPECT_EQ(u8(spoken_character(c, out, appropriate_character(c, U"Q"), true)), "Star");
}

// One row of the focus table. `c` and `entries` are copies, so the blocks below can go on changing
// their local box after pushing a row without touching rows already stored.
struct FocusCase {
    std::string what;
    ControlFields c;
    std::vector<FakeList::Entry> entries;
    bool interrupt, separate;
    std::vector<std::string> spoken;
};

ControlFields with(int type, const std::string& caption) {
    ControlFields c;
    c.type = type;
    c.caption = u32(caption);
    return c;
}

// focus() speaks caption and type first, then the content or state, then the hotkey. Only the
// first utterance carries the caller's interrupt flag; the later ones are queued with false, since
// interrupting again would cut off the caption just spoken.
TEST(ControlFocus, AnnouncesCaptionTypeStateAndHotkey) {
    std::vector<FocusCase> cases;
    {
        ControlFields c = with(ct_input, "Name");
        c.text = U"bob";
        cases.push_back({"input", c, {}, true, false, {"speak Name Edit !", "speak bob +"}});
        // With `separate` set, caption and type become two utterances, and the interrupt stays
        // with the caption alone.
        cases.push_back({"input separately", c, {}, true, true,
                         {"speak Name !", "speak Edit +", "speak bob +"}});
        c.text = U"";
        // An empty plain box still speaks its empty content, whereas the empty masked box below
        // stops after its name.
        cases.push_back({"empty input", c, {}, true, false, {"speak Name Edit !", "speak  +"}});
    }
    {
        ControlFields c = with(ct_input, "Password");
        c.password_mask = U"*";
        c.text = U"abc";
        // A masked box gives the number of its characters and the name of the mask, never the
        // text: "abc" under "*" is "3 Star".
        cases.push_back({"masked", c, {}, true, false,
                         {"speak Password edit protected !", "speak 3 Star +"}});
        c.text = U"";
        cases.push_back({"masked empty", c, {}, true, false,
                         {"speak Password edit protected !"}});
    }
    {
        ControlFields c = with(ct_checkbox, "Sound");
        c.checked = true;
        // The letter is spoken in the case in which it is stored, "ALT+S" here and "ALT+p" for the
        // list below. An empty letter adds no utterance.
        c.hotkey_letter = U"S";
        cases.push_back({"checked box", c, {}, true, false,
                         {"speak Sound Check box !", "speak Checked +", "speak ALT+S +"}});
        c.checked = false;
        c.hotkey_letter = U"";
        // With interrupt false the first utterance is queued as well, so it ends in " +" instead
        // of " !".
        cases.push_back({"unchecked box", c, {}, false, false,
                         {"speak Sound Check box +", "speak Unchecked +"}});
    }
    {
        ControlFields c = with(ct_list, "Players");
        c.list_length = 1;
        c.hotkey_letter = U"p";
        // No position is set, so no entry is read, although the list holds two and the first is
        // checked.
        cases.push_back({"list, none current", c, {{U"ann", true}, {U"bob"}}, true, false,
                         {"speak Players List !", "speak ALT+p +"}});
        c.list_position = 0;
        // With position 0 the entry's text comes first, then its checked state, and the hotkey
        // stays last.
        cases.push_back({"list on a checked entry", c, {{U"ann", true}, {U"bob"}}, true, false,
                         {"speak Players List !", "speak ann +", "speak Checked +",
                          "speak ALT+p +"}});
        c.list_position = 5;   // past the entries: nothing is read
        cases.push_back({"list position past the end", c, {{U"ann"}}, true, false,
                         {"speak Players List !", "speak ALT+p +"}});
    }
    {
        ControlFields c = with(ct_button, "OK");
        c.enabled = false;
        cases.push_back({"disabled button", c, {}, false, false,
                         {"speak OK Button Unavailable +"}});
        // An empty caption still leaves the blank that joins it to the type, which is why "speak"
        // is followed by two blanks.
        cases.push_back({"empty caption", with(ct_button, ""), {}, true, false,
                         {"speak  Button !"}});
    }
    {
        ControlFields c = with(ct_status_bar, "Status");
        c.text = U"ready";
        cases.push_back({"status bar", c, {}, true, false,
                         {"speak Status Status Bar !", "speak ready +"}});
        ControlFields p = with(ct_progress, "Download");
        // The progress text is stored as a bare number; the word "percent" is added when it is
        // spoken.
        p.progress_text = U"42";
        cases.push_back({"progress bar", p, {}, true, false,
                         {"speak Download Progress Bar !", "speak 42 percent +"}});
    }
    // The reference is not const because focus() changes the box: it has to set `focused`, which
    // is checked after the log. World and list are made anew for each row, so the log holds the
    // effects of one call.
    for (auto& k : cases) {
        FakeOutside out;
        FakeList list;
        list.entries = k.entries;
        focus(k.c, list, out, k.interrupt, k.separate);
        EXPECT_EQ(out.log, k.spoken) << k.what;
        EXPECT_TRUE(k.c.focused) << k.what;
    }
}

}  // namespace
