// The window every ticket dialog is, and the run it belongs to. The window holds the controls by
// part (their creation order is the Tab order), keeps the game served by its tick while it is
// open, does the close sequence and the key hook, and runs every toolkit handler under one
// guard. The three dialogs (dialogs.cpp) are windows that hand each press to their model.
//
// The tick keeps the play loop's pace (platform/events.py): it comes every QL_IDLE_FRAME_MS
// (20 ms) while the dialog stands open, as the frames of a player who stands listening do, and
// every QL_FRAME_MS (5 ms) while a jump is under way, the one timed step of the world the tick
// carries, so the jump lands as fast as it does in the game. The dialog's keys and buttons are
// events of their own and never wait for a tick. Each tick serves the server connection as the
// world tick does: netloop again while the call before took an event, within the world tick's
// budget (net/pump.hpp), so a busy server is worked off between two ticks. Between ticks the
// toolkit's loop sleeps until a key, a window event or the timer wakes it.
#pragma once

#include <pybind11/pybind11.h>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tickets/ticket_models.hpp"

namespace tickets {

wxString wx_text(const std::string& s);
std::string utf8(const wxString& s);

// The game window, through the companion `sdl` the client has bound.
pybind11::object sdl();
void set_window_title(pybind11::handle title);
// Serves the game window, whose events wait while a dialog is open (the window manager's ping is
// answered), and takes its close request out of them: true when there was one.
bool game_window_asks_to_close();

// One run of a dialog: its event loop, and the first failure that ended it.
struct Run {
    wxGUIEventLoop loop;
    std::exception_ptr error;
    bool ended = false;

    void end() {
        if (ended) return;
        ended = true;
        if (loop.IsRunning()) loop.ScheduleExit();
    }
    void fail(std::exception_ptr e) {
        if (!error) error = std::move(e);
        end();
    }
};

// How a window translates its captions: through `translation.translate`, or the client's `_`.
enum class Lookup { translate, underscore };

class TicketWindow;

// The ticket windows alive, outermost first.
std::vector<TicketWindow*>& open_windows();

// What every ticket dialog shares: the controls by part, the tick, the close sequence and
// the guard around every toolkit handler.
class TicketWindow : public wxDialog {
public:
    TicketWindow(Run& run, const std::string& title, Lookup lookup, const char* kind);
    ~TicketWindow() override;

    const char* kind() const { return kind_; }
    bool closing() const { return closing_; }

    // Starts the tick at the short pace; the first tick sets the pace for what is under way.
    void start_timer() { timer_.Start(pace_.short_ms); }

    // Lays the controls out one under the other. The text boxes ask for 640 by 480 pixels;
    // when the dialog would not fit into the window that holds it, they are made lower (and
    // narrower) until it does, so that every control can be seen and reached with the mouse.
    void fit_into_room();

    // The key hook of the run: the first key puts the game window's title back; Escape and
    // Alt+F4 close the dialog as "Return to previous menu" does; every other key goes on to
    // the focused control.
    void on_key(wxKeyEvent& event);

    // The close sequence of "Return to previous menu": the game window black and presented,
    // the timer and the dialog gone, this run's loop told to end, the game window's pending
    // events dropped and its title put back.
    void close();

    // Stops the timer and destroys the dialog, once.
    void discard();

    // Runs a handler's body with the GIL; a failure ends the run instead of leaving through the
    // toolkit.
    template <class F>
    void guarded(F&& body) {
        pybind11::gil_scoped_acquire gil;
        if (closing_ || run_.ended) return;
        try {
            body();
        } catch (...) {
            run_.fail(std::current_exception());
        }
    }

    // The snapshot of what a screen reader meets, in Tab order: each control's role, name,
    // whether it has the focus, its text or choice, and where it is on the screen.
    pybind11::dict describe() const;

protected:
    virtual void on_press(Part p) = 0;

    std::string translated(std::string_view caption) const;
    std::string caption(const PartInfo& pi) const;
    wxWindow* control(Part p) const;
    wxTextCtrl* text_control(Part p) const { return dynamic_cast<wxTextCtrl*>(control(p)); }

    // Creates the controls of `parts` after every control there is, in this order.
    void build(const std::vector<Part>& parts, const std::string& transcript);

    // Destroys every control. The pressed button is hidden at once and destroyed after its
    // handler has returned, before the next tick or key is handled; every control is reached
    // through a reference that reads null once the control is gone.
    void clear_controls(wxWindow* pressed);

    // Does what a press led to: a refused message is said and changes nothing; a new layout
    // replaces every control (the first control takes the focus unless the outcome names
    // one); otherwise the reply box is emptied and the transcript box shows `box`.
    void apply(const Outcome& o, const std::string& box, const std::vector<Part>& layout,
               wxWindow* pressed);

    // Destroys the pressed buttons whose handlers have returned.
    void bury();

    void focus(std::optional<Part> p);

    Run& run_;

private:
    // The tick's two periods in milliseconds, read from the play loop's frame pace when the
    // dialog is made: the short one while a jump is under way, the long one otherwise.
    struct Pace {
        int short_ms = 5;
        int long_ms = 20;
    };
    static Pace frame_pace();

    void create(Part p, const std::string& transcript);
    void on_tick(wxTimerEvent&);

    // g.netloop, and again while the call before took an event (it left a new event in g.e
    // that is not the empty one), up to the world tick's budget of events and time.
    void serve_network();

    // Sets the timer to the period for what is under way.
    void keep_pace();

    // The dialog keeps the keyboard focus on one of its controls: the one that had it last, or
    // the first. A control that is hidden (a pressed button waiting to be destroyed) never
    // takes it back.
    void hold_focus();

    Lookup lookup_;
    const char* kind_;
    wxBoxSizer* sizer_ = nullptr;
    wxTimer timer_;
    std::map<Part, wxWeakRef<wxWindow>> controls_;
    std::vector<wxWeakRef<wxWindow>> doomed_;
    wxWeakRef<wxWindow> last_focus_;
    Pace pace_ = frame_pace();
    // When the tick next makes sure the dialog, not the game window, holds the X input focus.
    std::chrono::steady_clock::time_point focus_check_{};
    bool focus_checked_ = false;
    bool closing_ = false;
    bool destroyed_ = false;
};

}  // namespace tickets
