// One frame of keys for the focused control: which keys reach which operation, in which order,
// and which rows end the frame.
#include <gtest/gtest.h>

#include "control_outside_fake.hpp"
#include "forms/control_keys.hpp"

namespace {

using namespace forms;
using namespace forms_test;

FrameKeys keys(std::initializer_list<Key> pressed, std::initializer_list<Key> held = {},
               const std::string& typed = "") {
    FrameKeys k;
    for (Key p : pressed) k.press(p);
    for (Key h : held) k.hold(h);
    k.typed = u32(typed);
    return k;
}

struct Frame {
    std::string what;
    ControlFields c;
    FrameKeys k;
    std::string text;
    Index cursor;
    std::vector<std::string> log;
};

void run(const std::vector<Frame>& frames) {
    for (const Frame& f : frames) {
        ControlFields c = f.c;
        FakeOutside out;
        out.settings[Setting::key_sound] = 0;   // clicks are covered with the editing
        NoList none;
        check(c, none, out, f.k);
        EXPECT_EQ(u8(c.text), f.text) << f.what;
        EXPECT_EQ(c.sel_start, f.cursor) << f.what;
        EXPECT_EQ(out.log, f.log) << f.what;
    }
}

ControlFields ro(ControlFields c) {
    c.read_only = true;
    return c;
}
ControlFields ml(ControlFields c) {
    c.multiline = true;
    return c;
}

TEST(InputKeys, RowsActInTheirOrder) {
    run({
        {"typed text then backspace", input("ab", 2), keys({Key::backspace}, {}, "x"), "ab", 2,
         {"speak x !", "speak x deleted !"}},
        {"typed text then paste", input("", 0), keys({Key::v}, {Key::lctrl}, "a"), "a", 1,
         {"speak a !", "speak There is nothing in the clipboard to paste. !"}},
        {"ctrl+shift+x cuts", input("abc", 3, 0, 3), keys({Key::x}, {Key::rctrl, Key::lshift}), "",
         0, {"copy abc", "speak Cut: abc !"}},
        {"x without ctrl does not cut", input("abc", 3, 0, 3), keys({Key::x}), "abc", 3, {}},
        {"enter in a one-line box", input("ab", 2), keys({Key::enter}), "ab", 2, {}},
        {"enter in a multi-line box", ml(input("ab", 2)), keys({Key::enter}), "ab\r\n", 4,
         {"speak \r\n !", "speak New Line !"}},
        {"delete", input("ab", 0), keys({Key::del}), "b", 0, {"speak a deleted !"}},
        {"ctrl+a then ctrl+c", input("ab", 0), keys({Key::a, Key::c}, {Key::lctrl}), "ab", 2,
         {"speak ab selected !", "copy ab", "speak Copied: ab !"}},
        {"an unfocused box ignores everything",
         [] {
             ControlFields c = input("ab", 0);
             c.focused = false;
             return c;
         }(),
         keys({Key::del, Key::right}, {}, "x"), "ab", 0, {}},
    });
}

TEST(InputKeys, ReadOnlyBoxesOnlySelectCopyAndMove) {
    const ControlFields box = ro(ml(input("ab", 2)));
    run({
        {"typing, cut, paste, deletion, enter", box,
         keys({Key::x, Key::v, Key::backspace, Key::del, Key::enter, Key::f1, Key::f2, Key::f3},
              {Key::lctrl}, "z"),
         "ab", 2, {}},
        {"ctrl+a and ctrl+c", box, keys({Key::a, Key::c}, {Key::lctrl}), "ab", 2,
         {"speak ab selected !", "copy ab", "speak Copied: ab !"}},
        {"cursor keys", box, keys({Key::left}), "ab", 1, {"speak b !"}},
    });
}

TEST(InputKeys, ArrowsHomeAndEnd) {
    const std::string t = "ab\r\ncd";
    run({
        {"left then right in one frame", input("abc", 1), keys({Key::left, Key::right}), "abc", 1,
         {"speak a !", "speak b !"}},
        {"ctrl: only the word move left", input("ab cd", 5), keys({Key::left, Key::right},
                                                                  {Key::lctrl}),
         "ab cd", 0, {"speak ab !"}},
        {"ctrl+shift+left selects one character", input("ab cd", 5),
         keys({Key::left}, {Key::lctrl, Key::rshift}), "ab cd", 4, {"speak d selected !"}},
        {"shift+right then home: home is not reached", input("abc", 0),
         keys({Key::right, Key::home}, {Key::lshift}), "abc", 1, {"speak a selected !"}},
        {"up in a one-line box reads it and ends the frame", input("abc", 1),
         keys({Key::up, Key::down, Key::end}), "abc", 1, {"speak abc !"}},
        {"down reads a masked box as count and mask",
         [] {
             ControlFields c = input("twelve chars", 0);
             c.password_mask = U"*";
             return c;
         }(),
         keys({Key::down}), "twelve chars", 0, {"speak 12 * !"}},
        {"up in an empty box", input("", 0), keys({Key::up}), "", 0, {"speak blank !"}},
        {"shift+up in a multi-line box does nothing and goes on", ml(input(t, 6)),
         keys({Key::up, Key::end}, {Key::lshift, Key::lctrl}), t, 6, {}},
        {"shift+down then ctrl+home", ml(input(t, 6)), keys({Key::down, Key::home},
                                                          {Key::lshift, Key::lctrl}),
         t, 0, {"speak ab\r\ncd selected !"}},
        {"ctrl+up moves a line", ml(input(t, 5)), keys({Key::up}, {Key::lctrl}), t, 0,
         {"speak ab\r !"}},
        {"home in a multi-line box needs ctrl", ml(input(t, 5)), keys({Key::home}), t, 5, {}},
        {"ctrl+home", ml(input(t, 5)), keys({Key::home}, {Key::rctrl}), t, 0, {"speak a !"}},
        {"home and end in one frame", input("abc", 1), keys({Key::home, Key::end}), "abc", 3,
         {"speak a !", "speak Blank !"}},
        {"shift+end", input("abc", 1), keys({Key::end}, {Key::lshift}), "abc", 3,
         {"speak bc selected !"}},
    });
}

TEST(TypingSettings, FunctionKeysStepStoreSpeakAndSave) {
    struct K {
        Key key;
        Setting s;
        double before;
        std::vector<std::string> log;
    };
    const K cases[] = {
        {Key::f1, Setting::keyboard_theme, 1,
         {"set keyboardtheme=2", "speak You are using keyboard theme 2 right now .", "save"}},
        {Key::f1, Setting::keyboard_theme, 3,
         {"set keyboardtheme=4", "speak You are using keyboard theme 4 right now .", "save"}},
        {Key::f1, Setting::keyboard_theme, 4,
         {"set keyboardtheme=1", "speak You are using keyboard theme 1 right now .", "save"}},
        {Key::f1, Setting::keyboard_theme, 0,
         {"set keyboardtheme=1", "speak You are using keyboard theme 1 right now .", "save"}},
        {Key::f1, Setting::keyboard_theme, 7, {}},
        {Key::f2, Setting::key_sound, 1,
         {"set pkeysound=0", "play wpingoff.ogg", "speak keyboard click sound is disabled .",
          "save"}},
        {Key::f2, Setting::key_sound, 0,
         {"set pkeysound=1", "play wpingon.ogg", "speak keyboard click sound is enabled .",
          "save"}},
        {Key::f2, Setting::key_sound, 2, {}},
        {Key::f3, Setting::character_echo, 1,
         {"set crepeat=0", "play wpingoff.ogg", "speak characters repeat disabled .", "save"}},
        {Key::f3, Setting::character_echo, 0,
         {"set crepeat=1", "play wpingon.ogg", "speak character repeat enabled .", "save"}},
        {Key::f3, Setting::character_echo, -1, {}},
    };
    for (const K& k : cases) {
        for (auto held : {std::initializer_list<Key>{}, {Key::lctrl}, {Key::rshift}}) {
            ControlFields c = input("", 0);
            FakeOutside out;
            out.settings[k.s] = k.before;
            NoList none;
            check(c, none, out, keys({k.key}, held));
            EXPECT_EQ(out.log, k.log) << static_cast<int>(k.key) << " " << k.before;
        }
    }
    ControlFields c = input("", 0);
    FakeOutside out;
    out.not_a_number[Setting::keyboard_theme] = true;
    NoList none;
    check(c, none, out, keys({Key::f1}));
    EXPECT_TRUE(out.log.empty());
}

TEST(ButtonsAndBoxes, SpacePressesAndToggles) {
    FakeOutside out;
    NoList none;
    ControlFields b;
    b.type = ct_button;
    b.enabled = false;
    check(b, none, out, keys({Key::space}, {}, "q"));
    check(b, none, out, keys({Key::space}));
    EXPECT_TRUE(b.pressed);
    ControlFields box;
    box.type = ct_checkbox;
    check(box, none, out, keys({Key::space}));
    EXPECT_TRUE(box.checked);
    check(box, none, out, keys({Key::space}));
    EXPECT_FALSE(box.checked);
    box.read_only = true;
    check(box, none, out, keys({Key::space}));
    EXPECT_FALSE(box.checked);
    ControlFields status;
    status.type = ct_status_bar;
    status.text = U"ready";
    check(status, none, out, keys({Key::space, Key::left, Key::del}, {}, "x"));
    EXPECT_EQ(u8(status.text), "ready");
    EXPECT_EQ(out.log, (std::vector<std::string>{"speak Pressed .", "speak Pressed .",
                                                 "speak Checked !", "speak Not Checked !"}));
}

struct ListFrame {
    std::string what;
    Index position;
    bool multiselect;
    FrameKeys k;
    Index after;
    std::vector<bool> marks;
    std::vector<std::string> log;
};

TEST(ListKeys, MoveMarkAndStopAtTheEnds) {
    const ListFrame frames[] = {
        {"down from no entry", -1, false, keys({Key::down}), 0, {false, true, false},
         {"speak ann !"}},
        {"up from no entry", -1, false, keys({Key::up}), -1, {false, true, false}, {}},
        {"down onto a checked entry", 0, false, keys({Key::down}), 1, {false, true, false},
         {"speak bob !", "speak Checked +"}},
        {"up", 2, false, keys({Key::up}), 1, {false, true, false},
         {"speak bob !", "speak Checked +"}},
        {"up at the first", 0, false, keys({Key::up, Key::down}), 0, {false, true, false}, {}},
        {"down at the last", 2, false, keys({Key::down}), 2, {false, true, false}, {}},
        {"space in a single-select list ends the frame", 0, false, keys({Key::space, Key::down}),
         0, {false, true, false}, {}},
        {"space with no entry ends the frame", -1, true, keys({Key::space, Key::down}), -1,
         {false, true, false}, {}},
        {"space marks, then ctrl+a, then down", 0, true,
         keys({Key::space, Key::a, Key::down}, {Key::rctrl}), 1, {true, true, true},
         {"speak Checked !", "speak All items selected !", "speak bob !", "speak Checked +"}},
        {"space unmarks", 1, true, keys({Key::space}), 1, {false, false, false},
         {"speak Unchecked !"}},
        {"ctrl+a in a single-select list", 0, false, keys({Key::a}, {Key::lctrl}), 0,
         {false, true, false}, {}},
        {"a without ctrl", 0, true, keys({Key::a}), 0, {false, true, false}, {}},
        {"a position past the entries is brought back", 9, false, keys({Key::up}), 2,
         {false, true, false}, {"speak cy !"}},
    };
    for (const ListFrame& f : frames) {
        ControlFields c;
        c.type = ct_list;
        c.list_length = 2;
        c.list_position = f.position;
        c.list_multiselect = f.multiselect;
        FakeList list;
        list.entries = {{U"ann"}, {U"bob", true}, {U"cy"}};
        FakeOutside out;
        check(c, list, out, f.k);
        EXPECT_EQ(c.list_position, f.after) << f.what;
        std::vector<bool> marks;
        for (const auto& e : list.entries) marks.push_back(e.checked);
        EXPECT_EQ(marks, f.marks) << f.what;
        EXPECT_EQ(out.log, f.log) << f.what;
    }
}

TEST(ListKeys, EmptyListsAndCountsBeyondTheEntries) {
    for (Index length : {Index{-1}, Index{4}}) {
        ControlFields c;
        c.type = ct_list;
        c.list_length = length;   // 4: more than the list holds
        c.list_multiselect = true;
        c.list_position = length == -1 ? -1 : 0;
        FakeList list;
        if (length != -1) list.entries = {{U"only"}};
        FakeOutside out;
        check(c, list, out, keys({Key::space, Key::a, Key::down}, {Key::lctrl}));
        if (length == -1) {
            EXPECT_TRUE(out.log.empty());
        } else {   // the keys act on the one real entry and Down stops there
            EXPECT_EQ(out.log, (std::vector<std::string>{"speak Checked !",
                                                         "speak All items selected !"}));
            EXPECT_EQ(c.list_position, 0);
        }
    }
}

TEST(ProgressBars, AnnounceAtTheirIntervalAndOnceAtTheEnd) {
    struct K {
        std::string what;
        Index interval;
        double elapsed, progress;
        bool focused, beeping, tone_plays;
        std::vector<std::string> log;
    };
    const K cases[] = {
        {"never announced", 0, 99999, 50, true, false, true, {}},
        {"not yet", 1000, 999, 50, true, false, true, {}},
        {"due", 1000, 1000, 50, true, false, true, {"restart", "speak 50 percent !"}},
        {"at 100 the timer stops", 1000, 1500, 100, true, false, true,
         {"restart", "pause", "speak 100 percent !"}},
        {"unfocused only restarts", 1000, 1500, 50, false, false, true, {"restart"}},
        {"by tone", 1000, 1500, 50, true, true, true, {"restart", "beep 440 40"}},
        {"an unplayable tone is spoken", 1000, 1500, 0, true, true, false,
         {"restart", "beep 110 40", "speak 0 percent !"}},
    };
    for (const K& k : cases) {
        ControlFields c;
        c.type = ct_progress;
        c.speak_erval = k.interval;
        c.progress = k.progress;
        c.progress_text = u32(std::to_string(static_cast<int>(k.progress)));
        c.focused = k.focused;
        c.beeping_progress = k.beeping;
        FakeOutside out;
        out.elapsed = k.elapsed;
        out.tone_plays = k.tone_plays;
        NoList none;
        check(c, none, out, keys({}));
        EXPECT_EQ(out.log, k.log) << k.what;
    }
    EXPECT_DOUBLE_EQ(progress_frequency(0), 110);
    EXPECT_DOUBLE_EQ(progress_frequency(25), 220);
    EXPECT_DOUBLE_EQ(progress_frequency(100), 1760);
}

}  // namespace
