// A recording world for control tests: every effect becomes one line of text, in order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "forms/control_fields.hpp"

namespace forms_test {

using forms::Index;
using forms::Setting;
using forms::Text;

// Encodes each code point as UTF-8, so expected results can be written as plain narrow strings.
// The size of the code point picks one to four bytes: U+00C9 lies below 0x800, so it becomes 0xC0
// | 3 and 0x80 | 9, the bytes C3 89.
inline std::string u8(const Text& t) {
    std::string s;
    for (char32_t c : t) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

inline Text u32(const std::string& s) {   // ASCII only, for test tables
    return Text(s.begin(), s.end());
}

// Effects append a line to `log`, while the queries is_capital, clipboard_read, setting,
// setting_text and progress_elapsed leave no trace. Tests compare the log as a whole, so an extra,
// missing or swapped effect fails just like a wrong text.
class FakeOutside : public forms::Outside {
public:
    std::vector<std::string> log;
    // Clicks and echo start switched on; tests that need silence set the entry to 0 before the
    // operation runs.
    std::map<Setting, double> settings{{Setting::keyboard_theme, 2},
                                       {Setting::key_sound, 1},
                                       {Setting::character_echo, 1}};
    // A true entry makes setting() return nullopt, whatever number `settings` holds for that key.
    std::map<Setting, bool> not_a_number;
    // Returned whatever bounds are asked for, which keeps the choice of key click predictable.
    Index next_random = 2;
    Text clipboard;
    // When false, a copy is still logged but `clipboard` keeps its old text and the caller is told
    // of the failure.
    bool clipboard_takes = true;
    double elapsed = 0;
    bool tone_plays = true;

    void speak(const Text& text, std::optional<bool> interrupt) override {
        // The ending records the interrupt argument: " !" for true, " +" for false, " ." when none
        // was given. Empty text therefore shows as two blanks in a row, as in "speak  !".
        log.push_back("speak " + u8(text) + (interrupt ? (*interrupt ? " !" : " +") : " ."));
    }
    void play(const Text& name) override { log.push_back("play " + u8(name)); }
    Index random(Index low, Index high) override {
        log.push_back("random " + std::to_string(low) + " " + std::to_string(high));
        return next_random;
    }
    bool is_capital(const Text& ch) override {
        return ch.size() == 1 && ((ch[0] >= U'A' && ch[0] <= U'Z') || ch[0] == U'\u00C9');
    }
    bool clipboard_copy(const Text& text) override {
        log.push_back("copy " + u8(text));
        if (clipboard_takes) clipboard = text;
        return clipboard_takes;
    }
    Text clipboard_read() override { return clipboard; }
    std::optional<double> setting(Setting s) override {
        // Looking up a key that is not in the map inserts false, so a setting counts as a number
        // unless a test says otherwise.
        if (not_a_number[s]) return std::nullopt;
        return settings[s];
    }
    Text setting_text(Setting s) override {
        std::string v = std::to_string(static_cast<Index>(settings[s]));
        return u32(v);
    }
    void store_setting(Setting s, Index v) override {
        settings[s] = static_cast<double>(v);
        // Indexed by the numeric value of the Setting, so the order here must follow the
        // enumerators.
        static const char* names[] = {"keyboardtheme", "pkeysound", "crepeat"};
        log.push_back(std::string("set ") + names[static_cast<int>(s)] + "=" + std::to_string(v));
    }
    void save_settings() override { log.push_back("save"); }
    double progress_elapsed() override { return elapsed; }
    void progress_restart() override {
        log.push_back("restart");
        elapsed = 0;
    }
    void progress_pause() override { log.push_back("pause"); }
    bool beep(double frequency, int ms) override {
        // Adding 0.5 before the cast rounds a positive frequency to the nearest whole number:
        // 439.6 is logged as 440.
        log.push_back("beep " + std::to_string(static_cast<int>(frequency + 0.5)) + " " +
                      std::to_string(ms));
        return tone_plays;
    }
};

// A list of entries held in the test.
class FakeList : public forms::ListView {
public:
    struct Entry {
        Text item;
        bool checked = false;
    };
    std::vector<Entry> entries;

    Index size() const override { return static_cast<Index>(entries.size()); }
    // A negative index turns into a huge size_t, so at() throws for it just as for one past the
    // end, and a stray read fails the test.
    Text item(Index i) const override { return entries.at(static_cast<std::size_t>(i)).item; }
    bool checked(Index i) const override {
        return entries.at(static_cast<std::size_t>(i)).checked;
    }
    void set_checked(Index i, bool v) override {
        entries.at(static_cast<std::size_t>(i)).checked = v;
    }
};

// An input box holding `text` with the cursor at `cursor` and the selection as given.
inline forms::ControlFields input(const std::string& text, Index cursor, Index anchor = 0,
                                  Index length = 0) {
    forms::ControlFields c;
    c.type = forms::ct_input;
    c.text = u32(text);
    c.sel_start = cursor;
    c.sel_highlight = anchor;
    // The length is taken as given and not worked out from cursor and anchor, so a test can also
    // build a box whose three values disagree.
    c.sel_length = length;
    c.focused = true;
    return c;
}

}  // namespace forms_test
