// The map text: one record a line, fields joined by ":".
//
// This is the pure half of the map reader: it cuts the text into lines and fields, finds the
// row of the record table that takes a line, and converts the fields that the row reads, or
// says why it cannot. What a record then does to the client's state is the reader's glue. The
// common floors, walls and zones also have quick readings of their own (quick_lines.hpp), which
// read those lines as this reading does.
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
