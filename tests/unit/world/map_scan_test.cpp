// The first pass over runs of a map text against the readings of each line on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "world/map/map_scan.hpp"

namespace {

using world::MapRecord;
using world::RecordKind;
using world::ScannedLine;
using world::ScannedRun;
using Shape = ScannedLine::Shape;

// Half of the lines are platforms with six numbers, a fifth are platforms with five, a tenth are
// zones and the rest come from the odd list. Line feeds go between lines and none is added at the
// end; the caller appends the endings it wants to test.
std::string sample_text(unsigned seed, size_t lines) {
    std::mt19937 rnd(seed);
    const std::vector<std::string> odd = {
        "", "\r", "mapname:a:b", "platform:0:1:0:1:0:0:a:b", "platform:01:2:0:1:0:0:t",
        "platform:3000000000:3000000001:0:1:0:0:big",   // past 32 bits: read in full
        "platform:1:2:3:4:5:6:" + std::string(70, 't'), // longer than one wide reading
        "zone:0:5:0:5:0:3:Hall:important", "zone:0:5:0:5:0:3", "zone:0:5:0:x:0:3:bad",
        "safezone:0:1:0:1:0:1", "coor:-1:1:-1:1:0:+2", "camer:0:1:0:1:0", "sign:1:2:3:hello",
        "coor:-1:1:-1:1:0:2", "camer:10:-12:0:1:0:7:and:more", "safezone:0:1:0:1:0:01",
        "text_square:1:2:3:sq", "reverb:0:1:0:1:0:1:1:1:1:1:1:1:1:1:1:1:1:1", "nothing:1:2",
        "door:1:2:3:4:5:6:7:8:9:x:a:b:c:d:secret",
    };
    std::string text;
    // The empty type and the type "9" are the awkward ones: after five numbers, "9" looks like a
    // sixth number, so the reading has to settle which kind of platform it has.
    const char* types[] = {"grass", "stone", "wood", "", "9", "sand dune"};
    for (size_t i = 0; i < lines; ++i) {
        if (i) text += '\n';
        const unsigned k = rnd() % 10;
        // Numbers run from -1000 to 1000 and are drawn independently, so a box may have its
        // minimum above its maximum and must still be read the same way.
        auto num = [&] { return std::to_string(static_cast<int>(rnd() % 2001) - 1000); };
        if (k < 5) {
            text += "platform:" + num() + ":" + num() + ":" + num() + ":" + num() + ":" + num() +
                    ":" + num() + ":" + types[rnd() % 6];
        } else if (k < 7) {
            text += "platform:" + num() + ":" + num() + ":" + num() + ":" + num() + ":" + num() +
                    ":" + types[rnd() % 6];
        } else if (k < 8) {
            // The line number after "Room:" puts a colon inside the zone's text, so the text
            // cannot be taken as a single field.
            text += "zone:" + num() + ":" + num() + ":" + num() + ":" + num() + ":" + num() + ":" +
                    num() + ":Room:" + std::to_string(i) + (rnd() % 2 ? ":important" : "");
        } else {
            text += odd[rnd() % odd.size()];
        }
    }
    return text;
}

// Exact comparison is right here: both sides come from the same digits, so any difference is a
// difference in reading.
bool same(const world::Bounds& a, const world::Bounds& b) {
    return a.minx == b.minx && a.maxx == b.maxx && a.miny == b.miny && a.maxy == b.maxy &&
           a.minz == b.minz && a.maxz == b.maxz;
}

// The line a run's step or floor names is line `number` of its run, read where it stands.
void expect_line(std::string_view got, const std::vector<std::string_view>& lines, size_t n) {
    ASSERT_LT(n, lines.size());
    EXPECT_EQ(got, lines[n]);
    // The sample repeats lines, so equal text could come from the wrong one; equal addresses prove
    // that the view points at this very line and not at a copy.
    EXPECT_EQ(got.data(), lines[n].data());
}

// Every line of the text, scanned in `pieces` runs, checked against its own readings: each line
// that a record takes has one step, in order (the floors and walls in stretches as long as they
// go), and each other line none.
void check_scan(std::string_view text, size_t pieces) {
    // There may be fewer runs than pieces asked for, so the loop goes by the starts returned. Each
    // run ends where the next begins, and the last at the end of the text.
    const std::vector<size_t> starts = world::line_runs(text, pieces);
    std::vector<ScannedRun> runs(starts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
        world::scan_lines(text, starts[k], k + 1 < starts.size() ? starts[k + 1] : text.size(), runs[k]);
    }
    std::vector<std::string_view> lines;
    world::for_each_line(text, [&](std::string_view l) { lines.push_back(l); });
    size_t before = 0;   // the lines of the runs before
    for (const ScannedRun& run : runs) {
        // Steps number their lines from the start of their run, and adding `before` gives the line
        // in the whole text. The marks set here let the check at the end find the lines that no
        // step named.
        std::vector<bool> stepped(run.line_count, false);
        // The two counts make steps use the floors and lines in order, without gaps. next_line is
        // the first line the next step may name, so no line is stepped twice.
        size_t floors_seen = 0, lines_seen = 0, next_line = 0;
        for (const world::ScanStep& step : run.steps) {
            ASSERT_GE(step.line, next_line);
            if (step.floors > 0) {
                EXPECT_EQ(step.at, floors_seen);
                for (std::uint32_t k = 0; k < step.floors; ++k) {
                    const size_t n = step.line + k;
                    ASSERT_LT(n, run.line_count);
                    stepped[n] = true;
                    const world::FloorEntry& e = run.floors[step.at + k];
                    expect_line(e.line_text(), lines, before + n);
                    MapRecord rec;
                    world::read_map_line(e.line_text(), rec);
                    ASSERT_TRUE(rec.kind == RecordKind::platform || rec.kind == RecordKind::platform_flat)
                        << e.line_text();
                    ASSERT_FALSE(rec.failed()) << e.line_text();
                    EXPECT_EQ(run.entry_of(e), world::platform_entry_of(rec)) << e.line_text();
                    EXPECT_TRUE(same(e.bounds(), world::platform_bounds_of(rec))) << e.line_text();
                }
                floors_seen += step.floors;
                next_line = step.line + step.floors;
                continue;
            }
            ASSERT_LT(step.at, run.lines.size());
            EXPECT_EQ(step.at, lines_seen++);
            const ScannedLine& s = run.lines[step.at];
            EXPECT_EQ(s.number, step.line);
            EXPECT_EQ(s.shape, step.shape);
            ASSERT_LT(s.number, run.line_count);
            stepped[s.number] = true;
            expect_line(s.line(), lines, before + s.number);
            const std::string_view line = s.line();
            MapRecord rec;
            world::read_map_line(line, rec);
            // The shape tells what the run kept: a record holds the full reading with any error,
            // while a blank box or a zone holds just the texts made from it. `then` follows the
            // shape, being the mark for a record and made_at for the others.
            if (s.shape == Shape::record) {
                const MapRecord& got = run.record_of(s);
                EXPECT_EQ(step.then, s.mark);
                EXPECT_EQ(got.kind, rec.kind) << line;
                EXPECT_NE(got.kind, RecordKind::none) << line;
                EXPECT_EQ(got.error, rec.error) << line;
                EXPECT_EQ(got.line.data(), line.data());
                // A floor of the common shape is read as one, in a stretch.
                world::QuickPlatform quick;
                // A platform line the quick reading accepts belongs in a stretch, so finding it
                // here as a record is a failure. Lines above 200 characters are exempt.
                EXPECT_FALSE(world::read_quick_platform(line, quick) && line.size() <= 200) << line;
                if (world::is_blank_box(rec.kind) && !rec.failed()) {
                    std::string entry;
                    EXPECT_EQ(run.made(s, 0), world::blank_box_entry_of(rec, entry)) << line;
                }
            } else if (s.shape == Shape::blank_box) {
                EXPECT_EQ(step.then, s.made_at);
                EXPECT_TRUE(world::is_blank_box(rec.kind)) << line;
                EXPECT_EQ(s.blank_box_kind(), rec.kind) << line;
                // A line that fails the full reading must arrive as a record, where its error is
                // compared; the shorter shapes are accepted here for good lines alone.
                ASSERT_FALSE(rec.failed()) << line;
                std::string entry;
                EXPECT_EQ(run.made(s, 0), world::blank_box_entry_of(rec, entry)) << line;
            } else {
                EXPECT_EQ(step.then, s.made_at);
                ASSERT_EQ(rec.kind, RecordKind::zone) << line;
                ASSERT_FALSE(rec.failed()) << line;
                // A zone makes up to three texts: 0 is the zone text, 1 the entry built from it,
                // and 2 the important entry, which is looked up just when the zone is marked
                // important.
                const std::string zone_text = world::zone_text_of(rec);
                EXPECT_EQ(run.made(s, 0), zone_text) << line;
                EXPECT_EQ(run.made(s, 1), world::zone_entry_of(rec, zone_text)) << line;
                EXPECT_EQ(s.important, world::is_important_zone(rec)) << line;
                if (s.important) {
                    EXPECT_EQ(run.made(s, 2), world::important_entry_of(rec, zone_text));
                }
                EXPECT_TRUE(same(s.bounds(), world::zone_bounds_of(rec))) << line;
            }
            next_line = step.line + 1;
        }
        // Equal totals mean that the run holds no floor or line that its steps leave out.
        EXPECT_EQ(run.floors.size(), floors_seen);
        EXPECT_EQ(run.lines.size(), lines_seen);
        // Two stretches never meet: consecutive floors are one stretch.
        for (size_t j = 1; j < run.steps.size(); ++j) {
            const world::ScanStep& a = run.steps[j - 1];
            const world::ScanStep& b = run.steps[j];
            if (a.floors > 0 && b.floors > 0) {
                EXPECT_GT(b.line, a.line + a.floors) << b.line;
            }
        }
        // The lines without a step are those that no record takes.
        for (size_t n = 0; n < run.line_count; ++n) {
            if (stepped[n]) continue;
            ASSERT_LT(before + n, lines.size());
            MapRecord rec;
            world::read_map_line(lines[before + n], rec);
            EXPECT_EQ(rec.kind, RecordKind::none) << lines[before + n];
        }
        before += run.line_count;
    }
    // The runs together count the same lines as one walk over the text, so none is lost or counted
    // twice where two runs meet.
    EXPECT_EQ(before, lines.size());
}

// The text in a buffer of its own size, so that a reading past its end fails under the
// address checks.
void check_scan_exact(const std::string& text, size_t pieces) {
    const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    check_scan(std::string_view(exact.get(), text.size()), pieces);
}

TEST(MapScan, RunsOfAnySizeGiveEachLineItsOwnReading) {
    // The endings give a last line without a line feed, one empty line after the last feed, and
    // two.
    for (const char* tail : {"", "\n", "\n\n"}) {
        const std::string text = sample_text(3, 2000) + tail;
        // 5000 pieces are more than the text has lines, so the splitting is pushed to its finest.
        for (size_t pieces : {1, 2, 7, 64, 5000}) check_scan_exact(text, pieces);
    }
    // A seven-field line as long as the first pass reads whose entry, its height written
    // twice, is longer than that.
    const std::string longest_wall =
        "platform:0:1:0:1:-2147483648:" + std::string(ScannedLine::kLongest - 29, 'w');
    // The part before the type is 29 characters: 9 for "platform:", 8 for the four sides and 12
    // for the height with its colon. The type fills the rest up to the limit exactly.
    ASSERT_EQ(longest_wall.size(), ScannedLine::kLongest);
    for (const std::string& text : {std::string(), std::string("\n"),
                                   std::string("platform:0:1:0:1:0:0:a"),
                                   std::string("\n\nzone:0:1:0:1:0:1:x\n"),
                                   "platform:0:1:0:1:0:0:a\n" + longest_wall + "\nplatform:0:1:0:1:0:b"}) {
        check_scan_exact(text, 1);
        check_scan_exact(text, 3);
    }
}

TEST(MapScan, RunStartsAreLineStartsInOrder) {
    const std::string text = sample_text(5, 300);
    for (size_t pieces : {1, 2, 10, 1000}) {
        const std::vector<size_t> starts = world::line_runs(text, pieces);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts[0], 0u);
        EXPECT_LE(starts.size(), pieces);
        for (size_t k = 1; k < starts.size(); ++k) {
            // Strictly rising starts rule out empty runs, and staying below the size rules out a
            // run that begins after a final line feed.
            EXPECT_GT(starts[k], starts[k - 1]);
            EXPECT_LT(starts[k], text.size());
            EXPECT_EQ(text[starts[k] - 1], '\n');
        }
    }
    // A text with no line feed cannot be divided, and even the empty text gives one run, starting
    // at 0.
    EXPECT_EQ(world::line_runs("no line feed at all", 8), std::vector<size_t>{0});
    EXPECT_EQ(world::line_runs("", 8), std::vector<size_t>{0});
}

