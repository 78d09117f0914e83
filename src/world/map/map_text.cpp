#include "world/map/map_text.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        size_t least;
        K kind;
    };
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

    bool whole(size_t i) {
        if (!present(i)) return false;
        Whole& w = rec_.wholes.emplace_back();
        bool canonical = false;
        if (!read_whole(rec_.fields[i], w, &canonical)) {
            rec_.wholes.pop_back();
            return fail(i, "is not a whole number");
        }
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
    bool sounds(size_t from, size_t to) {
        for (size_t i = from; i <= to; ++i) {
            if (!sound(i)) return false;
        }
        return true;
    }

private:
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
            f.wholes(1, 6);
            return;
        case K::platform_flat:
            f.wholes(1, 5);
            return;
        case K::zone:
            f.wholes(1, 6);
            return;
    }
}

}  // namespace

void read_map_line(std::string_view line, MapRecord& rec) {
    rec.line = line;
    rec.wholes.clear();
    rec.decimals.clear();
    rec.error.clear();
    rec.has_value = false;
    rec.canonical = true;
    protocol::split(line, ':', rec.fields);
    rec.kind = find_row(rec.fields[0], rec.fields.size());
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

namespace {

// Reads a canonical whole number at p: an optional "-", then 1 to 15 digits without a leading
// zero ("-0" is no canonical text). Returns the end of the digits, or null when the text there
// is not such a number. `limit` bounds the bytes that may be read: where at least eight bytes
// are readable, the digits are found and converted eight bytes at a time, with no branch on
// each digit.
inline const char* quick_whole(const char* p, const char* end, const char* limit, double& out) {
    const bool negative = p < end && *p == '-';
    p += negative;
    std::uint64_t n = 0;
    size_t len = 0;
    if (limit - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // A byte is a digit when its value xor '0' is below 10; the first byte that is not
        // gives the length (carries of the addition only reach bytes after it).
        const std::uint64_t r = word ^ 0x3030303030303030ULL;
        const std::uint64_t other = ((r + 0x7676767676767676ULL) | r) & 0x8080808080808080ULL;
        len = other ? static_cast<size_t>(__builtin_ctzll(other)) >> 3 : 8;
        if (len > 0 && len < 8) {
            // Keep the digits as the high bytes, then add pairs, fours and eights.
            std::uint64_t v = (word & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - len));
            v = (v * 2561) >> 8;
            v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
            v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
            n = v;
            // Digits running on past the line (only when the byte after it is a digit, which
            // the callers rule out) are left to the plain reading.
            if (len > static_cast<size_t>(end - p)) return nullptr;
        } else {
            len = 0;
            n = 0;
            const char* q = p;
            while (q < end && static_cast<unsigned>(*q - '0') <= 9) n = n * 10 + static_cast<unsigned>(*q++ - '0');
            len = static_cast<size_t>(q - p);
        }
    } else {
        const char* q = p;
        while (q < end && static_cast<unsigned>(*q - '0') <= 9) n = n * 10 + static_cast<unsigned>(*q++ - '0');
        len = static_cast<size_t>(q - p);
    }
    if (len == 0 || len > 15 || (len > 1 && *p == '0') || (negative && n == 0)) return nullptr;
    const double v = static_cast<double>(n);
    out = negative ? -v : v;
    return p + len;
}

}  // namespace

bool read_quick_platform(std::string_view line, QuickPlatform& out) {
    return read_quick_platform(line, out, line.data() + line.size());
}

#if defined(__SSE2__)
// Bit i of each mask tells about byte i of the 64 bytes at p: a ":", a digit, a "-", a "0".
struct ByteMasks {
    std::uint64_t colon = 0, digit = 0, minus = 0, zero = 0;
};

