// The quick readings of floor, wall and zone lines against the plain reading of the same lines,
// and the ":" and line feeds found 64 bytes at a time against the bytes themselves.
#include "world/map/quick_lines.hpp"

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

// Compares the six bounds exactly, since no rounding difference between the readings is
// acceptable. Probing with contains() would not do: boxes with a low bound above its high one hold
// no point and would look alike.
bool same_bounds(const world::Bounds& a, const world::Bounds& b) {
    return a.minx == b.minx && a.maxx == b.maxx && a.miny == b.miny && a.maxy == b.maxy &&
           a.minz == b.minz && a.maxz == b.maxz;
}

// A line in a buffer of its own size: a reading that looks past the line fails under the
// address checks.
struct Exact {
    // The copy has no terminating zero and no spare capacity, unlike the string it comes from, so
    // the byte after the last character is outside the allocation.
    explicit Exact(const std::string& s) : bytes(new char[s.size()]), size(s.size()) {
        std::memcpy(bytes.get(), s.data(), s.size());
    }
    // The view points into bytes and is valid only while this Exact lives.
    std::string_view line() const { return {bytes.get(), size}; }
    std::unique_ptr<char[]> bytes;
    size_t size;
};

// Gives hand-picked edge cases first, then 6000 generated lines that alternate between zone and
// platform. The floor test and the zone test both run over the whole list, so each also meets
// lines of the other word, which its reading must decline.
std::vector<std::string> sample_lines() {
    std::vector<std::string> lines = {
        "platform:0:10:0:10:0:0:grass", "platform:0:10:0:10:0:grass", "platform:-5:-1:0:3:2:2:grass",
        "platform:0:1:0:1:0:0:", "platform:0:10:0:10:7:123", "platform:0:10:0:10:7:",
        "platform:1234567:-7654321:0:1:0:0:t", "platform:12345678:-87654321:0:1:0:0:t",
        "platform:123456789:1:0:1:0:0:t", "platform:1234567890123456:1:0:1:0:0:t",
        "platform:-1234567:1:0:1:0:0:t", "platform:01:2:0:1:0:0:t", "platform:-0:1:0:1:0:0:t",
        "platform:0:-0:0:1:0:0:t", "platform:00:1:0:1:0:0:t", "platform:-:1:0:1:0:0:t",
        "platform:--1:1:0:1:0:0:t", "platform:1-1:1:0:1:0:0:t", "platform:1-:1:0:1:0:0:t",
        "platform::1:0:1:0:0:t", "platform:+1:2:0:1:0:0:t", "platform: 1:2:0:1:0:0:t",
        "platform:1 :2:0:1:0:0:t", "platform:0:1:0:1:0:0:a:b", "platform:0:1:0:1:0:-0",
        "platform:0:1:0:1:0:01:t", "platform:0:1:0:1", "platform:0:1:0:1:grass",
        "platform:0:1:0:1:0:0:t\r", "platform:0:1:0:1:0:0\r", "platform:1:2:3:4:5:6:" + std::string(60, 'w'),
        "platform:1:2:3:4:5:6:" + std::string(60, 'w') + ":x", "platform:1:2:3:4:5:" + std::string(60, 'w'),
        "platform:1:2:3:4:5" + std::string(50, '0') + ":6:t", "platforms:0:1:0:1:0:0:t", "platform:",
        "platform:0:0:0:0:0:", "platform:0:0:0:0::", "platformx0:1:0:1:0:0:t", "Platform:0:1:0:1:0:0:t",
        "zone:0:5:0:5:0:3:Main:hall", "zone:0:5:0:5:0:3", "zone:0:5:0:5:0:3:", "zone:0:5:0:5:0:3:important",
        "zone:0:5:0:5:0:3:Hall:important", "zone:0:5:0:5:0:3:Hall:Important", "zone:-7:5:0:-5:0:3:a::b",
        "zone:0:5:0:5:0", "zone:0:5:0:5:0:", "zone:0:5:0:5:0:x:Hall", "zone:00:5:0:5:0:3:Hall",
        "zone:0:5:0:5:0:3 :Hall", "zone:-0:5:0:5:0:3:Hall", "zone:12345678:5:0:5:0:3:Hall",
        "zone:0:5:0:5:0:3:Hall\r", "zone:1:2:3:4:5:6:" + std::string(70, 'n') + ":important",
        "zone:1:2:3:4:5:" + std::string(60, '6'), "zone:1:2:3:4:5:6" + std::string(60, ' '), "zone:", "zone",
        "zone:1:2:3:4:5:-", "zone:1:2:3:4:5:-0", "zone:1:2:3:4:-:6", "zone:1:2:3:4:5:0",
        // Tile types as long as a sound name may be, and one byte longer.
        "platform:1:2:3:4:5:6:" + std::string(255, 't'), "platform:1:2:3:4:5:" + std::string(255, 't'),
        "platform:1:2:3:4:5:6:" + std::string(256, 't'), "platform:1:2:3:4:5:" + std::string(256, 't'),
    };
    // The fixed seed, and plain % on the engine's output in place of a library distribution, give
    // the same lines on each run, so a failure can be repeated.
    std::mt19937 rnd(7);
    const char alphabet[] = "0123456789-:+ az\r";
    for (int i = 0; i < 6000; ++i) {
        std::string line = i % 2 ? "platform" : "zone";
        // A third of the lines are noise put straight after the word, often without a separator
        // there; the rest imitate real records.
        if (i % 3 == 0) {
            // Characters of any kind, mostly digits and separators.
            const int n = static_cast<int>(rnd() % 50);
            for (int k = 0; k < n; ++k) {
                const unsigned pick = rnd() % 100;
                // Of 100 picks, 70 give a digit, 15 a colon and 15 a draw from alphabet. sizeof
                // counts the terminating zero, and the - 1 keeps it out of the lines.
                line += pick < 70 ? char('0' + rnd() % 10) : pick < 85 ? ':' : alphabet[rnd() % (sizeof alphabet - 1)];
            }
        } else {
            // Fields close to the common shapes: numbers of 0 to 9 digits, some with a sign, a
            // leading zero or another character among them, then a word or two.
            const int fields = 5 + static_cast<int>(rnd() % 4);
            for (int k = 0; k < fields; ++k) {
                line += ':';
                const unsigned pick = rnd() % 100;
                if (pick < 10) line += '-';
                // Four in five numbers have 1 to 4 digits and the rest 0 to 9, which covers empty
                // fields and numbers too long for the quick reading.
                const int digits = static_cast<int>(rnd() % 10 < 8 ? 1 + rnd() % 4 : rnd() % 10);
                for (int d = 0; d < digits; ++d) line += char('0' + rnd() % 10);
                // The stray character goes in before the last digits / 2 digits: 1234 with an x
                // becomes 12x34, and a single digit gets it at the end.
                if (pick >= 95) line.insert(line.size() - digits / 2, 1, alphabet[rnd() % (sizeof alphabet - 1)]);
            }
            if (rnd() % 4 != 0) line += rnd() % 2 ? ":grass" : ":Hall:important";
        }
        lines.push_back(line);
    }
    return lines;
}

