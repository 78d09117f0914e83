/*
 * Carries one ticket dialog from the making of its controls to its destruction, and keeps the game
 * served in between. build creates the controls of a layout and fits them into the space there is,
 * a button press reaches on_press through guarded, and apply carries out an Outcome as new
 * controls, new text, a focus change or a close. on_tick does the game's share of the work and
 * resets its own timer. closing_ and run_.ended are the shared stop signs: guarded refuses work
 * once either is set, and serve_network and on_tick look again after calling into Python, which
 * may have set them.
 */
#include "tickets/ticket_window.hpp"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "net/pump.hpp"
#include "tickets/toolkit.hpp"

namespace tickets {

namespace py = pybind11;

// The length is passed along, so a zero byte inside the text does not end it. Bytes that are not
// valid UTF-8 make the whole result empty, not just the bad part.
wxString wx_text(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

// The buffer is held in a local because its bytes must outlive the copy into the result.
std::string utf8(const wxString& s) {
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

py::object sdl() { return host::client().get("sdl"); }

void set_window_title(py::handle title) { sdl().attr("set_window_title")(title); }

// A companion without take_close_request counts as one that has no request, so the tick goes on as
// usual.
bool game_window_asks_to_close() {
    py::object window = sdl();
    if (!py::hasattr(window, "take_close_request")) return false;
    return host::truth(window.attr("take_close_request")());
}

// The pointers are not owned: the constructor appends a window and the destructor takes it out. A
// discarded window therefore stays listed until the toolkit really deletes it, which for a dialog
// comes some time after Destroy.
std::vector<TicketWindow*>& open_windows() {
    static std::vector<TicketWindow*> windows;
    return windows;
}

// Needs the GIL, because the initialiser of pace_ reads the frame pace from Python.
TicketWindow::TicketWindow(Run& run, const std::string& title, Lookup lookup, const char* kind)
    : wxDialog(nullptr, wxID_ANY, wx_text(title)), run_(run), lookup_(lookup), kind_(kind) {
    sizer_ = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer_);
    open_windows().push_back(this);
    timer_.Bind(wxEVT_TIMER, &TicketWindow::on_tick, this);
    // The event is not skipped, so the toolkit's own close handling does not run and close() alone
    // decides how the dialog goes.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { guarded([this] { close(); }); });
}

TicketWindow::~TicketWindow() {
    timer_.Stop();
    auto& w = open_windows();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

// Works by measuring: the boxes first get their full size, so that a refit does not start from an
// earlier, smaller one, and the excess over the room is then taken off them. A room of 0 by 0
// means its size could not be found, and the boxes stay full size.
void TicketWindow::fit_into_room() {
    std::vector<wxWindow*> boxes;
    for (auto& [part, ref] : controls_) {
        const Kind k = info(part).kind;
        if (ref && (k == Kind::transcript || k == Kind::text || k == Kind::line)) {
            boxes.push_back(ref.get());
        }
    }
    const wxSize full(640, 480);
    for (wxWindow* b : boxes) b->SetMinSize(full);
    Layout();
    Fit();
    const wxSize room = ui::room(this);
    const wxSize need = GetSize();
    if (boxes.empty() || room.x <= 0 || (need.x <= room.x && need.y <= room.y)) return;
    const int over = std::max(0, need.y - room.y);
    const int n = static_cast<int>(boxes.size());
    // Rounded up, so that the boxes together give up at least the excess. With two boxes, a need
    // of 1101 and a room of 768, over is 333 and lower is 167: each box becomes 313 high and 334
    // pixels are gained.
    const int lower = (over + n - 1) / n;
    // Width is not shared out, since the boxes stand one under the other: a need of 660 in a room
    // of 600 makes each box 580 wide. The boxes never go below 160 by 40, however small the room
    // is.
    const int width = std::min(full.x, std::max(160, full.x - std::max(0, need.x - room.x)));
    const int height = std::max(40, full.y - lower);
    for (wxWindow* b : boxes) b->SetMinSize(wxSize(width, height));
    Layout();
    Fit();
}

// bury stands outside guarded so that parked buttons go even when the run has ended. The modifiers
// must match exactly: Escape with Shift held is passed on like any other key.
void TicketWindow::on_key(wxKeyEvent& event) {
    bury();
    guarded([&] {
        if (host::gtrue("shouldsetcaption2")) {
            set_window_title(host::gattr("wtitle"));
            host::gset("shouldsetcaption2", py::bool_(false));
        }
        const int mods = event.GetModifiers();
        const bool escape = event.GetKeyCode() == WXK_ESCAPE && mods == wxMOD_NONE;
        const bool alt_f4 = event.GetKeyCode() == WXK_F4 && mods == wxMOD_ALT;
        if (escape || alt_f4) {
            close();
            return;
        }
        event.Skip();
    });
}

// closing_ is set before the first call into Python, so a close that arrives during the sequence
// returns at once. The dialog is hidden before its loop is told to exit, and the events are
// flushed only after that, so that those which piled up until then are dropped too.
void TicketWindow::close() {
    if (closing_) return;
    closing_ = true;
    if (py::hasattr(host::g(), "screen")) {
        host::gattr("screen").attr("fill")(py::make_tuple(0, 0, 0));
    }
    sdl().attr("flip")();
    discard();
    run_.end();
    sdl().attr("flush_events")();
    // The focus change that would have let go of the keys held was among those events.
    py::module_ events = host::import("events");
    if (py::hasattr(events, "release_held")) events.attr("release_held")();
    set_window_title(host::gattr("wtitle"));
}

// destroyed_ is kept apart from closing_ because close() sets closing_ early: if a Python call
// fails before close() gets here, a later discard still destroys the dialog.
void TicketWindow::discard() {
    closing_ = true;
    timer_.Stop();
    if (!destroyed_) {
        destroyed_ = true;
        Hide();
        Destroy();
    }
}

py::dict TicketWindow::describe() const {
    py::dict d;
    d["kind"] = kind_;
    d["title"] = host::text(utf8(GetTitle()));
    py::list controls;
    const wxWindow* focus = ui::focused_child(const_cast<TicketWindow*>(this));
    for (wxWindow* c : GetChildren()) {
        // A pressed button waiting in doomed_ is still a child of the dialog, but hidden, and must
        // not be reported.
        if (!c->IsShown()) continue;
        const ui::Accessible a = ui::accessible(c);
        std::string value;
        // A control of none of these types, such as a label or a button, keeps an empty value, as
        // does a list with nothing chosen.
        if (auto* t = dynamic_cast<wxTextCtrl*>(c)) {
            value = utf8(t->GetValue());
        } else if (auto* l = dynamic_cast<wxListBox*>(c)) {
            value = utf8(l->GetStringSelection());
        } else if (auto* ch = dynamic_cast<wxChoice*>(c)) {
            value = utf8(ch->GetStringSelection());
        } else if (auto* cb = dynamic_cast<wxCheckBox*>(c)) {
            value = cb->GetValue() ? "checked" : "";
        }
        const wxRect r = c->GetScreenRect();
        controls.append(py::make_tuple(host::text(a.role), host::text(a.name), c == focus,
                                       host::text(value),
                                       py::make_tuple(r.x, r.y, r.width, r.height)));
    }
    d["controls"] = controls;
    return d;
}

std::string TicketWindow::translated(std::string_view caption) const {
    const py::str key = host::text(caption);
    if (lookup_ == Lookup::underscore) return host::str(host::client().call("_", key));
    return host::str(host::import("translation").attr("translate")(key));
}

std::string TicketWindow::caption(const PartInfo& pi) const {
    return pi.translated ? translated(pi.caption) : std::string(pi.caption);
}

// Null stands both for a part the layout does not have and for a control already destroyed, so
// callers need just one test.
wxWindow* TicketWindow::control(Part p) const {
    const auto it = controls_.find(p);
    return it == controls_.end() ? nullptr : it->second.get();
}

void TicketWindow::build(const std::vector<Part>& parts, const std::string& transcript) {
    for (Part p : parts) create(p, transcript);
    fit_into_room();
    // The toolkit's Tab order follows the controls' creation order once it has been told
    // so, which it otherwise does at an idle moment, after the next key may have come: a
    // Tab pressed right after a rebuild would find the new controls outside it.
    RealizeTabOrder();
}

// Destroying the pressed button here would free an object whose event is still being handled. With
// a null `pressed`, every control is destroyed at once.
void TicketWindow::clear_controls(wxWindow* pressed) {
    for (auto& [part, ref] : controls_) {
        wxWindow* w = ref.get();
        if (!w) continue;
        if (w == pressed) {
            w->Hide();
            doomed_.emplace_back(w);
        } else {
            w->Destroy();
        }
    }
    controls_.clear();
}

// `box` is the whole transcript and not an addition, since it replaces what the text box holds. A
// failed send returns before the reminder and the close as well, so the typed reply stays. On a
// rebuild without a named focus, `layout` must hold at least one part. The close comes last, after
// the controls are up to date.
void TicketWindow::apply(const Outcome& o, const std::string& box,
                         const std::vector<Part>& layout, wxWindow* pressed) {
    if (o.send_failed) {
        host::speak(std::string(send_failed_notice));
        return;
    }
    if (o.remind) host::speak(std::string(consent_reminder));
    if (o.rebuild) {
        clear_controls(pressed);
        build(layout, box);
        focus(o.focus ? o.focus : std::optional<Part>(layout.front()));
    } else {
        if (o.clear_reply) {
            if (wxTextCtrl* reply = text_control(Part::reply)) reply->Clear();
        }
        if (wxTextCtrl* t = text_control(Part::transcript)) t->SetValue(wx_text(box));
        focus(o.focus);
    }
    if (o.close) close();
}

// Called at the start of a tick or key event. The references are weak, so a button that went in
// some other way reads null and is not destroyed twice.
void TicketWindow::bury() {
    for (wxWeakRef<wxWindow>& w : doomed_) {
        if (w) w->Destroy();
    }
    doomed_.clear();
}

void TicketWindow::focus(std::optional<Part> p) {
    if (!p) return;
    if (wxWindow* w = control(*p)) w->SetFocus();
}

// A part's label has to come earlier in the layout than the part itself: control() finds only what
// has been created, and without it the control gets its spoken name but no link to the label. A
// part may appear once per layout, as a second one would take the first one's place in controls_.
void TicketWindow::create(Part p, const std::string& transcript) {
    const PartInfo& pi = info(p);
    const wxString text = wx_text(caption(pi));
    const wxSize box(640, 480);
    wxWindow* w = nullptr;
    switch (pi.kind) {
        case Kind::label: w = new wxStaticText(this, wxID_ANY, text); break;
        case Kind::transcript: {
            auto* t = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, box,
                                     wxTE_READONLY | wxTE_MULTILINE);
            t->SetValue(wx_text(transcript));
            w = t;
            break;
        }
        case Kind::text:
            w = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, box,
                               wxTE_MULTILINE);
            break;
        case Kind::line:
            w = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, box);
            break;
        case Kind::list: {
            auto* l = new wxListBox(this, wxID_ANY);
            for (const std::string& item : rating_items()) l->Append(wx_text(item));
            w = l;
            break;
        }
        case Kind::choice: {
            auto* c = new wxChoice(this, wxID_ANY);
            for (const std::string& d : departments()) c->Append(wx_text(translated(d)));
            // A drop-down starts with its first department chosen, while the rating list below is
            // made to start with no choice.
            c->SetSelection(0);
            w = c;
            break;
        }
        case Kind::checkbox: w = new wxCheckBox(this, wxID_ANY, text); break;
        case Kind::button: {
            auto* b = new wxButton(this, wxID_ANY, text);
            // `p` is captured by value because the handler outlives this call; the inner lambda
            // may use references, as guarded runs it on the spot.
            b->Bind(wxEVT_BUTTON,
                    [this, p](wxCommandEvent&) { guarded([&] { on_press(p); }); });
            w = b;
            break;
        }
    }
    sizer_->Add(w, 0, wxALL, 2);
    ui::realize(w);
    ui::report_focus_once(w);
    if (pi.kind == Kind::list) ui::no_choice_at_focus(w);
    controls_[p] = w;
    if (pi.label) {
        ui::name_for_screen_reader(w, wx_text(caption(info(*pi.label))), control(*pi.label));
    }
}

