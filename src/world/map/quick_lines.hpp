// The quick readings of the common map lines: floors and walls ("platform" of eight or seven
// fields), zones, and safe, coordinate-off and camera-off boxes, written with canonical whole
// numbers.
//
// A quick reading takes a line only when the plain reading (read_map_line, map_text.hpp) reads
// it the same way, and declines every other line, which the plain reading then takes: the
// result is the same either way, only faster for the common shapes. What the quick readings
// take: the record word, then bounds of an optional "-" and 1 to 7 digits without a leading
// zero ("-0" is no canonical text), every field found from the ":" of the line at once.
//
// The ":" and line feeds of a text are found 64 bytes at a time (`TextMasks`, with SSE2 where
// the processor has it), and each line is read from the ":" of its first 64 bytes: its numbers
// are loaded eight bytes at a time, each load ending at the ":" after its number, so a reading
// never looks outside its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "world/map/box_index.hpp"
#include "world/map/map_text.hpp"

namespace world {

// The bit of each ":" among the first 64 bytes of `line` (bit i: byte i); bytes past the line
// have none.
std::uint64_t colon_bits(std::string_view line);

// The ":" and line feeds of the `size` bytes at `begin`, 64 bytes at a time: window(x) gives
// the bits of the 64 bytes from begin + x (bit i: byte begin + x + i); bytes past the end have no
// bits, and none is read. The bits are found for many blocks of 64 bytes in one pass, ahead of
// the windows asked for, which come in rising order of x, as a text is read line by line.
class TextMasks {
public:
    TextMasks(const char* begin, size_t size) : begin_(begin), size_(size) {}

    struct Window {
        std::uint64_t colons = 0;
        std::uint64_t line_feeds = 0;
    };
    Window window(size_t x) {
        const size_t block = x >> 6;
        if (block < first_ || block >= first_ + kBlocks) find(block);
        const Window& now = blocks_[block - first_];
        const Window& next = blocks_[block - first_ + 1];
        const unsigned off = static_cast<unsigned>(x & 63);
        // The bits of the next block move in above the current one's (none when off is 0).
        return {(now.colons >> off) | ((next.colons << 1) << (63 - off)),
                (now.line_feeds >> off) | ((next.line_feeds << 1) << (63 - off))};
    }

private:
    static constexpr size_t kBlocks = 64;   // 4 KB of text found at once
    // Blocks [block, block + kBlocks] into blocks_.
    void find(size_t block);

    const char* const begin_;
    const size_t size_;
    size_t first_ = ~size_t{0} >> 1;   // the block of blocks_[0]; none found yet
    Window blocks_[kBlocks + 1];
};

// A floor or wall line read whole: its six bounds go to `box` (for the seven-field form the
// height stands for both z bounds), and the rest of its shape here. The type starts at
// `type_at`. The seven-field form (`flat`) has its height and the ":" after it at
// [height_at, type_at): its tile box text is the line from byte 9 to the type, that height once
// more, then the type.
struct QuickFloor {
    bool flat = false;
    std::uint32_t height_at = 0;
    std::uint32_t type_at = 0;
};

// Reads a line of the common floor shape: "platform:", six bounds (or four bounds and a
// height), then a type without ":" that is a plain tile type (protocol::plain_tile_type).
// `colons` is colon_bits(line) (or the same bits taken from a TextMasks window). False for any
// other line (`box` may have been written). The bounds are stored one by one where the caller
// keeps them: a box copied from elsewhere right after it was stored field by field would wait
// for those stores.
bool read_quick_floor(std::string_view line, std::uint64_t colons, std::int32_t (&box)[6],
                      QuickFloor& out);

// The same, with the floor's box as doubles and its tile box text.
struct QuickPlatform {
    Bounds bounds;
    std::string_view type;
    std::string entry;
    bool flat = false;
};
bool read_quick_platform(std::string_view line, QuickPlatform& out);

// A zone line of the common shape: "zone:", six bounds, then the zone's words (`words` false
// for a line of exactly seven fields, whose words are none); field 7 starts at `words_at`.
struct QuickZone {
    std::int32_t box[6] = {0, 0, 0, 0, 0, 0};
    bool words = false;
    std::uint32_t words_at = 0;

    Bounds bounds() const;
};
bool read_quick_zone(std::string_view line, std::uint64_t colons, QuickZone& out);
bool read_quick_zone(std::string_view line, QuickZone& out);

// The texts of a zone line that read_quick_zone took, the same as zone_text_of, zone_entry_of
// and important_entry_of give for it; `important` as is_important_zone.
void quick_zone_texts(std::string_view line, const QuickZone& z, std::string& text,
                      std::string& entry, std::string& important_entry, bool& important);

// A safezone, coor or camer line of the common shape: the record word, then six bounds as the
// quick readings take them (any fields after them, as the record ignores them). `bounds` is the
// line's text of the six bounds, with the ":" between them.
struct QuickBlankBox {
    RecordKind kind = RecordKind::none;
    std::string_view bounds;
};
bool read_quick_blank_box(std::string_view line, std::uint64_t colons, QuickBlankBox& out);
// Appends the box text of such a line to `out`, the same as blank_box_entry_of gives: its six
// bounds joined by single blanks.
void append_blank_box_text(std::string_view bounds, std::string& out);

}  // namespace world
