// Editing an input control: insertion and deletion, selection, cursor movement by character,
// word, line and field, and the clipboard.
//
// The cursor `sel_start` runs from -1 (not placed yet: before the first character) to the
// length of the text (after the last character). A selection is the characters between the
// anchor `sel_highlight` and the cursor: from the lower of the two up to, but not including,
// the higher, both taken within the text. It is active while `sel_length` is not 0 and that
// range holds a character; its characters are exactly those that were spoken as selected, and
// deleting, cutting, typing or pasting over it removes them and leaves the cursor where they
// began. A move without Shift ends the selection. No operation reads a character outside the
// text, whatever the fields hold.
#pragma once

#include "forms/control_fields.hpp"

namespace forms {

struct Span {
    Index lo = 0;
    Index hi = 0;   // one past the last character
};

// The active selection, if any.
std::optional<Span> selection(const ControlFields& c);

// Insertion and deletion.
void add(ControlFields& c, Outside& out, const Text& typed);
void add_new_line(ControlFields& c, Outside& out);
void delete_highlighted3(ControlFields& c, Outside& out, bool from_start, bool speak_deleted);
void edit(ControlFields& c, Outside& out, const Text& typed);   // overwrite typing

// Silent changes for the form: no speech, no sound, no limit.
void add_silent(ControlFields& c, const Text& new_text, Index position);
bool edit_silent(ControlFields& c, const Text& new_text, Index position, Index edit_mode);

// Selection.
void highlight_left(ControlFields& c, Outside& out);
void highlight_right(ControlFields& c, Outside& out);
void highlight_all(ControlFields& c, Outside& out);
void highlight_to_field_start(ControlFields& c, Outside& out);
void highlight_to_field_end(ControlFields& c, Outside& out);
void highlight_by_position(ControlFields& c, Index start, Index end);

// Cursor movement.
void move_left(ControlFields& c, Outside& out);
void move_right(ControlFields& c, Outside& out);
void move_word_left(ControlFields& c, Outside& out);
void move_word_right(ControlFields& c, Outside& out);
void field_start(ControlFields& c, Outside& out);
void field_end(ControlFields& c, Outside& out);
Text read_word_from_position(const ControlFields& c, Index position);

// Lines.
Text read_line(const ControlFields& c, Index position);
void next_line(ControlFields& c, Outside& out);
void previous_line(ControlFields& c, Outside& out);

// Clipboard.
void copy_highlighted(ControlFields& c, Outside& out);
void cut_highlighted(ControlFields& c, Outside& out);
void paste_text(ControlFields& c, Outside& out);

// Spoken when the clipboard does not take a copy.
inline constexpr const char32_t* kClipboardRefused = U"The clipboard did not take the text";
// Spoken when a paste finds no room left in the box.
inline constexpr const char32_t* kBoxFull = U"The edit box is full";

}  // namespace forms