// The quick reading may decline a line but must not accept one wrongly, so declined lines are
// skipped and accepted ones are compared with the plain reading's record.
TEST(QuickLines, FloorReadingAgreesWithThePlainReadingOrDeclines) {
    int taken = 0, flat = 0;
    for (const std::string& s : sample_lines()) {
        const Exact in(s);
        world::QuickPlatform q;
        if (!world::read_quick_platform(in.line(), q)) continue;
        ++taken;
        MapRecord rec;
        world::read_map_line(in.line(), rec);
        // Accepting a line that the plain reading refuses is an error in itself, and the
        // comparisons below need a good record, so these checks end the test.
        ASSERT_TRUE(rec.kind == RecordKind::platform || rec.kind == RecordKind::platform_flat) << s;
        ASSERT_FALSE(rec.failed()) << s;
        EXPECT_EQ(q.flat, rec.kind == RecordKind::platform_flat) << s;
        flat += q.flat;
        EXPECT_EQ(q.entry, world::platform_entry_of(rec)) << s;
        EXPECT_EQ(q.type, world::platform_type_of(rec)) << s;
        EXPECT_TRUE(same_bounds(q.bounds, world::platform_bounds_of(rec))) << s;
    }
    // A reading that declined everything would pass the loop, so the counts demand that enough
    // lines, flat ones among them, were really compared.
    EXPECT_GT(taken, 100);
    EXPECT_GT(flat, 20);
}

