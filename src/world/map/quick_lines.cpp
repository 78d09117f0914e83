#include "world/map/quick_lines.hpp"

#include <algorithm>
#include <cstring>

#include "core/compiler_hints.hpp"
#include "protocol/file_names.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace world {

namespace {

using Window = TextMasks::Window;

// The bits of the 64 bytes at p, all readable.
inline Window masks_of(const char* p) {
    Window w;
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi8(':'), line_feed = _mm_set1_epi8('\n');
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const unsigned shift = 16 * i;
        const auto bits = [shift](__m128i found) {
            return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(found))} << shift;
        };
        w.colons |= bits(_mm_cmpeq_epi8(v, colon));
        w.line_feeds |= bits(_mm_cmpeq_epi8(v, line_feed));
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        w.colons |= std::uint64_t{p[i] == ':'} << i;
        w.line_feeds |= std::uint64_t{p[i] == '\n'} << i;
    }
#endif
    return w;
}

// The bits of the `n` bytes at p (at most 64); the bytes after them have none.
Window masks_of(const char* p, size_t n) {
    if (n >= 64) return masks_of(p);
    char padded[64] = {};
    std::memcpy(padded, p, n);
    return masks_of(padded);
}

// The eight bytes of the line `s` that end at byte `e`, the first of them in the lowest byte;
// bytes before the line read as 0. 1 <= e, and the line holds eight bytes or more.
inline std::uint64_t eight_before(const char* s, unsigned e) {
    std::uint64_t w;
    if (e >= 8) {
        std::memcpy(&w, s + e - 8, 8);
        return w;
    }
    std::memcpy(&w, s, 8);
    return w << (8 * (8 - e));
}

// The bounds of a quick reading: each field an optional "-", then 1 to 7 digits without a
// leading zero, and not "-0" (a longer number is left to the plain reading). Bound k lies
// between the ":" at from[k] - 1 and the one (or the line's end) at to[k], with no ":" between
// them; every field is checked and converted without a branch (the lines come in every shape,
// and a branch on what a field holds would often be guessed wrong).
struct BoundEnds {
    unsigned from[6];
    unsigned to[6];
};

