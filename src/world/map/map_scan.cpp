#include "world/map/map_scan.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <limits>

namespace world {

namespace {

class LineScanner {
public:
    LineScanner(const char* text_end, ScannedRun& out) : text_end_(text_end), out_(out) {
        platform_.flat_text = false;   // made here, straight into the run's texts
    }

    void operator()(std::string_view line) {
        const auto i = static_cast<std::uint32_t>(out_.lines.size());
        ScannedLine& s = out_.lines.emplace_back();
        s.data = line.data();
        s.size = static_cast<std::uint32_t>(std::min<size_t>(line.size(), 0xFFFFFFFFu));
        if (line.size() <= ScannedLine::kLongest && quick(line, s)) {
            add_step(i, s);
            return;
        }
        if (out_.records_used == out_.records.size()) out_.records.emplace_back();
        MapRecord& rec = out_.records[out_.records_used];
        read_map_line(line, rec);
        if (rec.kind == RecordKind::none) {   // skipped: no step
            stretch_ = false;
            return;
        }
        s.shape = ScannedLine::Shape::record;
        s.mark = static_cast<std::uint32_t>(out_.records_used++);
        if (!rec.failed() && is_blank_box(rec.kind)) {
            const std::string_view entry = blank_box_entry_of(rec, entry_);
            if (entry.size() <= 0xFFFF) make(s, {entry});   // else the reader makes it
        }
        add_step(i, s);
    }

private:
    using Shape = ScannedLine::Shape;

    // The reader's step for line i: a floor or wall right after another one lengthens the
    // stretch of the line before.
    void add_step(std::uint32_t i, const ScannedLine& s) {
        if (s.shape != Shape::platform && s.shape != Shape::flat) {
            stretch_ = false;
            out_.steps.push_back({i, 0, s.shape == Shape::record ? s.mark : s.made_at, s.shape});
            return;
        }
        if (stretch_) {
            ++out_.steps.back().floors;
        } else {
            out_.steps.push_back({i, 1, static_cast<std::uint32_t>(out_.floors.size() - 1), s.shape});
            stretch_ = true;
        }
    }

    // A floor, wall or zone of the common shape, with bounds that fit the line's 32-bit box.
    bool quick(std::string_view line, ScannedLine& s) {
        if (read_quick_platform(line, platform_, text_end_)) {
            if (!fits_box(platform_.bounds)) return false;
            // A seven-field entry is longer than its line by its height: one past what a made
            // text's length holds is read in full.
            const size_t flat_size =
                platform_.head.size() + platform_.height.size() + platform_.type.size();
            if (!platform_.height.empty() && flat_size > 0xFFFF) return false;
            s.mark = static_cast<std::uint32_t>(out_.platforms++);
            // Its box goes straight into its entry: copied there from the line, it would be
            // read as a whole right after it was written field by field, and wait for that.
            FloorEntry& e = out_.floors.emplace_back();
            write_box(e.box, platform_.bounds);
            if (platform_.height.empty()) {
                s.shape = ScannedLine::Shape::platform;
                e.at = s.data + 9;   // "platform:" cut off
                e.size = s.size - 9;
            } else {
                // Its box text is not a piece of the line: made here, the reader only copies it.
                s.shape = ScannedLine::Shape::flat;
                make_joined(s, {platform_.head, platform_.height, platform_.type});
                e.made_at = s.made_at;   // in `texts`, which may still grow
                e.size = s.made[0];
            }
            return true;
        }
        if (read_quick_zone(line, zone_, text_end_)) {
            if (!fits_box(zone_.bounds)) return false;
            write_box(s.box, zone_.bounds);
            bool important = false;
            quick_zone_texts(line, zone_, text_, entry_, important_, important);
            if (std::max({text_.size(), entry_.size(), important_.size()}) > 0xFFFF) return false;
            s.shape = ScannedLine::Shape::zone;
            s.important = important;
            make(s, {text_, entry_, important ? std::string_view(important_) : std::string_view()});
            return true;
        }
        return false;
    }
    // The bounds are whole numbers (the quick readings take no other) that fit 32 bits.
    static bool fits_box(const Bounds& b) {
        const double lo = std::min({b.minx, b.maxx, b.miny, b.maxy, b.minz, b.maxz});
        const double hi = std::max({b.minx, b.maxx, b.miny, b.maxy, b.minz, b.maxz});
        return lo >= -2147483648.0 && hi <= 2147483647.0;
    }
    static void write_box(std::int32_t (&box)[6], const Bounds& b) {
        box[0] = static_cast<std::int32_t>(b.minx);
        box[1] = static_cast<std::int32_t>(b.maxx);
        box[2] = static_cast<std::int32_t>(b.miny);
        box[3] = static_cast<std::int32_t>(b.maxy);
        box[4] = static_cast<std::int32_t>(b.minz);
        box[5] = static_cast<std::int32_t>(b.maxz);
    }

