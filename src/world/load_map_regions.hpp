// The region classes of the map (reverb, EAX reverb, echo): their C++ layout, shared by the
// classes' bindings and by the map reader, which fills new regions without attribute lookups.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace world {

namespace py = pybind11;

// Bounds shared by the region types below, held as Python objects, so creating, copying or
// destroying one touches reference counts and needs the GIL. A fresh box has minimum equal to
// maximum on each axis: under inclusive bounds that is the single point at the origin, not an
// empty box as a default Bounds is.
struct Box {
    Box() : minx(py::int_(0)), maxx(py::int_(0)), miny(py::int_(0)), maxy(py::int_(0)),
            minz(py::int_(0)), maxz(py::int_(0)) {}
    // Minimum before maximum, axis by axis, the same order in which the spawn functions take their
    // bounds.
    py::object minx, maxx, miny, maxy, minz, maxz;
};

struct MapReverb : Box {
    double density = 1.0, diffusion = 1.0, gain = 0.32, gainhf = 0.89, decay_time = 1.49,
           hfratio = 0.83, reflections_gain = 0.05, reflections_delay = 0.007,
           late_reverb_gain = 1.26, late_reverb_delay = 0.011, air_absorption_gainhf = 0.994,
           room_rolloff_factor = 0.0;
    // A bool, so it cannot sit in kReverbParams, whose entries point to double members; code that
    // walks the table must set this flag separately.
    bool decay_hflimit = true;
};

struct MapEaxReverb : Box {
    double density = 1.0, diffusion = 1.0, gain = 0.32, gainhf = 0.89, gainlf = 1.0,
           decay_time = 1.49, decay_hfratio = 0.83, decay_lfratio = 1.0,
           reflections_gain = 0.05, reflections_delay = 0.007, reflections_pan = 0.0,
           late_reverb_gain = 1.26, late_reverb_delay = 0.011, late_reverb_pan = 0.0,
           echo_time = 0.25, echo_depth = 0.0, modulation_time = 0.25, modulation_depth = 0.0,
           air_absorption_gainhf = 0.994, hfreference = 5000.0, lfreference = 250.0,
           room_rolloff_factor = 0.0;
    // Left out of kEaxReverbParams for the same reason as in MapReverb.
    bool decay_hflimit = true;
};

struct MapEcho : Box {
    double delay = 0.1, lrdelay = 0.1, damping = 0.5, feedback = 0.5, spread = -1.0;
};

// The parameters of each class in the order of the map record's fields 7 on.
inline constexpr double MapReverb::* kReverbParams[] = {
    &MapReverb::density, &MapReverb::diffusion, &MapReverb::gain, &MapReverb::gainhf,
    &MapReverb::decay_time, &MapReverb::hfratio, &MapReverb::reflections_gain,
    &MapReverb::reflections_delay, &MapReverb::late_reverb_gain, &MapReverb::late_reverb_delay,
    &MapReverb::air_absorption_gainhf, &MapReverb::room_rolloff_factor};

// Position decides the field, so entries must not be reordered. With gainlf in fifth place,
// decay_time is field 12 here but field 11 in kReverbParams; the last entry is field 28.
inline constexpr double MapEaxReverb::* kEaxReverbParams[] = {
    &MapEaxReverb::density, &MapEaxReverb::diffusion, &MapEaxReverb::gain,
    &MapEaxReverb::gainhf, &MapEaxReverb::gainlf, &MapEaxReverb::decay_time,
    &MapEaxReverb::decay_hfratio, &MapEaxReverb::decay_lfratio, &MapEaxReverb::reflections_gain,
    &MapEaxReverb::reflections_delay, &MapEaxReverb::reflections_pan,
    &MapEaxReverb::late_reverb_gain, &MapEaxReverb::late_reverb_delay,
    &MapEaxReverb::late_reverb_pan, &MapEaxReverb::echo_time, &MapEaxReverb::echo_depth,
    &MapEaxReverb::modulation_time, &MapEaxReverb::modulation_depth,
    &MapEaxReverb::air_absorption_gainhf, &MapEaxReverb::hfreference, &MapEaxReverb::lfreference,
    &MapEaxReverb::room_rolloff_factor};

// Five entries, fields 7 to 11; spread comes last.
inline constexpr double MapEcho::* kEchoParams[] = {&MapEcho::delay, &MapEcho::lrdelay,
                                                    &MapEcho::damping, &MapEcho::feedback,
                                                    &MapEcho::spread};

}  // namespace world
