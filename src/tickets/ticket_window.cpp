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
#include "tickets/toolkit.hpp"

namespace tickets {

namespace py = pybind11;

wxString wx_text(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

std::string utf8(const wxString& s) {
    const wxScopedCharBuffer b = s.utf8_str();
    return std::string(b.data(), b.length());
}

py::object sdl() { return host::client().get("sdl"); }

void set_window_title(py::handle title) { sdl().attr("set_window_title")(title); }

bool game_window_asks_to_close() {
    py::object window = sdl();
    if (!py::hasattr(window, "take_close_request")) return false;
    return host::truth(window.attr("take_close_request")());
}

std::vector<TicketWindow*>& open_windows() {
    static std::vector<TicketWindow*> windows;
    return windows;
}

TicketWindow::TicketWindow(Run& run, const std::string& title, Lookup lookup, const char* kind)
    : wxDialog(nullptr, wxID_ANY, wx_text(title)), run_(run), lookup_(lookup), kind_(kind) {
    sizer_ = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer_);
    open_windows().push_back(this);
    timer_.Bind(wxEVT_TIMER, &TicketWindow::on_tick, this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { guarded([this] { close(); }); });
}

TicketWindow::~TicketWindow() {
    timer_.Stop();
    auto& w = open_windows();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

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
    const int lower = (over + n - 1) / n;
    const int width = std::min(full.x, std::max(160, full.x - std::max(0, need.x - room.x)));
    const int height = std::max(40, full.y - lower);
    for (wxWindow* b : boxes) b->SetMinSize(wxSize(width, height));
    Layout();
    Fit();
}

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

std::string TicketWindow::translated(std::string_view caption) const {
    const py::str key = host::text(caption);
    if (lookup_ == Lookup::underscore) return host::str(host::client().call("_", key));
    return host::str(host::import("translation").attr("translate")(key));
}

std::string TicketWindow::caption(const PartInfo& pi) const {
    return pi.translated ? translated(pi.caption) : std::string(pi.caption);
}

wxWindow* TicketWindow::control(Part p) const {
    const auto it = controls_.find(p);
    return it == controls_.end() ? nullptr : it->second.get();
}

void TicketWindow::build(const std::vector<Part>& parts, const std::string& transcript) {
    for (Part p : parts) create(p, transcript);
    fit_into_room();
    // The toolkit's Tab order follows the controls' creation order once it has been told
    // so, which it otherwise does at an idle moment that the 1 ms tick seldom leaves: a
    // Tab pressed right after a rebuild would find the new controls outside it.
    RealizeTabOrder();
}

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
    if (pi.kind == Kind::list) ui::no_choice_at_focus(w);
    controls_[p] = w;
    if (pi.label) {
        ui::name_for_screen_reader(w, wx_text(caption(info(*pi.label))), control(*pi.label));
    }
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
        host::gattr("netloop")();
        if (closing_) return;
        if (py::hasattr(host::g(), "fallloop")) host::gattr("fallloop")();
        hold_focus();
        if (ticks_++ % 100 == 0) ui::keep_focus(this, ticks_ == 1);
    });
}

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
