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
    explicit LineScanner(ScannedRun& out) : out_(out) {}

    // Line `line` of the run; `colons` holds the bits of the ":" among its first 64 bytes.
    void operator()(std::string_view line, std::uint64_t colons) {
        const auto number = static_cast<std::uint32_t>(out_.line_count++);
        if (line.size() <= ScannedLine::kLongest) {
            if (floor(number, line, colons)) return;
            if (read_quick_zone(line, colons, zone_) && add_zone(number, line)) return;
            if (read_quick_blank_box(line, colons, blank_box_)) {   // its bounds are in 64 bytes
                ScannedLine& s = add_line(number, line, ScannedLine::Shape::blank_box);
                s.mark = static_cast<std::uint32_t>(blank_box_.kind);
                s.made_at = static_cast<std::uint32_t>(out_.texts.size());
                s.made[0] = static_cast<std::uint16_t>(blank_box_.bounds.size());
                append_blank_box_text(blank_box_.bounds, out_.texts);
                out_.steps.back().then = s.made_at;
                return;
            }
        }
        if (out_.records_used == out_.records.size()) out_.records.emplace_back();
        MapRecord& rec = out_.records[out_.records_used];
        read_map_line(line, rec);
        if (rec.kind == RecordKind::none) {   // skipped: no step
            stretch_ = false;
            return;
        }
        ScannedLine& s = add_line(number, line, ScannedLine::Shape::record);
        s.mark = static_cast<std::uint32_t>(out_.records_used++);
        out_.steps.back().then = s.mark;
        if (!rec.failed() && is_blank_box(rec.kind)) {
            const std::string_view entry = blank_box_entry_of(rec, entry_);
            if (entry.size() <= 0xFFFF) make(s, {entry});   // else the reader makes it
        }
    }

private:
    // A floor or wall of the common shape: its entry is written in place, its box read straight
    // into it, and taken back when the line is of another shape. One right after another floor
    // lengthens the stretch of the line before.
    bool floor(std::uint32_t number, std::string_view line, std::uint64_t colons) {
        FloorEntry& e = out_.floors.emplace_back();
        if (!read_quick_floor(line, colons, e.box, floor_)) {
            out_.floors.pop_back();
            return false;
        }
        e.line = line.data();
        e.line_size = static_cast<std::uint16_t>(line.size());
        if (!floor_.flat) {
            e.entry_size = static_cast<std::uint16_t>(line.size() - 9);   // "platform:" cut off
        } else {
            // Its box text is not a piece of the line: made here, the reader only copies it. It
            // is the line from byte 9 to the type ("a:b:c:d:h:"), then the line from the height
            // on ("h:" and the type).
            const size_t head = floor_.type_at - 9;
            const size_t size = head + (line.size() - floor_.height_at);
            if (size > 0xFFFF) {   // longer than a made text's length holds
                out_.floors.pop_back();
                return false;
            }
            e.made_at = static_cast<std::uint32_t>(out_.texts.size());
            e.entry_size = static_cast<std::uint16_t>(size);
            out_.texts.append(line.data() + 9, head);
            out_.texts.append(line.data() + floor_.height_at, line.size() - floor_.height_at);
        }
        if (stretch_) {
            ++out_.steps.back().floors;
        } else {
            out_.steps.push_back({number, 1, static_cast<std::uint32_t>(out_.floors.size() - 1)});
            stretch_ = true;
        }
        return true;
    }

    bool add_zone(std::uint32_t number, std::string_view line) {
        bool important = false;
        quick_zone_texts(line, zone_, text_, entry_, important_, important);
        if (std::max({text_.size(), entry_.size(), important_.size()}) > 0xFFFF) return false;
        ScannedLine& s = add_line(number, line, ScannedLine::Shape::zone);
        std::memcpy(s.box, zone_.box, sizeof s.box);
        s.important = important;
        make(s, {text_, entry_, important ? std::string_view(important_) : std::string_view()});
        out_.steps.back().then = s.made_at;
        return true;
    }

    // A line of a step of its own.
    ScannedLine& add_line(std::uint32_t number, std::string_view line, ScannedLine::Shape shape) {
        stretch_ = false;
        out_.steps.push_back({number, 0, static_cast<std::uint32_t>(out_.lines.size()), 0, shape});
        ScannedLine& s = out_.lines.emplace_back();
        s.data = line.data();
        s.size = static_cast<std::uint32_t>(std::min<size_t>(line.size(), 0xFFFFFFFFu));
        s.number = number;
        s.shape = shape;
        return s;
    }

    void make(ScannedLine& s, std::initializer_list<std::string_view> texts) {
        s.made_at = static_cast<std::uint32_t>(out_.texts.size());
        int k = 0;
        for (std::string_view t : texts) {
            s.made[k++] = static_cast<std::uint16_t>(t.size());
            out_.texts.append(t);
        }
    }

    ScannedRun& out_;
    QuickFloor floor_;
    QuickZone zone_;
    QuickBlankBox blank_box_;
    std::string text_, entry_, important_;   // reused from line to line
    bool stretch_ = false;   // the latest step is a stretch that reaches the line before
};

}  // namespace

void scan_lines(std::string_view text, size_t begin, size_t end, ScannedRun& out) {
    LineScanner scan(out);
    const char* const first = text.data() + begin;
    TextMasks masks(first, end - begin);
    const bool last = end >= text.size();
    const size_t span = end - begin;
    size_t x = 0;   // where the line starts, from `first`
    for (;;) {
        if (x >= span) {
            // The text ends with a line feed (or is empty): its last line is the empty one.
            if (last && x == span) scan(std::string_view(first + x, 0), 0);
            return;
        }
        const TextMasks::Window w = masks.window(x);
        const size_t left = span - x;
        const std::uint64_t in_run =
            left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        const std::uint64_t line_feeds = w.line_feeds & in_run;
        size_t size = left;
        bool ended = false;   // by a line feed
        if (line_feeds != 0) {
            size = static_cast<size_t>(__builtin_ctzll(line_feeds));
            ended = true;
        } else if (left > 64) {
            if (const void* lf = std::memchr(first + x + 64, '\n', left - 64)) {
                size = static_cast<size_t>(static_cast<const char*>(lf) - (first + x));
                ended = true;
            }
        }
        if (!ended && !last) return;   // no whole line left (the run ends at a line feed)
        scan(std::string_view(first + x, size), w.colons);
        if (!ended) return;
        x += size + 1;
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
