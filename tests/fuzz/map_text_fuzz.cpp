// Fuzz harness of the map-text reader: any input is read line by line as a map text; every
// record that reads is taken apart as the reader's glue would, and its tile boxes go into a box
// index whose answers are checked against a plain scan. Nothing may crash, hang or disagree.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "address_shape.hpp"
#include "protocol/builder_form.hpp"
#include "protocol/web_address.hpp"
#include "world/map/box_index.hpp"
#include "world/map/map_scan.hpp"
#include "world/map/map_text.hpp"
#include "world/map/numbers.hpp"
#include "world/map/quick_lines.hpp"

namespace {

// Ends the process through abort rather than assert, so the checks also run in builds that define
// NDEBUG, and libFuzzer records the input as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Walks forward and overwrites the result, so the highest position wins: with boxes 0 and 2 both
// holding the point it gives 2. No hit leaves npos, the value the index must then give too.
long scan_last(const std::vector<world::Bounds>& boxes, double x, double y, double z) {
    long best = world::BoxIndex::npos;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].contains(x, y, z)) best = static_cast<long>(i);
    }
    return best;
}

}  // namespace

// The line-by-line pass has to come first: it fills the boxes, the index, the probes and the line
// count that the later passes compare against.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // One record is refilled for every line here and again in the run pass below, so nothing taken
    // from it may be kept past the next reading.
    world::MapRecord rec;
    world::BoxIndex index;
    std::vector<world::Bounds> boxes;
    std::vector<double> probes;
    size_t n = 0;
    world::for_each_line(text, [&](std::string_view line) {
        // Counts before any early return, so blank, unknown and failed lines are numbered too. The
        // reports use this number from 1, and the run pass must reach the same total.
        ++n;
        world::read_map_line(line, rec);
        check(!rec.fields.empty());
        // The quick readings of a floor or zone line agree with the plain reading.
        world::QuickPlatform quick;
        // A quick reading may decline a line; only when it accepts one must the full reading
        // agree.
        if (world::read_quick_platform(line, quick)) {
            check((rec.kind == world::RecordKind::platform ||
                   rec.kind == world::RecordKind::platform_flat) && !rec.failed());
            check(quick.entry == world::platform_entry_of(rec));
            check(quick.type == world::platform_type_of(rec));
            const world::Bounds b = world::platform_bounds_of(rec);
            // The bounds are compared exactly, without a tolerance. A NaN bound would fail as
            // well, since it never equals itself.
            check(quick.bounds.minx == b.minx && quick.bounds.maxx == b.maxx &&
                  quick.bounds.miny == b.miny && quick.bounds.maxy == b.maxy &&
                  quick.bounds.minz == b.minz && quick.bounds.maxz == b.maxz);
        }
        world::QuickBlankBox blank;
        if (world::read_quick_blank_box(line, world::colon_bits(line), blank)) {
            check(world::is_blank_box(rec.kind) && rec.kind == blank.kind && !rec.failed());
            std::string want, got;
            world::blank_box_entry_of(rec, want);
            world::append_blank_box_text(blank.bounds, got);
            check(got == want);
        }
        world::QuickZone zone;
        if (world::read_quick_zone(line, zone)) {
            check(rec.kind == world::RecordKind::zone && !rec.failed());
            // Inside this block text is the zone's own text and hides the whole input of the same
            // name.
            std::string text, entry, important_entry;
            bool important = false;
            world::quick_zone_texts(line, zone, text, entry, important_entry, important);
            check(text == world::zone_text_of(rec));
            check(entry == world::zone_entry_of(rec, text));
            check(important == world::is_important_zone(rec));
            const world::Bounds b = world::zone_bounds_of(rec), q = zone.bounds();
            check(q.minx == b.minx && q.maxx == b.maxx && q.miny == b.miny && q.maxy == b.maxy &&
                  q.minz == b.minz && q.maxz == b.maxz);
        }
        // Leaves only the callback for this line; the lines after it are still read.
        if (rec.kind == world::RecordKind::none) return;
        if (rec.failed()) {
            auto [first, second] = world::report_lines(n, rec, rec.error);
            check(first.rfind("Error parsing line " + std::to_string(n) + ": ", 0) == 0);
            check(second.rfind("  Exception: ", 0) == 0);
            return;
        }
        using K = world::RecordKind;
        switch (rec.kind) {
            case K::platform:
            case K::platform_flat: {
                const std::string entry = world::platform_entry_of(rec);
                std::string_view type;
                const world::Bounds read_back = world::read_box_text(entry, &type);
                const world::Bounds made = world::platform_bounds_of(rec);
                // The entry text reads back to the bounds it was made from.
                check(read_back.minx == made.minx && read_back.maxx == made.maxx &&
                      read_back.miny == made.miny && read_back.maxy == made.maxy &&
                      read_back.minz == made.minz && read_back.maxz == made.maxz);
                // The type read back stops at the first colon, so a record type "a:b" must come
                // back as "a". Without a colon, find gives npos and substr keeps the whole type.
                check(type == world::platform_type_of(rec).substr(
                                  0, world::platform_type_of(rec).find(':')));
                // Both containers take the same box in the same order, so a position in one means
                // the same box in the other. The comparison of find_last with scan_last rests on
                // this.
                boxes.push_back(made);
                index.push_back(made);
                probes.push_back(made.minx);
                probes.push_back(made.maxy);
                probes.push_back(made.minz);
                break;
            }
            case K::zone: {
                const std::string zt = world::zone_text_of(rec);
                world::zone_entry_of(rec, zt);
                if (world::is_important_zone(rec)) world::important_entry_of(rec, zt);
                break;
            }
            case K::mapname:
                // Written as an addition because the sizes are unsigned: for a line of 5
                // characters, 5 - 8 would wrap to a huge number.
                check(world::map_name_of(rec.line).size() + 8 >= rec.line.size());
                break;
            case K::url: {
                // An address the reader would open is an http or https one and nothing else.
                const std::string_view a = world::url_of(rec.line);
                if (protocol::is_web_address(a)) check(fuzz::openable_shape(a));
                break;
            }
            case K::door: {
                // This door line was read without failing, so a made-up error text is passed in to
                // exercise the report.
                auto [first, second] = world::report_lines(n, rec, "probe");
                if (rec.fields.size() >= 16) check(first.find("***") != std::string::npos);
                break;
            }
            default:
                break;
        }
        world::read_blank_box(line);
        world::loose_number(line);
    });
    // The index answers as a plain scan does, at points on and around the boxes.
    for (size_t i = 0; i + 2 < probes.size() && i < 300; i += 3) {
        // Each probe starts at a platform's minx, maxy, minz corner, and d moves x up while y goes
        // down. For minx 2 and maxy 5, 0.5 gives (2.5, 4.5) and -1 gives (1, 6), outside that box.
        for (double d : {-1.0, 0.0, 0.5, 1.0}) {
            const double x = probes[i] + d, y = probes[i + 1] - d, z = probes[i + 2];
            check(index.find_last(x, y, z) == scan_last(boxes, x, y, z));
        }
    }
    // The first pass over runs of the text takes the lines as the full reading does.
    for (size_t pieces : {size_t{1}, size_t{3}, size_t{17}}) {
        const std::vector<size_t> starts = world::line_runs(text, pieces);
        size_t lines = 0;
        for (size_t k = 0; k < starts.size(); ++k) {
            world::ScannedRun run;
            // A run ends where the next one starts, and the last ends with the text.
            world::scan_lines(text, starts[k], k + 1 < starts.size() ? starts[k + 1] : text.size(), run);
            lines += run.line_count;
            size_t floors = 0;
            for (const world::ScanStep& step : run.steps) {
                // Step lines count from 0 within their run, and a step without floors still takes
                // one line. In a run of 10 lines, a step of 3 floors can start at 7 at the latest.
                check(step.line + std::max<std::uint32_t>(step.floors, 1) <= run.line_count);
                for (std::uint32_t f = 0; f < step.floors; ++f) {
                    check(step.at + f < run.floors.size());
                    const world::FloorEntry& e = run.floors[step.at + f];
                    world::read_map_line(e.line_text(), rec);
                    check(!rec.failed() && run.entry_of(e) == world::platform_entry_of(rec));
                }
                floors += step.floors;
                if (step.floors > 0) continue;
                // For a step without floors, at is a position in run.lines; with floors it is one
                // in run.floors.
                check(step.at < run.lines.size());
                const world::ScannedLine& s = run.lines[step.at];
                check(s.number == step.line);
                world::read_map_line(s.line(), rec);
                using Shape = world::ScannedLine::Shape;
                if (s.shape == Shape::record) check(run.record_of(s).kind == rec.kind);
                if (s.shape == Shape::zone) {
                    check(rec.kind == world::RecordKind::zone && !rec.failed());
                    check(run.made(s, 0) == world::zone_text_of(rec));
                }
                if (s.shape == Shape::blank_box) {
                    check(rec.kind == s.blank_box_kind() && !rec.failed());
                    std::string entry;
                    check(run.made(s, 0) == world::blank_box_entry_of(rec, entry));
                }
            }
            // A floor entry that no step accounts for shows up here.
            check(floors == run.floors.size());
        }
        // However the text is cut, the runs together must hold each line once: a line lost or
        // counted twice at a cut changes the sum.
        check(lines == n);
    }
    if (size < 4096) {
        // The answers are dropped, so only a crash or a hang counts here.
        for (const auto& f : protocol::read_form(text)) protocol::answer_refused(f.prompt);
    }
    return 0;
}
