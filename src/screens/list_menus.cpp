// The list-menu screens that no other screen opens: the main menu `mainmenu`, the
// processor-load question `cpuaskmenu` and the first-start guide `tmenu`.
#include <sstream>
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "screens/screen_kit.hpp"
#include "screens/screen_text.hpp"
#include "web/web_text.hpp"

namespace screens {

namespace {

using host::client;
using host::gattr;
using host::gset;

std::string config_text(const char* key, const char* fallback) {
    return host::setting(key).value_or(fallback);
}

bool privileged(const std::string& name) {
    std::stringstream names(config_text("privileged_names", ""));
    std::string entry;
    while (std::getline(names, entry, ',')) {
        const auto first = entry.find_first_not_of(" \t");
        const auto last = entry.find_last_not_of(" \t");
        if (first == std::string::npos) continue;
        if (entry.substr(first, last - first + 1) == name) return true;
    }
    return false;
}

// The main server's address from the web, used only when it names a host; otherwise the
// address stays what it was.
void main_server_address() {
    const std::string address = web::join_address(config_text("web_base_url", ""),
                                                  "/quorland/ip.txt");
    py::object reply = client().call("url_get", address);
    if (!py::isinstance<py::str>(reply)) return;
    std::string text = reply.cast<std::string>();
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    if (valid_host(text)) gset("netaddress", py::str(text));
}

void mainmenu(py::object) {
    client().call("setupmenu", true);
    py::object m = client().get("m");
    py::object add = m.attr("add_item_tts");
    const std::string name = host::str(gattr("name"));
    add("sign in as " + name, "play", "s");
    add("Import an existing account", "setup", "I");
    add("create your new player account", "create");
    add("password recovery", "precover");
    add("set options", "optionsmenu2", "s");
    add("change language", "lang");
    if (!py::bool_(client().get("SCRIPT_COMPILED"))) {
        add("you are connected to " + host::str(gattr("netaddress")) +
                " at the moment: press enter to change it",
            "changenet");
    }
    add("Restart the client", "reboot");
    add("Check Available Versions", "update");
    const bool beta_flag = client().has("betaserver") &&
                           client().get("betaserver").equal(py::bool_(true));
    if (beta_flag) add("connect to beta server", "beta");
    const std::string beta = config_text("beta_server_address", "");
    if (host::str(gattr("netaddress")) == beta && privileged(name)) {
        add("connect to main server", "mainserver");
    }
    add("Exit The Game", "exit");
    py::object mres = m.attr("run")("Main Menu", true);
    const std::string chosen = host::str(m.attr("get_item_name")(mres));
    if (chosen == "play") host::hand_over("login");
    if (chosen == "setup") host::hand_over("setupaccount");
    if (chosen == "create") host::hand_over("createaccount");
    if (chosen == "precover") host::hand_over("pr");
    if (chosen == "optionsmenu2") host::hand_over("optionsmenu2");
    if (chosen == "lang") {
        py::object lang = client().call("langmenu");
        if (lang.equal(py::str(""))) {
            host::speak("No action will be taken");
            return;
        }
        gset("currentlangfile", lang);
        client().call("writeprefs");
        gset("t1", py::list());
        gset("t2", py::list());
        client().call("load_language");
        host::hand_over("anamenu");
    }
    if (chosen == "changenet") {
        py::object answer = client().call("input_box", "enter an address");
        if (answer.equal(py::str(""))) {
            host::speak("can't leave blank!");
        } else {
            gset("netaddress", answer);
            host::speak("done");
        }
        host::hand_over("anamenu");
    }
    if (chosen == "reboot") {
        host::speak("restarting, please wait...");
        client().call("lets_reboot");
        return;
    }
    if (chosen == "update") {
        client().call("cfu");
        client().call("cfus");
        return;
    }
    if (chosen == "beta") {
        gset("netaddress", py::str(beta));
        host::hand_over("login");
    }
    if (chosen == "mainserver") {
        main_server_address();
        host::hand_over("login");
    }
    // "exit", or the menu cancelled.
    client().call("writeprefs");
    play("gamedoorcancel.ogg");
    client().call("delay", 500);
    client().call("exit");
}

void plain_menu() {
    py::object m = client().get("m");
    m.attr("reset")(true);
    m.attr("click_sound") = "";
    m.attr("enter_sound") = "";
    m.attr("enable_first_letter_navigation") = true;
    m.attr("enable_up_and_down") = true;
}

constexpr const char* kCpuQuestion =
    "Turn on CPU decrease feature? If this feature is turned on, your computer will use less "
    "CPU, but your ping for the game may increase slightly. If you have 4gb of ram, or less "
    "than 2 logical cores, we don't recommend using it. But you can have a look if you want. "
    "You can disable or enable this option in the settings.";

// Asked again, in a loop, for as long as the menu is cancelled.
void cpuaskmenu() {
    for (;;) {
        plain_menu();
        py::object m = client().get("m");
        m.attr("add_item_tts")(kCpuQuestion, "nothing", false);
        m.attr("add_item_tts")(
            "Yes, My computer is good, the game can use more CPU for not lagging", "yes");
        m.attr("add_item_tts")(
            "No, my computer is not good, its under the ram 8, I don't want to my cpu will use "
            "much",
            "no");
        py::object mres = m.attr("run")(
            std::string(kCpuQuestion) +
                " Please make your selection using the up and down arrow keys, then press "
                "enter to confirm.",
            true);
        const std::string chosen = host::str(m.attr("get_item_name")(mres));
        if (chosen == "back" || mres.equal(py::int_(0))) {
            host::speak("Please select an option");
            continue;
        }
        if (chosen == "yes") {
            host::speak("Ok, CPU decreasing disabled");
            gset("cpudecrease", py::int_(0));
            gset("cpuask", py::int_(1));
            client().call("delay", 1000);
            client().call("writeprefs");
        } else if (chosen == "no") {
            gset("cpudecrease", py::int_(1));
            gset("cpuask", py::int_(1));
            host::speak("Ok, CPU decreasing enabled");
            client().call("delay", 1000);
            client().call("writeprefs");
        }
        return;
    }
}

void tmenu() {
    plain_menu();
    py::object m = client().get("m");
    m.attr("add_item_tts")("Yes", "yes");
    m.attr("add_item_tts")("No", "no");
    py::object mres = m.attr("run")(
        "I think this is the first opening quorland game. Do you want to learn the game?", true);
    const std::string chosen = host::str(m.attr("get_item_name")(mres));
    if (chosen == "back" || mres.equal(py::int_(0))) {
        client().call("dlg",
                      "well. You did'nt answer the questions, now you directly sending in main "
                      "menu.");
        host::hand_over("anamenu");
    }
    if (chosen == "yes") {
        const char* guide[] = {
            "Well, let's get started!",
            "Now, normally every time the main menu starts, let's explain it!",
            "Main menu contain's: login options, options, button to select language, restart "
            "the client, check for updates, ran's counter, a coppy right and quit the game.",
            "To navigate in menu, use tab and shift tab key, to activate something, press space "
            "or enter key.",
            "Note, for some menu items you can use shortcuts, for example to options, ALT+o",
            "Let's talk about the options menu",
            "When we open options, a small dialog of checkboxes and buttons pop's to you, use "
            "tab and shift tab key as well.",
        };
        bool first = true;
        for (const char* text : guide) {
            client().call("dlg", text);
            if (first) client().call("delay", 1000);
            first = false;
        }
        return;
    }
    if (chosen == "no") {
        host::speak("Well, have fun!");
        client().call("delay", 1000);
        host::hand_over("anamenu");
    }
}

void define_list_menus(host::Namespace& ns) {
    host::define(ns, "mainmenu", &mainmenu, py::arg("f") = true);
    host::define(ns, "cpuaskmenu", &cpuaskmenu);
    host::define(ns, "tmenu", &tmenu);
}

}  // namespace

QL_AT_LOAD_STEP(15, 490, &define_list_menus);

}  // namespace screens
