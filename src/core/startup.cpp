// The start-up sequence `main`: from a bare process to the first screen.
//
// `main` is the dispatcher of screens: it runs the start-up itself as the first screen, and the
// start-up ends by handing over to the main menu, so every screen after it runs from here
// without growing the call stack. Start-up catches no failure of its own (the restore of the
// saved buffers ignores its own): a failure ends it at that step and reaches the host.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/file_io.hpp"
#include "core/language.hpp"
#include "core/os_error.hpp"
#include "core/startup_text.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"

namespace core {

namespace {

namespace py = pybind11;
using host::client;
using host::gattr;
using host::gset;

template <class... A>
py::object call(const char* op, A&&... a) {
    return client().call(op, std::forward<A>(a)...);
}

using host::truth;
bool exists_file(const std::string& path) { return truth(call("file_exists", path)); }
bool exists_folder(const std::string& path) { return truth(call("directory_exists", path)); }

std::string text_of(const char* name) { return py::str(client().get(name)); }

// A value of the configuration as a host str; "" for a key it lacks.
py::str setting(const char* key) { return host::text(host::setting(key).value_or("")); }

// The folder that receives the audio library's configuration: the one the environment value
// "appdata" names, else the per-user application-data folder. A relative value is ignored: it
// would name a folder inside the working folder the launcher has entered.
std::string audio_config_folder() {
    py::object environ = client().get("os").attr("environ");
    for (const char* key : {"appdata", "APPDATA"}) {
        py::object v = environ.attr("get")(key);
        if (v.is_none()) continue;
        const std::string folder = py::str(v);
        if (!folder.empty() && folder.front() == '/') return folder;
    }
    return text_of("DIRECTORY_APPDATA");
}

// A folder that refuses the file (a data home left to root by a command once run with sudo, a
// read-only one) is noted once a start, on the terminal and in the client's log, and the start
// goes on: the audio library then keeps its own settings.
void write_audio_config() {
    const std::string path = audio_config_folder() + "/alsoft.ini";
    if (int err = create_file_if_missing(path, kAudioConfigText)) {
        host::note(host::Note::shown, "The audio settings file " + path + " cannot be written (" +
                                          std::strerror(err) +
                                          "). The game goes on with the audio library's own "
                                          "settings.");
    }
}

void switch_server_address() { gset("netaddress", gattr("ipgetfromthewebpage")); }

void fetch_if_missing(const std::string& file, const char* path) {
    if (exists_file(file)) return;
    const std::string base = host::setting("web_base_url").value_or("");
    call("dl_file", web_address(base, path), file);
}

void show_title() {
    const bool developer = !truth(client().get("SCRIPT_COMPILED"));
    const WindowTitles t = window_titles(gattr("ver").cast<std::string>(), developer);
    call("show_game_window", t.shown);
    gset("wtitle", py::str(t.stored));
}

// A failure of the values' own kind or range (the codec refusing a bitrate, a value of the
// wrong kind): the stored setting stays as it is and the default is used here.
bool refused_value(const py::error_already_set& e) {
    return e.matches(client().get("OpusError")) || e.matches(PyExc_TypeError) ||
           e.matches(PyExc_ValueError) || e.matches(PyExc_OverflowError);
}

void set_voice_bitrate(const py::object& fallback) {
    py::object encoder = client().get("opus_encoder");
    try {
        encoder.attr("bitrate") = gattr("bitrate");
    } catch (py::error_already_set& e) {
        if (!refused_value(e)) throw;
        encoder.attr("bitrate") = fallback;
    }
}

py::object usable_master_gain(const py::object& fallback) {
    py::object v = gattr("mastervolume");
    if (py::isinstance<py::bool_>(v) ||
        !(py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v))) {
        return fallback;
    }
    double gain = 0;
    try {
        gain = v.cast<double>();
    } catch (py::error_already_set& e) {   // a whole number too large for a double
        if (!refused_value(e)) throw;
        return fallback;
    } catch (py::cast_error&) {
        return fallback;
    }
    return usable_gain(gain) ? v : fallback;
}

void new_listener(const py::object& fallback_gain) {
    py::object sound = client().get("sound");
    sound.attr("listener").attr("delete")();
    py::object listener = sound.attr("Listener")();
    sound.attr("listener") = listener;
    listener.attr("hrtf") = 1;
    listener.attr("_set_gain")(usable_master_gain(fallback_gain));
}

// A device that is missing is said once, at start-up, and the game goes on without it: no
// microphone (the input stream is none when no input device opened while the module loaded),
// no audio output (the sound layer opens no device). Speech that cannot be reached is noted by
// the speech layer itself, on the terminal and in the client's log, as it cannot be heard.
void tell_missing_devices() {
    if (client().get("pstream").is_none()) {
        host::note(host::Note::told, "No microphone was found. Voice chat cannot send your voice "
                                     "until one is connected and the game is started again.");
    }
    py::object sound = client().get("sound");
    if (py::hasattr(sound, "audio_ready") && !truth(sound.attr("audio_ready")())) {
        host::note(host::Note::told, "No audio output was found. The game goes on without sound.");
    }
}

void tune_pools() {
    py::object pitchable = gattr("pitchable");
    const bool on = pitchable.equal(py::int_(1));
    const bool off = pitchable.equal(py::int_(0));
    py::object dist = gattr("distpool");
    dist.attr("pan_step") = 3.6;
    if (on) dist.attr("behind_pitch_decrease") = 5;
    if (off) dist.attr("behind_pitch_decrease") = 0;
    dist.attr("volume_step") = 0.01;
    dist.attr("max_distance") = 2000;
    for (const char* pool : {"p", "itempool", "mpool"}) {
        if (on) gattr(pool).attr("behind_pitch_decrease") = -5;
        if (off) gattr(pool).attr("behind_pitch_decrease") = 0;
    }
}

// The standard buffers, then the saved list in their place when saving is on (or the saved
// file deleted when it is off).
void set_up_buffers() {
    call("create_all_buffers");
    call("restore_buffers");
}

void make_folder(const std::string& path) {
    if (!exists_folder(path)) call("directory_create", path);
}

std::string data_folder() { return text_of("DIRECTORY_APPDATA") + "/kestrow/quorland_python"; }

// Temporary files that a killed earlier run left in the client's own folders (the working
// folder, where downloads land, "lang" and the data folder) and in every other folder it wrote
// a file to (the server's files, kept on record) are removed before anything is written there.
// A symbolic link in the data folder is set aside before the settings and the saved messages
// are read, like a damaged file.
void clear_stale_files() {
    clear_recorded_folders(std::string(kWrittenFoldersRecord));
    for (const std::string& folder : {std::string("."), std::string("lang"), data_folder()}) {
        clear_stale_temporaries(folder);
    }
    set_links_aside(data_folder());
}

// The data folder holds the settings, the saved messages and the message-of-the-day hash: it
// and the folder above it are the user's alone, and so is every file in it, also one an
// earlier version wrote open to others. A folder that the user has linked elsewhere is used
// as it is, its mode untouched. A folder that cannot be made (a file in its place) leaves the
// client without saved files, as a missing one did.
void make_data_folders() {
    const std::string kestrow = text_of("DIRECTORY_APPDATA") + "/kestrow";
    const int err = make_private_folder(kestrow);
    if (err == ELOOP) {
        make_folder(kestrow);
    } else if (err != 0) {
        return;
    }
    const std::string data = data_folder();
    if (const int e = make_private_folder(data); e == ELOOP) {
        make_folder(data);
    } else if (e != 0) {
        return;
    }
    make_files_private(data);
}

void load_cue(const char* field, const char* file) {
    py::object snd = gattr(field);
    snd.attr("load")(file);
}

void place_cue(const char* field) {
    py::object player = gattr(field).attr("player");
    player.attr("alhrtf") = false;
    player.attr("stationary") = true;
}

void first_start_questions() {
    if (gattr("currentlangfile").equal(py::str(""))) {
        py::object lang = call("langmenu");
        if (lang.equal(py::str(""))) {
            host::speak("No action will be taken");
        } else {
            gset("currentlangfile", lang);
        }
    }
    if (gattr("lobbyname").equal(py::str(""))) {
        py::object name = call("input_box", "Enter a name for lobby");
        if (name.equal(py::str(""))) {
            call("dlg", "You can't leave blank");
        } else {
            gset("lobbyname", name);
            call("writeprefs");
        }
    }
}

// After an update the hand-over folder makes the client log in at once. A folder that cannot
// be deleted would bring the player back here at every start: the main menu follows instead.
[[noreturn]] void hand_over_to_first_screen() {
    const std::string updating = text_of("DIRECTORY_TEMP") + "/updating";
    if (exists_folder(updating)) {
        const bool gone = truth(call("directory_delete", updating)) && !exists_folder(updating);
        if (gone) call("testlogin");
    }
    host::hand_over("anamenu");
}

void run_start_up() {
    client().get("sdl").attr("init")();
    clear_stale_files();
    encipher_language_files();
    write_audio_config();
    {
        py::object sound = client().get("sound");
        sound.attr("set_sound_storage")("sounds.dat");
        sound.attr("set_sound_decryption_key")(setting("sound_archive_key"));
    }
    if (exists_folder("localhost")) switch_server_address();
    make_folder("lang");
    fetch_if_missing("read_me.txt", "/quorland/read_me.txt");
    fetch_if_missing("lang/tr.lng", "/lang/tr.lng");
    call("sendrun");
    call("getruns");
    call("checkruntime");
    show_title();

    // The values in force before the settings are read are the defaults of what they set.
    const py::object default_bitrate = gattr("bitrate");
    const py::object default_gain = gattr("mastervolume");
    call("readprefs");
    set_voice_bitrate(default_bitrate);
    new_listener(default_gain);
    tell_missing_devices();
    call("load_language");
    if (int err = create_file_if_missing("musicvolume.txt", "")) {
        raise_os_error(err, "musicvolume.txt");
    }
    if (exists_file("working.txt") && !truth(client().get("SCRIPT_COMPILED"))) {
        switch_server_address();
    }
    gset("compid", call("generate_computer_id", setting("computer_id_seed")));
    call("cfu");
    call("cfus");
    tune_pools();
    gattr("weapons").attr("append")("fists");
    set_up_buffers();
    make_data_folders();
    call("readprefs");
    load_cue("bnext", "bufferbeep.ogg");
    load_cue("bpos", "bufferposbeep.ogg");
    place_cue("bnext");
    place_cue("bpos");
    if (gattr("playlogo").equal(py::int_(1))) {
        gset("inmenu", py::bool_(true));
        call("dlg_play", "logo.ogg", true, 10);
    }
    call("getmotd");
    call("writeprefs");
    if (py::int_(call("string_contains", gattr("runs"), "html", 1)) > py::int_(-1)) {
        gset("runs", py::str("There is a problem right now"));
    }
    call("jawscheck");
    first_start_questions();
    hand_over_to_first_screen();
}

void main_() {
    host::run_screens(py::cpp_function([] { run_start_up(); }));
}

void define_main(host::Namespace& ns) { host::define(ns, "main", &main_); }

}  // namespace

QL_AT_LOAD_STEP(19, 100, &define_main);

}  // namespace core