    void make(ScannedLine& s, std::initializer_list<std::string_view> texts) {
        s.made_at = static_cast<std::uint32_t>(out_.texts.size());
        int k = 0;
        for (std::string_view t : texts) {
            s.made[k++] = static_cast<std::uint16_t>(t.size());
            out_.texts.append(t);
        }
    }

    // One made text of the pieces, one after the other.
    void make_joined(ScannedLine& s, std::initializer_list<std::string_view> pieces) {
        s.made_at = static_cast<std::uint32_t>(out_.texts.size());
        size_t n = 0;
        for (std::string_view t : pieces) {
            out_.texts.append(t);
            n += t.size();
        }
        s.made[0] = static_cast<std::uint16_t>(n);
    }

    const char* const text_end_;
    ScannedRun& out_;
    QuickPlatform platform_;
    QuickZone zone_;
    std::string text_, entry_, important_;   // reused from line to line
    bool stretch_ = false;   // the latest step is a stretch that reaches the line before
};

}  // namespace

void scan_lines(std::string_view text, size_t begin, size_t end, ScannedRun& out) {
    LineScanner scan(text.data() + text.size(), out);
    const bool last = end >= text.size();
    size_t start = begin;
    for (;;) {
        const void* lf = start < end ? std::memchr(text.data() + start, '\n', end - start) : nullptr;
        if (!lf) {
            if (last) scan(text.substr(start, end - start));
            break;
        }
        const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
        scan(text.substr(start, at - start));
        start = at + 1;
    }
}

namespace {

// The bytes a string holds outside itself (a short one lives inside the object).
size_t heap_bytes(const std::string& s) {
    const char* const inside = reinterpret_cast<const char*>(&s);
    const bool short_text = s.data() >= inside && s.data() < inside + sizeof(s);
    return short_text ? 0 : s.capacity() + 1;
}

}  // namespace

size_t ScannedRun::bytes_held() const {
    size_t bytes = lines.capacity() * sizeof(ScannedLine) + heap_bytes(texts) +
                   floors.capacity() * sizeof(FloorEntry) + steps.capacity() * sizeof(ScanStep) +
                   records.capacity() * sizeof(MapRecord);
    for (const MapRecord& r : records) {
        bytes += r.fields.capacity() * sizeof(std::string_view) +
                 r.wholes.capacity() * sizeof(Whole) + r.decimals.capacity() * sizeof(double) +
                 heap_bytes(r.error);
    }
    return bytes;
}

size_t ScanSlots::trim() {
    size_t given_back = 0;
    for (ScannedRun& slot : slots_) {
        const size_t bytes = slot.bytes_held();
        if (bytes <= kKeepBytes) continue;
        slot = ScannedRun();
        given_back += bytes;
    }
    return given_back;
}

size_t ScanSlots::bytes_held() const {
    size_t bytes = 0;
    for (const ScannedRun& slot : slots_) bytes += slot.bytes_held();
    return bytes;
}

std::vector<size_t> line_runs(std::string_view text, size_t pieces) {
    std::vector<size_t> starts{0};
    if (pieces < 2 || text.empty()) return starts;
    const size_t step = text.size() / pieces + 1;
    size_t at = 0;
    while (starts.size() < pieces) {
        at += step;
        if (at >= text.size()) break;
        const size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos || lf + 1 >= text.size()) break;
        at = lf + 1;
        starts.push_back(at);
    }
    return starts;
}

}  // namespace world
