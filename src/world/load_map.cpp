// load_map: the map text of "mapdata" becomes the client's map state.
//
// The reader clears everything of the former map, then reads the text line by line. The pure
// reader (map_text) finds the record of each line and converts its fields; the records of the
// map geometry go straight into the lists of g and their indexes, the records of objects and
// sounds are handed to the modules that own them by their own names. A record that fails is
// reported on the standard output with two lines and skipped; the reading goes on.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "world/boxes.hpp"
#include "world/map_text.hpp"
#include "world/pyglue.hpp"
#include "world/spots.hpp"
#include "world/tiles.hpp"

namespace world {

namespace {

using host::client;
using host::gattr;
using host::gset;

const py::bool_ kFalse(false);

// Stops and releases the media player held in g.<field>, which then holds None.
void drop_media(const char* field) {
    py::object player = gattr(field);
    player.attr("stop")();
    player.attr("release")();
    gset(field, py::none());
}

void clear_former_map() {
    gset("camerawall", py::int_(1));                                      // 1
    clear_tile_cache();                                                   // 2
    if (!gattr("media_player").is_none()) drop_media("media_player");     // 3
    if (host::gtrue("comurl") && !gattr("stream").is_none()) {            // 4
        drop_media("stream");
        gset("comurl", py::bool_(false));
    }
    tile_boxes().renew();                                                 // 5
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

// Reads one map text; keeps the Python texts of repeated tile types, so a map of many floors
// of one material holds one text object for that material.
class Reader {
public:
    void apply(const MapRecord& rec);
    void quick_platform(const QuickPlatform& p);

private:
    py::object whole(const MapRecord& rec, size_t i) { return to_py(rec.wholes[i]); }
    py::object field(const MapRecord& rec, size_t i) { return to_py(rec.fields[i]); }
    py::object shared_text(std::string_view s);
    void platform(const MapRecord& rec);
    void zone(const MapRecord& rec);
    void region(const MapRecord& rec, const char* cls, const char* list,
                std::initializer_list<const char*> params);
    void music(const MapRecord& rec);
    void url(const MapRecord& rec);

    // Recent tile types and their Python texts, newest last.
    std::vector<std::pair<std::string, py::object>> texts_;
    // Platforms were added since the tile cache was last emptied. Only Python code can read
    // or fill the cache, so emptying it once before the next call out of the reader, or at
    // the end, is the same as emptying it after every platform.
    bool cache_pending_ = false;
    // The last records were platforms, with no Python code run since the first of them.
    bool in_run_ = false;

public:
    void flush_cache() {
        if (cache_pending_) clear_tile_cache();
        cache_pending_ = false;
        in_run_ = false;
    }
};

py::object Reader::shared_text(std::string_view s) {
    for (size_t i = texts_.size(); i > 0; --i) {
        if (texts_[i - 1].first == s) return texts_[i - 1].second;
    }
    py::object t = to_py(s);
    if (texts_.size() >= 16) texts_.erase(texts_.begin());
    texts_.emplace_back(std::string(s), t);
    return t;
}

void Reader::platform(const MapRecord& rec) {
    const std::string_view ready = platform_entry_view(rec);
    py::object entry = ready.empty() ? py::object(to_py(platform_entry_of(rec))) : py::object(to_py(ready));
    tile_boxes().append(std::move(entry), platform_bounds_of(rec),
                        shared_text(platform_type_of(rec)));
    cache_pending_ = true;
}

void Reader::quick_platform(const QuickPlatform& p) {
    tile_boxes().append_run(!in_run_, to_py(p.entry), p.bounds, shared_text(p.type));
    in_run_ = true;
    cache_pending_ = true;
}

void Reader::zone(const MapRecord& rec) {
    const std::string text = zone_text_of(rec);
    py::object text_py = to_py(text);
    static const py::handle zones = host::name("zones"), ztexts = host::name("ztexts"),
                            izones = host::name("izones");
    // As spawn_zone does: a new g.zones, the zone box, then the zone text.
    host::g().attr(zones) = py::list();
    zone_boxes().append(to_py(zone_entry_of(rec, text)), zone_bounds_of(rec), text_py);
    list_append(g_field(ztexts), text_py);
    if (is_important_zone(rec)) list_append(g_field(izones), to_py(important_entry_of(rec, text)));
}

void Reader::region(const MapRecord& rec, const char* cls, const char* list,
                    std::initializer_list<const char*> params) {
    py::object r = client().call(cls);
    static const char* const bounds[] = {"minx", "maxx", "miny", "maxy", "minz", "maxz"};
    for (size_t i = 0; i < 6; ++i) {
        py::setattr(r, bounds[i], client().call("string_to_number", field(rec, i + 1)));
    }
    size_t k = 0;
    for (const char* p : params) py::setattr(r, p, py::float_(rec.decimals[k++]));
    gattr(list).attr("append")(r);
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
    host::Namespace& ns = client();
    using K = RecordKind;
    if (rec.kind != K::platform && rec.kind != K::platform_flat) flush_cache();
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
        case K::safezone:
        case K::coor:
        case K::camer: {
            std::string entry;
            for (size_t i = 0; i < 6; ++i) {
                if (i) entry += ' ';
                rec.wholes[i].append_to(entry);
            }
            append_blank_box(rec.kind == K::safezone ? "safezones" : rec.kind == K::coor ? "coors" : "camers",
                             entry);
            return;
        }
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
            region(rec, "mapecho", "echos",
                   {"_delay", "_LRdelay", "_damping", "_feedback", "_spread"});
            return;
        case K::reverb:
            region(rec, "mapreverb", "reverbs",
                   {"_density", "_diffusion", "_gain", "_gainhf", "_decay_time", "_hfratio",
                    "_reflections_gain", "_reflections_delay", "_late_reverb_gain",
                    "_late_reverb_delay", "_air_absorption_gainhf", "_room_rolloff_factor"});
            return;
        case K::eaxreverb:
            region(rec, "mapeaxreverb", "eaxreverbs",
                   {"_density", "_diffusion", "_gain", "_gainhf", "_gainlf", "_decay_time",
                    "_decay_hfratio", "_decay_lfratio", "_reflections_gain",
                    "_reflections_delay", "_reflections_pan", "_late_reverb_gain",
                    "_late_reverb_delay", "_late_reverb_pan", "_echo_time", "_echo_depth",
                    "_modulation_time", "_modulation_depth", "_air_absorption_gainhf",
                    "_hfreference", "_lfreference", "_room_rolloff_factor"});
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

void load_map(py::object mdata) {
    clear_former_map();
    Utf8 text(mdata);                                                     // 15
    gattr("maploadtimer").attr("restart")();                              // 16
    Reader reader;
    MapRecord rec;
    size_t n = 0;
    for_each_line(text.view(), [&](std::string_view line) {
        ++n;
        QuickPlatform quick;
        const bool is_quick = read_quick_platform(line, quick);
        if (!is_quick) {
            read_map_line(line, rec);
            if (rec.kind == RecordKind::none) return;
            if (rec.failed()) {
                reader.flush_cache();
                report(n, rec, rec.error);
                return;
            }
        }
        try {
            if (is_quick) {
                reader.quick_platform(quick);
            } else {
                reader.apply(rec);
            }
        } catch (py::error_already_set& e) {
            // A hand-over, an interrupt or an exit is no failure of the record.
            if (host::is_handover(e) || !e.matches(PyExc_Exception)) throw;
            reader.flush_cache();
            if (is_quick) read_map_line(line, rec);
            report(n, rec, describe(e));
        } catch (const std::exception& e) {
            reader.flush_cache();
            if (is_quick) read_map_line(line, rec);
            report(n, rec, e.what());
        }
    });
    reader.flush_cache();
    gattr("maploadtimer").attr("pause")();
}

void define_load_map(host::Namespace& ns) {
    host::define(ns, "load_map", &load_map, py::arg("mdata"));
}

}  // namespace

QL_AT_LOAD_STEP(15, 220, &define_load_map);

}  // namespace world
