// load_map: the map text of "mapdata" becomes the client's map state.
//
// The reader clears everything of the former map, then reads the text line by line. The pure
// reader (map_text) finds the record of each line and converts its fields; the records of the
// map geometry go straight into the lists of g and their indexes, the records of objects and
// sounds are handed to the modules that own them by their own names. A record that fails is
// reported on the standard output with two lines and skipped; the reading goes on.
//
// Two parts: the Reader applies records to the map state, holding the GIL; the driver below it
// reads the text in two passes that overlap (map_scan reads runs of lines on helper threads,
// without any Python object, while the reader applies the runs already read, in order).
#include <pybind11/pybind11.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "core/chunk_run.hpp"
#include "core/compiler_hints.hpp"
#include "protocol/web_address.hpp"
#include "world/map/load_map_regions.hpp"
#include "world/map/map_scan.hpp"
#include "world/map/map_text.hpp"
#include "world/map/pyglue.hpp"
#include "world/map/spots.hpp"
#include "world/map/tiles.hpp"

namespace world {

namespace {

using host::client;
using host::gattr;
using host::gset;

const py::bool_ kFalse(false);

// The text utility `string_to_number` of the companion modules, or null when it cannot be had.
// Kept for the life of the process, like the other Python objects held here.
PyObject* companion_string_to_number() {
    static PyObject* const fn = []() -> PyObject* {
        try {
            return py::object(host::import("functions").attr("string_to_number")).release().ptr();
        } catch (py::error_already_set&) {
            return nullptr;
        }
    }();
    return fn;
}

// Stops and releases the media player held in g.<field>, which then holds None.
void drop_media(const char* field) {
    py::object player = gattr(field);
    player.attr("stop")();
    player.attr("release")();
    gset(field, py::none());
}

// The former g.map goes to `former_map`, for the caller to let go: now when that runs no Python
// code (its texts only; the helpers read the new text meanwhile), else once the new map is read.
void clear_former_map(py::object& former_map) {
    gset("camerawall", py::int_(1));                                      // 1
    clear_tile_cache();                                                   // 2
    if (!gattr("media_player").is_none()) drop_media("media_player");     // 3
    if (host::gtrue("comurl") && !gattr("stream").is_none()) {            // 4
        drop_media("stream");
        gset("comurl", py::bool_(false));
    }
    tile_boxes().renew(&former_map);                                      // 5
    if (holds_only_plain_texts(former_map)) former_map = py::object();
    for (const char* f : {"trackx", "tracky", "trackz"}) gset(f, py::int_(-1));   // 6
    gset("tracked", py::bool_(false));
    for (const char* f : {"reverbs", "echos", "eaxreverbs"}) gattr(f).attr("clear")();   // 7
    gattr("p").attr("destroy_all")();                                     // 8
    client().call("destroy_all_doors");                                   // 9
    client().call("destroy_all_escalators");                              // 10
    gattr("text_squares").attr("clear")();                                // 11
    client().call("destroy_all_sources");                                 // 12
    gattr("mapmusic").attr("stop")();                                     // 13
    for (const char* f : {"safezones", "coors", "camers", "zones", "signs"}) {   // 14
        gset(f, py::list());
    }
    zone_boxes().renew();
    gset("izones", py::list());
    gset("ztexts", py::list());
}

// ---- the reader ---------------------------------------------------------------------------

// Applies the records of one map text, in order. Most of a map is floors, walls and zones,
// whose records touch nothing but the lists of g: those records are applied without running
// any Python code, and what the Python side could only notice when its code runs (the emptied
// tile cache, the fresh g.zones) is done once before the next record that runs Python code, or
// at the end.
class Reader {
public:
    // `ascii`: the map text holds ASCII only, so its texts are made without decoding.
    explicit Reader(bool ascii) : ascii_(ascii) {}

    void apply(const MapRecord& rec);
    // The run's floors [first, first + count), read whole, go into g.map in one stretch;
    // `done` counts the floors applied, also when the next one throws.
    void quick_platforms(const ScannedRun& run, size_t first, size_t count, size_t& done);
    void quick_zone(const ScannedLine& s, const ScannedRun& run);
    void zone(const MapRecord& rec);
    void blank_box(const MapRecord& rec);
    // The same with the box text already made.
    void blank_box(RecordKind kind, std::string_view entry);