// The masks of the first `Chunks` pieces of 16 bytes at p; the bits past them are 0.
template <int Chunks>
inline ByteMasks masks_of(const char* p) {
    ByteMasks m;
    const __m128i colon = _mm_set1_epi8(':'), minus = _mm_set1_epi8('-');
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
#pragma GCC unroll 4
    for (int i = 0; i < Chunks; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i d = _mm_sub_epi8(v, zero);
        const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        const unsigned shift = 16 * static_cast<unsigned>(i);
        auto bits = [&](__m128i x) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << shift;
        };
        m.colon |= bits(_mm_cmpeq_epi8(v, colon));
        m.digit |= bits(is_digit);
        m.minus |= bits(_mm_cmpeq_epi8(v, minus));
        m.zero |= bits(_mm_cmpeq_epi8(v, zero));
    }
    return m;
}

// The position of the lowest bit of `bits` (64 when none), which is then cleared.
inline unsigned take_lowest(std::uint64_t& bits) {
    const unsigned at = bits ? static_cast<unsigned>(__builtin_ctzll(bits)) : 64;
    bits &= bits - 1;
    return at;
}

static_assert(sizeof(Bounds) == 6 * sizeof(double) && std::is_trivially_copyable_v<Bounds>);

// One bound field: the eight bytes before its ":" with the bytes before its digits cleared,
// and its sign. `begin` is the ":" before the field (~0 for the first), `end` the one after it.
struct WideField {
    std::uint64_t digits = 0;
    bool negative = false;
    bool fits = false;   // 1 to 8 digits
};

inline WideField wide_field(const char* q, unsigned begin, unsigned end, std::uint64_t minus) {
    WideField f;
    const unsigned s = begin + 1;
    f.negative = ((minus >> s) & 1U) != 0;
    // 1 to 8 digits: an empty field wraps around and fails too.
    const unsigned len = end - s - static_cast<unsigned>(f.negative);
    f.fits = len - 1 < 8;
    std::memcpy(&f.digits, q + end - 8, 8);   // the digits last
    f.digits &= ~std::uint64_t{0} << (8 * (8 - (f.fits ? len : 1)));
    return f;
}

