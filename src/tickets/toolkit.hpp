// The toolkit under the ticket dialogs: wxWidgets on GTK, started on the main thread the first
// time a dialog is shown, and the native work around it: placing a dialog inside the game
// window, keeping the keyboard focus there, and naming controls for the screen reader.
#pragma once

#include <string>

#include <wx/toplevel.h>
#include <wx/window.h>

namespace tickets::ui {

// Starts the toolkit the first time; false when it cannot run (no display). `x11` asks for the
// X11 back end, so that a dialog can become a child of an X11 game window.
bool toolkit_ready(bool x11);

// Frees the windows the toolkit had scheduled for deletion (a closed dialog), for a run that
// ended with no further event loop behind it.
void free_closed_windows();

// Makes `dialog` a child of the native window `parent` (an X11 window id), as the game window
// holds its dialogs; false when it could not (the dialog is then shown on its own).
bool place_in(wxTopLevelWindow* dialog, unsigned long parent);

// The room a dialog has: the size of the window that holds it (the game window), or of the
// screen for a dialog on its own; 0 by 0 when it is not known.
wxSize room(wxTopLevelWindow* dialog);

// Gives the native keyboard focus to `dialog` inside the game window when the game window took
// it, and always when `first` (the dialog has just been shown).
void keep_focus(wxTopLevelWindow* dialog, bool first);

// Makes the native side of a control that was just created exist at once, so that it can take
// the focus at once (the toolkit otherwise waits for an idle moment, which need not come
// before the next key).
void realize(wxWindow* control);

// A list whose items are chosen by the player: taking the focus chooses none of them (the
// toolkit's list would choose its first item). Its cursor starts on the first item.
void no_choice_at_focus(wxWindow* list);

// Makes a screen reader hear the focus come to `control` once. GTK reports a widget's focus
// twice on the accessibility bus: its accessible says "focused" as the focus-in event is
// delivered, and GTK's focus tracker says it again from an idle moment once the focus has
// settled. The first of the two is silenced for the control and the part of it that takes the
// focus, so the tracker's report is the one; the loss of the focus is still reported.
void report_focus_once(wxWindow* control);

// Gives `control`, and the part of it that takes the keyboard focus (a drop-down's button), the
// accessible name `name`, and marks `label` (a static text, or null) as the label that names
// it, so that a screen reader speaks the name with the control.
void name_for_screen_reader(wxWindow* control, const wxString& name, wxWindow* label);

// The child of `dialog` that holds the dialog's keyboard focus (the native focus may sit on a
// part of it, such as the button of a drop-down), or null when none does or it is hidden.
wxWindow* focused_child(wxTopLevelWindow* dialog);

// What a screen reader reads of a control: its accessible role, and the name of the part of it
// that takes the focus.
struct Accessible {
    std::string role;
    std::string name;
};
Accessible accessible(wxWindow* control);

}  // namespace tickets::ui
