// The client's dealings with the maker's web server and the screen reader at start-up: web
// files, the run counter, the message of the day, the version checks and the hand-over to the
// external updater, the update module's checks, and the key-map installation.
//
// Several of these operations are defined twice while the module loads; the later definition
// is the one in force. The earlier ones are kept, under their own names, in the private table
// `_earlier_definitions`, so that they stay reachable.
//
// Addresses come from the configuration (`web_base_url` and the keys below). Every other
// operation these call (url_get, dlg, writeprefs, run, exit, ...) is looked up by its bare
// name when it runs. The message of the day asks the companion module `internet` for the
// reply's status as well, which `url_get` does not tell.
#include <cxxabi.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "web/download.hpp"
#include "web/jaws.hpp"
#include "web/web_text.hpp"

namespace web {

namespace py = pybind11;
namespace fs = std::filesystem;
using host::client;

namespace {

const char* const kNoConnection =
    "Error. It looks like you currently do not have an internet connection. If this is wrong, "
    "notify the developers at";
const char* const kUpdaterMissing =
    "The updater could not be started. Please download the new version of the game from the "
    "website.";
// The older check hands the updater's name to the Windows shell, which opens it.
const char* const kWindowsShell = "c:\\windows\\explorer.exe";

// ---- small helpers ----------------------------------------------------------------------------

std::string setting(const char* key, const std::string& fallback) {
    return host::setting(key).value_or(fallback);
}

long setting_seconds(const char* key, long fallback) {
    const auto n = parse_whole_number(setting(key, ""));
    return n && *n > 0 ? static_cast<long>(*n) : fallback;
}

std::string base_address() { return setting("web_base_url", ""); }

std::string web_address(const char* path) { return join_address(base_address(), path); }

py::object url_get(const std::string& address) { return client().call("url_get", address); }

void dlg(const std::string& text) { client().call("dlg", text); }

void play_notice(const char* sound) {
    host::gattr("p").attr("play_stationary")(sound, false);
}

std::string no_connection_message() {
    return std::string(kNoConnection) + " " + setting("support_email", "");
}

// The configured updater program as an absolute path; a relative one lies in the working
// folder, beside the client.
std::string updater_program() {
    const fs::path p = setting("updater_program", "guncelleyici.exe");
    std::error_code ec;
    fs::path full = fs::absolute(p, ec);
    return (ec ? p : full.lexically_normal()).string();
}

// A call into the update module from which no failure reaches the caller, not even one of C++.
// What the error rule lets go on up (a screen hand-over, an interrupt, an exit) is no failure.
void guarded(const char* operation) {
    try {
        client().get("updater").attr(operation)();
    } catch (host::ScreenHandover&) {
        throw;
    } catch (py::error_already_set& e) {
        if (host::goes_on_up(e)) throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}

// ---- web files and the run counter -------------------------------------------------------------

bool dl_file(py::object url, py::object disk) {
    const std::string address = host::str(url);
    const std::string target = host::str(client().get("os").attr("fspath")(disk));
    Limits limits;
    limits.connect_seconds = setting_seconds("web_timeout_seconds", limits.connect_seconds);
    limits.stall_seconds = limits.connect_seconds;
    limits.total_seconds = setting_seconds("web_download_max_seconds", limits.total_seconds);
    py::gil_scoped_release unlocked;
    return download_to_file(address, target, limits);
}

void sendrun() { host::gset("sendto", url_get(web_address("/runs.php?id=er2"))); }

void getruns() {
    py::object reply = url_get(web_address("/txt/er2.txt"));
    host::gset("runs", is_run_count(host::str(reply)) ? reply
                                                    : py::str("There is a problem right now"));
}

void checkruntime() { url_get(host_of(base_address()) + "/quorland/run_time/run_time.txt"); }

// ---- message of the day ---------------------------------------------------------------------------

void getmotd() {
    const std::string path =
        host::str(client().get("DIRECTORY_APPDATA")) + "/kestrow/quorland_python/motdhash.dat";
    host::gset("motdhash", client().call("file_get_contents", path));
    // The companion's request that tells the reply's status along with its text.
    py::tuple reply = host::import("internet").attr("url_get_reply")(
        web_address("/quorland/motd/english.txt"));
    py::object text = reply[1];
    // A failed fetch is no message: nothing is shown and the stored hash stays. A reply that
    // is not a success (404, 503, ...) is as failed as one that never came.
    if (!is_success_status(reply[0].cast<long>()) || fetch_failed(host::str(text))) return;
    py::object hash = client().call("string_hash", text, 2, false);
    if (hash.equal(host::gattr("motdhash"))) return;
    host::gset("motdhash", hash);
    play_notice("webmotd.ogg");
    client().call("dlg", text);
    client().call("writeprefs");
    try {
        client().call("file_put_contents", path, host::gattr("motdhash"), "w");
    } catch (py::error_already_set& e) {
        // A data folder that cannot be written (writeprefs has told the player so) keeps the
        // hash for this session only: the message shows again at the next start.
        if (!e.matches(PyExc_OSError)) throw;
    }
}

// ---- update module checks ---------------------------------------------------------------------------

void cfu() { guarded("check"); }
void cfus() { guarded("sndcheck"); }

// Downloads the sound archive and ends the process.
void updates() {
    host::speak(
        "sounds are being updated... Please wait... This may take a while depending on your "
        "internet speed.");
    const std::string address =
        join_address(setting("sound_pack_base_url", base_address()), "/sounds.dat");
    py::object fetched = client().call("dl_file", address, "sounds.dat");
    // A failed download keeps the old archive; it is not reported as an update.
    dlg(host::truth(fetched) ? "Sounds have been updated. Press enter to exit."
                            : "The sound pack could not be downloaded. Press enter to exit.");
    client().call("exit");
}

// The sound-pack check of the client's own, against the version file of the web server.
void cfus_archive(py::object silent_flag) {
    const bool silent = host::truth(silent_flag);
    py::object local_text =
        client().get("functions").attr("read_from_file_in_pack")("sver.txt");
    const std::string reply =
        host::str(url_get(host::str(host::gattr("anadomain")) + "/sversion.txt"));
    if (reply == "HTTP Request error!" || fetch_failed(reply)) return;
    const auto server = parse_whole_number(reply);
    if (!server) return;   // no version number: nothing to compare
    const auto local = parse_whole_number(first_part(host::str(local_text)));
    py::object pf = client().get("pf");
    pf.attr("open")("sounds.dat");
    const bool has_entry = host::truth(pf.attr("file_exists")("sver.txt"));
    switch (sound_pack_step(*server, local, has_entry, silent)) {
        case PackStep::offer_missing:
            play_notice("updatefound.ogg");
            dlg("a sound pack is available for download. Press enter to continue.");
            client().call("updates");
            break;
        case PackStep::offer_newer:
            play_notice("updatefound.ogg");
            dlg("a sound pack is available for download. Press enter to continue");
            client().call("updates");
            break;
        case PackStep::local_newer:
            dlg("Sorry! There was an error checking for updates!.");
            break;
        case PackStep::up_to_date:
            host::speak("no updates have been found. for sound pack");
            host::hand_over("anamenu");
        case PackStep::nothing:
            break;
    }
}

// ---- client version ------------------------------------------------------------------------------------

// Starts the updater and ends the process at once with code 0; when the updater cannot be
// started the client says so and goes on.
void start_updater_and_end() {
    py::object rc = client().call("run", updater_program(), py::list(), false, false);
    if (rc.equal(py::int_(-1))) {
        host::speak(kUpdaterMissing);
        return;
    }
    client().get("windll").attr("kernel32").attr("ExitProcess")(0);
}

void checkclientupdate(py::object silent_flag) {
    const bool silent = host::truth(silent_flag);
    const std::string reply = host::str(url_get(web_address("/quorland/exever.txt")));
    if (reply_fails(reply)) {
        dlg(no_connection_message());
        return;
    }
    // A reply that is no whole number is no newer version.
    const auto latest = parse_whole_number(reply);
    if (latest && host::greater(py::int_(*latest), host::gattr("version"))) {
        play_notice("updatefound.ogg");
        dlg("A new version is available for quorland. Press enter to download now!");
        start_updater_and_end();
        return;
    }
    if (!silent) dlg("no update available at this time");
}

// The version check that compared the reply with `surever`.
void checkclientupdate_text(py::object silent_flag) {
    const bool silent = host::truth(silent_flag);
    py::object reply = url_get(web_address("/quorland/exever.txt"));
    if (host::greater(reply, client().get("surever"))) {
        dlg("A new update is available for quorland! Press enter to start downloading.");
        py::list command;
        command.append(updater_program());
        client().call("run", command);
        client().call("delay", 2000);
        client().call("exit");
        return;
    }
    if (!silent) dlg("No update available at this time.");
}

void updategame() {
    client().call("run", kWindowsShell, setting("updater_program", "guncelleyici.exe"), false,
                  false);
    client().call("delay", 1000);
    client().call("exit");
}

void updatecheck(py::object startup_flag) {
    const bool startup = host::truth(startup_flag);
    if (startup) host::speak_waiting("Checking new versions...");
    py::object reply = url_get(web_address("/quorland/surum.txt"));
    const bool failed = reply_fails(host::str(reply));
    if (failed) {
        host::speak(no_connection_message());
        if (startup) client().call("exit");
    }
    if (!host::greater(reply, host::gattr("surum"))) return;
    if (failed) {
        host::speak(no_connection_message());
        return;
    }
    const std::string again = host::str(url_get(web_address("/quorland/surum.txt")));
    py::object answer = client().call(
        "yesno", "Update alert! Update " + again +
                     " is available for quorland! Do you want to download?");
    if (answer.equal(py::int_(1))) {
        client().call("updategame");
        return;
    }
    host::speak(
        "You cannot enter the game without DOWNLOADing the new version of the game, sorry!");
    client().call("exit");
}

// ---- screen-reader key map ---------------------------------------------------------------------------

const char* const kKeyMap = "quorland.jkm";

fs::path appdata() { return fs::path(host::str(client().get("DIRECTORY_APPDATA"))); }

bool developer_client() { return !host::truth(client().get("SCRIPT_COMPILED")); }

// Copies made into a language folder by the silent installer, counted for the pass that
// decides whether the working folder's key map has been delivered.
long g_copies = 0;

std::vector<std::string> get_installed_jaws_versions() { return jaws::installed_versions(appdata()); }

std::vector<std::string> get_user_languages(const std::string& jaws_version) {
    return jaws::user_languages(appdata(), jaws_version);
}

void install_language(const std::string& language, const std::string& jaws_version) {
    if (jaws::install_quietly(appdata(), jaws_version, language, kKeyMap, developer_client())) {
        ++g_copies;
    }
}

void jawscheck() {
    const long before = g_copies;
    py::object versions = client().call("get_installed_jaws_versions");
    if (py::len(versions) == 0) return;
    for (py::handle version : versions) {
        py::object languages = client().call("get_user_languages", version);
        for (py::handle language : languages) client().call("install_language", language, version);
    }
    // A packaged client delivers the key map once: it is removed once it has been copied.
    if (!developer_client() && g_copies > before) {
        std::error_code ec;
        fs::remove(kKeyMap, ec);
    }
}

void install_language_asked(const std::string& language, const std::string& jaws_version) {
    const std::string message =
        jaws::installed_message(jaws::install_chosen(appdata(), jaws_version, language, kKeyMap));
    if (!message.empty()) dlg(message);
}

class HostDialogue : public jaws::Dialogue {
public:
    std::string ask(const std::string& prompt) override {
        return host::str(client().call("input_box", prompt));
    }
    void show(const std::string& text) override { dlg(text); }
    std::vector<std::string> versions() override {
        return client().call("get_installed_jaws_versions").cast<std::vector<std::string>>();
    }
    std::vector<std::string> languages(const std::string& version) override {
        return client().call("get_user_languages", version).cast<std::vector<std::string>>();
    }
    void install(const std::string& language, const std::string& version) override {
        install_language_asked(language, version);
    }
};

void jawscheck_asked() {
    HostDialogue d;
    jaws::run_interactive(d);
}

// ---- definitions ------------------------------------------------------------------------------------

py::dict earlier_table(host::Namespace& ns) {
    if (!ns.has("_earlier_definitions")) ns.set("_earlier_definitions", py::dict());
    return ns.get("_earlier_definitions");
}

void keep_earlier(host::Namespace& ns, const char* name) {
    earlier_table(ns)[host::name(name)] = ns.get(name);
}

void define_web_operations(host::Namespace& ns) {
    host::define(ns, "dl_file", &dl_file, py::arg("url"), py::arg("disk"));
    host::define(ns, "sendrun", &sendrun);
    host::define(ns, "getruns", &getruns);
    host::define(ns, "checkruntime", &checkruntime);
    host::define(ns, "cfu", &cfu);
    host::define(ns, "cfus", &cfus_archive, py::arg("silent"));
    keep_earlier(ns, "cfus");
    host::define(ns, "updates", &updates);
    host::define(ns, "getmotd", &getmotd);
    host::define(ns, "checkclientupdate", &checkclientupdate_text, py::arg("silent") = true);
    keep_earlier(ns, "checkclientupdate");
    host::define(ns, "updatecheck", &updatecheck, py::arg("startup") = false);
    host::define(ns, "updategame", &updategame);
}

void define_asking_key_map_installer(host::Namespace& ns) {
    host::define(ns, "get_installed_jaws_versions", &get_installed_jaws_versions);
    host::define(ns, "get_user_languages", &get_user_languages, py::arg("jaws_version"));
    host::define(ns, "install_language", &install_language_asked, py::arg("language"),
                 py::arg("jaws_version"));
    host::define(ns, "jawscheck", &jawscheck_asked);
    for (const char* n : {"get_installed_jaws_versions", "get_user_languages",
                          "install_language", "jawscheck"}) {
        keep_earlier(ns, n);
    }
}

void define_checks_in_force(host::Namespace& ns) {
    host::define(ns, "cfus", &cfus);
    host::define(ns, "checkclientupdate", &checkclientupdate, py::arg("silent") = true);
    host::define(ns, "get_installed_jaws_versions", &get_installed_jaws_versions);
    host::define(ns, "get_user_languages", &get_user_languages, py::arg("jaws_version"));
    host::define(ns, "install_language", &install_language, py::arg("language"),
                 py::arg("jaws_version"));
    host::define(ns, "jawscheck", &jawscheck);
}

}  // namespace

QL_AT_LOAD_STEP(15, 110, &define_web_operations);
QL_AT_LOAD_STEP(20, 110, &define_asking_key_map_installer);
QL_AT_LOAD_STEP(27, 130, &define_checks_in_force);

}  // namespace web
