/*
 * Turns one ":"-separated line of map text into a reusable MapRecord, and a record into the entry
 * texts, bounds and report lines made from it. read_map_line comes first: it splits the line,
 * picks the kind by word and field count, then converts the numbers, leaving the first failure in
 * rec.error. The platform and zone functions index the record's wholes and fields unchecked, so
 * they need a record of their own kind that converted without error. The box readers at the end go
 * the other way, from an entry text back to bounds. A record's fields are views, so the line's
 * text must outlive them.
 */
#include "world/map/map_text.hpp"

#include "protocol/file_names.hpp"
#include "protocol/message_text.hpp"
#include "protocol/split.hpp"

namespace world {

namespace {

using K = RecordKind;

// The record table: the first row whose word equals field 0 and whose least field count the
// line reaches takes the line.
K find_row(std::string_view word, size_t count) {
    struct Row {
        std::string_view word;
        // Counts field 0 as well: a door with 15 fields has numbers 0 to 14, so it is taken
        // without a password. A line below the least count is skipped without a report, while a
        // row with 0 takes the line and leaves a missing field to be reported by convert.
        size_t least;
        K kind;
    };
    // Order matters where a word has two rows: the longer form stands first, so "src" with 9 or
    // more fields becomes src_long and with exactly 8 src_short. In the other order the short row
    // would take both.
    static constexpr Row rows[] = {
        {"door", 15, K::door},          {"escalator", 11, K::escalator},
        {"mapname", 0, K::mapname},     {"x", 0, K::x},
        {"y", 0, K::y},                 {"z", 0, K::z},
        {"src", 9, K::src_long},        {"src", 8, K::src_short},
        {"amb", 9, K::amb_long},        {"amb", 8, K::amb_short},
        {"music", 2, K::music},         {"url", 2, K::url},
        {"safezone", 7, K::safezone},   {"coor", 7, K::coor},
        {"camer", 7, K::camer},         {"text_square", 5, K::text_square},
        {"sign", 0, K::sign},           {"newitem", 0, K::newitem},
        {"camerawall", 0, K::camerawall}, {"echo", 0, K::echo},
        {"reverb", 0, K::reverb},       {"eaxreverb", 0, K::eaxreverb},
        {"platform", 0, K::platform},   {"zone", 0, K::zone},
        {"maxx", 0, K::maxx},           {"maxy", 0, K::maxy},
        {"maxz", 0, K::maxz},
    };
    if (word.empty()) return K::none;
    for (const Row& r : rows) {
        // The size and first byte rule out other words before the full comparison. A row that
        // matches but needs more fields does not end the search, which is how the short sound
        // forms are reached.
        if (r.word.size() == word.size() && r.word[0] == word[0] && r.word == word &&
            count >= r.least) {
            return r.kind;
        }
    }
    return K::none;
}

// Reads the fields of a record in the order of their numbers; the first one that is missing
// or does not convert ends the reading with the reason.
class FieldReader {
public:
    explicit FieldReader(MapRecord& rec) : rec_(rec) {}