    // Before Python code runs: what it could see is brought up to date.
    void before_python() {
        if (cache_pending_) clear_tile_cache();
        cache_pending_ = false;
        if (zones_pending_) {
            static const py::handle zones = host::name("zones");
            host::gfield_set(zones, py::list());
        }
        zones_pending_ = false;
    }
    // After Python code ran: lists of g held here may have been replaced.
    void after_python() {
        tiles_checked_ = zones_checked_ = false;
        for (py::object& l : lists_) l = py::object();
    }
    void flush() {
        before_python();
        after_python();
    }

private:
    enum ListSlot { kZtexts, kIzones, kSafezones, kCoors, kCamers, kLists };

    py::object whole(const MapRecord& rec, size_t i) { return to_py(rec.wholes[i]); }
    py::object field(const MapRecord& rec, size_t i) { return to_py(rec.fields[i]); }
    py::object text(std::string_view s) { return text(ascii_, s); }
    // A new Python text of `s`, as a new reference.
    static PyObject* new_text(bool ascii, std::string_view s) {
        return ascii ? new_ascii_text(s) : to_py(s).release().ptr();
    }
    static py::object text(bool ascii, std::string_view s) {
        return py::reinterpret_steal<py::object>(new_text(ascii, s));
    }
    void add_zone(py::object entry, const Bounds& b, py::object text_py, bool important,
                  py::object important_entry);
    py::object list(ListSlot slot);
    void platform(const MapRecord& rec);
    void region(const MapRecord& rec, const RegionKind& kind);
    py::object bound(const MapRecord& rec, size_t i, bool native);
    void music(const MapRecord& rec);
    void url(const MapRecord& rec);
    void apply_other(const MapRecord& rec);