#if defined(__SSE2__)
// Two bounds at once, in the two halves of one register: each half holds the eight bytes before
// its field's end. The field is the run of digits that ends the half, with a "-" before it or
// not, when the byte below the run is a ":", or a "-" with a ":" below it: that ":" is the one
// before the field, since no other lies between. Stored at out[0] and out[1]; gives the lanes
// that fail (all bits set), 0 in both when both fields are of the shape read here.
inline __m128i bound_pair(std::uint64_t first, std::uint64_t second, std::int32_t* out) {
    const __m128i w = _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
    const __m128i ones = _mm_set1_epi8(-1), nine = _mm_set1_epi8(9);
    const __m128i x = _mm_xor_si128(w, _mm_set1_epi8('0'));   // a digit is a byte below 10
    // Every byte at or below the highest byte that is no digit: the rest is the run.
    __m128i below = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(x, nine), nine), ones);
    below = _mm_or_si128(below, _mm_srli_epi64(below, 8));
    below = _mm_or_si128(below, _mm_srli_epi64(below, 16));
    below = _mm_or_si128(below, _mm_srli_epi64(below, 32));
    const __m128i run = _mm_xor_si128(below, ones);
    const __m128i first_digit = _mm_andnot_si128(_mm_slli_epi64(run, 8), run);
    const __m128i before = _mm_srli_epi64(first_digit, 8);   // the byte below the run
    const __m128i colon = _mm_cmpeq_epi8(w, _mm_set1_epi8(':'));
    const __m128i sign = _mm_and_si128(_mm_and_si128(before, _mm_cmpeq_epi8(w, _mm_set1_epi8('-'))),
                                       _mm_slli_epi64(colon, 8));
    const __m128i start = _mm_or_si128(_mm_and_si128(before, colon), sign);
    // A lane without such a start fails: no digit at its end, eight digits, or something else
    // before them. A first digit 0 fails unless it is the whole field ("0", not "00" or "-0").
    const __m128i no_start = _mm_cmpeq_epi32(start, _mm_setzero_si128());
    __m128i bad = _mm_and_si128(no_start, _mm_shuffle_epi32(no_start, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128i last = _mm_set1_epi64x(static_cast<long long>(0xFF00000000000000ULL));
    const __m128i zero_first = _mm_and_si128(first_digit, _mm_cmpeq_epi8(x, _mm_setzero_si128()));
    const __m128i not_alone = _mm_or_si128(_mm_andnot_si128(last, ones), _mm_slli_epi64(sign, 8));
    bad = _mm_or_si128(bad, _mm_and_si128(zero_first, not_alone));
    // The run's digits to pairs, pairs to fours, fours to eights (the earlier digits in the
    // lower bytes, the bytes below the run 0).
    const __m128i d = _mm_and_si128(x, run);
    const __m128i twos = _mm_add_epi16(
        _mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
        _mm_srli_epi16(d, 8));
    const __m128i fours = _mm_madd_epi16(twos, _mm_set1_epi32(0x00010064));   // 100 and 1
    const __m128i eights =
        _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
    // Seven digits at most: each value fits the low 32 bits of its lane; negated where the
    // lane has a "-".
    const __m128i zero = _mm_setzero_si128();
    const __m128i negative = _mm_cmpgt_epi32(_mm_sad_epu8(sign, zero), zero);
    const __m128i values = _mm_sub_epi32(_mm_xor_si128(eights, negative), negative);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi32(values, _MM_SHUFFLE(3, 1, 2, 0)));
    return bad;
}
#else
// One bound s[b, e), read as bound_pair reads two; `bad` gains a bit when it is of another
// shape.
inline std::int32_t one_bound(const char* s, unsigned b, unsigned e, unsigned& bad) {
    const unsigned negative = s[b] == '-';
    const unsigned count = e - b - negative;
    // None (the subtraction wraps) or more than seven digits; a first digit 0 that is not the
    // whole field ("00", "01", "-0").
    // (Its first byte, or the one before the field when it has none.)
    const char first = s[std::min(b + negative, e - 1)];
    bad |= static_cast<unsigned>(count - 1 >= 7) |
           (static_cast<unsigned>(first == '0') & static_cast<unsigned>(b + 1 != e));
    const unsigned below = ((0U - count) & 7U) << 3;   // the bytes before the digits
    const std::uint64_t d =
        (eight_before(s, e) ^ 0x3030303030303030ULL) & (~std::uint64_t{0} << below);
    // A digit is a byte below 10. Carries of the addition only run from a byte that is no
    // digit, which fails anyway.
    bad |= static_cast<unsigned>((((d + 0x7676767676767676ULL) | d) & 0x8080808080808080ULL) != 0);
    // The eight bytes as one number of eight digits (zeros before the field's): digits to
    // pairs, pairs to fours, fours to eights.
    std::uint64_t v = (d * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    const std::uint32_t sign = 0U - negative;
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) ^ sign) + negative);
}
#endif

// The six bounds of a line `s` of eight bytes or more into `box`; false when one of them is of
// another shape. `kFromEight`: every bound ends eight bytes or more into the line.
template <bool kFromEight>
QL_ALWAYS_INLINE inline bool six_bounds(const char* s, const BoundEnds& f, std::int32_t* box) {
#if defined(__SSE2__)
    const auto word = [s](unsigned e) QL_ALWAYS_INLINE {
        if (!kFromEight) return eight_before(s, e);
        std::uint64_t w;
        std::memcpy(&w, s + e - 8, 8);
        return w;
    };
    const __m128i bad01 = bound_pair(word(f.to[0]), word(f.to[1]), box);
    const __m128i bad23 = bound_pair(word(f.to[2]), word(f.to[3]), box + 2);
    const __m128i bad45 = bound_pair(word(f.to[4]), word(f.to[5]), box + 4);
    const __m128i bad = _mm_or_si128(_mm_or_si128(bad01, bad23), bad45);
    return _mm_movemask_epi8(bad) == 0;
#else
    unsigned bad = 0;
    for (int i = 0; i < 6; ++i) box[i] = one_bound(s, f.from[i], f.to[i], bad);
    return bad == 0;
#endif
}

// The positions of the lowest N bits of `bits`, from the lowest; a missing one is 64.
template <int N>
inline void colon_positions(std::uint64_t bits, unsigned (&at)[N]) {
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        at[i] = bits ? static_cast<unsigned>(__builtin_ctzll(bits)) : 64;
        bits &= bits - 1;
    }
}