// Fixes which shapes are taken, a thing the comparison above leaves open. Numbers must be spelt
// canonically and be short: seven digits are taken, eight are left to the plain reading.
TEST(QuickLines, FloorShapesTakenAndDeclined) {
    world::QuickPlatform q;
    ASSERT_TRUE(world::read_quick_platform("platform:-5:-1:0:3:2:2:grass", q));
    EXPECT_EQ(q.entry, "-5:-1:0:3:2:2:grass");
    EXPECT_EQ(q.type, "grass");
    EXPECT_TRUE(q.bounds.contains(-3, 0, 2));
    ASSERT_TRUE(world::read_quick_platform("platform:0:1:0:1:0:0:", q));
    EXPECT_EQ(q.type, "");
    ASSERT_TRUE(world::read_quick_platform("platform:0:10:-3:10:12:stone", q));
    // The single height 12 is written twice in the entry and bounds z on both sides, so 11 is
    // outside.
    EXPECT_EQ(q.entry, "0:10:-3:10:12:12:stone");
    EXPECT_TRUE(q.bounds.contains(10, -3, 12));
    EXPECT_FALSE(q.bounds.contains(10, -3, 11));
    ASSERT_TRUE(world::read_quick_platform("platform:0:10:0:10:7:123", q));   // a number as type
    // Seven fields, counting the word, make the flat form, so 123 is the type and not a second
    // height.
    EXPECT_EQ(q.entry, "0:10:0:10:7:7:123");
    ASSERT_TRUE(world::read_quick_platform("platform:1234567:-999999:0:1:0:0:t", q));
    // A low bound above its high one is passed on as written, neither swapped nor refused.
    EXPECT_EQ(q.bounds.minx, 1234567);
    EXPECT_EQ(q.bounds.maxx, -999999);
    // Everything else is left to the plain reading.
    for (const char* other : {"platform:0:1:0:1:grass", "platform:+1:2:0:1:0:0:t",
                              "platform:01:2:0:1:0:0:t", "platform:-0:1:0:1:0:0:t",
                              "platform: 1:2:0:1:0:0:t", "platform:0:1:0:1:0:0:a:b",
                              "platform:12345678:1:0:1:0:0:t", "platform:0:1:0:1",
                              "platforms:0:1:0:1:0:0:t", "zone:0:1:0:1:0:0:t", "platform:"}) {
        EXPECT_FALSE(world::read_quick_platform(other, q)) << other;
    }
    // A tile type longer than a sound name may be is the plain reading's to refuse. (The reading
    // gives views into the line, so each line outlives what is read of it.)
    const std::string longest(255, 't');
    const std::string both = "platform:0:1:0:1:0:0:" + longest;
    ASSERT_TRUE(world::read_quick_platform(both, q));
    EXPECT_EQ(q.type, longest);
    const std::string one_height = "platform:0:1:0:1:0:" + longest;
    ASSERT_TRUE(world::read_quick_platform(one_height, q));
    EXPECT_EQ(q.type, longest);
    // One more byte is declined in both forms. These lines may be temporaries because nothing is
    // read from q afterwards.
    EXPECT_FALSE(world::read_quick_platform("platform:0:1:0:1:0:0:" + longest + "t", q));
    EXPECT_FALSE(world::read_quick_platform("platform:0:1:0:1:0:" + longest + "t", q));
}

// Follows the scheme of the floor test, with the texts built in a second step: quick_zone_texts
// takes the same line again together with z.
TEST(QuickLines, ZoneReadingAgreesWithThePlainReadingOrDeclines) {
    int taken = 0, important = 0;
    for (const std::string& s : sample_lines()) {
        const Exact in(s);
        world::QuickZone z;
        if (!world::read_quick_zone(in.line(), z)) continue;
        ++taken;
        MapRecord rec;
        world::read_map_line(in.line(), rec);
        ASSERT_EQ(rec.kind, RecordKind::zone) << s;
        ASSERT_FALSE(rec.failed()) << s;
        std::string text, entry, important_entry;
        bool is_important = false;
        world::quick_zone_texts(in.line(), z, text, entry, important_entry, is_important);
        const std::string want_text = world::zone_text_of(rec);
        EXPECT_EQ(text, want_text) << s;
        EXPECT_EQ(entry, world::zone_entry_of(rec, want_text)) << s;
        EXPECT_EQ(is_important, world::is_important_zone(rec)) << s;
        if (is_important) {
            ++important;
            EXPECT_EQ(important_entry, world::important_entry_of(rec, want_text)) << s;
        }
        EXPECT_TRUE(same_bounds(z.bounds(), world::zone_bounds_of(rec))) << s;
    }
    EXPECT_GT(taken, 30);
    EXPECT_GT(important, 2);
}