    const bool ascii_;
    // g.<list> as read since Python code last ran.
    py::object lists_[kLists];
    // Platforms were added since the tile cache was last emptied. Only Python code can read
    // or fill the cache, so emptying it once before the next Python code runs, or at the end,
    // is the same as emptying it after every platform.
    bool cache_pending_ = false;
    // Zones were spawned since g.zones was last made a new list (each spawn makes it one).
    bool zones_pending_ = false;
    // g.map and g.mapzones were checked against their indexes since Python code last ran.
    bool tiles_checked_ = false;
    bool zones_checked_ = false;
};

py::object Reader::list(ListSlot slot) {
    static const py::handle names[kLists] = {host::name("ztexts"), host::name("izones"),
                                             host::name("safezones"), host::name("coors"),
                                             host::name("camers")};
    py::object& l = lists_[slot];
    if (!l) {
        l = host::gfield(names[slot]);
        // A list of another kind may run Python code when appended to: not kept.
        if (!PyList_CheckExact(l.ptr())) {
            py::object other = l;
            l = py::object();
            return other;
        }
    }
    return l;
}

void Reader::platform(const MapRecord& rec) {
    const std::string_view ready = platform_entry_view(rec);
    py::object entry = ready.empty() ? text(platform_entry_of(rec)) : text(ready);
    tile_boxes().append_run(!tiles_checked_, std::move(entry), platform_bounds_of(rec));
    tiles_checked_ = true;
    cache_pending_ = true;
}

void Reader::quick_platforms(const ScannedRun& run, size_t first, size_t count, size_t& done) {
    const FloorEntry* const floors = run.floors.data() + first;
    const bool ascii = ascii_;
    cache_pending_ = true;
    // Run once for each floor of the map: kept inside the loop of append_many.
    const auto entry_text = [floors, ascii](size_t i) QL_ALWAYS_INLINE {
        const FloorEntry& e = floors[i];
        return new_text(ascii, std::string_view(e.at, e.size));
    };
    const auto box = [floors](size_t i) QL_ALWAYS_INLINE { return floors[i].bounds(); };
    tile_boxes().append_many(!tiles_checked_, count, box, done, entry_text);
    tiles_checked_ = true;
}

void Reader::add_zone(py::object entry, const Bounds& b, py::object text_py, bool important,
                      py::object important_entry) {
    // As spawn_zone does: a new g.zones, the zone box, then the zone text.
    zones_pending_ = true;
    zone_boxes().append_run(!zones_checked_, std::move(entry), b);
    zones_checked_ = true;
    list_append(list(kZtexts), text_py);
    if (important) list_append(list(kIzones), important_entry);
}

void Reader::quick_zone(const ScannedLine& s, const ScannedRun& run) {
    // The first pass made the zone text, the box text and the important-zone entry.
    add_zone(text(run.made(s, 1)), s.bounds(), text(run.made(s, 0)), s.important,
             s.important ? text(run.made(s, 2)) : py::object());
}

void Reader::zone(const MapRecord& rec) {
    const std::string zone_text = zone_text_of(rec);
    const bool important = is_important_zone(rec);
    add_zone(text(zone_entry_of(rec, zone_text)), zone_bounds_of(rec), text(zone_text), important,
             important ? text(important_entry_of(rec, zone_text)) : py::object());
}

void Reader::blank_box(const MapRecord& rec) {
    std::string entry;
    blank_box(rec.kind, blank_box_entry_of(rec, entry));
}

void Reader::blank_box(RecordKind kind, std::string_view entry) {
    using K = RecordKind;
    list_append(list(kind == K::safezone ? kSafezones : kind == K::coor ? kCoors : kCamers),
                text(entry));
}

// Field i of a region record through `string_to_number`. When the name still holds the
// companion's own utility (`native`), a field of a sign and digits only is read here, as that
// utility reads it (a whole number of that value); any other text goes to the utility.
py::object Reader::bound(const MapRecord& rec, size_t i, bool native) {
    const std::string_view f = rec.fields[i];
    if (native && !f.empty() && f.size() <= 19) {
        size_t k = (f[0] == '-' || f[0] == '+') ? 1 : 0;
        if (k < f.size() && f.size() - k <= 18) {
            long long v = 0;
            bool digits = true;
            for (size_t j = k; j < f.size(); ++j) {
                const unsigned d = static_cast<unsigned>(f[j] - '0');
                if (d > 9) {
                    digits = false;
                    break;
                }
                v = v * 10 + d;
            }
            if (digits) {
                PyObject* o = PyLong_FromLongLong(f[0] == '-' ? -v : v);
                if (!o) throw py::error_already_set();
                return py::reinterpret_steal<py::object>(o);
            }
        }
    }
    return client().call("string_to_number", field(rec, i));
}

void Reader::region(const MapRecord& rec, const RegionKind& kind) {
    const size_t n = kind.param_count;
    if (rec.decimals.size() < n) throw std::invalid_argument("too few region parameters");
    const py::object cls = client().get(kind.cls);
    if (kind.type && cls.ptr() == kind.type->type().ptr()) {
        // The name holds the client's own class: the region is made with its fields at once.
        // Whether string_to_number is the companion's, looked up as the bare name is at call time.
        const bool native = client().get("string_to_number").ptr() == companion_string_to_number();
        std::vector<py::object> values;
        values.reserve(kind.field_count());
        for (size_t i = 0; i < 6; ++i) values.push_back(bound(rec, i + 1, native));
        for (size_t k = 0; k < n; ++k) values.push_back(py::float_(rec.decimals[k]));
        if (kind.hflimit) values.push_back(py::bool_(true));
        list_append(gattr(kind.list), kind.type->make(values));
        return;
    }
    // A region class of another kind: made by calling it, its fields then set by name.
    py::object r = cls();
    for (size_t i = 0; i < 6; ++i) {
        py::setattr(r, kRegionBounds[i], client().call("string_to_number", field(rec, i + 1)));
    }
    for (size_t k = 0; k < n; ++k) py::setattr(r, kind.params[k].name, py::float_(rec.decimals[k]));
    list_append(gattr(kind.list), r);
}

void Reader::music(const MapRecord& rec) {
    host::Namespace& ns = client();
    py::object volume = ns.call("string_to_number", ns.call("file_get_contents", "musicvolume.txt"));
    py::object music = gattr("mapmusic");
    music.attr("load")(field(rec, 1));
    // The two player flags are best effort: a sound without them still plays.
    for (auto [flag, value] : {std::pair{"alhrtf", false}, std::pair{"stationary", true}}) {
        try {
            py::setattr(music.attr("player"), flag, py::bool_(value));
        } catch (py::error_already_set& e) {
            if (host::is_handover(e) || !e.matches(PyExc_Exception)) throw;
        }
    }
    music.attr("volume") = volume;
    ns.call("writeprefs");
    music.attr("play_looped")();
}

void Reader::url(const MapRecord& rec) {
    const std::string_view address = url_of(rec.line);
    // Only a web address is opened; a stream of any other scheme could read local files or
    // devices through the media library.
    if (!protocol::is_web_address(address)) throw std::invalid_argument("not an http or https address");
    gset("comurl", py::bool_(true));
    // A later stream of the same map replaces the former one, which is stopped and released
    // rather than left playing with nothing holding it.
    if (!gattr("stream").is_none()) drop_media("stream");
    py::object player = host::import("vlc").attr("MediaPlayer")(to_py(address));
    gset("stream", player);
    py::object info = client().get("sdl").attr("window_info")();
    player.attr("set_hwnd")(info[py::str("window")]);
    player.attr("play")();
}

void Reader::apply(const MapRecord& rec) {
    using K = RecordKind;
    switch (rec.kind) {
        case K::none:
            return;
        case K::platform:
        case K::platform_flat:
            platform(rec);
            return;
        case K::zone:
            zone(rec);
            return;
        case K::safezone:
        case K::coor:
        case K::camer:
            blank_box(rec);
            return;
        default:
            before_python();
            apply_other(rec);
            after_python();
            return;
    }
}

void Reader::apply_other(const MapRecord& rec) {
    host::Namespace& ns = client();
    using K = RecordKind;
    switch (rec.kind) {
        case K::none:
        case K::platform:
        case K::platform_flat:
        case K::zone:
        case K::safezone:
        case K::coor:
        case K::camer:
            return;
        case K::door: {
            py::object password = rec.fields.size() >= 16 ? field(rec, 15) : py::str("");
            ns.call("spawn_door", whole(rec, 0), whole(rec, 1), whole(rec, 2), whole(rec, 3),
                    whole(rec, 4), whole(rec, 5), whole(rec, 6), whole(rec, 7), whole(rec, 8),
                    whole(rec, 9), field(rec, 11), field(rec, 12), field(rec, 13),
                    field(rec, 14), password);
            return;
        }
        case K::escalator: {
            const py::str none("");
            ns.call("spawn_escalator", whole(rec, 0), whole(rec, 1), whole(rec, 2),
                    whole(rec, 3), whole(rec, 4), whole(rec, 5), whole(rec, 6), whole(rec, 7),
                    whole(rec, 8), whole(rec, 9), none, none, none, none);
            return;
        }
        case K::mapname:
            gset("mapname", to_py(map_name_of(rec.line)));
            return;
        case K::x:
        case K::y:
        case K::z:
            gattr("me").attr(rec.kind == K::x ? "x" : rec.kind == K::y ? "y" : "z") = whole(rec, 0);
            return;
        case K::maxx:
        case K::maxy:
        case K::maxz:
            gattr("max").attr(rec.kind == K::maxx ? "x" : rec.kind == K::maxy ? "y" : "z") =
                whole(rec, 0);
            return;
        case K::src_long:
            ns.call("spawn_source", whole(rec, 0), whole(rec, 1), whole(rec, 2), whole(rec, 3),
                    whole(rec, 4), whole(rec, 5), field(rec, 7), kFalse, py::int_(-1),
                    whole(rec, 6));
            return;
        case K::src_short:
            ns.call("spawn_source", whole(rec, 0), whole(rec, 1), whole(rec, 2), whole(rec, 3),
                    whole(rec, 4), whole(rec, 5), field(rec, 7), kFalse, py::int_(-1));
            return;
        case K::amb_long:
            ns.call("create_amb", whole(rec, 0), whole(rec, 1), whole(rec, 2), whole(rec, 3),
                    whole(rec, 4), whole(rec, 5), field(rec, 7), whole(rec, 6));
            return;
        case K::amb_short:
            ns.call("create_amb", whole(rec, 0), whole(rec, 1), whole(rec, 2), whole(rec, 3),
                    whole(rec, 4), whole(rec, 5), field(rec, 7), py::int_(0));
            return;
        case K::music:
            music(rec);
            return;
        case K::url:
            url(rec);
            return;
        case K::text_square:
            spawn_text_square(whole(rec, 0), whole(rec, 1), whole(rec, 2), field(rec, 4));
            return;
        case K::sign:
            spawn_sign(whole(rec, 0), whole(rec, 1), whole(rec, 2), field(rec, 4));
            return;
        case K::newitem:
            ns.call("spawn_mapitem", whole(rec, 0), whole(rec, 1), whole(rec, 2), field(rec, 4),
                    whole(rec, 3));
            return;
        case K::camerawall:
            if (rec.has_value) gset("camerawall", whole(rec, 0));
            return;
        case K::echo:
            region(rec, echo_kind());
            return;
        case K::reverb:
            region(rec, reverb_kind());
            return;
        case K::eaxreverb:
            region(rec, eaxreverb_kind());
            return;
    }
}

void report(size_t n, const MapRecord& rec, std::string_view description) {
    auto [first, second] = report_lines(n, rec, description);
    py::print(to_py(first));
    py::print(to_py(second));
}

std::string describe(py::error_already_set& e) {
    std::string type = "Error";
    try {
        type = py::str(e.type().attr("__name__")).cast<std::string>();
    } catch (...) {
    }
    std::string text;
    try {
        text = Utf8(e.value()).view();
    } catch (py::error_already_set&) {
    }
    return text.empty() ? type : type + ": " + text;
}

// ---- the two-pass driver ------------------------------------------------------------------

// The first pass of a map text is cut into runs of about this many bytes, read by the
// helpers while the lines of earlier runs are applied; a smaller text is one run, read here.
constexpr size_t kRunBytes = 16 * 1024;
constexpr size_t kMostRuns = 4096;

// The scan slots kept from map to map (ScanSlots keeps them small). Taken and given back with
// the GIL held; a load that starts while another is under way (from Python code of one of its
// records) uses slots of its own.
class SlotsInUse {
public:
    SlotsInUse() {
        if (kept_in_use_) {
            own_ = std::make_unique<ScanSlots>();
        } else {
            kept_in_use_ = true;
        }
    }
    ~SlotsInUse() {
        if (!own_) kept_in_use_ = false;
    }
    SlotsInUse(const SlotsInUse&) = delete;
    SlotsInUse& operator=(const SlotsInUse&) = delete;
    ScanSlots& slots() { return own_ ? *own_ : kept(); }

private:
    static ScanSlots& kept() {
        static ScanSlots* const slots = new ScanSlots;   // never destroyed, like the helpers
        return *slots;
    }
    static inline bool kept_in_use_ = false;
    std::unique_ptr<ScanSlots> own_;
};

// The first pass: the helpers read run k of the text into slot k % kSlots, at most kSlots runs
// ahead of the reader. The reading may look at the bytes after a line, up to the end of the
// text, which no one changes while this runs.
class FirstPass {
public:
    explicit FirstPass(ScanSlots& slots) : slots_(slots) {}
    ~FirstPass() {
        if (!ended_) end();
    }
    FirstPass(const FirstPass&) = delete;
    FirstPass& operator=(const FirstPass&) = delete;

