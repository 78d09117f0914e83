// The map text: one record a line, fields joined by ":".
//
// This is the pure half of the map reader: it cuts the text into lines and fields, finds the
// row of the record table that takes a line, and converts the fields that the row reads, or
// says why it cannot. What a record then does to the client's state is the reader's glue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "world/map/box_index.hpp"
#include "world/map/numbers.hpp"

namespace world {

enum class RecordKind {
    none,        // no row takes the line: it is skipped without a report
    door,
    escalator,
    mapname,
    x,
    y,
    z,
    src_long,
    src_short,
    amb_long,
    amb_short,
    music,
    url,
    safezone,
    coor,
    camer,
    text_square,
    sign,
    newitem,
    camerawall,
    echo,
    reverb,
    eaxreverb,
    platform,        // eight fields: six bounds and the type
    platform_flat,   // seven fields: four bounds, one height and the type
    zone,
    maxx,
    maxy,
    maxz,
};

// One line, read. `wholes` holds the whole-number fields of the record in the order of their
// field numbers (which fields they are depends on the kind; see map_text.cpp); `decimals` the
// parameters of a region record. `error` is empty when every field the row reads could be read.
struct MapRecord {
    RecordKind kind = RecordKind::none;
    std::string_view line;
    std::vector<std::string_view> fields;
    std::vector<Whole> wholes;
    std::vector<double> decimals;
    std::string error;
    bool has_value = false;   // "camerawall": field 1 could be read as a whole number
    bool canonical = true;    // every whole-number field was written as its canonical digits

    bool failed() const { return !error.empty(); }
};

// Calls `fn(line)` for each line of the map text, cut at every line feed.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            fn(text.substr(start));
            return;
        }
        fn(text.substr(start, lf - start));
        start = lf + 1;
    }
}

// Reads one line into `rec` (whose buffers are reused from line to line).
void read_map_line(std::string_view line, MapRecord& rec);

// The common shapes of a map line read in one pass: "platform:", six bounds (or four bounds
// and a height) written as canonical whole numbers, then a type without ":". True with the box,
// the type and the tile box text when the line has that shape; any other line gives false and
// is read by read_map_line, with the same result.
struct QuickPlatform {
    Bounds bounds;
    std::string_view type;
    std::string_view entry;   // a view into the line, or into `flat`
    std::string flat;         // the entry of the seven-field form
    // The seven-field form: its height and the ":" after it, as a view into the line; its
    // entry is the line from field 1 to the type (`head`), this, then the type. Both empty for
    // eight fields.
    std::string_view height;
    std::string_view head;
    // Set false by a caller that makes the seven-field entry itself from `head`, `height` and
    // `type`: `flat` is then not written, and `entry` is empty for that form.
    bool flat_text = true;
};
bool read_quick_platform(std::string_view line, QuickPlatform& out);
// The same, allowed to read the bytes after the line up to `readable_end` (the end of the text
// the line was cut from, whose byte after each line is a line feed), so that numbers can be read
// several bytes at a time; the result is the same.
bool read_quick_platform(std::string_view line, QuickPlatform& out, const char* readable_end);

// The common shape of a zone line read in one pass: "zone:", six bounds written as canonical
// whole numbers, then the zone's words. True with the box and where field 7 starts (`words`
// false for a line of exactly seven fields); any other line gives false and is read by
// read_map_line.
struct QuickZone {
    Bounds bounds;
    bool words = false;
    size_t words_at = 0;
};
bool read_quick_zone(std::string_view line, QuickZone& out, const char* readable_end);

// The texts of a zone line that read_quick_zone took, the same as zone_text_of, zone_entry_of
// and important_entry_of give for it; `important` as is_important_zone.
void quick_zone_texts(std::string_view line, const QuickZone& z, std::string& text,
                      std::string& entry, std::string& important_entry, bool& important);

// The value of a "mapname" record: the line with its first "mapname:" removed.
std::string map_name_of(std::string_view line);
// The address of a "url" record: the line without its first four characters.
std::string_view url_of(std::string_view line);

// "platform" and "platform_flat": the text of the tile box they make.
std::string platform_entry_of(const MapRecord& rec);
// The same text as a view into the line when the line already holds it, else empty.
std::string_view platform_entry_view(const MapRecord& rec);
std::string_view platform_type_of(const MapRecord& rec);
Bounds platform_bounds_of(const MapRecord& rec);

// "zone": the zone text (fields 7 on, each followed by one blank), the box, whether the zone
// is an important one, and its entry in the important-zone list.
std::string zone_text_of(const MapRecord& rec);
std::string zone_entry_of(const MapRecord& rec, std::string_view zone_text);
Bounds zone_bounds_of(const MapRecord& rec);
bool is_important_zone(const MapRecord& rec);
std::string important_entry_of(const MapRecord& rec, std::string_view zone_text);

// The most of a line that could not be read that its report shows: the rest is left out,
// marked by "...".
inline constexpr size_t kReportedLineBytes = 1024;

// The two report lines of a line that could not be read. A door's password (field 15) is
// shown as "***" in the line, and in a description that is not the reader's own (`rec.error`,
// which never quotes a field).
std::pair<std::string, std::string> report_lines(size_t line_number, const MapRecord& rec,
                                                 std::string_view description);

// A tile or zone box text read back: six bounds (the loose number reading) and the seventh
// field. A text with fewer than six fields holds no point; without a seventh field its value
// is the empty text.
Bounds read_box_text(std::string_view entry, std::string_view* value);
// The seventh field of a box text, as read_box_text gives it: what follows the sixth ":", up to
// the next one; empty when there are fewer than six.
std::string_view box_text_value(std::string_view entry);

inline bool is_blank_box(RecordKind kind) {
    return kind == RecordKind::safezone || kind == RecordKind::coor || kind == RecordKind::camer;
}

// "safezone", "coor" and "camer": the box text they make, six whole numbers joined by single
// blanks, written into `out`.
std::string_view blank_box_entry_of(const MapRecord& rec, std::string& out);

// A safe, coordinate-off or camera-off box text: six whole numbers joined by single blanks.
// A text that does not read back holds no point.
Bounds read_blank_box(std::string_view entry);

}  // namespace world