// The colons of `line` that `colons` gives (the bits of its first 64 bytes, maybe more),
// limited to the line, and whether the line has none past its first 64 bytes.
inline std::uint64_t line_colons(std::string_view line, std::uint64_t colons, bool& rest_clear) {
    if (line.size() < 64) {
        rest_clear = true;
        return colons & ((std::uint64_t{1} << line.size()) - 1);
    }
    rest_clear = line.size() == 64 ||
                 std::memchr(line.data() + 64, ':', line.size() - 64) == nullptr;
    return colons;
}

constexpr std::uint64_t word_of(const char (&w)[9]) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(w[i]);
    return v;
}

}  // namespace

void TextMasks::find(size_t block) {
    first_ = block;
    const size_t at = block * 64;
    // The whole blocks, then the one the end falls in, then none.
    const size_t whole = at >= size_ ? 0 : std::min<size_t>((size_ - at) / 64, kBlocks + 1);
    for (size_t i = 0; i < whole; ++i) blocks_[i] = masks_of(begin_ + at + 64 * i);
    if (whole < kBlocks + 1) {
        const size_t from = at + 64 * whole;
        blocks_[whole] = from < size_ ? masks_of(begin_ + from, size_ - from) : Window{};
        for (size_t i = whole + 1; i < kBlocks + 1; ++i) blocks_[i] = Window{};
    }
}

std::uint64_t colon_bits(std::string_view line) {
    return masks_of(line.data(), line.size() < 64 ? line.size() : 64).colons;
}

bool read_quick_floor(std::string_view line, std::uint64_t colons, std::int32_t (&box)[6],
                      QuickFloor& out) {
    // "platform:", then at least five bounds of one digit and the ":" after each.
    const size_t n = line.size();
    if (n < 19) return false;
    const char* const s = line.data();
    std::uint64_t word;
    std::memcpy(&word, s, 8);
    if (word != word_of("platform") || s[8] != ':') return false;
    bool rest_clear = false;
    // The ":" after the word (at 8), then those after each field: five or six of them, no more.
    // Each is the lowest bit left once the ones before it are cleared; counted before any
    // position is taken.
    const std::uint64_t b1 = line_colons(line, colons, rest_clear) & ~(std::uint64_t{1} << 8);
    const auto next = [](std::uint64_t b) { return b & (b - 1); };
    const std::uint64_t b2 = next(b1), b3 = next(b2), b4 = next(b3), b5 = next(b4), b6 = next(b5);
    if (!rest_clear || b5 == 0 || next(b6) != 0) return false;
    out.flat = b6 == 0;
    const auto lowest = [](std::uint64_t b) { return static_cast<unsigned>(__builtin_ctzll(b)); };
    const unsigned at[6] = {8, lowest(b1), lowest(b2), lowest(b3), lowest(b4), lowest(b5)};
    // The seven-field form's sixth bound is its height once more.
    const unsigned sixth = out.flat ? at[5] : lowest(b6);
    const BoundEnds f = {
        {at[0] + 1, at[1] + 1, at[2] + 1, at[3] + 1, at[4] + 1, (out.flat ? at[4] : at[5]) + 1},
        {at[1], at[2], at[3], at[4], at[5], sixth}};
    out.height_at = out.flat ? at[4] + 1 : 0;
    out.type_at = sixth + 1;
    // A type longer than a tile type may be is the plain reading's to refuse.
    if (!protocol::plain_tile_type(line.substr(out.type_at))) return false;
    return six_bounds<true>(s, f, box);   // the first bound ends at 10 or later
}

bool read_quick_platform(std::string_view line, QuickPlatform& out) {
    QuickFloor f;
    std::int32_t box[6];
    if (!read_quick_floor(line, colon_bits(line), box, f)) return false;
    out.bounds = Bounds{double(box[0]), double(box[1]), double(box[2]),
                        double(box[3]), double(box[4]), double(box[5])};
    out.type = line.substr(f.type_at);
    out.flat = f.flat;
    out.entry.assign(line.substr(9, f.type_at - 9));
    if (f.flat) out.entry.append(line.substr(f.height_at, f.type_at - f.height_at));
    out.entry.append(out.type);
    return true;
}

Bounds QuickZone::bounds() const {
    return Bounds{double(box[0]), double(box[1]), double(box[2]),
                  double(box[3]), double(box[4]), double(box[5])};
}