    void start(std::string_view text) {
        text_ = text;
        run_starts_ = line_runs(text, std::min(kMostRuns, text.size() / kRunBytes + 1));
        helpers_.emplace(run_starts_.size(), scan_job_, ScanSlots::kSlots);
    }
    size_t run_count() const { return run_starts_.size(); }
    // Run k, once read; it stays as it is until run k + 1 is taken.
    const ScannedRun& take(size_t k) {
        helpers_->wait(k);
        const ScannedRun& scanned = slots_.for_run(k);
        // What the reader takes from the run is fetched all at once: the helper that wrote it
        // holds it in its own cache, and read where the reader needs it, each piece would wait
        // for its transfer in turn.
        core::fetch_ahead(scanned.steps.data(), scanned.steps.size() * sizeof(ScanStep));
        core::fetch_ahead(scanned.floors.data(), scanned.floors.size() * sizeof(FloorEntry));
        return scanned;
    }

    // The helpers end (and are waited for), then the slots give back what they need not keep:
    // its bytes are returned.
    size_t end() {
        helpers_.reset();
        ended_ = true;
        return slots_.trim();
    }

private:
    void scan(size_t k) {
        ScannedRun& out = slots_.for_run(k);
        out.clear();
        const size_t end = k + 1 < run_starts_.size() ? run_starts_[k + 1] : text_.size();
        scan_lines(text_, run_starts_[k], end, out);
    }

