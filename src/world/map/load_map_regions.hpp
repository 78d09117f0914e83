// The region classes of the map (reverb, EAX reverb, echo), shared by their definitions and by
// the map reader, which makes new regions directly while their names hold these classes.
//
// A region's attributes are its six bounds (minx, maxx, miny, maxy, minz, maxz; whole 0 in a
// new region), then its parameters, then `_decay_hflimit` (True) for the two reverbs.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "host/slot_class.hpp"

namespace world {

namespace py = pybind11;

struct RegionParam {
    const char* name;
    double value;   // the effect extension's own default
};

struct RegionKind {
    const char* cls;    // the class's name in the client module
    const char* list;   // the list of g that holds the map's regions of this kind
    // In the order of the map record's fields 7 on.
    const RegionParam* params;
    size_t param_count;
    bool hflimit;       // has `_decay_hflimit`
    // The class, once defined.
    host::SlotClass* type = nullptr;

    size_t field_count() const { return 6 + param_count + (hflimit ? 1 : 0); }
};

// The bounds, the first six fields of every region, in the order of the map record's fields 1
// to 6.
inline constexpr const char* kRegionBounds[] = {"minx", "maxx", "miny", "maxy", "minz", "maxz"};

inline constexpr RegionParam kReverbParams[] = {
    {"_density", 1.0},          {"_diffusion", 1.0},          {"_gain", 0.32},
    {"_gainhf", 0.89},          {"_decay_time", 1.49},        {"_hfratio", 0.83},
    {"_reflections_gain", 0.05}, {"_reflections_delay", 0.007}, {"_late_reverb_gain", 1.26},
    {"_late_reverb_delay", 0.011}, {"_air_absorption_gainhf", 0.994},
    {"_room_rolloff_factor", 0.0}};

inline constexpr RegionParam kEaxReverbParams[] = {
    {"_density", 1.0},           {"_diffusion", 1.0},          {"_gain", 0.32},
    {"_gainhf", 0.89},           {"_gainlf", 1.0},             {"_decay_time", 1.49},
    {"_decay_hfratio", 0.83},    {"_decay_lfratio", 1.0},      {"_reflections_gain", 0.05},
    {"_reflections_delay", 0.007}, {"_reflections_pan", 0.0},  {"_late_reverb_gain", 1.26},
    {"_late_reverb_delay", 0.011}, {"_late_reverb_pan", 0.0},  {"_echo_time", 0.25},
    {"_echo_depth", 0.0},        {"_modulation_time", 0.25},   {"_modulation_depth", 0.0},
    {"_air_absorption_gainhf", 0.994}, {"_hfreference", 5000.0}, {"_lfreference", 250.0},
    {"_room_rolloff_factor", 0.0}};

inline constexpr RegionParam kEchoParams[] = {
    {"_delay", 0.1}, {"_LRdelay", 0.1}, {"_damping", 0.5}, {"_feedback", 0.5}, {"_spread", -1.0}};

// The three kinds, defined at load (with their `type`) by the regions' own step.
RegionKind& reverb_kind();
RegionKind& eaxreverb_kind();
RegionKind& echo_kind();

// The last region of the kind's list in g that contains the point (after the client's `round`),
// or None: what the client's get_reverb_at, get_echo_at and get_eaxreverb_at answer.
py::object region_at(const RegionKind& kind, py::object x, py::object y, py::object z);

}  // namespace world
