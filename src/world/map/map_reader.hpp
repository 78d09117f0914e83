// The reader of a map text's records: what each record of "mapdata" makes of the client's map
// state, holding the GIL. The records of the map geometry go straight into the lists of g and
// their indexes; the records of objects and sounds are handed to the modules that own them by
// their own names. The driver that feeds it the records of a whole text is load_map.cpp.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "world/map/load_map_regions.hpp"
#include "world/map/map_scan.hpp"
#include "world/map/map_text.hpp"
#include "world/map/pyglue.hpp"
#include "world/map/tiles.hpp"

namespace world::map_reader {

namespace py = pybind11;

// Everything of the former map is cleared, in the client's order; the former g.map goes to
// `former_map`, for the caller to let go: now when that runs no Python code (its texts only;
// the helpers read the new text meanwhile), else once the new map is read.
void clear_former_map(py::object& former_map);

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

// A record that failed, reported on the standard output with two lines.
void report(size_t n, const MapRecord& rec, std::string_view description);
// The type and text of a Python failure, for such a report.
std::string describe(py::error_already_set& e);

}  // namespace world::map_reader