// Covers the three words that stand for a bare box. The fixed lines try signs, minus zero, empty
// fields, a low bound above its high one, and lines longer than the 64 bytes that the colon bits
// cover.
TEST(QuickLines, BlankBoxReadingAgreesWithThePlainReadingOrDeclines) {
    std::vector<std::string> lines = {
        "safezone:0:1:0:1:0:1", "coor:-1:1:-1:1:0:2", "camer:10:-12:0:1:0:7:and:more:fields",
        "coor:0:1:0:1:0:1:", "camer:0:1:0:1:0", "safezone:0:1:0:1:0:+1", "coor:00:1:0:1:0:1",
        "coor:0:1:0:1:0:-0", "coor:0:1:0:1:0:", "coor:0:1:0:1::1", "safezones:0:1:0:1:0:1",
        "coor:0:1:0:1:0:-", "camer:-:1:0:1:0:1",
        "camer:1234567:1:0:1:0:1", "camer:12345678:1:0:1:0:1", "coor:1:2:3:4:5:6" + std::string(60, ' '),
        "coor:1:2:3:4:5:" + std::string(60, '6'), "safezone:1:2:3:4:5:6:" + std::string(70, ':'),
    };
    std::mt19937 rnd(11);
    const char* words[] = {"safezone", "coor", "camer"};
    for (int i = 0; i < 3000; ++i) {
        std::string line = words[i % 3];
        // Five numbers are one short of a box, and seven or eight leave fields behind the six
        // bounds.
        const int fields = 5 + static_cast<int>(rnd() % 4);
        for (int k = 0; k < fields; ++k) {
            line += ':';
            const unsigned pick = rnd() % 100;
            if (pick < 15) line += '-';
            const int digits = static_cast<int>(rnd() % 10 < 8 ? 1 + rnd() % 3 : rnd() % 9);
            for (int d = 0; d < digits; ++d) line += char('0' + rnd() % 10);
            if (pick >= 96) line += "+x "[rnd() % 3];
        }
        lines.push_back(line);
    }
    int taken = 0;
    for (const std::string& s : lines) {
        const Exact in(s);
        world::QuickBlankBox q;
        // The caller supplies the colon positions, bit i standing for byte i, so the mask has to
        // come from the same line that is read.
        if (!world::read_quick_blank_box(in.line(), world::colon_bits(in.line()), q)) continue;
        ++taken;
        MapRecord rec;
        world::read_map_line(in.line(), rec);
        ASSERT_TRUE(world::is_blank_box(rec.kind)) << s;
        ASSERT_FALSE(rec.failed()) << s;
        EXPECT_EQ(q.kind, rec.kind) << s;
        std::string want, got;
        // The plain side writes its text from the record and the quick side from the bounds, so
        // equal strings show that no digit was lost on the way through the box.
        world::blank_box_entry_of(rec, want);
        world::append_blank_box_text(q.bounds, got);
        EXPECT_EQ(got, want) << s;
    }
    EXPECT_GT(taken, 500);
}

// The bits of every window against the bytes, for windows starting anywhere in a text that ends
// its buffer: nothing past the text is read, and bytes past it have no bits.
TEST(QuickLines, TextMasksGiveTheBitsOfEachWindow) {
    std::mt19937 rnd(3);
    // Sizes sit on and around multiples of 64, where a window's worth of bytes ends, with the
    // empty text and a longer one besides.
    for (size_t size : {0, 1, 15, 63, 64, 65, 127, 128, 129, 300}) {
        std::string text;
        for (size_t i = 0; i < size; ++i) text += ":\n0a"[rnd() % 4];
        const std::unique_ptr<char[]> exact(new char[size + 1]);
        std::memcpy(exact.get(), text.data(), size);
        // Steps 1 and 7 give overlapping windows, 64 sets them edge to edge, and 100 leaves 36
        // bytes out between them.
        for (size_t step : {1, 7, 64, 100}) {
            world::TextMasks masks(exact.get(), size);
            // Going 70 past the end lets windows start beyond the text; these must come back
            // empty.
            for (size_t x = 0; x < size + 70; x += step) {
                const world::TextMasks::Window w = masks.window(x);
                for (size_t i = 0; i < 64; ++i) {
                    const char c = x + i < size ? text[x + i] : '\0';
                    // Bit 0 is the byte at x: with size 65 and x = 60, bits 0 to 4 may be set and
                    // bits 5 to 63 must be clear.
                    ASSERT_EQ((w.colons >> i) & 1, c == ':' ? 1u : 0u) << size << " " << x << " " << i;
                    ASSERT_EQ((w.line_feeds >> i) & 1, c == '\n' ? 1u : 0u) << size << " " << x << " " << i;
                }
            }
        }
        const std::string_view line(exact.get(), size);
        // This covers the first 64 bytes of the line; a colon further on has no bit.
        const std::uint64_t colons = world::colon_bits(line);
        for (size_t i = 0; i < 64; ++i) {
            // The test i < size comes first so that text is not indexed past its end; bits from
            // there on are expected to be 0.
            EXPECT_EQ((colons >> i) & 1, i < size && text[i] == ':' ? 1u : 0u) << size << " " << i;
        }
    }
}

}  // namespace