TicketWindow::Pace TicketWindow::frame_pace() {
    Pace p;
    py::module_ events = host::import("events");
    // A period is whole milliseconds from 1 to 1000; one that is no number keeps the default.
    auto ms = [&](const char* name, int fallback) {
        const double d = PyFloat_AsDouble(py::getattr(events, name, py::none()).ptr());
        // -1.0 is also a legal number, so only a pending Python error marks a failed conversion.
        // That error must be cleared, or it would surface in a later, unrelated call. A missing
        // name arrives as None and takes this path.
        if (d == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return fallback;
        }
        // Rounds to the nearest millisecond and clamps: 7.5 gives 8, 0.4 gives 1 and 2500 gives
        // 1000.
        return d >= 1 && d <= 1000 ? static_cast<int>(d + 0.5) : d < 1 ? 1 : 1000;
    };
    p.short_ms = ms("FRAME_MS", p.short_ms);
    // A long pace of 0, or one no longer than the short, is no long pace.
    const int long_ms = ms("IDLE_FRAME_MS", 0);
    // With FRAME_MS 5 and IDLE_FRAME_MS 0, ms returns 1, which is not above 5, so both paces are
    // 5. A missing IDLE_FRAME_MS ends the same way.
    p.long_ms = long_ms > p.short_ms ? long_ms : p.short_ms;
    return p;
}

