/*
 * Turns one frame of keys into changes on a ControlFields and into speech, sounds and settings
 * calls on Outside. focus announces a control and sets c.focused; check then runs each frame and
 * picks the handling by c.type. Text input obeys keys only while focused, and a progress bar keeps
 * its timer going without focus but reports only with it. The key helpers return false to end the
 * frame's handling early, so keys tested later in the same frame are dropped.
 */
#include "forms/control_keys.hpp"

#include <algorithm>
#include <cmath>

#include "forms/speech_names.hpp"
#include "forms/text_edit.hpp"

namespace forms {

namespace {

// The last entry that list keys may reach: the control's own count, within the real entries.
Index last_entry(const ControlFields& c, const ListView& list) {
    // list_length works as the index of the last entry, with -1 for none: 4 against five entries
    // gives 4, against three entries gives 2.
    return std::min(c.list_length, list.size() - 1);
}

void speak_entry(const ListView& list, Outside& out, Index i, bool interrupt) {
    out.speak(list.item(i), interrupt);
    if (list.checked(i)) out.speak(U"Checked", false);
}

// The next value of a typing setting: F1 steps the theme, F2 and F3 switch on and off.
void step_setting(Outside& out, Setting s) {
    // The stored value is compared exactly; an unset one, or one outside the handled values such
    // as 2.5, leaves the setting untouched, unspoken and unsaved.
    const auto v = out.setting(s);
    if (!v) return;
    if (s == Setting::keyboard_theme) {
        Index next;
        if (*v == 1) next = 2;
        else if (*v == 2) next = 3;
        else if (*v == 3) next = 4;
        else if (*v == 4 || *v == 0) next = 1;
        else return;
        out.store_setting(s, next);
        out.speak(U"You are using keyboard theme " + decimal(next) + U" right now", std::nullopt);
        out.save_settings();
        return;
    }
    const bool sound = s == Setting::key_sound;
    if (*v == 1) {
        out.store_setting(s, 0);
        out.play(U"wpingoff.ogg");
        out.speak(sound ? U"keyboard click sound is disabled" : U"characters repeat disabled",
                  std::nullopt);
    } else if (*v == 0) {
        out.store_setting(s, 1);
        out.play(U"wpingon.ogg");
        out.speak(sound ? U"keyboard click sound is enabled" : U"character repeat enabled",
                  std::nullopt);
    } else {
        return;
    }
    out.save_settings();
}

// With a mask set, only the length and the mask are returned, never the text: four characters and
// mask "*" give "4 *".
Text read_out(const ControlFields& c) {
    if (c.password_mask.empty()) return c.text;
    return decimal(static_cast<Index>(c.text.size())) + U" " + c.password_mask;
}

// The arrow, Home and End keys; false when the frame's handling of the control ends here.
bool cursor_keys(ControlFields& c, Outside& out, const FrameKeys& k) {
    if (k.was_pressed(Key::left)) {
        // Shift is tested before Ctrl, so Ctrl+Shift+Left highlights by character and does not
        // move by word. The comma form makes the call, then returns false.
        if (k.shift()) return highlight_left(c, out), false;
        if (k.ctrl()) return move_word_left(c, out), false;
        move_left(c, out);
    }
    if (k.was_pressed(Key::right)) {
        if (k.shift()) return highlight_right(c, out), false;
        if (k.ctrl()) return move_word_right(c, out), false;
        move_right(c, out);
    }
    for (Key key : {Key::up, Key::down}) {
        if (!k.was_pressed(key)) continue;
        // A single-line field has no line to move to, so Up and Down read the whole content and
        // end the frame.
        if (!c.multiline) {
            out.speak(c.text.empty() ? Text(U"blank") : read_out(c), true);
            return false;
        }
        if (k.shift()) continue;
        key == Key::up ? previous_line(c, out) : next_line(c, out);
    }
    // In a multiline field, Home and End without Ctrl do nothing here.
    const bool whole_field = k.ctrl() || !c.multiline;
    if (k.was_pressed(Key::home) && whole_field) {
        k.shift() ? highlight_to_field_start(c, out) : field_start(c, out);
    }
    if (k.was_pressed(Key::end) && whole_field) {
        k.shift() ? highlight_to_field_end(c, out) : field_end(c, out);
    }
    return true;
}

// Typed text goes in before the shortcuts are handled, and cursor keys come last, so they act on
// the already edited text. A read-only field skips the edits and the F1 to F3 settings, but still
// allows select all, copy and cursor movement.
bool input_keys(ControlFields& c, Outside& out, const FrameKeys& k) {
    if (!c.read_only) {
        if (!k.typed.empty()) c.overwrite ? edit(c, out, k.typed) : add(c, out, k.typed);
        if (k.ctrl() && k.was_pressed(Key::x)) cut_highlighted(c, out);
        if (k.was_pressed(Key::f1)) step_setting(out, Setting::keyboard_theme);
        if (k.was_pressed(Key::f2)) step_setting(out, Setting::key_sound);
        if (k.was_pressed(Key::f3)) step_setting(out, Setting::character_echo);
        if (k.ctrl() && k.was_pressed(Key::v)) paste_text(c, out);
        if (k.was_pressed(Key::backspace)) delete_highlighted3(c, out, false, true);
        if (k.was_pressed(Key::del)) delete_highlighted3(c, out, true, true);
        if (c.multiline && k.was_pressed(Key::enter)) add_new_line(c, out);
    }
    if (k.ctrl() && k.was_pressed(Key::a)) highlight_all(c, out);
    if (k.ctrl() && k.was_pressed(Key::c)) copy_highlighted(c, out);
    return cursor_keys(c, out, k);
}

bool list_keys(ControlFields& c, ListView& list, Outside& out, const FrameKeys& k) {
    const Index last = last_entry(c, list);
    if (c.list_length < 0 || last < 0) return false;
    if (k.was_pressed(Key::space)) {
        const Index p = c.list_position;
        // In a single-select list Space ends the frame, so an arrow key pressed with it is
        // ignored.
        if (p < 0 || p > last || !c.list_multiselect) return false;
        const bool was = list.checked(p);
        list.set_checked(p, !was);
        out.speak(was ? U"Unchecked" : U"Checked", true);
    }
    if (k.ctrl() && k.was_pressed(Key::a) && c.list_multiselect) {
        for (Index i = 0; i <= last; ++i) list.set_checked(i, true);
        out.speak(U"All items selected", true);
    }
    if (k.was_pressed(Key::up)) {
        if (c.list_position <= 0) return false;
        // The clamp brings back a position left beyond a shortened list: from 9 with last entry 4,
        // Up lands on 4.
        c.list_position = std::min(c.list_position - 1, last);
        speak_entry(list, out, c.list_position, true);
    }
    if (k.was_pressed(Key::down)) {
        if (c.list_position >= last) return false;
        // A position of -1 means nothing is chosen yet, and Down then goes to entry 0.
        c.list_position = std::max<Index>(c.list_position + 1, 0);
        speak_entry(list, out, c.list_position, true);
    }
    return true;
}

// An interval of zero or less turns periodic reports off. The timer restarts even without focus,
// so missed reports do not pile up. At 100 it is paused after the restart, and that last value is
// still reported if focused.
void progress_step(ControlFields& c, Outside& out) {
    if (c.speak_erval <= 0) return;
    if (out.progress_elapsed() < static_cast<double>(c.speak_erval)) return;
    out.progress_restart();
    if (c.progress == 100) out.progress_pause();
    if (c.focused) speak_progress(c, out);
}

}  // namespace

// Only the first utterance takes the caller's interrupt choice; the later ones pass false so that
// they do not cut off the caption.
void focus(ControlFields& c, const ListView& list, Outside& out, bool interrupt_previous_speech,
           bool separate_attributes) {
    const Text type_name = type_to_name(c);
    if (separate_attributes) {
        out.speak(c.caption, interrupt_previous_speech);
        out.speak(type_name, false);
    } else {
        out.speak(c.caption + U" " + type_name, interrupt_previous_speech);
    }
    switch (c.type) {
        case ct_checkbox: out.speak(c.checked ? U"Checked" : U"Unchecked", false); break;
        case ct_input:
            if (!c.password_mask.empty()) {
                if (!c.text.empty()) {
                    out.speak(decimal(static_cast<Index>(c.text.size())) + U" " +
                                  spoken_character(c, out, c.password_mask, false),
                              false);
                }
            } else {
                out.speak(c.text, false);
            }
            break;
        case ct_status_bar: out.speak(c.text, false); break;
        case ct_progress: speak_progress2(c, out, false); break;
        case ct_list:
            // The position is checked against the real entries, since list_length may disagree
            // with them.
            if (c.list_position >= 0 && c.list_position < list.size()) {
                speak_entry(list, out, c.list_position, false);
            }
            break;
        default: break;
    }
    if (!c.hotkey_letter.empty()) out.speak(U"ALT+" + c.hotkey_letter, false);
    c.focused = true;
}

// Button, list and checkbox keys are not tested against c.focused, so the caller decides which
// control receives them. pressed is set here and not cleared on later frames.
void check(ControlFields& c, ListView& list, Outside& out, const FrameKeys& k) {
    if (c.type == ct_input && c.focused && !input_keys(c, out, k)) return;
    if (c.type == ct_button && k.was_pressed(Key::space)) {
        out.speak(U"Pressed", std::nullopt);
        c.pressed = true;
    }
    if (c.type == ct_list && !list_keys(c, list, out, k)) return;
    if (c.type == ct_checkbox && k.was_pressed(Key::space) && !c.read_only) checkbox_toggle(c, out);
    if (c.type == ct_progress) progress_step(c, out);
}

void checkbox_toggle(ControlFields& c, Outside& out) {
    // Spoken before the flip, so the words are chosen from the old state and name the new one.
    out.speak(c.checked ? U"Not Checked" : U"Checked", true);
    c.checked = !c.checked;
}

void speak_progress(ControlFields& c, Outside& out) {
    if (c.beeping_progress) {
        beep_progress(c, out);
    } else {
        speak_progress2(c, out, true);
    }
}

// progress_text is spoken instead of the number, keeping the host's own formatting. focus passes
// false to queue behind the caption; periodic reports pass true.
void speak_progress2(ControlFields& c, Outside& out, std::optional<bool> interrupt) {
    out.speak(c.progress_text + U" " + c.percentage_speech_text, interrupt);
}

// The pitch rises one octave per 25 percent: 0 gives 110 Hz, 50 gives 440 Hz and 100 gives 1760
// Hz.
double progress_frequency(double progress) { return 110.0 * std::pow(2.0, progress / 25.0); }

void beep_progress(ControlFields& c, Outside& out) {
    // If the tone cannot play, the percentage is spoken instead, so the report is not lost.
    if (!out.beep(progress_frequency(c.progress), 40)) speak_progress2(c, out, true);
}

}  // namespace forms