    ScanSlots& slots_;
    bool ended_ = false;
    std::string_view text_;
    std::vector<size_t> run_starts_;
    const core::ChunkRun::Job scan_job_ = [this](size_t k) { scan(k); };
    // Declared after everything its jobs use, so that it ends (and waits for them) first.
    std::optional<core::ChunkRun> helpers_;
};

// The second pass over one run read by the first: its lines applied in order. A line that
// fails is reported (as line `lines_before` + its place in the run + 1 of the map), and the
// reading goes on.
class RunApply {
public:
    RunApply(Reader& reader, const ScannedRun& scanned, size_t lines_before,
             MapRecord& reread_record)
        : reader_(reader), scanned_(scanned), run_lines_(scanned.lines),
          lines_before_(lines_before), reread_record_(reread_record) {}

    void apply_all() {
        const ScanStep* const steps = scanned_.steps.data();
        const size_t step_count = scanned_.steps.size();
        for (size_t j = 0; j < step_count; ++j) {
            if (j + kAhead < step_count) fetch_line_of(steps[j + kAhead]);
            const ScanStep& step = steps[j];
            if (step.floors > 0) {
                apply_floors(step);
            } else {
                apply_line(step.line);
            }
        }
    }

private:
    // The line of a step that is no stretch is read only when the floors before it are in, too
    // late for the processor to fetch it early: it is fetched this many steps ahead, with its
    // record or its texts.
    static constexpr size_t kAhead = 3;

