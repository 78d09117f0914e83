// The three ticket dialogs and their runs: `ticket_dialog` (a player's ticket), `ticket_dialog2`
// (the staff view of a ticket) and `create_ticket_dialog` (the form for a new ticket).
//
// Each dialog is a thin view over its model (ticket_models.hpp): it creates the controls the
// model lists, in that order, which is the keyboard (Tab) order, hands each press to the model
// and does what the outcome says. A run places the dialog inside the game window, shows it and
// runs an event loop of its own until that dialog closes, so a ticket view that arrives while
// a dialog is open opens a second dialog with a second loop, and closing it ends its own loop
// only. While the dialog is open its 1 ms timer keeps the server command handler and the jump
// step running. Afterwards the run reopens the server menu the player came from.
//
// GIL and failures: the event loop waits with the GIL released; every toolkit handler takes
// the GIL and catches everything. A failure (or a screen hand-over, such as the reconnection
// after a lost connection) ends the run's loop, the run closes its dialog and raises the
// failure again once the loop has returned, so nothing is thrown through the toolkit.
#include <pybind11/pybind11.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "protocol/protocol_words.hpp"
#include "tickets/send_wait.hpp"
#include "tickets/ticket_models.hpp"
#include "tickets/toolkit.hpp"
#include "tickets/ui_module.hpp"

