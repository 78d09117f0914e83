// The form's per-frame monitor, the lobby messages it serves, and the menu music.
//
// One monitor call is one frame of the whole client while a dialog is shown: the window events,
// one network poll outside the game, the world tick, a lost connection, the menu-music volume
// keys, the lobby messages, and then the form's own keys and the focused control's.
//
// Every network event the call takes is handled exactly once: the event the monitor polled and
// the one the world tick's network handler may take after it are both seen, oldest first, and
// an event already handled by an earlier call (g.e left in place by a failed or skipped poll) is
// not handled again.
#include <string>
#include <vector>

#include "forms/audio_form.hpp"
#include "forms/form_lobby.hpp"
#include "host/host.hpp"
#include "protocol/file_names.hpp"

namespace audioform {

namespace {

using host::client;
using host::gattr;
using host::gset;

// The newest event a monitor has handled (kept for the life of the process, never freed).
py::object& last_handled() {
    static auto* e = new py::object();
    return *e;
}

bool playing() { return host::gtrue("playing"); }

py::object event_type(py::handle ev) {
    if (!ev || ev.is_none()) return py::none();
    return py::getattr(ev, "type", py::none());
}

// ---- the lobby messages ----------------------------------------------------------------------

// The lobby dialog's history box: the read-only, multi-line input box captioned "history"
// whose index the lobby dialog left in `chathistoryy`. Another dialog shown meanwhile has no
// such box there, and its controls are left alone.
bool lobby_history_box(Form& f, std::int64_t index) {
    py::object c = control_at(f, index);
    if (!c) return false;
    return type_of(c) == ct_input && truth(field(c, "active")) &&
           text_of(field(c, "caption")) == "history" && truth(field(c, "read_only")) &&
           truth(field(c, "multiline"));
}

void rewrite_history(Form& f) {
    const auto index = whole(client().get("chathistoryy"));
    if (!index || !lobby_history_box(f, *index)) return;
    std::string text;
    for (py::handle entry : gattr("hist")) {
        text += text_of(entry);
        text += '\n';
    }
    set_text(f, py::int_(*index), py::str(text));
}

struct LobbyOutcome {
    bool end_call = false;
    bool open_lobby = false;
};

void lobby_step(Form& f, py::handle ev, LobbyOutcome& out) {
    if (!event_type(ev).equal(client().get("event_receive"))) return;
    if (py::getattr(ev, "channel", py::none()).equal(py::int_(7))) return;
    if (playing()) return;
    client().call("positions");

    py::object message = py::getattr(ev, "message", py::none());
    if (!PyUnicode_Check(message.ptr())) return;   // voice bytes carry no lobby word
    const LobbyMessage m = parse_lobby_message(message.cast<std::string>());
    if (m.word == LobbyWord::other || !lobby_fields_present(m)) return;
    py::str rest(m.rest);

    switch (m.word) {
        case LobbyWord::play_s2:
            if (!playing() && protocol::plain_sound_name(*m.second)) {
                gattr("p").attr("play_stationary")(py::str(*m.second), client().get("false"));
            }
            break;
        case LobbyWord::relobby:
            if (playing()) break;
            {
                py::list players;
                players.append(rest);
                gset("lobbyplayers", players);
            }
            out.open_lobby = out.end_call = true;
            break;
        case LobbyWord::putname:
            gset("lobbyname", py::str(*m.second));
            break;
        case LobbyWord::motd:
            if (rest.equal(gattr("motd"))) break;
            gset("motd", rest);
            gset("lobby", client().get("true"));
            out.open_lobby = out.end_call = true;
            break;
        case LobbyWord::join:
            if (playing()) break;
            host::speak(m.rest, true);
            gset("lobby", client().get("true"));
            out.open_lobby = out.end_call = true;
            break;
        case LobbyWord::oflobby:
            if (playing()) break;
            host::speak(m.rest, true);
            gset("lobby", client().get("true"));
            out.end_call = true;
            break;
        case LobbyWord::chat:
            if (playing()) break;
            host::speak(m.rest, false);
            gset("lobby", client().get("true"));
            gattr("hist").attr("append")(rest);
            rewrite_history(f);
            out.end_call = true;
            break;
        case LobbyWord::addlobbyplayer:
            gattr("lobbyplayers").attr("append")(rest);
            gset("lobby", client().get("true"));
            break;
        case LobbyWord::lobbynumber:
            gset("lobbynumber", client().call("string_to_number", py::str(*m.second)));
            gset("lobby", client().get("true"));
            break;
        case LobbyWord::other:
            break;
    }
}

// ---- the volume keys -------------------------------------------------------------------------

bool music_playing(py::handle music) {
    py::object player = py::getattr(music, "player", py::none());
    if (player.is_none()) return false;   // no music loaded
    return truth(player.attr("playing")());
}

bool holding(const char* key) {
    return truth(client().call("key_holding", client().get(key)));
}

void volume_keys() {
    auto may_change = [](const char* key) {
        if (!gattr("canmusicplay").equal(py::int_(1))) return false;
        if (playing()) return false;
        if (!holding(key)) return false;
        return music_playing(gattr("music"));
    };
    if (may_change("K_PAGEDOWN")) {
        py::object music = gattr("music");
        py::object v = music.attr("volume");
        if (v > py::int_(-100)) {
            music.attr("volume") = v - py::int_(1);
            gset("musvolume", music.attr("volume"));
        }
    }
    if (may_change("K_PAGEUP")) {
        py::object music = gattr("music");
        py::object v = music.attr("volume");
        music.attr("volume") = v + py::int_(1);
        py::object now = music.attr("volume");
        if (now > py::int_(0)) music.attr("volume") = py::int_(0);
        gset("musvolume", music.attr("volume"));
    }
}

// ---- the monitor -----------------------------------------------------------------------------

void monitor(Form& f) {
    host::Namespace& ns = client();
    ns.call("process_events");

    py::object polled;
    try {
        if (!playing()) {
            py::object ev = gattr("n").attr("request")();
            gset("e", ev);
            polled = ev;
        }
    } catch (py::error_already_set& e) {
        // A failed poll is dropped; g.e keeps the event it held. Only ordinary errors: an
        // interrupt or an exit request goes on.
        if (host::goes_on_up(e)) throw;
    }

    ns.call("mainloop");

    // The events of this frame, oldest first, each once.
    std::vector<py::object> fresh;
    auto take = [&fresh](py::object ev) {
        if (!ev || ev.is_none() || ev.is(last_handled())) return;
        for (const auto& seen : fresh) {
            if (seen.is(ev)) return;
        }
        fresh.push_back(std::move(ev));
    };
    take(polled);
    take(gattr("e"));
    if (!fresh.empty()) last_handled() = fresh.back();

    if (!gattr("n").attr("host").is_none()) {
        py::object disconnect = ns.get("event_disconnect");
        for (const auto& ev : fresh) {
            if (!event_type(ev).equal(disconnect)) continue;
            host::speak("Connection lost", false);
            ns.call("reset");
            host::hand_over("anamenu");
        }
    }

    volume_keys();

    LobbyOutcome lobby;
    for (const auto& ev : fresh) lobby_step(f, ev, lobby);
    if (lobby.open_lobby) host::hand_over("lobbymenu");
    if (lobby.end_call) return;

    const std::int64_t start = f.control_focus;
    const std::int64_t defaults = get_default_button(f);
    const std::int64_t cancels = get_cancel_button(f);
    const std::int64_t focused = get_current_focus(f);
    record(f, form_error_none);

    if (host::key_pressed("K_LCTRL") && host::key_pressed("K_RCTRL")) ns.call("stop_speech");

    if (!f.active) {
        record(f, form_error_no_window);
        return;
    }

    if (host::key_pressed("K_TAB")) {
        const std::size_t n = count(f);
        std::vector<bool> takeable(n);
        for (std::size_t i = 0; i < n; ++i) {
            py::object c = control_at(f, static_cast<std::int64_t>(i));
            takeable[i] = truth(field(c, "visible")) && truth(field(c, "active"));
        }
        const bool alt = n > 0 && (host::key_down("K_LALT") || host::key_down("K_RALT"));
        const bool backward = host::key_down("K_LSHIFT") || host::key_down("K_RSHIFT");
        const TabResult r = tab_move(takeable, static_cast<int>(start), alt, backward);
        switch (r.outcome) {
            case TabOutcome::ignored:
                return;
            case TabOutcome::none_visible:
                f.control_focus = r.focus;
                record(f, form_error_no_controls_visible);
                return;
            case TabOutcome::moved:
                f.control_focus = r.focus;
                focus2(f, py::int_(r.focus), py::bool_(true));
                break;
        }
    }

    if (host::key_pressed("K_ESCAPE") && cancels > -1) {
        if (py::object c = control_at(f, cancels)) set_field(c, "pressed", py::bool_(true));
    }

    py::object focused_control = control_at(f, focused);
    if ((focused < 0 || !focused_control || !truth(field(focused_control, "multiline"))) &&
        host::key_pressed("K_RETURN")) {
        const int target =
            enter_target(static_cast<int>(defaults), focused_control ? static_cast<int>(focused) : -1,
                         focused_control ? type_of(focused_control) : -1);
        if (py::object c = control_at(f, target)) set_field(c, "pressed", py::bool_(true));
    }

    if (f.control_focus == -1) return;
    check(f, py::int_(f.control_focus));
}

// ---- the menu music --------------------------------------------------------------------------

// Music counts as loaded while the sound object has a player, playing or not (a stopped menu
// music is still the dialogs' music). The one exception is a sound object that tells it has
// let its sound go: the platform's sound keeps its player but drops its `source` when it is
// closed, as the in-game loop closes the menu music, and the next dialog loads music again.
// An `active` flag is not consulted: a sound layer may mean "playing" by it.
bool music_loaded(py::handle music) {
    if (py::getattr(music, "player", py::none()).is_none()) return false;
    if (!py::hasattr(music, "source")) return true;
    return !py::getattr(music, "source").is_none();
}

py::object add_music(Form&, py::object musicpath) {
    py::object music = gattr("music");
    if (music_loaded(music)) return py::bool_(false);
    if (gattr("canmusicplay").equal(py::int_(0))) return py::bool_(false);
    music.attr("load")(musicpath);
    // A music file that is missing or does not load leaves the dialog without music.
    if (!music_loaded(music)) return py::bool_(false);
    py::object player = music.attr("player");
    player.attr("alhrtf") = client().get("false");
    player.attr("stationary") = client().get("true");
    client().set("music_added", client().get("true"));
    music.attr("play_looped")();
    music.attr("volume") = gattr("musvolume");
    return py::none();
}

void play_music(Form&) {
    py::object music = gattr("music");
    if (!playing() && !truth(music.attr("playing"))) music.attr("play_looped")();
}

void stop_music(Form&) { gattr("music").attr("stop")(); }

}  // namespace

void define_monitor_and_music(host::SlotMethods<Form>& cls) {
    cls.def("monitor", &monitor);
    cls.def("add_music", &add_music, py::arg("musicpath"));
    cls.def("play_music", &play_music);
    cls.def("stop_music", &stop_music);
}

}  // namespace audioform