    QL_ALWAYS_INLINE inline void fetch_line_of(const ScanStep& step) const {
        if (step.floors > 0) return;
        core::fetch_ahead(&run_lines_[step.line]);
        if (step.shape == Shape::record) {
            core::fetch_ahead(&scanned_.records[step.at], sizeof(MapRecord));
        } else if (step.shape == Shape::zone) {
            core::fetch_ahead(scanned_.texts.data() + step.at);
        }
    }

    // A stretch of floors and walls goes in at once; when one of them fails, it is reported and
    // the stretch goes on after it.
    void apply_floors(const ScanStep& step) {
        size_t line = step.line, floor = step.at, left = step.floors;
        while (left > 0) {
            size_t done = 0;
            const bool ok = guarded([&] { reader_.quick_platforms(scanned_, floor, left, done); },
                                    [&] { return line + done; });
            const size_t past = ok ? left : done + 1;
            line += past;
            floor += past;
            left -= past;
        }
    }

    void apply_line(size_t i) {
        const ScannedLine& s = run_lines_[i];
        if (s.shape == Shape::record && scanned_.record_of(s).failed()) {
            report_failure(i, scanned_.record_of(s).error);
            return;
        }
        guarded(
            [&] {
                if (s.shape == Shape::zone) {
                    reader_.quick_zone(s, scanned_);
                    return;
                }
                const MapRecord& rec = scanned_.record_of(s);
                if (is_blank_box(rec.kind) && s.made[0] > 0) {
                    reader_.blank_box(rec.kind, scanned_.made(s, 0));
                } else {
                    reader_.apply(rec);
                }
            },
            [i] { return i; });
    }