    // Appends to wholes only what converted, so positions follow the order of reading, not the
    // field numbers: after wholes(1, 6), field 1 is wholes[0]; in a newitem, field 5 is wholes[3].
    bool whole(size_t i) {
        if (!present(i)) return false;
        Whole& w = rec_.wholes.emplace_back();
        bool canonical = false;
        if (!read_whole(rec_.fields[i], w, &canonical)) {
            rec_.wholes.pop_back();
            return fail(i, "is not a whole number");
        }
        // Stays true only while every whole number read so far was canonical; platform_entry_view
        // relies on it to reuse the line's own bytes.
        rec_.canonical = rec_.canonical && canonical;
        return true;
    }
    bool wholes(size_t from, size_t to) {
        for (size_t i = from; i <= to; ++i) {
            if (!whole(i)) return false;
        }
        return true;
    }
    bool decimal(size_t i) {
        if (!present(i)) return false;
        auto d = read_decimal(rec_.fields[i]);
        if (!d) return fail(i, "is not a decimal number");
        rec_.decimals.push_back(*d);
        return true;
    }
    bool present(size_t i) {
        if (i < rec_.fields.size()) return true;
        return fail(i, "is missing");
    }
    // A sound name: a plain one, or empty where the record then plays nothing.
    bool sound(size_t i) {
        if (!present(i)) return false;
        const std::string_view name = rec_.fields[i];
        if (name.empty() || protocol::plain_sound_name(name)) return true;
        return fail(i, "is no sound name");
    }
    // A tile type, which names the box's sounds: no longer than a sound name.
    bool tile_type(size_t i) {
        if (!present(i)) return false;
        if (protocol::plain_tile_type(rec_.fields[i])) return true;
        return fail(i, "is too long for a tile type");
    }
    bool sounds(size_t from, size_t to) {
        for (size_t i = from; i <= to; ++i) {
            if (!sound(i)) return false;
        }
        return true;
    }

private:
    // Returns false so that a caller can return it directly and end its chain. The reason names
    // the field by number and leaves its value out, which report_lines counts on when it keeps
    // such a reason unmasked.
    bool fail(size_t i, const char* why) {
        rec_.error = "field " + std::to_string(i) + " " + why;
        return false;
    }
    MapRecord& rec_;
};

// Parameter fields of the region records: the number of decimal fields after the box.
size_t region_parameters(K kind) {
    switch (kind) {
        case K::echo: return 5;
        case K::reverb: return 12;
        case K::eaxreverb: return 22;
        default: return 0;
    }
}

// The && chains stop at the first failing field; their result is dropped because the reason is
// already in rec.error. Numbers converted before the failure stay in the record, so a failed
// record may hold only part of its wholes or decimals.
void convert(MapRecord& rec) {
    FieldReader f(rec);
    switch (rec.kind) {
        case K::none:
        case K::mapname:
        case K::music:
        case K::url:
            return;
        case K::door:
            // 1-10 whole numbers; 11-14 sound names and 15 the password are texts.
            f.wholes(1, 10) && f.sounds(11, 14);
            return;
        case K::escalator:
            f.wholes(1, 10);
            return;
        case K::x:
        case K::y:
        case K::z:
        case K::maxx:
        case K::maxy:
        case K::maxz:
            f.whole(1);
            return;
        case K::src_long:
        case K::amb_long:
            f.wholes(1, 6) && f.sound(7) && f.whole(8);
            return;
        case K::src_short:
        case K::amb_short:
            f.wholes(1, 6) && f.sound(7);
            return;
        case K::safezone:
        case K::coor:
        case K::camer:
            f.wholes(1, 6);
            return;
        case K::text_square:
        case K::sign:
            f.wholes(1, 3) && f.present(4);
            return;
        case K::newitem:
            f.wholes(1, 3) && f.present(4) && f.whole(5);
            return;
        case K::camerawall:
            // Never fails: without a readable field 1 it does nothing.
            if (rec.fields.size() > 1) {
                if (auto w = read_whole(rec.fields[1])) {
                    rec.wholes.push_back(std::move(*w));
                    rec.has_value = true;
                }
            }
            return;
        case K::echo:
        case K::reverb:
        case K::eaxreverb: {
            // Fields 1-6 are read with the loose number reading, which cannot fail.
            if (!f.present(6)) return;
            const size_t n = region_parameters(rec.kind);
            for (size_t i = 7; i < 7 + n; ++i) {
                if (!f.decimal(i)) return;
            }
            return;
        }
        case K::platform:
            f.wholes(1, 6) && f.tile_type(7);
            return;
        case K::platform_flat:
            f.wholes(1, 5) && f.tile_type(6);
            return;
        case K::zone:
            f.wholes(1, 6);
            return;
    }
}

}  // namespace

// The record is reused from line to line, so what the last line left must be reset here: wholes
// and decimals are appended to, canonical is only ever lowered, and an old error would be taken
// for this line's.
void read_map_line(std::string_view line, MapRecord& rec) {
    rec.line = line;
    rec.wholes.clear();
    rec.decimals.clear();
    rec.error.clear();
    rec.has_value = false;
    rec.canonical = true;
    protocol::split(line, ':', rec.fields);
    rec.kind = find_row(rec.fields[0], rec.fields.size());
    // This comes before convert, which chooses the fields to read by the final kind. No table row
    // yields platform_flat; it arises only here.
    if (rec.kind == K::platform) {
        // The platform record acts only on exactly eight or exactly seven fields.
        if (rec.fields.size() == 7) {
            rec.kind = K::platform_flat;
        } else if (rec.fields.size() != 8) {
            rec.kind = K::none;
        }
    }
    convert(rec);
}

// Removes the first "mapname:" and keeps everything else, later colons included. A line that is
// just "mapname" has nothing to remove and comes back whole.
std::string map_name_of(std::string_view line) {
    constexpr std::string_view word = "mapname:";
    const size_t at = line.find(word);
    std::string out(line);
    if (at != std::string_view::npos) out.erase(at, word.size());
    return out;
}

// Cut from the line rather than taken from field 1, because an address holds colons of its own and
// the split would break it up. The 4 bytes are "url:"; nothing after them gives an empty view.
std::string_view url_of(std::string_view line) {
    return line.size() > 4 ? line.substr(4) : std::string_view();
}

// An empty view means the entry has to be built with platform_entry_of. The seven-field form ends
// up there too, since its line holds the height only once.
std::string_view platform_entry_view(const MapRecord& rec) {
    // A full platform line whose bounds are written canonically already holds its entry.
    if (rec.kind == K::platform && rec.canonical) return rec.line.substr(9);
    return {};
}

std::string platform_entry_of(const MapRecord& rec) {
    std::string out;
    out.reserve(rec.line.size());
    auto add = [&out](const Whole& w) {
        w.append_to(out);
        out += ':';
    };
    if (rec.kind == K::platform_flat) {
        for (size_t i = 0; i < 5; ++i) add(rec.wholes[i]);
        add(rec.wholes[4]);
    } else {
        for (size_t i = 0; i < 6; ++i) add(rec.wholes[i]);
    }
    out += platform_type_of(rec);
    return out;
}

std::string_view platform_type_of(const MapRecord& rec) {
    return rec.kind == K::platform_flat ? rec.fields[6] : rec.fields[7];
}

namespace {

Bounds bounds_of(const Whole* w) {
    return Bounds{w[0].value, w[1].value, w[2].value, w[3].value, w[4].value, w[5].value};
}

}  // namespace

// In the flat form the fifth number serves as both the lower and upper last bound: 0:10:0:10:5
// gives 0, 10, 0, 10, 5, 5.
Bounds platform_bounds_of(const MapRecord& rec) {
    const Whole* w = rec.wholes.data();
    if (rec.kind == K::platform_flat) {
        return Bounds{w[0].value, w[1].value, w[2].value, w[3].value, w[4].value, w[4].value};
    }
    return bounds_of(w);
}

// Each word is followed by a space, the last one too: "zone:1:9:2:8:3:5:Hall:important" gives
// "Hall important ". With no field 7 the text is empty.
std::string zone_text_of(const MapRecord& rec) {
    std::string text;
    for (size_t i = 7; i < rec.fields.size(); ++i) {
        text += rec.fields[i];
        text += ' ';
    }
    return text;
}

// The bounds are written from the converted numbers, not copied from the line; for the zone above
// this gives "1:9:2:8:3:5:Hall important ".
std::string zone_entry_of(const MapRecord& rec, std::string_view zone_text) {
    std::string out;
    for (size_t i = 0; i < 6; ++i) {
        rec.wholes[i].append_to(out);
        out += ':';
    }
    out += zone_text;
    return out;
}

Bounds zone_bounds_of(const MapRecord& rec) { return bounds_of(rec.wholes.data()); }

bool is_important_zone(const MapRecord& rec) { return rec.fields.back() == "important"; }

// Names the zone by fields 1, 3 and 5, the first of each pair of bounds, as the line spells them.
// The trailing space of the zone text stays, so the example gives "Hall important  at 1, 2, 3"
// with two spaces.
std::string important_entry_of(const MapRecord& rec, std::string_view zone_text) {
    std::string out(zone_text);
    out += " at ";
    out += rec.fields[1];
    out += ", ";
    out += rec.fields[3];
    out += ", ";
    out += rec.fields[5];
    return out;
}

std::pair<std::string, std::string> report_lines(size_t line_number, const MapRecord& rec,
                                                 std::string_view description) {
    std::string shown(rec.line);
    std::string why(description);
    // Field 15 exists only from 16 fields on; a door with 15 has no password and is shown as it
    // is.
    if (rec.kind == K::door && rec.fields.size() >= 16) {
        shown.clear();
        for (size_t i = 0; i < rec.fields.size(); ++i) {
            if (i > 0) shown += ':';
            if (i == 15) {
                shown += "***";
            } else {
                shown += rec.fields[i];
            }
        }
        // The reader's own description names fields by number and never holds a value, so
        // it is left whole. Only a description from outside (an error raised by an operation
        // the record called) can quote the password, and only there is its text hidden.
        const std::string_view password = rec.fields[15];
        const bool own_description = rec.failed() && description == rec.error;
        // An empty password must be left out: find would match it at every position and the loop
        // would keep inserting "***" without end.
        if (!password.empty() && !own_description) {
            for (size_t at = why.find(password); at != std::string::npos;
                 at = why.find(password, at + 3)) {
                why.replace(at, password.size(), "***");
            }
        }
    }
    // A line longer than a report should hold (a server's map text has no bound) is shown by
    // its start.
    if (shown.size() > kReportedLineBytes) {
        shown = std::string(protocol::utf8_prefix(shown, kReportedLineBytes)) + "...";
    }
    return {"Error parsing line " + std::to_string(line_number) + ": " + shown,
            "  Exception: " + why};
}

// Takes apart an entry such as "0:10:0:10:5:5:wood". Fewer than six fields give empty bounds;
// exactly six give bounds and an empty value. `value` may be null, and is otherwise set in every
// case.
Bounds read_box_text(std::string_view entry, std::string_view* value) {
    // Only the first seven fields matter; the seventh ends at the next ":".
    std::string_view f[7];
    size_t n = 0, start = 0;
    while (n < 7) {
        const size_t at = entry.find(':', start);
        if (at == std::string_view::npos) {
            f[n++] = entry.substr(start);
            break;
        }
        f[n++] = entry.substr(start, at - start);
        start = at + 1;
    }
    if (value) *value = n >= 7 ? f[6] : std::string_view();
    if (n < 6) return Bounds::empty();
    return Bounds{loose_number(f[0]), loose_number(f[1]), loose_number(f[2]),
                  loose_number(f[3]), loose_number(f[4]), loose_number(f[5])};
}

// Gives the same seventh field as read_box_text without converting the numbers: it steps over six
// colons and reads to the next one or the end. Fewer than six colons give an empty view.
std::string_view box_text_value(std::string_view entry) {
    size_t start = 0;
    for (int i = 0; i < 6; ++i) {
        const size_t at = entry.find(':', start);
        if (at == std::string_view::npos) return {};
        start = at + 1;
    }
    const size_t end = entry.find(':', start);
    return entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The view points into `out`, so it lasts only until that buffer is changed or reused. A record
// with fewer than six numbers gives a shorter text, which read_blank_box turns into empty bounds.
std::string_view blank_box_entry_of(const MapRecord& rec, std::string& out) {
    out.clear();
    for (size_t i = 0; i < 6 && i < rec.wholes.size(); ++i) {
        if (i) out += ' ';
        rec.wholes[i].append_to(out);
    }
    return out;
}

// Reads back what blank_box_entry_of writes, such as "0 9 0 9 0 5". Unlike read_box_text it is
// strict: one part that is no whole number, or fewer than six parts, empties the whole box. Text
// after a space behind the sixth number is ignored.
Bounds read_blank_box(std::string_view entry) {
    double v[6];
    size_t start = 0;
    for (size_t i = 0; i < 6; ++i) {
        const size_t at = entry.find(' ', start);
        const std::string_view part =
            at == std::string_view::npos ? entry.substr(start) : entry.substr(start, at - start);
        auto w = read_whole(part);
        if (!w) return Bounds::empty();
        v[i] = w->value;
        if (at == std::string_view::npos) {
            if (i < 5) return Bounds::empty();
            break;
        }
        start = at + 1;
    }
    return Bounds{v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace world
