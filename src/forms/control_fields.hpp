// The plain model of one form control and what it needs of the world outside.
//
// The Python-visible `control` keeps its fields as host objects; for each operation the glue
// copies them into a ControlFields, runs the operation here, and writes back what changed. The
// operations never touch Python: speech, sounds, the clipboard, the typing settings, the
// progress timer and the tone generator are reached through an Outside, and the entries of a
// list through a ListView, so that every path can be driven by a table of cases.
//
// Text is held as UTF-32: every position and length counts characters, as the host's str does.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

namespace forms {

using Text = std::u32string;
using Index = std::int64_t;

// Control types.
constexpr int ct_button = 0;
constexpr int ct_input = 1;
constexpr int ct_checkbox = 2;
constexpr int ct_progress = 3;
constexpr int ct_status_bar = 4;
constexpr int ct_list = 5;
constexpr int ct_slider = 6;

// Edit modes of the silent edit.
constexpr int edit_modestring_replace = 0;
constexpr int edit_mode_trim_to_length = 1;
constexpr int edit_mode_append_to_end = 2;

struct ControlFields {
    Text caption;
    Text text;
    Text password_mask;
    Text highlight_selection_speech_text = U"selected";
    Text highlight_unselection_speech_text = U"unselected";
    Text delete_speech_text = U"deleted";
    Text hotkey_letter;
    bool list_multiselect = false;
    int type = -1;
    bool echo_none = false;   // echo_flag equals textflag_none
    Index speak_erval = 0;
    Index list_length = -1;
    Index list_position = -1;
    Index sel_start = 0;
    Index sel_highlight = 0;
    Index sel_length = 0;
    Index max_length = 0;
    bool enabled = true;
    bool checked = false;
    bool overwrite = false;
    bool read_only = false;
    bool multiline = false;
    bool pressed = false;
    bool focused = false;
    // Progress bar.
    bool beeping_progress = false;
    Text percentage_speech_text = U"percent";
    double progress = 0;
    Text progress_text = U"0";   // the value as the host writes it
};

// The entries of a list control.
class ListView {
public:
    virtual ~ListView() = default;
    virtual Index size() const = 0;
    virtual Text item(Index i) const = 0;
    virtual bool checked(Index i) const = 0;
    virtual void set_checked(Index i, bool value) = 0;
};

// A list without entries, for controls that are not lists.
class NoList final : public ListView {
public:
    Index size() const override { return 0; }
    Text item(Index) const override { return {}; }
    bool checked(Index) const override { return false; }
    void set_checked(Index, bool) override {}
};

// The three typing settings of the whole client.
enum class Setting { keyboard_theme, key_sound, character_echo };

// Everything a control does to, or asks of, the world outside it. Each call happens at once,
// in the order the operation makes it.
class Outside {
public:
    virtual ~Outside() = default;
    // interrupt unset: the speech output's default.
    virtual void speak(const Text& text, std::optional<bool> interrupt) = 0;
    virtual void play(const Text& sound_name) = 0;   // general pool, not positioned, once
    virtual Index random(Index low, Index high) = 0;  // both bounds possible
    virtual bool is_capital(const Text& character) = 0;   // alphanumeric and upper case
    virtual bool clipboard_copy(const Text& text) = 0;   // false: the clipboard refused it
    virtual Text clipboard_read() = 0;                    // empty: nothing to paste
    virtual std::optional<double> setting(Setting s) = 0;   // unset when not a number
    virtual Text setting_text(Setting s) = 0;
    virtual void store_setting(Setting s, Index value) = 0;
    virtual void save_settings() = 0;
    virtual double progress_elapsed() = 0;
    virtual void progress_restart() = 0;
    virtual void progress_pause() = 0;
    // Sets up the shared tone generator and plays the tone; false when its sound cannot play.
    virtual bool beep(double frequency, int milliseconds) = 0;
};

// The keys of one frame, as the keyboard reported them.
enum class Key : unsigned {
    a, c, v, x, f1, f2, f3, backspace, del, enter, space, left, right, up, down, home, end,
    lctrl, rctrl, lshift, rshift, count_
};

struct FrameKeys {
    std::bitset<static_cast<unsigned>(Key::count_)> pressed;   // went down this frame
    std::bitset<static_cast<unsigned>(Key::count_)> down;      // held
    Text typed;                                                // typed since the last frame

    bool was_pressed(Key k) const { return pressed[static_cast<unsigned>(k)]; }
    bool is_down(Key k) const { return down[static_cast<unsigned>(k)]; }
    bool ctrl() const { return is_down(Key::lctrl) || is_down(Key::rctrl); }
    bool shift() const { return is_down(Key::lshift) || is_down(Key::rshift); }
    FrameKeys& press(Key k) {
        pressed.set(static_cast<unsigned>(k));
        down.set(static_cast<unsigned>(k));
        return *this;
    }
    FrameKeys& hold(Key k) {
        down.set(static_cast<unsigned>(k));
        return *this;
    }
};

// The spoken name of the control's type with its state suffixes.
Text type_to_name(const ControlFields& c);

// Decimal digits of a whole number.
Text decimal(Index n);

}  // namespace forms