    // Runs `apply`; when it fails, line `failed_line()` of the run is reported, and false is
    // returned. A hand-over, an interrupt or an exit is no failure of the record: it goes on.
    template <class Apply, class FailedLine>
    bool guarded(Apply&& apply, FailedLine&& failed_line) {
        try {
            apply();
            return true;
        } catch (py::error_already_set& e) {
            if (host::is_handover(e) || !e.matches(PyExc_Exception)) throw;
            report_failure(failed_line(), describe(e));
        } catch (const std::exception& e) {
            report_failure(failed_line(), e.what());
        }
        return false;
    }

    void report_failure(size_t i, std::string_view what) {
        reader_.flush();
        const ScannedLine& s = run_lines_[i];
        if (s.shape == Shape::record) {
            report(lines_before_ + i + 1, scanned_.record_of(s), what);
            return;
        }
        // A line read whole by the first pass has no record: it is read once more for the report.
        read_map_line(s.line(), reread_record_);
        report(lines_before_ + i + 1, reread_record_, what);
    }

    using Shape = ScannedLine::Shape;

    Reader& reader_;
    const ScannedRun& scanned_;
    const std::vector<ScannedLine>& run_lines_;
    const size_t lines_before_;
    MapRecord& reread_record_;
};

// After a load that freed this much or more (the index of a large former map, a slot that a
// long line made large), the C library is asked to give its free memory back to the system:
// it otherwise keeps what was freed in the middle of its heap for the process's life.
constexpr size_t kGiveBackFrom = 4 * 1024 * 1024;

void give_back_to_system(size_t freed) {
#if defined(__GLIBC__)
    if (freed >= kGiveBackFrom) malloc_trim(0);
#else
    (void)freed;
#endif
}

void load_map(py::object mdata) {
    // A text of the str type itself gives its UTF-8 bytes without running any Python code, so
    // its first pass starts before the former map is cleared; a value of any other type is
    // made text at its own step, after the clearing.
    std::optional<Utf8> text;
    if (PyUnicode_CheckExact(mdata.ptr())) text.emplace(mdata);
    SlotsInUse slots;
    size_t freed = tile_boxes().index_bytes() + zone_boxes().index_bytes();
    // Let go once the new map is read, unless clear_former_map could let it go at once.
    py::object former_map;
    FirstPass first_pass(slots.slots());
    if (text) first_pass.start(text->view());
    clear_former_map(former_map);
    if (!text) {
        text.emplace(mdata);                                              // 15
        first_pass.start(text->view());
    }
    gattr("maploadtimer").attr("restart")();                              // 16
    const bool ascii = PyUnicode_Check(mdata.ptr()) && PyUnicode_IS_ASCII(mdata.ptr());
    Reader reader(ascii);
    MapRecord reread_record;   // buffers for a failed line read once more
    size_t lines_before = 0;   // the lines of the runs applied so far
    size_t floors_so_far = 0;  // their floors and walls, and those of the run being applied
    const size_t run_count = first_pass.run_count();
    for (size_t k = 0; k < run_count; ++k) {
        const ScannedRun& scanned = first_pass.take(k);
        // Room in the tile index for the run's floors and walls; when it must grow, for as many
        // in every run as in the runs so far (the runs are about equally long).
        floors_so_far += scanned.platforms;
        tile_boxes().reserve(scanned.platforms, floors_so_far * run_count / (k + 1));
        RunApply(reader, scanned, lines_before, reread_record).apply_all();
        lines_before += scanned.lines.size();
    }
    reader.flush();
    former_map = py::object();
    tile_boxes().trim();
    freed += first_pass.end();
    give_back_to_system(freed);
    gattr("maploadtimer").attr("pause")();
}

void define_load_map(host::Namespace& ns) {
    host::define(ns, "load_map", &load_map, py::arg("mdata"));
}

}  // namespace

QL_AT_LOAD_STEP(15, 220, &define_load_map);

}  // namespace world
