/*
 * Edits the text of an input box and speaks the outcome, except in the silent variants: typing,
 * deleting, selecting, moving by character, word and line, and the clipboard. The functions share
 * one state: sel_start is the cursor (-1 while unplaced), sel_highlight the other end of the
 * selection, and a sel_length of 0 means that nothing is selected. selection turns these into an
 * ordered span, from which deletion, replacement and the clipboard work. Changes to the text set
 * the cursor first and then collapse the selection through end_selection.
 */
#include "forms/text_edit.hpp"

#include <algorithm>

#include "forms/speech_names.hpp"

namespace forms {

namespace {

constexpr char32_t CR = U'\r';
constexpr char32_t LF = U'\n';

Index length(const ControlFields& c) { return static_cast<Index>(c.text.size()); }

bool holds(const ControlFields& c, Index i) { return i >= 0 && i < length(c); }

// The character at i, or 0 when i holds none.
char32_t at(const ControlFields& c, Index i) {
    // Reading past either end gives 0, which is neither a break nor a separator, so callers can
    // look at neighbours such as d - 1 without a range check.
    return holds(c, i) ? c.text[static_cast<std::size_t>(i)] : char32_t{0};
}

Text one(char32_t ch) { return Text(1, ch); }

Text slice(const ControlFields& c, Index lo, Index hi) {
    lo = std::clamp<Index>(lo, 0, length(c));
    hi = std::clamp<Index>(hi, lo, length(c));
    return c.text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
}

// The spoken form of the character at i, whatever the echo setting.
Text name_at(const ControlFields& c, Outside& out, Index i) {
    return spoken_character(c, out, appropriate_character(c, one(at(c, i))), true);
}

// The spoken form of typed or deleted text, under the echo setting.
Text echo_of(const ControlFields& c, Outside& out, const Text& t) {
    return spoken_character(c, out, appropriate_character(c, t), false);
}

void say(Outside& out, const Text& t) { out.speak(t, true); }

void end_selection(ControlFields& c) {
    // The cursor has to be in its final place before this runs, because the other end is copied
    // from it.
    c.sel_highlight = c.sel_start;
    c.sel_length = 0;
}

bool setting_is(Outside& out, Setting s, double v) {
    auto n = out.setting(s);
    return n && *n == v;
}

void click(Outside& out, const Text& what) {
    out.play(U"keyboard" + out.setting_text(Setting::keyboard_theme) + what);
}

void type_click(Outside& out, const Text& inserted) {
    if (!setting_is(out, Setting::key_sound, 1)) return;
    if (inserted == U" ") {
        click(out, U"space.ogg");
    } else {
        click(out, U"type" + decimal(out.random(1, 3)) + U".ogg");
    }
}

bool is_break(char32_t ch) { return ch == CR || ch == LF; }
bool is_separator(char32_t ch) { return ch == U' ' || ch == LF; }

// Removes the span and puts the cursor where it began.
void remove(ControlFields& c, Span s) {
    c.text.erase(static_cast<std::size_t>(s.lo), static_cast<std::size_t>(s.hi - s.lo));
    c.sel_start = s.lo;
    end_selection(c);
}

// Where an insertion goes: over the selection, else at the cursor (unplaced: the start).
Index insertion_point(ControlFields& c, std::optional<Span> sel) {
    if (sel) {
        remove(c, *sel);
        return sel->lo;
    }
    return std::clamp<Index>(c.sel_start, 0, length(c));
}

void insert_at(ControlFields& c, Index p, const Text& piece) {
    c.text.insert(static_cast<std::size_t>(p), piece);
    c.sel_start = p + static_cast<Index>(piece.size());
    end_selection(c);
}

// Keeps a line break whole when a cut of `t` to `n` characters would split it.
Text cut_to(const Text& t, Index n) {
    if (n >= static_cast<Index>(t.size())) return t;
    Text r = t.substr(0, static_cast<std::size_t>(std::max<Index>(n, 0)));
    // Cutting "ab\r\ncd" to 3 would leave a carriage return at the end, so it goes too and "ab"
    // remains. The result may be empty, and callers must test for that. t[r.size()] exists because
    // n is below the length here.
    if (!r.empty() && r.back() == CR && t[r.size()] == LF) r.pop_back();
    return r;
}

void insert_typed(ControlFields& c, Outside& out, const Text& typed, bool whole) {
    if (typed == U"\t") return;
    const auto sel = c.read_only ? std::nullopt : selection(c);
    // Selected characters will be replaced, so they free room: with a limit of 10, 10 characters
    // and 3 of them selected, 7 are kept and 3 may come in.
    const Index kept = length(c) - (sel ? sel->hi - sel->lo : 0);
    if (c.max_length > 0 && kept >= c.max_length) return;
    if (c.sel_start == -1) c.sel_start = 0;
    // A line break goes in whole while the text is below its limit; other text is cut to the
    // room that is left.
    const Text piece = (c.max_length > 0 && !whole) ? cut_to(typed, c.max_length - kept) : typed;
    if (piece.empty()) return;
    type_click(out, piece);
    if (setting_is(out, Setting::character_echo, 1)) say(out, echo_of(c, out, piece));
    if (c.read_only) return;
    insert_at(c, insertion_point(c, sel), piece);
}

}  // namespace

std::optional<Span> selection(const ControlFields& c) {
    // sel_length serves only as a flag here; the ends come from sel_start and sel_highlight, in
    // either order, pulled into the text. Cursor 2 and highlight 5 give 2 to 5, with the upper end
    // not included, and ends that meet count as no selection.
    if (c.sel_length == 0) return std::nullopt;
    const Index a = std::clamp<Index>(c.sel_start, 0, length(c));
    const Index b = std::clamp<Index>(c.sel_highlight, 0, length(c));
    if (a == b) return std::nullopt;
    return Span{std::min(a, b), std::max(a, b)};
}

// ---- insertion and deletion -------------------------------------------------------------------

void add(ControlFields& c, Outside& out, const Text& typed) {
    insert_typed(c, out, typed, false);
}

void add_new_line(ControlFields& c, Outside& out) {
    if (!c.multiline) return;
    insert_typed(c, out, U"\r\n", true);
    if (setting_is(out, Setting::character_echo, 1)) say(out, U"New Line");
}

void delete_highlighted3(ControlFields& c, Outside& out, bool from_start, bool speak_deleted) {
    if (c.text.empty() || c.read_only) return;
    Span s;
    if (auto sel = selection(c)) {
        s = *sel;
    } else {
        // Forward deletion takes the character at the cursor, backward deletion the one before it.
        // Forward at the end, or backward at 0, holds fails and nothing happens.
        const Index d = from_start ? c.sel_start : c.sel_start - 1;
        if (!holds(c, d)) return;
        s = {d, d + 1};
        // A line break is deleted whole from either side; a lone line feed or carriage return
        // goes by itself.
        if (at(c, d) == LF && at(c, d - 1) == CR) s.lo = d - 1;
        // In "a\r\nb" forward deletion at 1 widens the span from 1-2 to 1-3, and backward deletion
        // at 3 reaches the same span from the line feed.
        if (at(c, d) == CR && at(c, d + 1) == LF) s.hi = d + 2;
    }
    const Text gone = slice(c, s.lo, s.hi);
    if (speak_deleted) {
        // A single character goes through the echo setting, and a secure box speaks its mask once,
        // however long the span; a longer span of a box without a mask is spoken whole whatever
        // the echo setting.
        if (gone.size() == 1 || !c.password_mask.empty()) {
            say(out, echo_of(c, out, gone.size() == 1 ? gone : c.password_mask) + U" " +
                         c.delete_speech_text);
        } else {
            say(out, gone + U" " + c.delete_speech_text);
        }
        if (setting_is(out, Setting::key_sound, 1)) click(out, U"delete.ogg");
    }
    remove(c, s);
}

void edit(ControlFields& c, Outside& out, const Text& typed) {
    if (c.read_only || typed == U"\t" || typed.empty()) return;
    if (selection(c)) {   // typing over a selection replaces it, as insertion does
        add(c, out, typed);
        return;
    }
    Index p = std::clamp<Index>(c.sel_start, 0, length(c));
    // Characters of the line are written over; a line break and the end of the text are not,
    // and there the text grows while the limit allows.
    Text written;
    for (char32_t ch : typed) {
        // Overtyping "XY" at 1 in "ab\r\ncd" replaces b with X, then meets the carriage return and
        // inserts Y before it, so the line grows and the break survives.
        if (holds(c, p) && !is_break(at(c, p))) {
            c.text[static_cast<std::size_t>(p)] = ch;
        } else if (c.max_length <= 0 || length(c) < c.max_length) {
            c.text.insert(static_cast<std::size_t>(p), 1, ch);
        } else {
            break;
        }
        written += ch;
        ++p;
    }
    if (written.empty()) return;
    type_click(out, written);
    if (setting_is(out, Setting::character_echo, 1)) say(out, echo_of(c, out, written));
    c.sel_start = p;
    end_selection(c);
}

void add_silent(ControlFields& c, const Text& new_text, Index position) {
    const Index p = (position < 0 || position > length(c)) ? length(c) : position;
    c.text.insert(static_cast<std::size_t>(p), new_text);
    // An insertion at or before the cursor pushes it along, so it stays at the same character:
    // cursor 4 and 3 characters put in at 2 give 7. An unplaced cursor stays at -1.
    if (c.sel_start >= p) c.sel_start += static_cast<Index>(new_text.size());
    c.sel_start = std::clamp<Index>(c.sel_start, -1, length(c));
    end_selection(c);
}

bool edit_silent(ControlFields& c, const Text& new_text, Index position, Index edit_mode) {
    const Index p = std::clamp<Index>(position, 0, length(c));
    const auto up = static_cast<std::size_t>(p);
    switch (edit_mode) {
        case edit_modestring_replace:   // written over from the position, growing at the end
            // Writing "XY" at 2 over "abcdef" gives "abXYef". The min keeps the start of the tail
            // within the text, as substr throws when it begins past the end.
            c.text = c.text.substr(0, up) + new_text +
                     c.text.substr(std::min(c.text.size(), up + new_text.size()));
            break;
        case edit_mode_trim_to_length:   // the new text ends the text, within the limit
            // Whatever followed the position is dropped, limit or not: "XYZ" at 2 in "abcdef"
            // gives "abXYZ", and "abXY" with a limit of 4.
            c.text = c.text.substr(0, up) + new_text;
            if (c.max_length > 0 && length(c) > c.max_length) {
                c.text.resize(static_cast<std::size_t>(c.max_length));
            }
            break;
        case edit_mode_append_to_end:
            c.text += new_text;
            break;
        default:
            return false;
    }
    c.sel_start = std::clamp<Index>(c.sel_start, -1, length(c));
    end_selection(c);
    return true;
}

// ---- selection -------------------------------------------------------------------------------

void highlight_left(ControlFields& c, Outside& out) {
    if (!c.password_mask.empty()) return say(out, U"cannot copy a secure input box");
    const Index from = std::min(c.sel_start, length(c));
    if (from <= 0) return;
    const auto sel = selection(c);
    const Index before = sel ? sel->hi - sel->lo : 0;
    c.sel_start = from;
    if (!sel) c.sel_highlight = from;
    c.sel_start = from - 1;
    c.sel_length = std::max(c.sel_start, c.sel_highlight) - std::min(c.sel_start, c.sel_highlight);
    const Index now = selection(c) ? selection(c)->hi - selection(c)->lo : 0;
    // Whether the step grew or shrank the selection picks the wording: with the highlight at 1 and
    // the cursor going from 3 to 2, the span falls from 2 to 1 and the character at 2 is spoken as
    // unselected.
    say(out, name_at(c, out, c.sel_start) + U" " +
                 (before >= now ? c.highlight_unselection_speech_text
                                : c.highlight_selection_speech_text));
}

void highlight_right(ControlFields& c, Outside& out) {
    if (!c.password_mask.empty()) return say(out, U"cannot copy a secure input box");
    const Index from = std::max<Index>(c.sel_start, 0);   // an unplaced cursor is at the start
    if (from >= length(c)) return;
    const auto sel = selection(c);
    const Index before = sel ? sel->hi - sel->lo : 0;
    c.sel_start = from;
    if (!sel) c.sel_highlight = from;
    c.sel_start = from + 1;
    // A cursor that comes back to sel_highlight gives a length of 0, which ends the selection, and
    // the next step sets a new fixed end.
    c.sel_length = std::max(c.sel_start, c.sel_highlight) - std::min(c.sel_start, c.sel_highlight);
    const Index now = selection(c) ? selection(c)->hi - selection(c)->lo : 0;
    // The character passed over is the one that entered or left the selection.
    say(out, name_at(c, out, from) + U" " +
                 (before >= now ? c.highlight_unselection_speech_text
                                : c.highlight_selection_speech_text));
}

void highlight_all(ControlFields& c, Outside& out) {
    if (!c.password_mask.empty()) return say(out, U"You can not select a secure input box");
    c.sel_start = length(c);
    c.sel_highlight = 0;
    c.sel_length = length(c);
    say(out, c.text + U" " + c.highlight_selection_speech_text);
}

void highlight_to_field_start(ControlFields& c, Outside& out) {
    if (!c.password_mask.empty()) return say(out, U"cannot select a secure input box");
    const Index p = c.sel_start;
    if (p <= 0 || p > length(c)) return;
    const Text spoken = slice(c, 0, p);
    c.sel_highlight = p;
    c.sel_start = 0;
    c.sel_length = p;
    say(out, spoken + U" " + c.highlight_selection_speech_text);
}

void highlight_to_field_end(ControlFields& c, Outside& out) {
    if (!c.password_mask.empty()) return say(out, U"cannot select a secure input box");
    const Index p = std::max<Index>(c.sel_start, 0);
    if (p >= length(c)) return;
    const Text spoken = slice(c, p, length(c));
    c.sel_highlight = p;
    c.sel_start = length(c);
    c.sel_length = length(c) - p;
    say(out, spoken + U" " + c.highlight_selection_speech_text);
}

void highlight_by_position(ControlFields& c, Index start, Index end) {
    c.sel_highlight = start;
    c.sel_start = end;
}

// ---- cursor movement --------------------------------------------------------------------------

void move_left(ControlFields& c, Outside& out) {
    c.sel_length = 0;
    if (c.sel_start <= 0) return;
    c.sel_start = std::min(c.sel_start, length(c)) - 1;
    c.sel_highlight = c.sel_start;
    // The line feed of a line break is passed over, so the cursor rests on its carriage
    // return; a line feed at the very start has nothing before it and is where the cursor
    // stops.
    if (at(c, c.sel_start) == LF && c.sel_start > 0) c.sel_highlight = --c.sel_start;
    // A line feed here is the second one met in a row, or sits at the very start. In "a\n\nb" the
    // move from 3 passes the feed at 2, speaks the one at 1 and stops at 0.
    if (at(c, c.sel_start) == LF) {
        say(out, name_at(c, out, c.sel_start));
        if (c.sel_start > 0) c.sel_highlight = --c.sel_start;
        return;
    }
    say(out, name_at(c, out, c.sel_start));
}

void move_right(ControlFields& c, Outside& out) {
    c.sel_length = 0;
    const Index n = length(c);
    if (c.sel_start >= n) return;
    c.sel_start = std::max<Index>(c.sel_start, -1) + 1;
    c.sel_highlight = c.sel_start;
    if (c.sel_start == n) return say(out, U"Blank");
    // In "a\r\nb" the move from 1 skips the line feed at 2 and lands on b at 3. The skip can reach
    // the end of the text, so the position is tested against n again below.
    if (at(c, c.sel_start) == LF) c.sel_highlight = ++c.sel_start;
    if (c.sel_start < n && at(c, c.sel_start) == LF) {
        say(out, name_at(c, out, c.sel_start));
        c.sel_highlight = ++c.sel_start;
    } else if (c.sel_start < n) {
        say(out, name_at(c, out, c.sel_start));
    }
}

Text read_word_from_position(const ControlFields& c, Index position) {
    Text word;
    if (position < 0) return word;
    for (Index i = position; holds(c, i) && !is_separator(at(c, i)); ++i) word += at(c, i);
    return word;
}

void move_word_left(ControlFields& c, Outside& out) {
    const Index n = length(c);
    if (n == 0 || c.sel_start <= 0) return;
    bool found_end = false;
    for (Index counter = c.sel_start; counter >= 0;) {
        if (counter == n) {
            --counter;
            continue;
        }
        if (counter > n) break;
        if (!is_separator(at(c, counter))) {
            --counter;
            continue;
        }
        // The first separator met closes the previous word and the second stands before it. In
        // "one two three" from 8, the blank at 7 is the first and the blank at 3 the second, so
        // the cursor goes to 4 and "two" is spoken.
        if (!found_end) {
            found_end = true;
            --counter;
            continue;
        }
        c.sel_start = counter + 1;
        end_selection(c);
        say(out, masked(c, read_word_from_position(c, c.sel_start)));
        return;
    }
    c.sel_start = 0;
    end_selection(c);
    say(out, masked(c, read_word_from_position(c, 0)));
}

void move_word_right(ControlFields& c, Outside& out) {
    const Index n = length(c);
    if (n == 0 || c.sel_start < 0 || c.sel_start >= n) return;
    Index counter = c.sel_start;
    while (counter < n) {
        if (!is_separator(at(c, counter))) {
            ++counter;
            continue;
        }
        c.sel_start = counter + 1;
        end_selection(c);
        say(out, masked(c, read_word_from_position(c, c.sel_start)));
        break;
    }
    // The search ran to the end without a separator, or the separator was the last character; in
    // both cases no word follows and the cursor goes to the end.
    if (counter == n || counter == n - 1) {
        c.sel_start = n;
        end_selection(c);
        say(out, U"Blank");
    }
}

void field_start(ControlFields& c, Outside& out) {
    c.sel_start = 0;
    end_selection(c);
    if (!c.text.empty()) say(out, name_at(c, out, 0));
}

void field_end(ControlFields& c, Outside& out) {
    if (c.text.empty()) return;
    c.sel_start = length(c);
    end_selection(c);
    say(out, U"Blank");
}

// ---- lines ------------------------------------------------------------------------------------

namespace {

Text line_from(const ControlFields& c, Index position) {
    Text line;
    if (position < 0) return line;
    // Line feeds alone divide lines, so a carriage return before one stays in the returned line.
    for (Index i = position; holds(c, i) && at(c, i) != LF; ++i) line += at(c, i);
    return line;
}

void land_on_line(ControlFields& c, Outside& out, Index start) {
    c.sel_start = start;
    end_selection(c);
    const Text line = line_from(c, start);
    say(out, line.empty() ? Text(U"Blank") : masked(c, line));
}

}  // namespace

Text read_line(const ControlFields& c, Index position) {
    Text line = line_from(c, position);
    return line.empty() ? Text(U"Blank") : line;
}

void next_line(ControlFields& c, Outside& out) {
    const Index n = length(c);
    if (c.sel_start >= n) return;
    for (Index p = std::max<Index>(c.sel_start, 0); p < n; ++p) {
        // In "ab\r\ncd" from 1 the feed at 3 makes 4 the start of the next line. On the last line
        // no feed is found, and the cursor stays without speech.
        if (at(c, p) == LF) return land_on_line(c, out, p + 1);
    }
}

void previous_line(ControlFields& c, Outside& out) {
    const Index n = length(c);
    if (c.sel_start <= 0) return;
    bool met = false;
    for (Index i = c.sel_start - 1;; --i) {
        if (i == n) continue;
        if (i > n || i <= 0) return land_on_line(c, out, 0);
        // The first line feed found ends the previous line and the second ends the one before it,
        // so the target starts right after the second. In "ab\ncd\nef" from 7 these are 5 and 2,
        // and the cursor lands on 3.
        if (at(c, i) != LF) continue;
        if (!met) {
            met = true;
            continue;
        }
        return land_on_line(c, out, i + 1);
    }
}

// ---- clipboard --------------------------------------------------------------------------------

void copy_highlighted(ControlFields& c, Outside& out) {
    if (!c.password_mask.empty()) return say(out, U"cannot copy a secure input box");
    const auto sel = selection(c);
    if (!sel) return say(out, U"Nothing selected");
    const Text s = slice(c, sel->lo, sel->hi);
    if (!out.clipboard_copy(s)) return say(out, kClipboardRefused);
    say(out, U"Copied: " + s);
}

void cut_highlighted(ControlFields& c, Outside& out) {
    if (!c.password_mask.empty()) return say(out, U"cannot cut a secure input box");
    if (c.read_only) return say(out, U"Cannot cut from a read only edit box.");
    const auto sel = selection(c);
    if (!sel) return say(out, U"Nothing selected");
    const Text s = slice(c, sel->lo, sel->hi);
    // The clipboard takes the text before anything is deleted, so a refusal leaves the box
    // unchanged.
    if (!out.clipboard_copy(s)) return say(out, kClipboardRefused);
    say(out, U"Cut: " + s);
    // The selection still stands, so it decides what goes and from_start plays no part; the
    // deletion adds no speech of its own.
    delete_highlighted3(c, out, false, false);
}

void paste_text(ControlFields& c, Outside& out) {
    Text p = out.clipboard_read();
    if (!c.multiline) {   // a one-line box takes the first line
        const auto brk = p.find_first_of(U"\r\n");
        if (brk != Text::npos) p.resize(brk);
    }
    // This is tested after the cut to one line, so a clipboard that begins with a line break has
    // nothing for a one-line box.
    if (p.empty()) return say(out, U"There is nothing in the clipboard to paste.");
    const auto sel = selection(c);
    const Index kept = length(c) - (sel ? sel->hi - sel->lo : 0);
    if (c.max_length > 0) {
        if (kept >= c.max_length) return say(out, kBoxFull);
        p = cut_to(p, c.max_length - kept);
        // With room for one character, a paste that begins with "\r\n" is cut to nothing so as not
        // to split the break.
        if (p.empty()) return say(out, kBoxFull);
    }
    const Index at_point = insertion_point(c, sel);
    // The edge is judged after the selection is gone and before the paste goes in. Without a mask,
    // pasting "cd" at 2 into "ab" speaks the whole "abcd"; at 1 it speaks only "cd".
    const bool at_edge = at_point == 0 || at_point == length(c);
    insert_at(c, at_point, p);
    say(out, U"Pasted: " + masked(c, at_edge ? c.text : p));
}

}  // namespace forms
