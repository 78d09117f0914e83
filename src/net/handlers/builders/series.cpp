// The builder words that ask plain boxes instead of a form: the automatic and the plain travel
// point, the reward, and the map's music.
//
// The travel points and the reward ask every box in turn; an empty coordinate means "auto"
// and an empty text is sent as it is, but a box whose answer would leave the record without a
// place (an empty bound or destination map) or would shift its fields (":" or a line break)
// ends the word with "canceled" and nothing sent. Bounds, and the automatic travel point's
// coordinates, go out as the number the client's `stn` reads from them.
#include <string>
#include <vector>

#include "net/dispatch.hpp"
#include "net/handlers/builders/builder_glue.hpp"

namespace net::build {

namespace {

using host::client;

std::string number_text(std::string_view answer) {
    return host::str(client().call("stn", host::text(answer)));
}

void series_word(const Message& m) {
    const Builder* b = builder_of(m.field(0));
    if (!b) return;
    std::vector<std::string> fields;
    for (const SeriesBox& box : b->boxes) {
        const auto field = series_field(box.field, ask_box(box.prompt), &number_text);
        if (!field) {
            say_canceled();
            return;
        }
        fields.push_back(*field);
    }
    if (b->sound_choice) {
        // Left without a choice, the travel point plays nothing after the move.
        const std::string sound = pick("atpointsoundmenu");
        if (!sound.empty() && !plain_sound_name(sound)) {
            say_canceled();
            return;
        }
        fields.push_back(sound);
    }
    send_record(b->record, fields);
}

void music_word(const Message& m) {
    const Builder* b = builder_of(m.field(0));
    if (!b) return;
    const std::string name = ask_box(b->spec);
    if (name.empty() || breaks_record(name)) {
        say_canceled();
        return;
    }
    send_record(b->record, {name});
}

}  // namespace

QL_NET_WORD("buildatpoint", &series_word);
QL_NET_WORD("buildtpoint", &series_word);
QL_NET_WORD("buildrevard", &series_word);
QL_NET_WORD("buildmapmusic", &music_word);

}  // namespace net::build