void TicketWindow::on_tick(wxTimerEvent&) {
    bury();
    // While a dialog opened after this one is open, that one's tick serves the game and
    // holds the focus; this one waits, as its controls do.
    if (!IsEnabled()) return;
    guarded([this] {
        // The game window's events wait while the dialog is open. Served here, the window
        // answers the window manager's ping, and its close request (the manager's Alt+F4 or
        // close button) closes the dialog as Alt+F4 in the dialog does.
        if (game_window_asks_to_close()) {
            close();
            return;
        }
        serve_network();
        // guarded looked at these flags only on entry, and netloop may have closed the dialog
        // since.
        if (closing_ || run_.ended) return;
        if (py::hasattr(host::g(), "fallloop")) host::gattr("fallloop")();
        hold_focus();
        // Ten times a second the X input focus is taken back from the game window (the
        // first time, given to the dialog whatever holds it).
        const auto now = std::chrono::steady_clock::now();
        // focus_check_ starts at the clock's zero, so the first tick passes this test.
        if (now >= focus_check_) {
            ui::keep_focus(this, !focus_checked_);
            focus_checked_ = true;
            focus_check_ = now + std::chrono::milliseconds(100);
        }
        keep_pace();
    });
}

// Makes one netloop call before it looks at the clock, so a slow call cannot keep the connection
// from being served at all.
void TicketWindow::serve_network() {
    using clock = std::chrono::steady_clock;
    static const py::handle e_f = host::name("e");
    static const py::handle type_f = host::name("type");
    const py::object none = host::import("network").attr("event_none");
    // The world tick's budget for one pass.
    const auto until = clock::now() + std::chrono::duration<double, std::milli>(net::kDrainMs);
    for (int i = 0; i < net::kDrainEvents; ++i) {
        // Holding `before` keeps the old event object alive, so a new event cannot reuse its
        // address and be taken for the same one.
        py::object before = host::gfield_if_any(e_f);
        host::gattr("netloop")();
        if (closing_ || run_.ended) return;
        py::object after = host::gfield_if_any(e_f);
        if (!after || after.is(before) || host::equal(after.attr(type_f), none)) return;
        if (clock::now() >= until) return;
    }
}

// Start begins the interval anew, so it is called only when the period changes or the timer stands
// still. The closing_ test keeps a timer that discard stopped from being started again by the same
// tick. A game without `jumping` gets the long pace.
void TicketWindow::keep_pace() {
    if (closing_) return;
    static const py::handle jumping_f = host::name("jumping");
    const py::object jumping = host::gfield_if_any(jumping_f);
    const int period = jumping && host::truth(jumping) ? pace_.short_ms : pace_.long_ms;
    if (timer_.GetInterval() != period || !timer_.IsRunning()) timer_.Start(period);
}

// While a control has the focus, this only remembers which one. Otherwise the remembered control
// gets it back if it still exists and is shown, or else the first child that can take it; labels
// are passed over, and with no candidate nothing happens.
void TicketWindow::hold_focus() {
    if (wxWindow* f = ui::focused_child(this)) {
        last_focus_ = f;
        return;
    }
    wxWindow* to = last_focus_.get();
    if (!to || !to->IsShown()) {
        to = nullptr;
        for (wxWindow* c : GetChildren()) {
            if (c->IsShown() && c->IsEnabled() && c->AcceptsFocus()) {
                to = c;
                break;
            }
        }
    }
    if (to) to->SetFocus();
}

}  // namespace tickets