TEST(MapScan, AClearedRunKeepsNothingOfTheFormerText) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "platform:0:1:0:1:0:0:type" + std::to_string(i % 150) + "\n";
    ScannedRun run;
    world::scan_lines(text, 0, text.size(), run);
    ASSERT_EQ(run.floors.size(), 300u);
    run.clear();
    // The second text is 18 characters long and holds one zone, so any floor, line or step beyond
    // that one is left over from the 300 platforms.
    world::scan_lines("zone:0:1:0:1:0:1:x", 0, 18, run);
    EXPECT_EQ(run.line_count, 1u);
    EXPECT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(run.floors.empty());
    ASSERT_EQ(run.steps.size(), 1u);
    EXPECT_EQ(run.steps[0].floors, 0u);
    // The zone text carries a space after its word.
    EXPECT_EQ(run.made(run.lines[0], 0), "x ");
}

TEST(MapScan, SlotsKeepTheMemoryOfUsualRunsAndGiveBackWhatALargeOneTook) {
    world::ScanSlots slots;
    std::string usual, large;
    // Floors and signs alternate, so no stretch is longer than one floor and the floors, lines and
    // steps all grow with the text.
    for (int i = 0; i < 400; ++i) usual += "platform:0:1:0:1:0:0:grass\nsign:1:2:3:hello\n";
    for (int i = 0; i < 40000; ++i) large += "platform:0:1:0:1:0:0:grass\nsign:1:2:3:hello\n";
    world::scan_lines(usual, 0, usual.size(), slots.for_run(0));
    world::scan_lines(large, 0, large.size(), slots.for_run(1));
    // A run goes into slot k % kSlots.
    EXPECT_EQ(&slots.for_run(1 + world::ScanSlots::kSlots), &slots.for_run(1));
    const size_t usual_bytes = slots.for_run(0).bytes_held();
    ASSERT_LT(usual_bytes, world::ScanSlots::kKeepBytes);
    // The large text is 100 times the usual one, which puts the two slots clearly on either side
    // of the limit that trim goes by.
    ASSERT_GT(slots.for_run(1).bytes_held(), 10 * world::ScanSlots::kKeepBytes);
    const size_t before = slots.bytes_held();
    // trim returns the bytes it released: slot 1 gives up all it held, while slot 0, below
    // kKeepBytes, keeps its memory untouched.
    EXPECT_EQ(slots.trim(), before - usual_bytes);
    EXPECT_EQ(slots.bytes_held(), usual_bytes);
    // The slot given back serves the next run as a fresh one.
    world::ScannedRun& again = slots.for_run(1);
    again.clear();
    world::scan_lines(usual, 0, usual.size(), again);
    // 400 pairs make 800 lines, and the empty line after the last feed is counted as well but has
    // no step.
    EXPECT_EQ(again.line_count, 801u);
    EXPECT_EQ(again.lines.size(), 400u);
    EXPECT_EQ(again.floors.size(), 400u);
}

}  // namespace
