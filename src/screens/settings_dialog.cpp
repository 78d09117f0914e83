// The settings dialog `optionsmenu2` and the player voice picker `svgmenu`.
//
// The dialog's twenty check boxes live in the form alone until OK copies them into g and
// saves; Cancel reads the stored settings back. Both end in a new start dialog, handed over.
// The pickers are modal and come back to the dialog, which puts the focus on their button.
#include <array>
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "screens/screen_kit.hpp"

namespace screens {

namespace {

using host::client;
using host::gattr;
using host::gset;

// Ties a check box caption to the field of g that the box is filled from and, on OK, written to.
struct Setting {
    const char* caption;
    const char* field;
};

// The row order is the order of the check boxes, and row i belongs to boxes[i] when OK saves. The
// size must follow the rows: too few rows would leave null pointers at the end, and too many do
// not compile.
constexpr std::array<Setting, 20> kSettings{{
    {"&Enable effects in menus", "menusesleri"},
    {"&Enable saving of buffer items when exiting the game.", "buffersave"},
    {"&Play kill sound when someone deaths", "pkill"},
    {"&Receiving messages in other windows", "hwindow"},
    {"&fire with right control", "rcontrol"},
    {"&play logo on startup", "playlogo"},
    {"&Enable 3d audio system, can cause lag on low-end pcs", "steam"},
    {"&behind pitch decrease", "pitchable"},
    {"&play item beeps", "itembeep"},
    {"&When someone dies, play the death notification sound and the lightning sound", "thunder"},
    {"&keep and save logs", "savelogs"},
    {"&Play sound and alert me when players are online or offline", "readonlinemsgs"},
    {"&turn on AFK automatically when you away from the keyboard for a while not pressed any key",
     "afkmode"},
    {"&play a sound when your weapon hits  something", "weaponping"},
    {"&play music in menus", "canmusicplay"},
    {"&Level Up Notifications", "levelsound"},
    {"&Death_And_Kill Notifications", "kdsound"},
    {"&signs beep sounds", "isaretbip"},
    {"&play beep sound while navigating between the buffers", "bufferbeep"},
    {"&listen your own audio while voicechatting", "listen"},
}};

constexpr const char* kTitle =
    "Settings: Use the TAB and SHIFT+TAB keys to move between the settings, and press space to "
    "check or uncheck a setting. When you're done configuring settings, click the OK button to "
    "save changes you've made, or click the cancel button to return without saving";

// Builds the form, then polls it. In each pass the pickers are tested before monitor, and OK and
// Cancel after it. The boxes are filled once, on opening, so a field of g changed while the dialog
// is open does not show in its box.
void optionsmenu2() {
    py::object form = open_form(kTitle);
    std::vector<py::object> boxes;
    for (const Setting& s : kSettings) {
        boxes.push_back(form.attr("create_checkbox")(
            s.caption, client().call("int_to_bool", gattr(s.field))));
    }
    py::object button = form.attr("create_button");
    py::object voice = button("&select a player voice ...");
    py::object input = button("&Change sound input device ...");
    py::object output = button("&Change sound output device ...");
    py::object quality = button("&Change voice chat quality...");
    py::object servers = button("&Server list");
    py::object ok = button("&OK");
    py::object cancel = button("&Cancel");
    form.attr("focus")(boxes.front());
    // Decided once, on opening: ticking or clearing the music box changes nothing here until the
    // dialog is opened again.
    if (!host::gtrue("playing") && gattr("canmusicplay").equal(py::int_(1))) {
        form.attr("add_music")("menumus4.ogg");
    }
    // Does nothing without a press. The operation is called by its registered name and runs to its
    // end inside this pass; the focus is then set back on the button only where refocus is true.
    auto picker = [&form](const py::object& index, const char* operation, bool refocus) {
        if (!pressed(form, index)) return;
        client().call(operation);
        if (refocus) form.attr("focus")(index);
    };
    // The condition is the client's own name "true", looked up anew for each pass.
    while (py::bool_(client().get("true"))) {
        picker(output, "outputdevicemenu", false);
        picker(quality, "bitratemenu", true);
        picker(servers, "listservers", true);
        picker(input, "inputdevicemenu", true);
        picker(voice, "svgmenu", true);
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = true;
        if (pressed(form, ok)) {
            // All fields must be in g before writeprefs runs, or the old values would be saved.
            // Each box goes back through bool_to_int, the reverse of the int_to_bool that filled
            // it.
            for (std::size_t i = 0; i < kSettings.size(); ++i) {
                gset(kSettings[i].field,
                     client().call("bool_to_int", form.attr("is_checked")(boxes[i])));
            }
            client().call("writeprefs");
            host::speak("Settings Saved", true);
            host::hand_over("anamenu");
        }
        if (pressed(form, cancel)) {
            host::speak("Canceled");
            // Needed although the boxes never touched g: svgmenu puts its choice straight into g
            // without saving. A server picked in listservers is different, as that picker calls
            // writeprefs itself.
            client().call("readprefs");
            host::hand_over("anamenu");
        }
    }
}

// Offers six voices in the client's shared menu m, fetched after setupmenu so that it is the menu
// as that call left it. The choice goes into g only; saving is left to the dialog's OK.
void svgmenu() {
    client().call("setupmenu");
    py::object m = client().get("m");
    for (const char* v : {"v1", "v2", "v3", "v4", "v5", "v6"}) {
        // The sound file comes first and the item's name second: picking the item of "v3.ogg"
        // stores "v3" in svg, without the ending.
        m.attr("add_item")(std::string(v) + ".ogg", v);
    }
    py::object result = m.attr("run")(
        "choose a player voice to be used for playing the hit, talk, and death sounds using the "
        "up and down arrow keys and press enter to confirm. Press escape to cancel.",
        true);
    // A result of 0 means no choice was made, and the voice set before stays.
    if (result.equal(py::int_(0))) return;
    gset("svg", m.attr("get_item_name")(result));
}

// These names are used as text elsewhere: the dialog calls "svgmenu", and the start dialog and the
// server list hand over to "optionsmenu2". A rename has to reach those places too.
void define_settings_dialog(host::Namespace& ns) {
    host::define(ns, "optionsmenu2", &optionsmenu2);
    host::define(ns, "svgmenu", &svgmenu);
}

}  // namespace

QL_AT_LOAD_STEP(15, 450, &define_settings_dialog);

}  // namespace screens
