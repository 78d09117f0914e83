// The voice chat's menus and its volume screen.
//
// Operations defined in the client namespace:
//   bitratemenu()        the voice chat quality: g.bitrate, saved at once ("Done")
//   outputdevicemenu()   the output device: g.soundcard, then the restart question
//   restartmenu()        the restart question; "yes" restarts the client (lets_reboot)
//   inputdevicemenu()    the microphone: g.inputdevice, and its name to find it again by,
//                        saved at once
//   change_voicechat_volume(name)   the listener's volume for one player's voice, 0 to 100,
//                        kept in g.playervolumes and played from that player's next batch
//                        on; then back to the server menu it came from
//
// The menus change and save the settings only: no device is opened and no encoder changed. They
// run on the shared list menu `m` after `setupmenu`; an item named "back" counts as a cancel.
#include <pybind11/pybind11.h>

#include <map>
#include <string>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "voice/chat/microphones.hpp"
#include "voice/chat/voice_chat.hpp"
#include "voice/chat/voice_rules.hpp"

namespace voice {

namespace py = pybind11;
using host::client;
using host::gattr;
using host::gset;

namespace {

py::object menu() { return client().get("m"); }

// A host text as UTF-8; what cannot be written so (a lone surrogate) is replaced.
std::string utf8(py::handle text) {
    PyObject* b = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "replace");
    if (!b) throw py::error_already_set();
    return std::string(py::reinterpret_steal<py::bytes>(b));
}

bool is_text(py::handle v, const char* text) {
    return PyUnicode_Check(v.ptr()) && host::equal(v, py::str(text));
}

// The chosen position and its item's name; get_item_name is asked with 0 as well.
struct Choice {
    py::object position;
    py::object name;
    bool cancelled() const { return host::equal(position, py::int_(0)) || is_text(name, "back"); }
};

Choice run_menu(const char* prompt) {
    py::object m = menu();
    py::object position = m.attr("run")(prompt, true);
    return {position, m.attr("get_item_name")(position)};
}

// ---- bitrate ------------------------------------------------------------------------------------

void bitratemenu() {
    client().call("setupmenu", false);
    py::object add = menu().attr("add_item_tts");
    add("Low quality", "8000");
    add("Medium quality", "16000");
    add("High quality (Recommended)", "32000");
    add("Very high quality (may cause choppiness/lag)", "64000");
    add("Back to settings", "back");
    const Choice c = run_menu("Select quality");
    if (c.cancelled()) return;
    gset("bitrate", py::int_(c.name));
    host::speak("Done");
    gattr("writeprefs")();
}

// ---- output device and the restart question ---------------------------------------------------

void restartmenu() {
    client().call("setupmenu", false);
    py::object add = menu().attr("add_item_tts");
    add("yes", "yes");
    add("no", "no");
    const Choice c = run_menu(
        "You need to restart the game for the change to take effect, would you like to restart "
        "now?");
    if (is_text(c.name, "yes")) client().call("lets_reboot");
}

void outputdevicemenu() {
    client().call("setupmenu", false);
    py::object add = menu().attr("add_item_tts");
    py::object devices = client().get("sound").attr("get_available_output_devices")();
    add("default", py::none());
    for (py::handle device : devices) {
        if (!PyBytes_Check(device.ptr())) continue;
        // Bytes that do not decode are left out of the spoken text; the entry keeps them.
        py::object text = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
            PyBytes_AS_STRING(device.ptr()), PyBytes_GET_SIZE(device.ptr()), "ignore"));
        if (!text) throw py::error_already_set();
        if (py::len(text) == 0) continue;
        const std::string lowered = utf8(text.attr("lower")());
        add(host::text(output_device_spoken(lowered)), device);
    }
    add("Back to settings", "back");
    const Choice c = run_menu("Please select the audio output device.");
    if (c.cancelled()) return;
    gset("soundcard", c.name);
    client().call("restartmenu");
}

// ---- microphone -------------------------------------------------------------------------------

