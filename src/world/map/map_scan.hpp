// The first pass of the map reader: a run of lines of the map text is read without any Python
// object, so that helper threads can do it while the reader applies earlier lines.
//
// The common floors, walls and zones come out read whole by the quick readings (their bounds,
// their entry texts); every other line that a record takes is read into a MapRecord, as
// read_map_line reads it; a line that no record takes is only counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "world/map/box_index.hpp"
#include "world/map/map_text.hpp"
#include "world/map/quick_lines.hpp"

namespace world {

// A line that a record takes, other than a floor or wall, as the first pass left it, in at most
// 64 bytes: the reader fetches these lines from the helper that wrote them.
struct ScannedLine {
    enum class Shape : std::uint8_t {
        record,      // read into the run's records[mark]
        zone,        // six bounds, then the zone's words (if any)
        blank_box,   // a safezone, coor or camer record (`mark`, a RecordKind) of six bounds
    };
    // The longest line read here in one pass; a longer one is read in full.
    static constexpr size_t kLongest = 0xFFFF;

    const char* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t number = 0;   // its place among the lines of the run, from 0
    std::uint32_t mark = 0;     // record: the index of its record; blank_box: its RecordKind
    // Texts the first pass made, one after the other in the run's `texts` from `made_at`, of
    // `made[0]`, `made[1]` and `made[2]` bytes. zone: its text, its box text and (when
    // `important`) its entry in the important-zone list; blank_box, and a safezone, coor or camer
    // record: its box text.
    std::uint32_t made_at = 0;
    std::uint16_t made[3] = {0, 0, 0};
    Shape shape = Shape::record;
    bool important = false;
    // zone: the six bounds.
    std::int32_t box[6] = {0, 0, 0, 0, 0, 0};

    std::string_view line() const { return {data, size}; }
    Bounds bounds() const { return bounds_of_box(box); }
    RecordKind blank_box_kind() const { return static_cast<RecordKind>(mark); }

    static Bounds bounds_of_box(const std::int32_t (&b)[6]) {
        return Bounds{double(b[0]), double(b[1]), double(b[2]),
                      double(b[3]), double(b[4]), double(b[5])};
    }
};

static_assert(sizeof(ScannedLine) <= 64);

// A floor or wall as g.map and the tile index take it: its line, its box, and its entry (the
// line from byte 9, or for the seven-field form a text made in the run's `texts` from
// `made_at`, which may still move while the run is read). 40 bytes: the reader fetches every
// one of them from the helper that wrote it, and reads nothing else of a floor.
struct FloorEntry {
    static constexpr std::uint32_t kInLine = ~std::uint32_t{0};

    const char* line = nullptr;
    std::int32_t box[6] = {0, 0, 0, 0, 0, 0};
    std::uint32_t made_at = kInLine;
    std::uint16_t line_size = 0;
    std::uint16_t entry_size = 0;

    Bounds bounds() const { return ScannedLine::bounds_of_box(box); }
    std::string_view line_text() const { return {line, line_size}; }
};

static_assert(sizeof(FloorEntry) <= 40);
static_assert(ScannedLine::kLongest <= 0xFFFF, "a floor's line size is kept in 16 bits");

// What the reader does with the run, in order: a stretch of consecutive floors and walls, lines
// `line` to `line + floors - 1` of the run, whose entries start at `at` in the run's `floors`;
// or, with `floors` 0, the one line `line`, which is `lines[at]`, of shape `shape`, whose
// record (its index) or made texts (where they start) are at `then`, so that the reader can
// fetch them before it reads the line. Lines that no record takes have no step.
struct ScanStep {
    std::uint32_t line = 0;
    std::uint32_t floors = 0;
    std::uint32_t at = 0;
    std::uint32_t then = 0;
    ScannedLine::Shape shape = ScannedLine::Shape::record;
};

// One run of lines: the floors and walls, the other lines that a record takes (with the records
// of those read in full), and the reader's steps. The records are kept when the run is cleared,
// so that their buffers serve the next text. Each run has cache lines of its own: two threads
// (a helper, and the main thread reading a run itself) may write neighbouring runs at the same
// time, and a line that both wrote in turn would travel between their cores at every line.
struct alignas(64) ScannedRun {
    size_t line_count = 0;   // every line of the run, those that no record takes included
    std::vector<ScannedLine> lines;
    std::vector<MapRecord> records;
    size_t records_used = 0;
    std::string texts;
    std::vector<FloorEntry> floors;
    // The reader's steps, so that it never reads the lines of a stretch of floors.
    std::vector<ScanStep> steps;

    void clear() {
        line_count = 0;
        lines.clear();
        records_used = 0;
        texts.clear();
        floors.clear();
        steps.clear();
    }
    // The bytes its buffers take, room included.
    size_t bytes_held() const;
    const MapRecord& record_of(const ScannedLine& s) const { return records[s.mark]; }
    // The entry of one of its floors.
    std::string_view entry_of(const FloorEntry& e) const {
        return {e.made_at == FloorEntry::kInLine ? e.line + 9 : texts.data() + e.made_at,
                e.entry_size};
    }
    // Made text k of a line.
    std::string_view made(const ScannedLine& s, int k) const {
        size_t at = s.made_at;
        for (int i = 0; i < k; ++i) at += s.made[i];
        return std::string_view(texts).substr(at, s.made[k]);
    }
};

// The results of the first pass for the runs a load has in flight: run k goes into slot
// k % kSlots, once the reader is done with run k - kSlots. Kept from map to map, so that the
// runs of a map do not fault in fresh memory each time, but only up to a modest size: a slot
// that a long line or a long run made large gives its memory back after the load.
class ScanSlots {
public:
    // Enough for the helpers to keep ahead of the reader (about one of them reads while the
    // reader applies one run) with room for a helper held back for a while: the runs of a
    // 20,000-line map all have slots of their own.
    static constexpr size_t kSlots = 16;
    // What one slot may keep after a load: a run of 64 KB of lines takes about 180 KB when most
    // of them are floors, and up to about 2 MB when every one is read into a record.
    static constexpr size_t kKeepBytes = 512 * 1024;

    ScannedRun& for_run(size_t k) { return slots_[k % kSlots]; }
    // Gives back the memory of every slot that holds more than kKeepBytes; returns its bytes.
    size_t trim();
    size_t bytes_held() const;

private:
    ScannedRun slots_[kSlots];
};

// Reads the lines of text[begin, end) into `out`. `begin` is 0 or just after a line feed; `end`
// is just after a line feed, or the end of the text, where the last line (even an empty one) is
// taken as well. The whole text stays readable while this runs (its ":" and line feeds are
// found 64 bytes at a time, up to its end); the results are the ones read_quick_floor,
// read_quick_zone, read_quick_blank_box and read_map_line give for each line.
void scan_lines(std::string_view text, size_t begin, size_t end, ScannedRun& out);

// Cuts the text into about `pieces` runs of whole lines for scan_lines: the run starts, in
// order, each 0 or just after a line feed; run k is [starts[k], starts[k + 1]) and the last
// ends at the end of the text. A text without enough line feeds gives fewer runs; never none.
std::vector<size_t> line_runs(std::string_view text, size_t pieces);

}  // namespace world
