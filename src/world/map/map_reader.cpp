#include "world/map/map_reader.hpp"

#include <stdexcept>
#include <string>

#include "core/compiler_hints.hpp"
#include "protocol/web_address.hpp"
#include "world/map/spots.hpp"

namespace world::map_reader {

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
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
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

}  // namespace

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
    const char* const made = run.texts.data();
    const bool ascii = ascii_;
    cache_pending_ = true;
    // The floors and their lines were written and read by the helper that read the run, and
    // are in its cache: the entry of the floor this many ahead is fetched while this one is made.
    constexpr size_t kAhead = 16;
    const size_t ahead_end = run.floors.size() - first;
    const auto entry_at = [made](const FloorEntry& e) QL_ALWAYS_INLINE {
        return e.made_at == FloorEntry::kInLine ? e.line + 9 : made + e.made_at;
    };
    // Run once for each floor of the map: kept inside the loop of append_many.
    const auto entry_text = [floors, ascii, ahead_end, entry_at](size_t i) QL_ALWAYS_INLINE {
        if (i + kAhead < ahead_end) core::fetch_ahead(entry_at(floors[i + kAhead]));
        const FloorEntry& e = floors[i];
        return new_text(ascii, std::string_view(entry_at(e), e.entry_size));
    };
    // The boxes are read first, the floor twice kAhead ahead fetched meanwhile.
    const auto box = [floors, ahead_end](size_t i) QL_ALWAYS_INLINE {
        if (i + 2 * kAhead < ahead_end) core::fetch_ahead(&floors[i + 2 * kAhead]);
        return floors[i].bounds();
    };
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
            if (host::goes_on_up(e)) throw;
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

}  // namespace world::map_reader
