// The one-pass readings of platform and zone lines against the full reading of the same lines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "world/map/map_text.hpp"

namespace {

using world::MapRecord;
using world::RecordKind;

bool same_bounds(const world::Bounds& a, const world::Bounds& b) {
    return a.minx == b.minx && a.maxx == b.maxx && a.miny == b.miny && a.maxy == b.maxy &&
           a.minz == b.minz && a.maxz == b.maxz;
}

// A line as it stands inside a map text: a line feed after it and more lines behind, so the
// reading may look past its end.
struct InText {
    explicit InText(const std::string& line) : text(line + "\nplatform:1:2:3:4:5:6:next" + std::string(80, 'x')) {}
    // The line is cut at the first line feed, so a sample must not contain one. The view points
    // into `text`, so this object has to outlive it.
    std::string_view line() const { return std::string_view(text).substr(0, text.find('\n')); }
    const char* end() const { return text.data() + text.size(); }
    std::string text;
};

// The written lines sit on either side of what the quick readings accept: leading zeros, signs,
// missing fields, long numbers, carriage returns. The 3000 random ones alternate between zone and
// platform.
std::vector<std::string> sample_lines() {
    std::vector<std::string> lines = {
        "platform:0:10:0:10:0:0:grass", "platform:0:10:0:10:0:grass", "platform:-5:-1:0:3:2:2:grass",
        "platform:0:1:0:1:0:0:", "platform:0:10:0:10:7:123", "platform:12345678:-87654321:0:1:0:0:t",
        "platform:123456789:1:0:1:0:0:t", "platform:1234567890123456:1:0:1:0:0:t",
        "platform:01:2:0:1:0:0:t", "platform:-0:1:0:1:0:0:t", "platform:-:1:0:1:0:0:t",
        "platform::1:0:1:0:0:t", "platform:+1:2:0:1:0:0:t", "platform: 1:2:0:1:0:0:t",
        "platform:0:1:0:1:0:0:a:b", "platform:0:1:0:1:0:-0", "platform:0:1:0:1:0:01:t",
        "platform:0:1:0:1", "platform:0:1:0:1:grass", "platform:0:1:0:1:0:0:t\r",
        "platform:1:2:3:4:5:6:" + std::string(60, 'w'), "platforms:0:1:0:1:0:0:t", "platform:",
        "zone:0:5:0:5:0:3:Main:hall", "zone:0:5:0:5:0:3", "zone:0:5:0:5:0:3:", "zone:0:5:0:5:0:3:important",
        "zone:0:5:0:5:0:3:Hall:important", "zone:0:5:0:5:0:3:Hall:Important", "zone:-7:5:0:-5:0:3:a::b",
        "zone:0:5:0:5:0", "zone:0:5:0:5:0:x:Hall", "zone:00:5:0:5:0:3:Hall", "zone:0:5:0:5:0:3 :Hall",
        "zone:0:5:0:5:0:3:Hall\r", "zone:", "zone",
    };
    // The generator's sequence is fixed by the standard and the draws are cut down with %, so each
    // run tests the same lines.
    std::mt19937 rnd(7);
    const char alphabet[] = "0123456789-:+ az\r";
    for (int i = 0; i < 3000; ++i) {
        std::string line = i % 2 ? "platform:" : "zone:";
        const int n = static_cast<int>(rnd() % 40);
        for (int k = 0; k < n; ++k) {
            // Mostly digits and separators, so many lines come close to the common shapes.
            const unsigned pick = rnd() % 100;
            // 70 in 100 characters are digits and 15 are colons; the other 15 come from the whole
            // alphabet, whose closing zero the - 1 leaves out.
            line += pick < 70 ? char('0' + rnd() % 10) : pick < 85 ? ':' : alphabet[rnd() % (sizeof alphabet - 1)];
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(MapTextQuick, PlatformReadingPastTheLineAgreesWithTheFullReading) {
    int taken = 0;
    for (const std::string& s : sample_lines()) {
        const InText in(s);
        // `wide` is read with the end of the text given, so it may load past the line; `plain` is
        // read without it. Both must accept the same lines and build the same entry.
        world::QuickPlatform wide, plain;
        const bool a = world::read_quick_platform(in.line(), wide, in.end());
        const bool b = world::read_quick_platform(in.line(), plain);
        ASSERT_EQ(a, b) << s;
        if (!a) continue;
        ++taken;
        MapRecord rec;
        world::read_map_line(in.line(), rec);
        // Accepting a line is a promise that the full reading takes it as a platform without an
        // error. Refusing a good line breaks nothing, so refused lines are passed over.
        ASSERT_TRUE(rec.kind == RecordKind::platform || rec.kind == RecordKind::platform_flat) << s;
        ASSERT_FALSE(rec.failed()) << s;
        EXPECT_EQ(wide.entry, world::platform_entry_of(rec)) << s;
        EXPECT_EQ(plain.entry, wide.entry) << s;
        EXPECT_EQ(wide.type, world::platform_type_of(rec)) << s;
        EXPECT_TRUE(same_bounds(wide.bounds, world::platform_bounds_of(rec))) << s;
    }
    // Without this count the test would pass even if the quick reading refused every line.
    EXPECT_GT(taken, 20);
}

// A line that ends its text: nothing readable after it (the last line of a map, in a buffer of
// its own size), so a reading that loads past the line must not; under the address checks an
// overread fails here.
TEST(MapTextQuick, PlatformReadingAtTheEndOfTheTextReadsNothingPastIt) {
    for (const std::string& s : sample_lines()) {
        const std::unique_ptr<char[]> exact(new char[s.size()]);
        std::memcpy(exact.get(), s.data(), s.size());
        const std::string_view line(exact.get(), s.size());
        world::QuickPlatform at_end, plain;
        // The end given is the end of the line itself, which leaves no room for a wide load; the
        // result still has to match the reading without an end.
        const bool a = world::read_quick_platform(line, at_end, exact.get() + s.size());
        const bool b = world::read_quick_platform(line, plain);
        ASSERT_EQ(a, b) << s;
        if (a) {
            EXPECT_EQ(at_end.entry, plain.entry) << s;
        }
    }
}

TEST(MapTextQuick, ZoneReadingAgreesWithTheFullReading) {
    int taken = 0;
    for (const std::string& s : sample_lines()) {
        const InText in(s);
        world::QuickZone z;
        // As with platforms, a refusal is no failure: what counts is that an accepted line agrees
        // with the full reading.
        if (!world::read_quick_zone(in.line(), z, in.end())) continue;
        ++taken;
        MapRecord rec;
        world::read_map_line(in.line(), rec);
        ASSERT_EQ(rec.kind, RecordKind::zone) << s;
        ASSERT_FALSE(rec.failed()) << s;
        std::string text, entry, important_entry;
        bool important = false;
        // The texts are made in a second step from the line and what the quick reading left in z,
        // so both calls must be given the same line.
        world::quick_zone_texts(in.line(), z, text, entry, important_entry, important);
        const std::string want_text = world::zone_text_of(rec);
        EXPECT_EQ(text, want_text) << s;
        EXPECT_EQ(entry, world::zone_entry_of(rec, want_text)) << s;
        EXPECT_EQ(important, world::is_important_zone(rec)) << s;
        // The important entry is compared for important zones alone; the flag itself is checked
        // for every accepted line.
        if (important) {
            EXPECT_EQ(important_entry, world::important_entry_of(rec, want_text)) << s;
        }
        EXPECT_TRUE(same_bounds(z.bounds, world::zone_bounds_of(rec))) << s;
    }
    EXPECT_GT(taken, 8);
}

}  // namespace