namespace tickets {

namespace {

namespace py = pybind11;

wxString wx_text(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

std::string utf8(const wxString& s) {
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

void note(const std::string& text) { host::import("diagnostics").attr("note")(text); }

// The game window, through the companion `sdl` the client has bound.
py::object sdl() { return host::client().get("sdl"); }

void set_window_title(py::handle title) { sdl().attr("set_window_title")(title); }

// The replacement character that stands in the game window's title while a dialog is new.
const char* const placeholder_title = "\xEF\xBF\xBD";

class ClientLink : public Link {
public:
    bool send(const std::string& message) override {
        return host::send(protocol::to_server::ticket_channel, message);
    }
    std::string date() override { return server_date(); }
};

std::string account_name() { return host::str(host::gattr("name")); }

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

enum class Lookup { translate, underscore };

class TicketWindow;
std::vector<TicketWindow*>& open_windows() {
    static std::vector<TicketWindow*> windows;
    return windows;
}

// What every ticket dialog shares: the controls by part, the 1 ms tick, the close sequence and
// the guard around every toolkit handler.
class TicketWindow : public wxDialog {
public:
    TicketWindow(Run& run, const std::string& title, Lookup lookup, const char* kind)
        : wxDialog(nullptr, wxID_ANY, wx_text(title)), run_(run), lookup_(lookup), kind_(kind) {
        sizer_ = new wxBoxSizer(wxVERTICAL);
        SetSizer(sizer_);
        open_windows().push_back(this);
        timer_.Bind(wxEVT_TIMER, &TicketWindow::on_tick, this);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { guarded([this] { close(); }); });
    }

    ~TicketWindow() override {
        timer_.Stop();
        auto& w = open_windows();
        w.erase(std::remove(w.begin(), w.end(), this), w.end());
    }

    const char* kind() const { return kind_; }
    bool closing() const { return closing_; }

    void start_timer() { timer_.Start(1); }

    // Lays the controls out one under the other. The text boxes ask for 640 by 480 pixels;
    // when the dialog would not fit into the window that holds it, they are made lower (and
    // narrower) until it does, so that every control can be seen and reached with the mouse.
    void fit_into_room() {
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
        const int lower = (over + n - 1) / n;
        const int width = std::min(full.x, std::max(160, full.x - std::max(0, need.x - room.x)));
        const int height = std::max(40, full.y - lower);
        for (wxWindow* b : boxes) b->SetMinSize(wxSize(width, height));
        Layout();
        Fit();
    }

    // The key hook of the run: the first key puts the game window's title back; Escape and
    // Alt+F4 close the dialog as "Return to previous menu" does; every other key goes on to
    // the focused control.
    void on_key(wxKeyEvent& event) {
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

    // The close sequence of "Return to previous menu": the game window black and presented,
    // the timer and the dialog gone, this run's loop told to end, the game window's pending
    // events dropped and its title put back.
    void close() {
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

    // Stops the timer and destroys the dialog, once.
    void discard() {
        closing_ = true;
        timer_.Stop();
        if (!destroyed_) {
            destroyed_ = true;
            Hide();
            Destroy();
        }
    }

    // Runs a handler's body with the GIL; a failure ends the run instead of leaving through the
    // toolkit.
    template <class F>
    void guarded(F&& body) {
        py::gil_scoped_acquire gil;
        if (closing_ || run_.ended) return;
        try {
            body();
        } catch (...) {
            run_.fail(std::current_exception());
        }
    }

    // The snapshot of what a screen reader meets, in Tab order: each control's role, name,
    // whether it has the focus, its text or choice, and where it is on the screen.
    py::dict describe() const {
        py::dict d;
        d["kind"] = kind_;
        d["title"] = host::text(utf8(GetTitle()));
        py::list controls;
        const wxWindow* focus = ui::focused_child(const_cast<TicketWindow*>(this));
        for (wxWindow* c : GetChildren()) {
            if (!c->IsShown()) continue;
            const ui::Accessible a = ui::accessible(c);
            std::string value;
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

protected:
    virtual void on_press(Part p) = 0;

    std::string translated(std::string_view caption) const {
        const py::str key = host::text(caption);
        if (lookup_ == Lookup::underscore) return host::str(host::client().call("_", key));
        return host::str(host::import("translation").attr("translate")(key));
    }

    std::string caption(const PartInfo& pi) const {
        return pi.translated ? translated(pi.caption) : std::string(pi.caption);
    }

    wxWindow* control(Part p) const {
        const auto it = controls_.find(p);
        return it == controls_.end() ? nullptr : it->second.get();
    }

    wxTextCtrl* text_control(Part p) const { return dynamic_cast<wxTextCtrl*>(control(p)); }

    // Creates the controls of `parts` after every control there is, in this order.
    void build(const std::vector<Part>& parts, const std::string& transcript) {
        for (Part p : parts) create(p, transcript);
        fit_into_room();
        // The toolkit's Tab order follows the controls' creation order once it has been told
        // so, which it otherwise does at an idle moment that the 1 ms tick seldom leaves: a
        // Tab pressed right after a rebuild would find the new controls outside it.
        RealizeTabOrder();
    }

    // Destroys every control. The pressed button is hidden at once and destroyed after its
    // handler has returned, before the next tick or key is handled; every control is reached
    // through a reference that reads null once the control is gone.
    void clear_controls(wxWindow* pressed) {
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

    // Does what a press led to: a refused message is said and changes nothing; a new layout
    // replaces every control (the first control takes the focus unless the outcome names
    // one); otherwise the reply box is emptied and the transcript box shows `box`.
    void apply(const Outcome& o, const std::string& box, const std::vector<Part>& layout,
               wxWindow* pressed) {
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

    // Destroys the pressed buttons whose handlers have returned.
    void bury() {
        for (wxWeakRef<wxWindow>& w : doomed_) {
            if (w) w->Destroy();
        }
        doomed_.clear();
    }

    void focus(std::optional<Part> p) {
        if (!p) return;
        if (wxWindow* w = control(*p)) w->SetFocus();
    }

    Run& run_;

private:
    void create(Part p, const std::string& transcript) {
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
                c->SetSelection(0);
                w = c;
                break;
            }
            case Kind::checkbox: w = new wxCheckBox(this, wxID_ANY, text); break;
            case Kind::button: {
                auto* b = new wxButton(this, wxID_ANY, text);
                b->Bind(wxEVT_BUTTON,
                        [this, p](wxCommandEvent&) { guarded([&] { on_press(p); }); });
                w = b;
                break;
            }
        }
        sizer_->Add(w, 0, wxALL, 2);
        ui::realize(w);
        controls_[p] = w;
        if (pi.label) {
            ui::name_for_screen_reader(w, wx_text(caption(info(*pi.label))), control(*pi.label));
        }
    }

    void on_tick(wxTimerEvent&) {
        bury();
        // While a dialog opened after this one is open, that one's tick serves the game and
        // holds the focus; this one waits, as its controls do.
        if (!IsEnabled()) return;
        guarded([this] {
            host::gattr("netloop")();
            if (closing_) return;
            if (py::hasattr(host::g(), "fallloop")) host::gattr("fallloop")();
            hold_focus();
            if (ticks_++ % 100 == 0) ui::keep_focus(this, ticks_ == 1);
        });
    }

    // The dialog keeps the keyboard focus on one of its controls: the one that had it last, or
    // the first. A control that is hidden (a pressed button waiting to be destroyed) never
    // takes it back.
    void hold_focus() {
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

    Lookup lookup_;
    const char* kind_;
    wxBoxSizer* sizer_ = nullptr;
    wxTimer timer_;
    std::map<Part, wxWeakRef<wxWindow>> controls_;
    std::vector<wxWeakRef<wxWindow>> doomed_;
    wxWeakRef<wxWindow> last_focus_;
    unsigned long ticks_ = 0;
    bool closing_ = false;
    bool destroyed_ = false;
};

// ---- the three dialogs ----------------------------------------------------------------------

class PlayerDialog : public TicketWindow {
public:
    PlayerDialog(Run& run, View view)
        : TicketWindow(run, view.title, Lookup::translate, "player"), model_(std::move(view)) {
        build(model_.layout(), model_.box());
        start_timer();
    }

private:
    void on_press(Part p) override {
        ClientLink link;
        Outcome o;
        if (p == Part::back) {
            o.close = true;
        } else if (p == Part::send) {
            wxTextCtrl* reply = text_control(Part::reply);
            if (!reply) return;
            o = model_.answer(utf8(reply->GetValue()), account_name(), link);
        } else if (p == Part::rate) {
            auto* list = dynamic_cast<wxListBox*>(control(Part::rating));
            if (!list) return;
            o = model_.rate(utf8(list->GetStringSelection()), link);
        }
        apply(o, model_.box(), model_.layout(), control(p));
    }

    PlayerTicket model_;
};

class StaffDialog : public TicketWindow {
public:
    StaffDialog(Run& run, View view)
        : TicketWindow(run, view.title, Lookup::translate, "staff"), model_(std::move(view)) {
        build(model_.layout(), model_.box());
        start_timer();
    }

private:
    void on_press(Part p) override {
        ClientLink link;
        const std::string name = account_name();
        Outcome o;
        switch (p) {
            case Part::back: o.close = true; break;
            case Part::send: {
                wxTextCtrl* reply = text_control(Part::reply);
                if (!reply) return;
                o = model_.answer(utf8(reply->GetValue()), name, link);
                break;
            }
            case Part::close: o = model_.close_ticket(name, link); break;
            case Part::open: o = model_.open_ticket(name, link); break;
            case Part::add_pending: o = model_.add_pending(name, link); break;
            case Part::remove_pending: o = model_.remove_pending(name, link); break;
            default: return;
        }
        apply(o, model_.box(), model_.layout(), control(p));
    }

    StaffTicket model_;
};

class CreateDialog : public TicketWindow {
public:
    explicit CreateDialog(Run& run)
        : TicketWindow(run, std::string(), Lookup::underscore, "create") {
        SetTitle(wx_text(translated("Create ticket")));
        build(NewTicket::layout(), std::string());
        start_timer();
    }

private:
    void on_press(Part p) override {
        Outcome o;
        if (p == Part::back) {
            o.close = true;
        } else if (p == Part::submit) {
            wxTextCtrl* title = text_control(Part::title);
            wxTextCtrl* message = text_control(Part::message);
            auto* department = dynamic_cast<wxChoice*>(control(Part::department));
            auto* agree = dynamic_cast<wxCheckBox*>(control(Part::agree));
            if (!title || !message || !department || !agree) return;
            ClientLink link;
            o = NewTicket::submit(utf8(title->GetValue()), utf8(message->GetValue()),
                                  utf8(department->GetStringSelection()), agree->GetValue(),
                                  link);
        }
        apply(o, std::string(), NewTicket::layout(), control(p));
    }
};

// ---- the run --------------------------------------------------------------------------------

// The native id of the game window, when SDL reports one.
unsigned long game_window() {
    py::object info = sdl().attr("window_info")();
    py::object id = info.attr("get")("window", 0);
    const auto n = host::whole_number(id, false);
    return n && *n > 0 ? static_cast<unsigned long>(*n) : 0;
}

// Reopens the server menu on top of the back stack, after telling the server which menu is
// open again. The entry comes off all five lists together.
void back_to_previous_menu() {
    const char* lists[] = {"p1", "p2", "p3", "p4", "p5"};
    py::object p[5];
    for (int i = 0; i < 5; ++i) p[i] = host::gattr(lists[i]);
    if (py::len(p[0]) == 0 || !host::client().has("serverside_menu")) return;
    for (int i = 1; i < 4; ++i) {
        if (py::len(p[i]) == 0) return;   // a stack out of step reopens nothing
    }
    py::object word = p[0].attr("pop")();
    py::object prompt = p[1].attr("pop")();
    py::object items = p[2].attr("pop")();
    py::object store = p[3].attr("pop")();
    if (py::len(p[4]) > 0) p[4].attr("pop")();
    host::send(protocol::to_server::command_channel, protocol::mpacket(host::str(word)));
    host::send(protocol::to_server::command_channel, protocol::mitems(host::str(items)));
    host::client().call("serverside_menu", word, prompt, items, store);
}

template <class Dialog, class... A>
void run_dialog(A&&... args) {
    const unsigned long parent = game_window();
    if (!ui::toolkit_ready(parent != 0)) {
        note("A support-ticket dialog cannot be shown: there is no display for it.");
        return;
    }
    Run run;
    wxWeakRef<TicketWindow> dialog(new Dialog(run, std::forward<A>(args)...));
    set_window_title(host::text(placeholder_title));
    ui::place_in(dialog.get(), parent);
    dialog->fit_into_room();
    dialog->Bind(wxEVT_CHAR_HOOK, &TicketWindow::on_key, dialog.get());
    host::gset("shouldsetcaption2", py::bool_(true));
    {
        // A dialog opened from inside another one is the one the player uses until it closes.
        wxWindowDisabler others(dialog.get());
        dialog->Show();
        ui::keep_focus(dialog.get(), true);
        if (!run.ended) {
            py::gil_scoped_release release;
            run.loop.Run();
        }
    }
    if (dialog) dialog->discard();
    ui::free_closed_windows();
    if (run.error) {
        // The run ended by a failure, perhaps with the dialog still open: the game window's
        // title is put back all the same.
        try {
            set_window_title(host::gattr("wtitle"));
        } catch (...) {
        }
        std::rethrow_exception(run.error);
    }
    back_to_previous_menu();
}

View view_of(const std::string& title, const std::string& messages, py::handle closed,
             py::handle pending) {
    return View{title, messages, host::truth(closed), host::truth(pending)};
}

void ticket_dialog(const std::string& title, const std::string& messages, py::object isclosed,
                   py::object ispending) {
    run_dialog<PlayerDialog>(view_of(title, messages, isclosed, ispending));
}

void ticket_dialog2(const std::string& title, const std::string& messages, py::object isclosed,
                    py::object ispending) {
    run_dialog<StaffDialog>(view_of(title, messages, isclosed, ispending));
}

void create_ticket_dialog() { run_dialog<CreateDialog>(); }

// The open ticket dialogs, outermost first, as a screen reader meets them (for tests).
py::list ticket_controls() {
    py::list out;
    for (TicketWindow* w : open_windows()) {
        if (!w->closing()) out.append(w->describe());
    }
    return out;
}

void define_ticket_dialogs(host::Namespace& ns) {
    host::define(ns, "ticket_dialog", &ticket_dialog, py::arg("title"), py::arg("messages"),
                 py::arg("isclosed"), py::arg("ispending"));
    host::define(ns, "ticket_dialog2", &ticket_dialog2, py::arg("title"), py::arg("messages"),
                 py::arg("isclosed"), py::arg("ispending"));
    host::define(ns, "create_ticket_dialog", &create_ticket_dialog);
    host::define(ns, "_ticket_controls", &ticket_controls);
}

}  // namespace

void define_dialogs(host::Namespace& ns) { define_ticket_dialogs(ns); }

}  // namespace tickets
