// load_map: the map text of "mapdata" becomes the client's map state.
//
// The reader clears everything of the former map, then reads the text line by line. The pure
// reader (map_text) finds the record of each line and converts its fields; the records of the
// map geometry go straight into the lists of g and their indexes, the records of objects and
// sounds are handed to the modules that own them by their own names. A record that fails is
// reported on the standard output with two lines and skipped; the reading goes on.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "core/chunk_run.hpp"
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

// The former g.map's items go to `former_tiles`, which lets them go as the new floors are made.
void clear_former_map(FormerItems& former_tiles) {
    gset("camerawall", py::int_(1));                                      // 1
    clear_tile_cache();                                                   // 2
    if (!gattr("media_player").is_none()) drop_media("media_player");     // 3
    if (host::gtrue("comurl") && !gattr("stream").is_none()) {            // 4
        drop_media("stream");
        gset("comurl", py::bool_(false));
    }
    tile_boxes().renew(&former_tiles);                                    // 5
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

// Reads one map text. Most of a map is floors, walls and zones, whose records touch nothing
// but the lists of g: those records are applied without running any Python code, and what the
// Python side could only notice when its code runs (the emptied tile cache, the fresh g.zones)
// is done once before the next record that runs Python code, or at the end.
class Reader {
public:
    // The items of the former g.map are let go one by one, each before a new floor is made.
    Reader(bool ascii, FormerItems& former_tiles) : ascii_(ascii), former_tiles_(former_tiles) {}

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
    enum ListSlot { kZtexts, kIzones, kSafezones, kCoors, kCamers, kSlots };

    py::object whole(const MapRecord& rec, size_t i) { return to_py(rec.wholes[i]); }
    py::object field(const MapRecord& rec, size_t i) { return to_py(rec.fields[i]); }
    py::object text(std::string_view s) { return text(ascii_, s); }
    static py::object text(bool ascii, std::string_view s) {
        return ascii ? ascii_text(s) : py::object(to_py(s));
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

    // A Python text of plain ASCII, made directly (the map text held no other character).
    static py::object ascii_text(std::string_view s) {
        PyObject* o = PyUnicode_New(static_cast<Py_ssize_t>(s.size()), 127);
        if (!o) throw py::error_already_set();
        // A text made for a largest character of 127 is compact ASCII, whose characters follow
        // its PyASCIIObject head (the layout PyUnicode_DATA finds after testing for it).
        copy_short(reinterpret_cast<char*>(reinterpret_cast<PyASCIIObject*>(o) + 1), s.data(),
                   s.size());
        return py::reinterpret_steal<py::object>(o);
    }

    const bool ascii_;
    FormerItems& former_tiles_;
    // g.<list> as read since Python code last ran.
    py::object lists_[kSlots];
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
    static const py::handle names[kSlots] = {host::name("ztexts"), host::name("izones"),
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
    former_tiles_.drop_one();
    const std::string_view ready = platform_entry_view(rec);
    py::object entry = ready.empty() ? text(platform_entry_of(rec)) : text(ready);
    tile_boxes().append_run(!tiles_checked_, std::move(entry), platform_bounds_of(rec));
    tiles_checked_ = true;
    cache_pending_ = true;
}

void Reader::quick_platforms(const ScannedRun& run, size_t first, size_t count, size_t& done) {
    const FloorEntry* const floors = run.floors.data() + first;
    const bool ascii = ascii_;
    FormerItems* const former = &former_tiles_;
    cache_pending_ = true;
    // Run once for each floor of the map: kept inside the loop of append_many, which the
    // compiler would otherwise call it from.
    const auto next = [floors, ascii, former](size_t i) __attribute__((always_inline)) {
        const FloorEntry& e = floors[i];
        const std::string_view entry(e.at, e.size);
        if (!ascii) {
            former->drop_one();
            return text(false, entry).release().ptr();
        }
        if (PyObject* again = former->reuse_or_drop(entry.size())) {
            return FormerItems::fill_ascii(again, entry);
        }
        return ascii_text(entry).release().ptr();
    };
    const auto box = [floors](size_t i) __attribute__((always_inline)) {
        return floors[i].bounds();
    };
    tile_boxes().append_many(!tiles_checked_, count, box, done, next);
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
    if (!is_web_address(address)) throw std::invalid_argument("not an http or https address");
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

// The first pass of a map text is cut into runs of about this many bytes, read by the
// helpers while the lines of earlier runs are applied; a smaller text is one run, read here.
constexpr size_t kRunBytes = 16 * 1024;
constexpr size_t kMostRuns = 4096;

// The results of the first pass, kept from map to map so that a large map does not fault in
// fresh memory each time. Taken and given back with the GIL held; a load that starts while
// another is under way (from Python code of one of its records) uses runs of its own.
class ScanBuffers {
public:
    ScanBuffers() : shared_(!in_use_), runs_(shared_ ? kept_ : own_) { in_use_ = true; }
    ~ScanBuffers() {
        if (shared_) in_use_ = false;
    }
    ScanBuffers(const ScanBuffers&) = delete;
    ScanBuffers& operator=(const ScanBuffers&) = delete;
    std::vector<ScannedRun>& runs() { return runs_; }

private:
    static inline bool in_use_ = false;
    static inline std::vector<ScannedRun> kept_;
    const bool shared_;
    std::vector<ScannedRun> own_;
    std::vector<ScannedRun>& runs_;
};

// Starts bringing what the reader takes from a run into this thread's cache, all at once. The
// helper that wrote it holds it in its own cache; read where the reader needs it, each piece
// would wait for its transfer in turn. Always inlined: GCC deems a function that only fetches
// to have no effect, and drops the calls to it.
__attribute__((always_inline)) inline void pull_in(const ScannedRun& run) {
    const auto range = [](const void* from, size_t bytes) {
        const char* const p = static_cast<const char*>(from);
        for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at, 0, 1);
    };
    range(run.steps.data(), run.steps.size() * sizeof(ScanStep));
    range(run.floors.data(), run.floors.size() * sizeof(FloorEntry));
}

void load_map(py::object mdata) {
    // A text of the str type itself gives its UTF-8 bytes without running any Python code, so
    // its lines go to the helpers before the former map is cleared; a value of any other type
    // is made text at its own step, after the clearing.
    std::optional<Utf8> text;
    if (PyUnicode_CheckExact(mdata.ptr())) text.emplace(mdata);
    ScanBuffers buffers;
    FormerItems former_tiles;
    std::vector<ScannedRun>& runs = buffers.runs();
    std::string_view view;
    std::vector<size_t> starts;
    const core::ChunkRun::Job scan = [&](size_t k) {
        runs[k].clear();
        scan_lines(view, starts[k], k + 1 < starts.size() ? starts[k + 1] : view.size(), runs[k]);
    };
    // Declared after everything its jobs use, so that it ends (and waits for them) first.
    std::optional<core::ChunkRun> run;
    // The helpers read the lines of later runs while the lines of the earlier ones are applied
    // here, in order. The reading may look at the bytes after a line, up to the end of the
    // text, which no one changes while this runs.
    const auto start_reading = [&] {
        view = text->view();
        starts = line_runs(view, std::min(kMostRuns, view.size() / kRunBytes + 1));
        if (runs.size() < starts.size()) runs.resize(starts.size());
        run.emplace(starts.size(), scan);
    };
    if (text) start_reading();
    clear_former_map(former_tiles);
    if (!text) {
        text.emplace(mdata);                                              // 15
        start_reading();
    }
    gattr("maploadtimer").attr("restart")();                              // 16
    // A text of ASCII only has lines of ASCII only, whose texts are made without decoding.
    const bool ascii = PyUnicode_Check(mdata.ptr()) && PyUnicode_IS_ASCII(mdata.ptr());
    Reader reader(ascii, former_tiles);
    using Shape = ScannedLine::Shape;
    MapRecord again;   // a line read once more for the report of a failure
    size_t before = 0;   // the lines of the runs so far
    size_t platforms = 0;   // the floors and walls of the runs so far
    for (size_t k = 0; k < starts.size(); ++k) {
        run->wait(k);
        const ScannedRun& lines = runs[k];
        // Room in g.map for the run's floors and walls; when it must grow, for as many in every
        // run as in the runs so far (the runs are about equally long).
        platforms += lines.platforms;
        tile_boxes().reserve(lines.platforms, platforms * starts.size() / (k + 1));
        pull_in(lines);
        const std::vector<ScannedLine>& all = lines.lines;
        // Line i of the run failed: reported (as line before + i + 1 of the map), and the
        // reading goes on.
        const auto fail = [&](size_t i, std::string_view what) {
            reader.flush();
            const ScannedLine& s = all[i];
            const bool record = s.shape == Shape::record;
            if (!record) read_map_line(s.line(), again);
            report(before + i + 1, record ? lines.record_of(s) : again, what);
        };
        // Runs `apply`; when it fails, line `failed()` of the run is reported. False then.
        const auto guarded = [&](auto&& apply, auto&& failed) {
            try {
                apply();
                return true;
            } catch (py::error_already_set& e) {
                // A hand-over, an interrupt or an exit is no failure of the record.
                if (host::is_handover(e) || !e.matches(PyExc_Exception)) throw;
                fail(failed(), describe(e));
            } catch (const std::exception& e) {
                fail(failed(), e.what());
            }
            return false;
        };
        // The line of a step that is no stretch is read only when the floors before it are in,
        // too late for the processor to fetch it early: it is fetched a few steps ahead, with
        // its record or its texts.
        const ScanStep* const steps = lines.steps.data();
        const size_t step_count = lines.steps.size();
        constexpr size_t kAhead = 3;
        const auto fetch = [&](const ScanStep& ahead) __attribute__((always_inline)) {
            if (ahead.floors > 0) return;
            __builtin_prefetch(&all[ahead.line]);
            if (ahead.shape == Shape::record) {
                const char* const r = reinterpret_cast<const char*>(&lines.records[ahead.at]);
                for (size_t at = 0; at < sizeof(MapRecord); at += 64) __builtin_prefetch(r + at);
            } else if (ahead.shape == Shape::zone) {
                __builtin_prefetch(lines.texts.data() + ahead.at);
            }
        };
        for (size_t j = 0; j < step_count; ++j) {
            if (j + kAhead < step_count) fetch(steps[j + kAhead]);
            const ScanStep& step = steps[j];
            if (step.floors > 0) {
                // A stretch of floors and walls goes in at once; when one of them fails, it is
                // reported and the stretch goes on after it.
                size_t i = step.line, floor = step.at, left = step.floors;
                while (left > 0) {
                    size_t done = 0;
                    const bool ok =
                        guarded([&] { reader.quick_platforms(lines, floor, left, done); },
                                [&] { return i + done; });
                    const size_t past = ok ? left : done + 1;
                    i += past;
                    floor += past;
                    left -= past;
                }
                continue;
            }
            const size_t i = step.line;
            const ScannedLine& s = all[i];
            if (s.shape == Shape::record && lines.record_of(s).failed()) {
                fail(i, lines.record_of(s).error);
                continue;
            }
            guarded(
                [&] {
                    if (s.shape == Shape::zone) {
                        reader.quick_zone(s, lines);
                        return;
                    }
                    const MapRecord& rec = lines.record_of(s);
                    if (is_blank_box(rec.kind) && s.made[0] > 0) {
                        reader.blank_box(rec.kind, lines.made(s, 0));
                    } else {
                        reader.apply(rec);
                    }
                },
                [i] { return i; });
        }
        before += all.size();
    }
    reader.flush();
    former_tiles.release();
    tile_boxes().trim();
    gattr("maploadtimer").attr("pause")();
}

void define_load_map(host::Namespace& ns) {
    host::define(ns, "load_map", &load_map, py::arg("mdata"));
}

}  // namespace

QL_AT_LOAD_STEP(15, 220, &define_load_map);

}  // namespace world