void inputdevicemenu() {
    client().call("setupmenu", false);
    py::object add = menu().attr("add_item_tts");
    py::object pa = client().get("p");
    const long long count = pa.attr("get_device_count")().cast<long long>();
    std::map<long long, std::string> names;   // the listed devices' names, byte for byte
    for (long long i = 0; i < count; ++i) {
        py::object info = pa.attr("get_device_info_by_index")(i);
        py::object name = info["name"];
        const std::string lowered = utf8(name.attr("lower")());
        if (!microphone_listed(lowered, info["maxInputChannels"].cast<long long>(),
                               info["hostApi"].cast<long long>())) {
            continue;
        }
        names[i] = device_raw_name(info);
        add(name, host::text(std::to_string(i)));
    }
    add("Back to settings", "back");
    const Choice c = run_menu("Please select the device you want to use.");
    if (c.cancelled()) return;
    const py::int_ index(c.name);
    gset("inputdevice", index);
    // The name beside the index: the next load finds the device by it, wherever it is listed.
    const auto at = names.find(index.cast<long long>());
    const std::string stored = at != names.end() ? stored_device_name(at->second) : "";
    gset("inputdevicename", host::text(stored));
    gattr("sd").attr("add")("g.inputdevicename", host::text(stored));
    gattr("writeprefs")();
}

// ---- the volume of one player's voice ---------------------------------------------------------

constexpr long long kDefaultVolume = 50;

// The listener's stored volume for `name`, or the default; reading creates no entry.
long long stored_volume(const py::object& name) {
    py::object volumes = gattr("playervolumes");
    const int has = PySequence_Contains(volumes.ptr(), name.ptr());
    if (has < 0) throw py::error_already_set();
    if (has == 0) return kDefaultVolume;
    const auto v = host::whole_number(volumes[name], false);
    return v ? *v : kDefaultVolume;
}

bool holding(const char* key) {
    host::Namespace& ns = client();
    return host::truth(ns.call("key_holding", ns.get(key)));
}

bool pressed(const char* key) {
    host::Namespace& ns = client();
    return host::truth(ns.call("key_pressed", ns.get(key)));
}

void change_voicechat_volume(py::object name) {
    long long volume = stored_volume(name);
    host::speak("Current volume " + std::to_string(volume) +
                ". Use the arrow keys to change the volume in 1% increments, page up and page "
                "down for 10% increments.");
    auto changed = [&](long long to) {
        volume = to;
        host::speak(std::to_string(volume));
        gattr("playervolumes")[name] = py::int_(volume);
        volume_changed(name);
        gattr("p").attr("play_stationary")("windows_background.ogg", false);
    };
    for (;;) {
        client().call("process_events");
        client().call("mainloop");
        if (pressed("K_ESCAPE") || pressed("K_RETURN")) break;
        if ((holding("K_DOWN") || holding("K_LEFT")) && volume > 0) changed(volume - 1);
        if (holding("K_HOME") && volume > 0) changed(0);
        if (holding("K_END") && volume < 100) changed(100);
        if ((holding("K_UP") || holding("K_RIGHT")) && volume < 100) changed(volume + 1);
        if (holding("K_PAGEDOWN") && volume > 0) changed(volume - 10 < 0 ? 0 : volume - 10);
        if (holding("K_PAGEUP") && volume < 100) changed(volume + 10 > 100 ? 100 : volume + 10);
    }
    const std::string closing = "Volume changed to " + std::to_string(volume);
    // The back-stack's five lists are shortened together, so they stay in step.
    py::object stack = gattr("p1");
    if (py::len(stack) > 0) {
        py::object level[5];
        const char* lists[5] = {"p1", "p2", "p3", "p4", "p5"};
        bool whole = true;
        for (int i = 0; i < 5; ++i) {
            py::object list = gattr(lists[i]);
            if (py::len(list) > 0) {
                level[i] = list.attr("pop")();
            } else {
                whole = whole && i == 4;   // the position alone is not needed to reopen
            }
        }
        host::speak(closing);
        if (whole) host::call_if_defined("serverside_menu", level[0], level[1], level[2], level[3]);
        client().call("process_events");
        return;
    }
    host::speak(closing);
    client().call("process_events");
}

void define_voice_menus(host::Namespace& ns) {
    host::define(ns, "bitratemenu", &bitratemenu);
    host::define(ns, "restartmenu", &restartmenu);
    host::define(ns, "outputdevicemenu", &outputdevicemenu);
    host::define(ns, "inputdevicemenu", &inputdevicemenu);
    host::define(ns, "change_voicechat_volume", &change_voicechat_volume, py::arg("name"));
}

}  // namespace

QL_AT_LOAD_STEP(27, 306, &define_voice_menus);

}  // namespace voice