// Two fields' values as a pair of doubles, all digit positions at once: bytes to pairs, pairs
// to fours, fours to eights (the earlier digits stand in the lower bytes).
inline __m128d wide_pair(const WideField& a, const WideField& b) {
    __m128i w = _mm_set_epi64x(static_cast<long long>(b.digits), static_cast<long long>(a.digits));
    w = _mm_and_si128(w, _mm_set1_epi8(0x0F));
    const __m128i twos = _mm_add_epi16(
        _mm_mullo_epi16(_mm_and_si128(w, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
        _mm_srli_epi16(w, 8));
    const __m128i fours = _mm_madd_epi16(twos, _mm_set1_epi32(0x00010064));   // 100 and 1
    const __m128i eights =
        _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
    // At most eight digits: the values fit 32 bits, and go to doubles together.
    const __m128d values = _mm_cvtepi32_pd(_mm_shuffle_epi32(eights, _MM_SHUFFLE(3, 1, 2, 0)));
    const __m128i signs = _mm_set_epi64x(static_cast<long long>(std::uint64_t{b.negative} << 63),
                                         static_cast<long long>(std::uint64_t{a.negative} << 63));
    return _mm_xor_pd(values, _mm_castsi128_pd(signs));
}

// The one-pass reading of a line after its "platform:", over the `chunks` pieces of 16 bytes
// that hold the rest of the line, all readable: all ":" are found at once, the bounds are
// checked together through the byte masks, then converted two at a time. Gives false
// whenever the line is not of the common shape read here, including shapes that the plain
// reading still takes (many digits); the caller then asks the plain reading.
bool quick_platform_wide(std::string_view line, unsigned chunks, QuickPlatform& out) {
    constexpr unsigned kWord = 9;   // "platform:"
    const char* const q = line.data() + kWord;
    const unsigned n = static_cast<unsigned>(line.size()) - kWord;   // at most 64
    const ByteMasks m = chunks <= 2 ? masks_of<2>(q) : chunks == 3 ? masks_of<3>(q) : masks_of<4>(q);
    const std::uint64_t in_line = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    std::uint64_t colons = m.colon & in_line;
    // The ":" after each of the first six fields (a missing one at 64, past the line); a
    // seventh one declines the line.
    unsigned at[7];
    at[0] = ~0U;   // just before the first field
#pragma GCC unroll 6
    for (int i = 1; i < 7; ++i) at[i] = take_lowest(colons);
    if (colons != 0 || at[5] >= 64) return false;
    const bool full = at[6] < 64;
    const unsigned last = full ? at[6] : at[5];   // the ":" before the type
    const unsigned type_at = last + 1;
    // The bound fields and the ":" between them: from the start to the ":" before the type.
    const std::uint64_t region = (std::uint64_t{1} << last) - 1;
    const std::uint64_t starts = std::uint64_t{1} | ((m.colon << 1) & region);
    const std::uint64_t signs = m.minus & starts;
    const std::uint64_t first_digits = (starts & ~m.minus) | (signs << 1);
    const bool canonical =
        (region & ~(m.digit | m.colon | m.minus)) == 0 &&   // digits, "-" and ":" only
        (m.minus & region & ~starts) == 0 &&                  // a "-" only at the start
        (first_digits & ~m.digit) == 0 &&                     // no empty field, nor "-" alone
        (first_digits & m.zero & (m.digit >> 1)) == 0 &&      // no leading zero
        ((signs << 1) & m.zero) == 0;                         // no "-0"
    if (!canonical) return false;
    // The sixth bound of the seven-field form is its fifth once more.
    const WideField f[6] = {
        wide_field(q, at[0], at[1], m.minus), wide_field(q, at[1], at[2], m.minus),
        wide_field(q, at[2], at[3], m.minus), wide_field(q, at[3], at[4], m.minus),
        wide_field(q, at[4], at[5], m.minus),
        wide_field(q, full ? at[5] : at[4], full ? at[6] : at[5], m.minus)};
    if (!(f[0].fits && f[1].fits && f[2].fits && f[3].fits && f[4].fits && f[5].fits)) {
        return false;   // more digits than one word holds: the plain reading
    }
    // Stored in pairs, as their readers load them: a pair loaded right after its two halves
    // were stored one by one would wait until the stores are done.
    const __m128d pairs[3] = {wide_pair(f[0], f[1]), wide_pair(f[2], f[3]), wide_pair(f[4], f[5])};
    std::memcpy(&out.bounds, pairs, sizeof(Bounds));
    out.type = line.substr(kWord + type_at);
    if (full) {
        out.entry = line.substr(kWord);
        out.head = {};
        out.flat.clear();
        out.height = {};
        return true;
    }
    out.height = line.substr(kWord + at[4] + 1, type_at - at[4] - 1);   // "h:"
    out.head = line.substr(kWord, type_at);                            // "a:b:c:d:h:"
    if (!out.flat_text) {
        out.entry = {};
        return true;
    }
    out.flat.assign(out.head);
    out.flat.append(out.height);
    out.flat.append(out.type);
    out.entry = out.flat;
    return true;
}
#endif

bool read_quick_platform(std::string_view line, QuickPlatform& out, const char* readable_end) {
    constexpr std::string_view word = "platform:";
    if (line.size() <= word.size() || std::memcmp(line.data(), word.data(), word.size()) != 0) {
        return false;
    }
#if defined(__SSE2__)
    // The pieces of 16 bytes that hold the line after its word.
    // The wide reading loads at least two pieces, so a line that fits in one needs the bytes of
    // two readable after its word, or it goes to the plain reading.
    const size_t chunks = (line.size() - word.size() + 15) / 16;
    const size_t loaded = chunks < 2 ? 2 : chunks;
    if (chunks <= 4 && readable_end - line.data() >= static_cast<std::ptrdiff_t>(word.size() + 16 * loaded) &&
        quick_platform_wide(line, static_cast<unsigned>(chunks), out)) {
        return true;
    }
#endif
    const char* p = line.data() + word.size();
    const char* const end = line.data() + line.size();
    const char* limit = readable_end < end ? end : readable_end;
    const char* starts[6] = {};   // where each field after the word starts
    double v[6];
    int count = 0;
    for (; count < 6; ++count) {
        starts[count] = p;
        const char* after = quick_whole(p, end, limit, v[count]);
        if (count == 5 && (!after || after == end || *after != ':')) {
            // Not a sixth bound: the seven-field form, whose sixth field is the type.
            p = starts[5];
            break;
        }
        if (!after || after == end || *after != ':') return false;
        p = after + 1;
    }
    if (std::memchr(p, ':', static_cast<size_t>(end - p)) != nullptr) return false;
    out.type = std::string_view(p, static_cast<size_t>(end - p));
    if (count == 6) {
        out.bounds = Bounds{v[0], v[1], v[2], v[3], v[4], v[5]};
        out.entry = line.substr(word.size());
        out.head = {};
        out.flat.clear();
        out.height = {};
        return true;
    }
    // The seven-field form: the height stands for both z bounds.
    out.bounds = Bounds{v[0], v[1], v[2], v[3], v[4], v[4]};
    const char* head = line.data() + word.size();
    out.height = std::string_view(starts[4], static_cast<size_t>(starts[5] - starts[4]));  // "h:"
    out.head = std::string_view(head, static_cast<size_t>(starts[5] - head));   // "a:b:c:d:h:"
    if (!out.flat_text) {
        out.entry = {};
        return true;
    }
    out.flat.assign(out.head);
    out.flat.append(out.height);
    out.flat.append(out.type);
    out.entry = out.flat;
    return true;
}

bool read_quick_zone(std::string_view line, QuickZone& out, const char* readable_end) {
    constexpr std::string_view word = "zone:";
    if (line.size() <= word.size() || std::memcmp(line.data(), word.data(), word.size()) != 0) {
        return false;
    }
    const char* p = line.data() + word.size();
    const char* const end = line.data() + line.size();
    const char* limit = readable_end < end ? end : readable_end;
    double v[6];
    for (int i = 0; i < 6; ++i) {
        const char* after = quick_whole(p, end, limit, v[i]);
        if (!after) return false;
        if (after == end) {
            if (i < 5) return false;
            out.words = false;
            out.words_at = line.size();
            out.bounds = Bounds{v[0], v[1], v[2], v[3], v[4], v[5]};
            return true;
        }
        if (*after != ':') return false;
        p = after + 1;
    }
    out.words = true;
    out.words_at = static_cast<size_t>(p - line.data());
    out.bounds = Bounds{v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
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

std::string map_name_of(std::string_view line) {
    constexpr std::string_view word = "mapname:";
    const size_t at = line.find(word);
    std::string out(line);
    if (at != std::string_view::npos) out.erase(at, word.size());
    return out;
}

std::string_view url_of(std::string_view line) {
    return line.size() > 4 ? line.substr(4) : std::string_view();
}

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

Bounds platform_bounds_of(const MapRecord& rec) {
    const Whole* w = rec.wholes.data();
    if (rec.kind == K::platform_flat) {
        return Bounds{w[0].value, w[1].value, w[2].value, w[3].value, w[4].value, w[4].value};
    }
    return bounds_of(w);
}

std::string zone_text_of(const MapRecord& rec) {
    std::string text;
    for (size_t i = 7; i < rec.fields.size(); ++i) {
        text += rec.fields[i];
        text += ' ';
    }
    return text;
}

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

std::string_view blank_box_entry_of(const MapRecord& rec, std::string& out) {
    out.clear();
    for (size_t i = 0; i < 6 && i < rec.wholes.size(); ++i) {
        if (i) out += ' ';
        rec.wholes[i].append_to(out);
    }
    return out;
}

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
