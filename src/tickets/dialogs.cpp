// The three ticket dialogs and their runs: `ticket_dialog` (a player's ticket), `ticket_dialog2`
// (the staff view of a ticket) and `create_ticket_dialog` (the form for a new ticket).
//
// Each dialog is a thin view over its model (ticket_models.hpp) in the window they all are
// (ticket_window.hpp): it creates the controls the model lists, in that order, which is the
// keyboard (Tab) order, hands each press to the model and does what the outcome says. A run places the dialog inside the game window, shows it and
// runs an event loop of its own until that dialog closes, so a ticket view that arrives while
// a dialog is open opens a second dialog with a second loop, and closing it ends its own loop
// only. While the dialog is open its tick keeps the server command handler and the jump step
// running, at the play loop's pace. Afterwards the run reopens the server menu the player came from.
//
// GIL and failures: the event loop waits with the GIL released; every toolkit handler takes
// the GIL and catches everything. A failure (or a screen hand-over, such as the reconnection
// after a lost connection) ends the run's loop, the run closes its dialog and raises the
// failure again once the loop has returned, so nothing is thrown through the toolkit.
#include <pybind11/pybind11.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <exception>
#include <string>
#include <utility>

#include "host/define.hpp"
#include "host/host.hpp"
#include "protocol/protocol_words.hpp"
#include "tickets/send_wait.hpp"
#include "tickets/ticket_models.hpp"
#include "tickets/ticket_window.hpp"
#include "tickets/toolkit.hpp"
#include "tickets/ui_module.hpp"

namespace tickets {

namespace {

namespace py = pybind11;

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

// ---- the three dialogs ----------------------------------------------------------------------

class PlayerDialog : public TicketWindow {
public:
    PlayerDialog(Run& run, View view)
        : TicketWindow(run, std::string(shown_part(view.title)), Lookup::translate, "player"),
          model_(std::move(view)) {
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
        : TicketWindow(run, std::string(shown_part(view.title)), Lookup::translate, "staff"),
          model_(std::move(view)) {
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
        host::note(host::Note::shown,
                   "A support-ticket dialog cannot be shown: there is no display for it.");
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

// The texts are taken over, not copied: a server's view may be large.
View view_of(std::string title, std::string messages, py::handle closed, py::handle pending) {
    return View{std::move(title), std::move(messages), host::truth(closed), host::truth(pending)};
}

void ticket_dialog(std::string title, std::string messages, py::object isclosed,
                   py::object ispending) {
    run_dialog<PlayerDialog>(view_of(std::move(title), std::move(messages), isclosed, ispending));
}

void ticket_dialog2(std::string title, std::string messages, py::object isclosed,
                    py::object ispending) {
    run_dialog<StaffDialog>(view_of(std::move(title), std::move(messages), isclosed, ispending));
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
