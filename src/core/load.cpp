// Loading the client module `quorland`.
//
// The load runs its steps in a fixed order, the same order in which the client's names come
// into being: the host facilities and companion modules are bound first (a companion's public
// names become names of the client), then the module state, the voice audio objects, the crash
// handler, the constants and the operations, and finally the hooks that the load writes into
// the global-state module `g`. A step that fails ends the load there, with what earlier steps
// did left in place; only the voice stream openings and the audio output test are guarded.
//
// Every operation is defined under its own name in the module namespace; a second definition of
// a name replaces the first, so the later one is in force once the load has ended.
#include <curl/curl.h>
#include <pybind11/pybind11.h>

#include "core/exit.hpp"
#include "core/load_state.hpp"
#include "core/utilities.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace py = pybind11;

namespace {

using host::Namespace;

void bind_module(Namespace& ns, const char* as, const char* module) {
    ns.set(as, host::import(module));
}

void bind_all(Namespace& ns, const char* module) { ns.bind_all(host::import(module)); }

void bind_from(Namespace& ns, const char* as, const char* module, const char* attr) {
    ns.set(as, host::import(module).attr(host::name(attr)));
}

// Stores the client's operation `op` in g under `field`, once the client defines it.
void store_hook(Namespace& ns, const char* field, const char* op) {
    if (ns.has(op)) host::gset(field, ns.get(op));
}

py::list fresh_list() { return py::list(); }

void load(py::module_& m) {
    Namespace& ns = host::client();
    host::LoadStepRunner steps(ns);

    // 1. Operating system, threads and time.
    bind_module(ns, "os", "os");
    bind_module(ns, "threading", "threading");
    bind_module(ns, "time", "time");

    // 2. The queue of received voice frames and its lock.
    ns.set("audio_buffer", fresh_list());
    ns.set("audio_buffer_lock", ns.get("threading").attr("Lock")());

    // 3. Operating system again, and the process facility.
    bind_module(ns, "os", "os");
    bind_module(ns, "subprocess", "subprocess");

    // 4. Audio library, system, window and input library, Windows calls, dates, time, HTTP
    //    client, Opus, date-and-time, and the global-state module as `g`.
    bind_module(ns, "sys", "sys");
    bind_module(ns, "sdl", "sdl");
    bind_module(ns, "windll", "windows");
    bind_from(ns, "date", "datetime", "date");
    bind_module(ns, "time", "time");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    bind_module(ns, "datetime", "datetime");
    {
        py::module_ g = host::import("globals");
        host::set_g(g);
        ns.set("g", g);
    }
    steps.run<4>();

    // 5. The companion modules, in their fixed order; a later binding of a name wins.
    bind_all(ns, "mapdata");
    bind_module(ns, "traceback", "traceback");
    bind_module(ns, "base64", "base64");
    bind_module(ns, "json", "json");
    bind_all(ns, "item");
    bind_all(ns, "sound_progress");
    bind_from(ns, "random", "random", "randint");
    bind_all(ns, "country");
    bind_all(ns, "player");
    bind_module(ns, "pickle", "pickle");
    bind_all(ns, "rotation");
    bind_all(ns, "sizer");
    // The media library is opened by the video player when it first plays.
    bind_all(ns, "source");
    bind_module(ns, "subprocess", "subprocess");
    bind_from(ns, "run", "subprocess", "run");
    bind_all(ns, "moving_sound_client_handler");
    bind_all(ns, "escalator");
    bind_all(ns, "door");
    bind_all(ns, "speech");
    {
        py::module_ net = host::import("network");
        for (const char* n : {"network", "network_event", "event_none", "event_connect",
                              "event_disconnect", "event_receive"}) {
            ns.set(n, net.attr(host::name(n)));
        }
    }
    for (const char* mod : {"variable_management", "Miscellaneous", "sound_positioning", "speech",
                            "events"}) {
        bind_all(ns, mod);
    }
    bind_module(ns, "sound", "sound");
    bind_all(ns, "variable_management");
    bind_module(ns, "functions", "functions");
    for (const char* mod : {"sound_pool", "internet", "menu_system", "speech"}) bind_all(ns, mod);

    // 6.
    ns.set("pstream", py::none());
    ns.set("p", py::none());
    core::define_dummy(ns);
    ns.set("ingame", py::bool_(false));
    steps.run<6>();

    // 7. Voice constants, decoder, the first audio-library instance and the two streams.
    steps.run<7>();

    // 8.
    ns.set("chathistoryy", py::int_(-1));

    // 9, 10. The first input box; the crash handler, installed process-wide.
    core::define_first_input_box(ns);
    core::define_handle_exception(ns);
    core::install_handle_exception(ns);
    steps.run<10>();

    // 11. The map model's text squares and signs, and the timers all signs share.
    steps.run<11>();

    // 12.
    ns.set("true", py::bool_(true));
    ns.set("false", py::bool_(false));
    ns.set("form_error", py::int_(0));
    ns.set("music_added", py::bool_(false));
    ns.set("form_error", py::int_(0));

    // 13. Control-kit constants, each family numbered from 0 in this order.
    auto number = [&ns](std::initializer_list<const char*> names) {
        int v = 0;
        for (const char* n : names) ns.set(n, py::int_(v++));
    };
    number({"ct_button", "ct_input", "ct_checkbox", "ct_progress", "ct_status_bar", "ct_list",
            "ct_slider"});
    number({"form_error_none", "form_error_invalid_index", "form_error_invalid_control",
            "form_error_invalid_value", "form_error_invalid_operation", "form_error_no_window",
            "form_error_window_full", "form_error_text_too_long", "form_error_list_empty",
            "form_error_list_full", "form_error_invalid_list_index",
            "form_error_control_invisible", "form_error_no_controls_visible"});
    number({"textflag_none", "textflag_characters", "textflag_words",
            "textflag_characters_words"});
    number({"edit_modestring_replace", "edit_mode_trim_to_length", "edit_mode_append_to_end"});
    steps.run<13>();

    // 14. The first modifier queries; whether the client runs as the packaged program.
    core::define_modifier_queries(ns);
    ns.set("SCRIPT_COMPILED",
           py::bool_(py::getattr(ns.get("sys"), "frozen", py::bool_(false))));

    // 15. The camera's default position is the player's position at this moment.
    {
        py::object me = host::gattr("me");
        core::set_playcamera_defaults(me.attr("x"), me.attr("y"), me.attr("z"));
    }
    ns.set("cx", py::int_(0));
    ns.set("cy", py::int_(0));
    ns.set("cz", py::int_(0));
    steps.run<15>();

    // 16. Mouse state.
    for (const char* n : {"left_button_down", "right_button_down", "left_button_pressed",
                          "right_button_pressed"}) {
        ns.set(n, py::bool_(false));
    }
    ns.set("MOUSE_X", py::int_(0));
    ns.set("MOUSE_Y", py::int_(0));
    steps.run<16>();

    // 17. Message buffers.
    host::gset("bufferpos", py::int_(0));
    ns.set("buffers", fresh_list());
    steps.run<17>();

    // 18. The one list menu every menu of the client reuses.
    ns.set("m", ns.call("menu"));

    // 19. Named bindings, the exit, and the start-up.
    bind_from(ns, "LoadSound", "oal", "LoadSound");
    bind_module(ns, "sdl", "sdl");
    bind_module(ns, "sound", "sound");
    bind_module(ns, "speech", "speech");
    bind_module(ns, "sys", "sys");
    core::define_exit(ns);
    bind_module(ns, "updater", "updater");
    bind_from(ns, "get_input", "input", "get_input");
    bind_from(ns, "google_get_translation_languages", "translation",
              "google_get_translation_languages");
    bind_from(ns, "google_translate", "translation", "google_translate");
    bind_from(ns, "file_decrypt", "security", "file_decrypt");
    bind_from(ns, "file_encrypt", "security", "file_encrypt");
    ns.set("loopsounds", fresh_list());
    ns.set("chtimer", ns.call("timer"));
    bind_from(ns, "Thread", "threading", "Thread");
    bind_module(ns, "pafy", "pafy");
    bind_from(ns, "generate_computer_id", "cid", "generate_computer_id");
    steps.run<19>();

    // 20. File facilities; the second modifier queries.
    bind_module(ns, "os", "os");
    bind_module(ns, "shutil", "shutil");
    core::define_modifier_queries(ns);
    steps.run<20>();

    // 21. The back-stack of server menus and its clearing timer.
    for (const char* n : {"p1", "p2", "p3", "p4", "p5"}) host::gset(n, fresh_list());
    host::gset("pcleartimer", ns.call("timer"));
    steps.run<21>();

    // 22. The client's own round; the encoder and the audio output test.
    core::define_round(ns);
    steps.run<22>();

    // 23. Zone-effect lookups, each stored in g right after its definition.
    steps.run<23>();
    store_hook(ns, "get_reverb_at", "get_reverb_at");
    store_hook(ns, "get_echo_at", "get_echo_at");
    store_hook(ns, "get_eaxreverb_at", "get_eaxreverb_at");

    // 24. The input box in force.
    core::define_input_box(ns);
    steps.run<24>();

    // 25.
    store_hook(ns, "netloop", "netloop");
    store_hook(ns, "fallloop", "fallloop");
    store_hook(ns, "fallingloop", "fallingloop");
    store_hook(ns, "writeprefs", "writeprefs");
    store_hook(ns, "readprefs", "readprefs");

    // 26. Named bindings again, so these names name the modules themselves.
    bind_module(ns, "sdl", "sdl");
    ns.set("g", host::g());
    bind_module(ns, "windll", "windows");
    bind_module(ns, "datetime", "datetime");
    bind_module(ns, "sound", "sound");
    bind_from(ns, "_", "translation", "translate");
    bind_from(ns, "speak", "speech", "speak");
    bind_from(ns, "event_receive", "network", "event_receive");
    bind_from(ns, "is_game_window_active", "Miscellaneous", "is_game_window_active");
    bind_from(ns, "process_events", "events", "process_events");

    // 27. The remaining operations.
    core::define_utilities(ns);
    host::gset("youtubeend", py::bool_(false));
    steps.run<27>();
    steps.finish();

    // 28.
    store_hook(ns, "mainloop", "mainloop");
    host::gset("tile_cache", py::dict());

    // 29. Run as the host's main program only.
    if (py::str(m.attr("__name__")).cast<std::string>() == "__main__") ns.call("main");
}

}  // namespace

PYBIND11_MODULE(quorland, m) {
    host::set_client(m);
    host::register_handover(m);
    // The screen hand-over, offered to the companion layer and to tests under private names.
    m.def("_run_screens", [](py::object first, py::args args) {
        host::run_screens(std::move(first), py::tuple(args));
    }, "Runs a screen and every screen it hands over to, until one returns.");
    m.def("_hand_over", [](py::object screen, py::args args) {
        if (py::isinstance<py::str>(screen)) {
            host::hand_over(screen.cast<std::string>().c_str(), py::tuple(args));
        }
        host::hand_over_to(std::move(screen), py::tuple(args));
    }, "Ends the current screen for good and runs `screen(*args)` in its place.");
    // The load makes thousands of objects that live as long as the module (its operations,
    // classes and bindings); the collector would only walk them again and again while they are
    // made. It waits until the load is done, and is then on again if it was on before.
#if PY_VERSION_HEX >= 0x030A0000
    struct CollectorPaused {
        const int was_on = PyGC_Disable();
        ~CollectorPaused() {
            if (was_on) PyGC_Enable();
        }
    } paused;
#endif
    load(m);
}