namespace {

// The ends of the six bounds after the record word's ":" at `word_colon`, each ended by a ":" or,
// the sixth, by the line's end: false unless they end among the first 64 bytes. `more` tells
// whether a ":" ends the sixth (the line has fields after it).
bool bounds_after(std::string_view line, std::uint64_t colons, unsigned word_colon, BoundEnds& f,
                  bool& more) {
    bool rest_clear = false;
    unsigned at[7];
    const std::uint64_t after_word = ~std::uint64_t{0} << (word_colon + 1);
    colon_positions(line_colons(line, colons, rest_clear) & after_word, at);
    more = at[5] != 64;
    // Exactly seven fields: the sixth bound ends the line, and no ":" follows.
    if (at[4] == 64 || (!more && !rest_clear)) return false;
    const unsigned sixth = more ? at[5] : static_cast<unsigned>(line.size());
    f = {{word_colon + 1, at[0] + 1, at[1] + 1, at[2] + 1, at[3] + 1, at[4] + 1},
         {at[0], at[1], at[2], at[3], at[4], sixth}};
    return f.from[5] < sixth;   // not an empty sixth bound ending the line
}

}  // namespace

bool read_quick_zone(std::string_view line, std::uint64_t colons, QuickZone& out) {
    // "zone:", then six bounds of one digit at least, with a ":" between them.
    if (line.size() < 16 || std::memcmp(line.data(), "zone:", 5) != 0) return false;
    BoundEnds f;
    if (!bounds_after(line, colons, 4, f, out.words)) return false;
    out.words_at = out.words ? f.to[5] + 1 : static_cast<std::uint32_t>(line.size());
    return six_bounds<false>(line.data(), f, out.box);
}

bool read_quick_zone(std::string_view line, QuickZone& out) {
    return read_quick_zone(line, colon_bits(line), out);
}

void quick_zone_texts(std::string_view line, const QuickZone& z, std::string& text,
                      std::string& entry, std::string& important_entry, bool& important) {
    text.clear();
    if (z.words) {
        // Fields 7 on, each followed by one blank: the ":" between them become blanks.
        text.assign(line.substr(z.words_at));
        for (char& c : text) {
            if (c == ':') c = ' ';
        }
        text += ' ';
        entry.assign(line.substr(5, z.words_at - 5));   // "a:b:c:d:e:f:"
    } else {
        entry.assign(line.substr(5));
        entry += ':';
    }
    entry += text;
    const size_t last = line.rfind(':');
    important = z.words && line.substr(last + 1) == "important";
    if (!important) return;
    // Fields 1, 3 and 5 as written.
    std::string_view f[6];
    size_t at = 5;
    for (int i = 0; i < 6; ++i) {
        const size_t colon = line.find(':', at);
        f[i] = line.substr(at, colon - at);
        at = colon + 1;
    }
    important_entry.assign(text);
    important_entry += " at ";
    important_entry += f[0];
    important_entry += ", ";
    important_entry += f[2];
    important_entry += ", ";
    important_entry += f[4];
}

bool read_quick_blank_box(std::string_view line, std::uint64_t colons, QuickBlankBox& out) {
    // The record word, then six bounds of one digit at least, with a ":" between them.
    struct Word {
        std::string_view text;
        RecordKind kind;
    };
    static constexpr Word words[] = {{"safezone:", RecordKind::safezone},
                                     {"coor:", RecordKind::coor},
                                     {"camer:", RecordKind::camer}};
    for (const Word& w : words) {
        if (line.size() < w.text.size() + 11 || line.substr(0, w.text.size()) != w.text) continue;
        BoundEnds f;
        bool more = false;
        const auto word_colon = static_cast<unsigned>(w.text.size() - 1);
        std::int32_t box[6];
        if (!bounds_after(line, colons, word_colon, f, more)) return false;
        if (!six_bounds<false>(line.data(), f, box)) return false;
        out.kind = w.kind;
        out.bounds = line.substr(w.text.size(), f.to[5] - w.text.size());
        return true;
    }
    return false;
}

void append_blank_box_text(std::string_view bounds, std::string& out) {
    const size_t at = out.size();
    out.append(bounds);
    for (size_t i = at; i < out.size(); ++i) {
        if (out[i] == ':') out[i] = ' ';
    }
}

}  // namespace world
