// The builder words that ask a builder form: the box builders, doors and escalators, zones and
// animal spawns, sound sources and signs, the map objects, and the reverb and camera builders.
//
// Each asks its form through the client's `builder_input_box`, takes the word's further choice
// (a picker, the door's password and sounds, the item names) and sends one record on channel 0.
// A cancelled form sends nothing; the form has said "canceled" itself. The word's own fields
// are never read: the records depend on the answers alone, whatever the server sends while the
// form is open.
#include <optional>
#include <string>
#include <vector>

#include "net/dispatch.hpp"
#include "net/handlers/builders/builder_glue.hpp"
#include "protocol/builder_form.hpp"

namespace net::build {

namespace {

using host::client;

// The answers of the word's form in the order of its lines; no value when it was cancelled.
std::optional<std::vector<std::string>> ask_form(const Builder& b) {
    const py::str spec = host::text(b.spec);
    py::object box = b.list_field.empty()
                         ? client().call("builder_input_box", spec)
                         : client().call("builder_input_box", spec,
                                         py::make_tuple(host::text(b.list_field)));
    if (box.is_none()) return std::nullopt;
    std::vector<std::string> answers;
    for (const std::string& key : form_keys(b.spec)) {
        answers.push_back(text_of(box.attr("str")(host::text(key))));
    }
    return answers;
}

// A sound picker's choice as its record field (the name and ".ogg"); no value, having said
// "canceled", when the picker was left or gave a name that is no plain sound name.
std::optional<std::string> sound_field(const char* picker) {
    const std::string name = pick(picker);
    if (name.empty() || !plain_sound_name(name)) {
        say_canceled();
        return std::nullopt;
    }
    return name + ".ogg";
}

// The door: the form, the password box (asked whatever became of the form), then the loop,
// moving, open and close sounds. Leaving any of the four pickers cancels the door.
void door(const Builder& b) {
    const auto answers = ask_form(b);
    const std::string password =
        ask_box("Enter the password for this door. If you don't want a password, leave this blank");
    if (!answers) return;
    if (breaks_record(password)) {
        say_canceled();
        return;
    }
    std::vector<std::string> added;
    for (const char* picker : {"dloop", "drmoving", "dropen", "drclose"}) {
        auto field = sound_field(picker);
        if (!field) return;
        added.push_back(std::move(*field));
    }
    if (!password.empty()) added.push_back(password);
    send_record(b.record, form_fields(b, *answers, added));
}

// The item spawner: the form, then the item names, asked in every case. No names end the word
// silently; so does a cancelled form, which has spoken for itself.
void item_spawn(const Builder& b) {
    const auto answers = ask_form(b);
    const std::string names = ask_box("Enter item names. To seperate items, use colon");
    if (names.empty() || !answers) return;
    if (protocol::list_answer_refused(names)) {
        say_canceled();
        return;
    }
    send_record(b.record, form_fields(b, *answers, std::vector<std::string>{names}));
}

void form_word(const Message& m) {
    const Builder* b = builder_of(m.field(0));
    if (!b) return;
    if (b->then == Then::door) return door(*b);
    if (b->then == Then::item_names) return item_spawn(*b);
    const auto answers = ask_form(*b);
    if (!answers) {
        if (b->events_on_cancel) client().call("process_events");
        return;
    }
    std::vector<std::string> added;
    switch (b->then) {
        case Then::hazard:
            added.emplace_back(protocol::hazard_tile_type);
            break;
        case Then::tile_type:
        case Then::wall_type: {
            std::string type = pick("plattypemenu");
            if (type.empty()) return;   // left without a choice: nothing is said
            // A type that would shift the record's fields is refused, as a typed answer is.
            if (breaks_record(type)) {
                say_canceled();
                return;
            }
            added.push_back(std::move(type));
            break;
        }
        case Then::source_ambience:
        case Then::ambience: {
            auto sound = sound_field("list_ambiences");
            if (!sound) return;
            added.push_back(std::move(*sound));
            // The volume is read once the ambience is chosen.
            py::object volume = b->then == Then::source_ambience
                                    ? host::gattr("srcvol")
                                    : host::gattr("s").attr("volume");
            added.push_back(host::str(volume));
            break;
        }
        default:
            break;
    }
    send_record(b->record, form_fields(*b, *answers, added));
}

}  // namespace

QL_NET_WORD("builddoor", &form_word);
QL_NET_WORD("buildescalator", &form_word);
QL_NET_WORD("buildsafezone", &form_word);
QL_NET_WORD("builddontuse", &form_word);
QL_NET_WORD("buildcoor", &form_word);
QL_NET_WORD("buildcamer", &form_word);
QL_NET_WORD("buildzone", &form_word);
QL_NET_WORD("buildanimalspawn", &form_word);
QL_NET_WORD("buildsrc", &form_word);
QL_NET_WORD("buildsign", &form_word);
QL_NET_WORD("buildtext_square", &form_word);
QL_NET_WORD("buildni", &form_word);
QL_NET_WORD("buildhazard", &form_word);
QL_NET_WORD("itemspawninput", &form_word);
QL_NET_WORD("buildtile", &form_word);
QL_NET_WORD("buildbreakable_wall", &form_word);
QL_NET_WORD("buildreverb", &form_word);
QL_NET_WORD("buildcamera", &form_word);
QL_NET_WORD("buildeaxreverb", &form_word);
QL_NET_WORD("additem", &form_word);
QL_NET_WORD("buildamb", &form_word);

}  // namespace net::build
