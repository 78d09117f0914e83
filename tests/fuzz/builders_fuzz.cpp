// Fuzz harness of the builder words: what a builder types into a word's form, boxes and pickers,
// and the record the client makes of it.
//
// The first byte picks the word; the rest, cut at byte 0x1f, are the answers in the order the
// word asks them (missing answers are empty). The answers go through the same rules as the
// word's glue: a form answer is refused when it is empty or would break the record (a list of
// item names may hold ":"), a picked sound must be a plain sound name, a series box gives its
// field or cancels. Whatever the answers, nothing may crash, and a record that is made keeps
// its shape: it starts with the reply word, a blank and the kind, its fields are exactly the
// answers and added values in the order the table gives, a ":" only ever separates them (or
// the names of a list), no field holds a line break, and read as a line of the map text it has
// as many fields as were sent.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/split.hpp"
#include "net/pure/builders.hpp"
#include "protocol/builder_form.hpp"
#include "protocol/builder_words.hpp"
#include "world/map/map_text.hpp"

namespace {

using namespace net::build;

void check(bool ok) {
    if (!ok) std::abort();
}

// The answers in the order they are asked; past the last one every answer is empty.
struct Answers {
    std::vector<std::string_view> pieces;
    std::size_t next = 0;

    std::string_view take() { return next < pieces.size() ? pieces[next++] : std::string_view(); }
};

// A plain sound name names a file inside the sound folder: no way out of it, no drive, no
// control character.
void check_sound_name(std::string_view name) {
    if (!plain_sound_name(name)) return;
    check(!name.empty() && name.front() != '/');
    check(name.find("..") == std::string_view::npos);
    check(name.find_first_of(std::string_view("\\:\0\r\n", 5)) == std::string_view::npos);
}

std::optional<std::string> sound_field(Answers& a) {
    const std::string_view name = a.take();
    check_sound_name(name);
    if (name.empty() || !plain_sound_name(name)) return std::nullopt;
    return std::string(name) + ".ogg";
}

// A stand-in for the host's number text: digits stay digits, anything else reads as 0.
std::string number_text(std::string_view answer) {
    if (!answer.empty() && answer.find_first_not_of("0123456789") == std::string_view::npos) {
        return std::string(answer);
    }
    return "0";
}

std::size_t colons(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += c == ':';
    return n;
}

// The record of `kind` with `fields`: its shape, and its reading as a map line.
void check_record(const Builder& b, const std::vector<std::string>& fields,
                  std::size_t list_colons) {
    const std::string record = protocol::builder_record(b.record, fields);
    const std::string head = std::string(b.record.reply) + " " + std::string(b.record.kind) + ":";
    check(record.rfind(head, 0) == 0);
    const std::string_view line = std::string_view(record).substr(head.size() - 1 -
                                                                  b.record.kind.size());
    check(line.find_first_of("\r\n") == std::string_view::npos);

    std::vector<std::string_view> pieces;
    protocol::split(line, ':', pieces);
    check(pieces.size() == fields.size() + 1 + list_colons);
    check(pieces[0] == b.record.kind);
    if (list_colons == 0) {
        for (std::size_t i = 0; i < fields.size(); ++i) check(pieces[i + 1] == fields[i]);
    }
    world::MapRecord rec;
    world::read_map_line(line, rec);
    check(rec.fields.size() == pieces.size());
}

void form_word(const Builder& b, Answers& a) {
    const std::vector<std::string> keys = form_keys(b.spec);
    check(!keys.empty());
    std::vector<std::string> answers;
    bool refused = false;
    std::size_t list_colons = 0;
    for (const std::string& key : keys) {
        const std::string_view answer = a.take();
        const bool list = !b.list_field.empty() && key == b.list_field;
        if (list ? protocol::list_answer_refused(answer) : protocol::answer_refused(answer)) {
            refused = true;
        } else if (list) {
            list_colons += colons(answer);
        }
        answers.emplace_back(answer);
    }

    std::vector<std::string> added;
    switch (b.then) {
        case Then::nothing:
            break;
        case Then::hazard:
            added.emplace_back(protocol::hazard_tile_type);
            break;
        case Then::tile_type:
        case Then::wall_type: {
            // The picker's entries are the map companion's platform types: plain words.
            const std::string_view type = a.take();
            if (type.empty() || protocol::answer_refused(type)) return;
            added.emplace_back(type);
            break;
        }
        case Then::source_ambience:
        case Then::ambience: {
            auto sound = sound_field(a);
            if (!sound) return;
            added.push_back(std::move(*sound));
            added.emplace_back("100");
            break;
        }
        case Then::item_names: {
            const std::string_view names = a.take();
            if (names.empty() || protocol::list_answer_refused(names)) return;
            list_colons += colons(names);
            added.emplace_back(names);
            break;
        }
        case Then::door: {
            const std::string_view password = a.take();
            if (breaks_record(password)) return;
            for (int i = 0; i < 4; ++i) {
                auto sound = sound_field(a);
                if (!sound) return;
                added.push_back(std::move(*sound));
            }
            if (!password.empty()) added.emplace_back(password);
            break;
        }
    }
    if (refused) return;

    const std::vector<std::string> fields = form_fields(b, answers, added);
    check(fields.size() == answers.size() + added.size());
    // The added values stand after the six box answers of a wall, else after every answer.
    const std::size_t at = b.then == Then::wall_type && answers.size() > 6 ? 6 : answers.size();
    for (std::size_t i = 0; i < added.size(); ++i) check(fields[at + i] == added[i]);
    check_record(b, fields, list_colons);
}

void series_word(const Builder& b, Answers& a) {
    std::vector<std::string> fields;
    for (const SeriesBox& box : b.boxes) {
        const std::string_view answer = a.take();
        const auto field = series_field(box.field, answer, &number_text);
        if (!field) {
            check(breaks_record(answer) ||
                  (answer.empty() && (box.field == Field::bound || box.field == Field::destination)));
            return;
        }
        check(field->find_first_of(":\r\n") == std::string::npos);
        if (box.field != Field::text) check(!field->empty());
        fields.push_back(*field);
    }
    if (b.sound_choice) {
        const std::string_view sound = a.take();
        check_sound_name(sound);
        if (!sound.empty() && !plain_sound_name(sound)) return;
        fields.emplace_back(sound);
    }
    check_record(b, fields, 0);
}

void music_word(const Builder& b, Answers& a) {
    const std::string_view name = a.take();
    if (name.empty() || breaks_record(name)) return;
    check_record(b, {std::string(name)}, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto all = builders();
    const Builder& b = all[data[0] % all.size()];
    check(builder_of(b.word) == &b);

    Answers a;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    protocol::split(rest, '\x1f', a.pieces);

    switch (b.ask) {
        case Ask::form: form_word(b, a); break;
        case Ask::series: series_word(b, a); break;
        case Ask::music: music_word(b, a); break;
    }

    // The rest as a form description of its own: every line is one field, and no field's name
    // holds the line's "=" or a tab.
    const auto form = protocol::read_form(rest);
    check(!form.empty());
    for (const protocol::FormField& f : form) {
        check(f.name.find_first_of("=\t\n") == std::string::npos);
        check(f.prompt.find_first_of("\t\n") == std::string::npos);
    }
    return 0;
}
