// Reverb, EAX-reverb and echo regions: box records with the parameters of one effect, and the
// lookups the world tick reaches through g. The parameters default to the effect extension's
// own defaults; the tick sets an effect up by its type alone.
#include <pybind11/pybind11.h>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "world/load_map_regions.hpp"

namespace world {

namespace py = pybind11;

namespace {

// A name the module already holds (a companion binding) gives way to the class.
void free_name(py::module_& m, const char* name) {
    // delattr raises on a missing name, hence the hasattr test first.
    if (py::hasattr(m, name)) py::delattr(m, name);
}

// The part the region classes share. T must have the six bounds as members; the class is returned
// so that the caller can chain the fields of its own effect onto it.
template <class T>
py::class_<T> box_class(py::module_& m, const char* name) {
    // This has to come before the class is built: pybind11 refuses to create a type under a name
    // its scope already holds.
    free_name(m, name);
    // dynamic_attr gives each instance a __dict__, so Python code can also set attributes that are
    // not bound here.
    py::class_<T> c(m, name, py::dynamic_attr());
    c.def(py::init<>());
    c.def_readwrite("minx", &T::minx).def_readwrite("maxx", &T::maxx);
    c.def_readwrite("miny", &T::miny).def_readwrite("maxy", &T::maxy);
    c.def_readwrite("minz", &T::minz).def_readwrite("maxz", &T::maxz);
    return c;
}

// Less than or equal, so both ends of a box belong to it; region_at swaps the arguments to test
// the upper bounds.
bool le(py::handle a, py::handle b) { return host::compare(a, b, Py_LE); }

// The last region of g.<list> that contains the point, or None.
py::object region_at(const char* list, py::object x, py::object y, py::object z) {
    host::Namespace& ns = host::client();
    // The point is rounded before the tests, so a region reaches a little past its bounds: with
    // maxx 10, x 10.4 becomes 10 and is inside, while 10.6 becomes 11 and is outside. The
    // parameters are the function's own handles, so the caller's objects stay as they were.
    x = ns.call("round", x);
    y = ns.call("round", y);
    z = ns.call("round", z);
    // Stays None when the list is empty or no box holds the point.
    py::object result = py::none();
    for (py::handle r : host::gattr(list)) {
        // In this order; the first comparison that fails ends the test of this region.
        if (le(r.attr("minx"), x) && le(x, r.attr("maxx")) && le(r.attr("miny"), y) &&
            le(y, r.attr("maxy")) && le(r.attr("minz"), z) && le(z, r.attr("maxz"))) {
            // No break here: a later region replaces an earlier match, so of two overlapping boxes
            // at places 0 and 2 the one at 2 is returned. Stopping at the first match would
            // reverse which effect wins. The result takes its own reference and is the list's own
            // record, not a copy, so changes the caller makes to it show in the list.
            result = py::reinterpret_borrow<py::object>(r);
        }
    }
    return result;
}

// Each kind of region gets a record class and a lookup bound to its own list in g. A new kind
// needs a struct with the six bounds, a box_class call with its fields, and a lookup naming its
// list.
void define_regions(host::Namespace& ns) {
    py::module_& m = ns.module();
    // The effect fields carry a leading underscore in Python, while the bounds do not. With
    // dynamic_attr, assigning to a misspelt name such as "density" raises no error; it makes a new
    // attribute and leaves the bound field unchanged.
    box_class<MapReverb>(m, "mapreverb")
        .def_readwrite("_density", &MapReverb::density)
        .def_readwrite("_diffusion", &MapReverb::diffusion)
        .def_readwrite("_gain", &MapReverb::gain)
        .def_readwrite("_gainhf", &MapReverb::gainhf)
        .def_readwrite("_decay_time", &MapReverb::decay_time)
        .def_readwrite("_hfratio", &MapReverb::hfratio)
        .def_readwrite("_reflections_gain", &MapReverb::reflections_gain)
        .def_readwrite("_reflections_delay", &MapReverb::reflections_delay)
        .def_readwrite("_late_reverb_gain", &MapReverb::late_reverb_gain)
        .def_readwrite("_late_reverb_delay", &MapReverb::late_reverb_delay)
        .def_readwrite("_air_absorption_gainhf", &MapReverb::air_absorption_gainhf)
        .def_readwrite("_room_rolloff_factor", &MapReverb::room_rolloff_factor)
        .def_readwrite("_decay_hflimit", &MapReverb::decay_hflimit);
    // The lambda fixes the list name, so Python sees a function of x, y and z that can also be
    // called with keywords.
    host::define(ns, "get_reverb_at",
                 [](py::object x, py::object y, py::object z) { return region_at("reverbs", x, y, z); },
                 py::arg("x"), py::arg("y"), py::arg("z"));

    // The Python name _LRdelay keeps its capitals though the member is lrdelay.
    box_class<MapEcho>(m, "mapecho")
        .def_readwrite("_delay", &MapEcho::delay)
        .def_readwrite("_LRdelay", &MapEcho::lrdelay)
        .def_readwrite("_damping", &MapEcho::damping)
        .def_readwrite("_feedback", &MapEcho::feedback)
        .def_readwrite("_spread", &MapEcho::spread);
    host::define(ns, "get_echo_at",
                 [](py::object x, py::object y, py::object z) { return region_at("echos", x, y, z); },
                 py::arg("x"), py::arg("y"), py::arg("z"));

    // Field names are not shared across the kinds: the ratio called _hfratio on mapreverb is
    // _decay_hfratio here, so code that handles both must tell them apart.
    box_class<MapEaxReverb>(m, "mapeaxreverb")
        .def_readwrite("_density", &MapEaxReverb::density)
        .def_readwrite("_diffusion", &MapEaxReverb::diffusion)
        .def_readwrite("_gain", &MapEaxReverb::gain)
        .def_readwrite("_gainhf", &MapEaxReverb::gainhf)
        .def_readwrite("_gainlf", &MapEaxReverb::gainlf)
        .def_readwrite("_decay_time", &MapEaxReverb::decay_time)
        .def_readwrite("_decay_hfratio", &MapEaxReverb::decay_hfratio)
        .def_readwrite("_decay_lfratio", &MapEaxReverb::decay_lfratio)
        .def_readwrite("_reflections_gain", &MapEaxReverb::reflections_gain)
        .def_readwrite("_reflections_delay", &MapEaxReverb::reflections_delay)
        .def_readwrite("_reflections_pan", &MapEaxReverb::reflections_pan)
        .def_readwrite("_late_reverb_gain", &MapEaxReverb::late_reverb_gain)
        .def_readwrite("_late_reverb_delay", &MapEaxReverb::late_reverb_delay)
        .def_readwrite("_late_reverb_pan", &MapEaxReverb::late_reverb_pan)
        .def_readwrite("_echo_time", &MapEaxReverb::echo_time)
        .def_readwrite("_echo_depth", &MapEaxReverb::echo_depth)
        .def_readwrite("_modulation_time", &MapEaxReverb::modulation_time)
        .def_readwrite("_modulation_depth", &MapEaxReverb::modulation_depth)
        .def_readwrite("_air_absorption_gainhf", &MapEaxReverb::air_absorption_gainhf)
        .def_readwrite("_hfreference", &MapEaxReverb::hfreference)
        .def_readwrite("_lfreference", &MapEaxReverb::lfreference)
        .def_readwrite("_room_rolloff_factor", &MapEaxReverb::room_rolloff_factor)
        .def_readwrite("_decay_hflimit", &MapEaxReverb::decay_hflimit);
    // The list is looked up in g by this name on each call, so a list put there later is used
    // without defining the function again.
    host::define(ns, "get_eaxreverb_at",
                 [](py::object x, py::object y, py::object z) {
                     return region_at("eaxreverbs", x, y, z);
                 },
                 py::arg("x"), py::arg("y"), py::arg("z"));
}

}  // namespace

QL_AT_LOAD_STEP(23, 100, &define_regions);

}  // namespace world
