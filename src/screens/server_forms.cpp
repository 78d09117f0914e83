// The forms the game server opens during play: the personal information `beginnermenu` and
// the name change `rename`.
//
// Each runs modally inside the server-command handler, whose handling goes on in the form's
// frames, so the server could open one inside another without end: past a few levels a
// further request is let go. A name holding a blank, a tab or a line break is refused where it
// is typed. The name change's way out to the start dialog is right Alt held while F4 goes
// down; F4 alone does nothing.
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "protocol/protocol_words.hpp"
#include "screens/screen_kit.hpp"
#include "screens/screen_text.hpp"

namespace screens {

namespace {

using host::client;
using host::gattr;
using host::gset;

constexpr int kChannel = protocol::to_server::command_channel;
// One limit for both forms together: with three open, in whatever mix, a further request returns
// at once with nothing spoken or sent.
constexpr int kMostNestedForms = 3;

// The count both forms share, handed out by reference so that Nesting can change it.
int& open_forms() {
    static int depth = 0;
    return depth;
}

// Counts one open form for as long as the object lives. The destructor also runs when an exception
// leaves the form, so the count cannot stay raised and shut out later requests. Copying is off
// because a copy would lower the count without having raised it.
struct Nesting {
    Nesting() { ++open_forms(); }
    ~Nesting() { --open_forms(); }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// Asks for the list's position first and then for the item there. The caller takes an empty text
// to mean that nothing is chosen.
std::string current_item(const py::object& form, const py::object& list) {
    return host::str(form.attr("get_list_item")(list, form.attr("get_list_position")(list)));
}

constexpr const char* kNotice =
    "1. The Information you will set cannot be viewed by an administrator.\n"
    "2. The developers did not use this Information to get to know you, for the security of "
    "your account, and for the purpose of preventing future problems, etc., they can make a "
    "better transaction or Interaction with this Information.\n"
    "3: The Information you use here will be stored in the database of our server with us, "
    "without being shared with anyone, and no one except the developers will be able to access "
    "this Information. If People get the Information you are about to set, It's not entirely "
    "our responsibility, so we never share your Information, you can't blame us for It.\n"
    "quorland Team will not share your Information, we present It here with proof as "
    "signature, thank you for choosing us!.";

// Collects six choices and sends them as one personinfo message. Once the form is open, the only
// return is the one after the send: pressing the button with a choice missing speaks that choice's
// message and goes on with the same form, the other choices kept.
void beginnermenu() {
    // Tested before Nesting counts this form: a count of 2 lets a third form in, a count of 3
    // turns the fourth away. Returning here also leaves "inmenu" untouched.
    if (open_forms() >= kMostNestedForms) return;
    Nesting nesting;
    gset("inmenu", py::bool_(true));
    py::object form = open_form("Set Your Personal Informations");
    // Hands back the new list's index, which is needed later to focus the list and to read its
    // choice.
    auto list = [&form](const char* caption, const std::vector<std::string>& items) {
        py::object index = form.attr("create_list")(caption);
        for (const auto& item : items) form.attr("add_list_item")(index, item);
        return index;
    };
    std::vector<std::string> countries;
    for (py::handle piece : client().call("string_split", client().get("countrytest"), "\n",
                                          false)) {
        countries.push_back(host::str(piece));
    }
    std::vector<std::string> days, years;
    for (int d = 1; d <= 31; ++d) days.push_back(std::to_string(d));
    for (int y = 2023; y >= 1900; --y) years.push_back(std::to_string(y));
    py::object gender = list("&Select Your Gender ", {"male", "female"});
    py::object country = list("Select Your Country", countries);
    py::object day = list("Birthday: day", days);
    py::object month = list("Birthday: month",
                            {"january", "february", "march", "abril", "may", "june", "july",
                             "august", "september", "october", "november", "december"});
    py::object year = list("birthday: year", years);
    py::object type = list("choose your character type", {"police", "soldier", "terrorist"});
    form.attr("create_input_box")("Important_information", kNotice, "", 0, true, true);
    py::object ok = form.attr("create_button")("oK");
    form.attr("focus")(gender);
    // The order here decides which message is heard when several choices are missing, since the
    // loop below stops at the first empty one. The character type comes second although its list
    // is created last. The entries point at the local indexes above.
    const std::pair<py::object*, const char*> checks[] = {
        {&gender, "You must choose gender!"},
        {&type, "you must choose the type of your character!"},
        {&country, "You must choose country!"},
        {&day, "You must choose day!"},
        {&month, "You must choose months!"},
        {&year, "You must choose year!"},
    };
    for (;;) {
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = false;
        if (!pressed(form, ok)) continue;
        const char* missing = nullptr;
        for (const auto& [control, message] : checks) {
            if (current_item(form, *control).empty()) {
                missing = message;
                break;
            }
        }
        if (missing) {
            host::speak(missing);
            continue;
        }
        // The message carries gender, country, day, month, year and type in that order, which is
        // independent of the order of the checks above.
        host::send(kChannel, protocol::message(
                                 protocol::word::personinfo,
                                 {current_item(form, gender), current_item(form, country),
                                  current_item(form, day), current_item(form, month),
                                  current_item(form, year), current_item(form, type)}));
        gset("inmenu", py::bool_(false));
        return;
    }
}

constexpr const char* kRenameRules =
    "1. You cannot take other people's names. If your name is the name of a developer or an "
    "admin or a player, you will no longer be able to use this item.\n"
    "2. Your name must not contain spammy letters or words.\n"
    "3. Your name should not contain insults or pornographic content. If it happens, you will "
    "be banned with no warning.";

// Sends the new name once it has passed the tests; the confirmation and the check box are judged
// here and not sent. Unlike beginnermenu, it builds its window itself, leaves "inmenu" alone and
// can be left without sending anything.
void rename_form() {
    if (open_forms() >= kMostNestedForms) return;
    Nesting nesting;
    py::object form = client().get("audio_form")();
    form.attr("create_window")("change your name", true, true);
    py::object box = form.attr("create_input_box");
    py::object name = box("type your new username");
    py::object again = box("type your new username again");
    box("rules", kRenameRules, "", 0, true, true);
    py::object accept =
        form.attr("create_checkbox")("with changing name, you have read the rules and agreed");
    py::object change = form.attr("create_button")("change my name");
    py::object cancel = form.attr("create_button")("&Cancel");
    form.attr("focus")(name);
    for (;;) {
        form.attr("monitor")();
        form.attr("speak_control_attributes_separately") = true;
        if (pressed(form, change)) {
            const std::string namen = text_in(form, name);
            const std::string namen2 = text_in(form, again);
            // The first test that fails supplies the message, and null at the end means all
            // passed. The empty tests must come first, because has_blank_or_break is false for an
            // empty text. "ann" with "" asks for the confirmation, "ann" with "anne" is a
            // mismatch, and the check box matters only once both names agree.
            const char* refusal = nullptr;
            if (namen.empty()) {
                refusal = "your new username should not be blank";
            } else if (namen2.empty()) {
                refusal = "error, To be sure, type your new name again in the confirmation box.";
            } else if (has_blank_or_break(namen)) {
                refusal = "No spaces are allowed in a username!";
            } else if (has_blank_or_break(namen2)) {
                refusal = "No spaces are allowed in a name!";
            } else if (namen != namen2) {
                refusal = "error, those name do not match.";
            } else if (!py::bool_(form.attr("is_checked")(accept))) {
                refusal = "error, you have to accept the rules in order to change your name";
            }
            if (refusal) {
                host::speak(refusal);
            } else {
                host::send(kChannel,
                           protocol::message(protocol::word::rename, {text_in(form, name)}));
                return;
            }
        }
        // Also reached in the pass that refused a name. Leaving here returns to the caller, so
        // play goes on with the old name and nothing is sent.
        if (pressed(form, cancel) || host::key_pressed("K_ESCAPE")) {
            host::speak("Canceled");
            return;
        }
        // Right Alt is tested as held and F4 as a fresh press, so the order of the keys matters.
        // Unlike Cancel, this leaves for anamenu, which begins by resetting the client.
        if (host::key_down("K_RALT") && host::key_pressed("K_F4")) {
            host::speak("Canceled");
            host::hand_over("anamenu");
        }
    }
}

// The registered names are the ones callers use, so the second form is reached as "rename", not by
// its C++ name.
void define_server_forms(host::Namespace& ns) {
    host::define(ns, "beginnermenu", &beginnermenu);
    host::define(ns, "rename", &rename_form);
}

}  // namespace

QL_AT_LOAD_STEP(15, 500, &define_server_forms);

}  // namespace screens
