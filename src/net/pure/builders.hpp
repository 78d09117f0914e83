// The builder words: what the client asks a builder for each "build..." word of the server, and
// the record it sends back (the records are in protocol/builder_words.hpp).
//
// Most words ask a builder form (one "key=prompt" line per field, protocol/builder_form.hpp),
// some follow it with a picker or a further box, and the travel points and the reward ask a
// fixed series of plain boxes instead. The answers go into the record as typed; only what would
// change the record's shape is refused, and a refused answer cancels the whole word:
// - an answer holding ":" or a line break (it would shift the record's fields, on the server
//   and in the map text every client reads), except in a list of item names, where ":" is the
//   separator between names;
// - an empty answer to a form box, a bound or a destination map (an empty destination
//   coordinate means "auto");
// - a sound name from a picker that is not a plain name inside the sound folder or archive.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/builder_words.hpp"
#include "protocol/file_names.hpp"

namespace net::build {

// How a word asks for its answers.
enum class Ask {
    form,     // a builder form, then what `Then` says
    series,   // plain boxes, one a field, each with its own rule (travel points, the reward)
    music,    // one box: the music's file name
};

// What follows a completed form, and where its values stand in the record.
enum class Then {
    nothing,
    hazard,            // the tile type "hazard" after the answers
    tile_type,         // the platform-type picker; the type after the answers
    wall_type,         // the platform-type picker; the type after the six box answers
    source_ambience,   // the ambience picker; the name + ".ogg" and g.srcvol after the answers
    ambience,          // the ambience picker; the name + ".ogg" and g.s.volume after the answers
    item_names,        // a box of item names (asked in every case); the names after the answers
    door,              // a password box (asked in every case), then the four door-sound pickers
};

// How one answer of a series becomes its field.
enum class Field {
    bound,               // read as a number; empty cancels
    destination,         // as typed; empty cancels
    typed_coordinate,    // "auto" when empty, else as typed
    number_coordinate,   // "auto" when empty, else read as a number
    text,                // as typed, also when empty
};

struct SeriesBox {
    Field field;
    std::string_view prompt;
};

struct Builder {
    std::string_view word;           // the command word of the server
    Ask ask = Ask::form;
    protocol::RecordKind record;
    std::string_view spec;           // the form (Ask::form), or the prompt (Ask::music)
    Then then = Then::nothing;
    std::string_view list_field;     // a form field holding item names joined by ":"
    bool events_on_cancel = false;   // a cancelled form is followed by one pass of events
    std::span<const SeriesBox> boxes;   // Ask::series
    bool sound_choice = false;       // Ask::series: the travel-point sound picker after the boxes
};

// Every builder word.
std::span<const Builder> builders();
// The word's entry (exact, case counts), or null.
const Builder* builder_of(std::string_view word);

// The keys of a form, in the order of its lines.
std::vector<std::string> form_keys(std::string_view spec);

// The answers of a form (in form order) and the values a word adds after it, as the record's
// fields: the added values stand after the six box answers for Then::wall_type, else after all.
std::vector<std::string> form_fields(const Builder& b, std::vector<std::string> answers,
                                     std::span<const std::string> added);

// An answer to a plain box that would break the record: one holding ":", a carriage return or a
// line feed. The empty answer is the caller's to judge.
bool breaks_record(std::string_view answer);

// The field one answer of a series gives, or no value when the answer cancels the word.
// `number` writes the number a text stands for as the host writes it.
using NumberText = std::function<std::string(std::string_view)>;
std::optional<std::string> series_field(Field f, std::string_view answer,
                                        const NumberText& number);

// A sound chosen in a picker, or named by the server, is a plain name of the sound folder or
// archive, of bounded length.
using protocol::plain_sound_name;

}  // namespace net::build
