// Reverb, EAX-reverb and echo regions: box records with the parameters of one effect, and the
// lookups the world tick reaches through g. The parameters default to the effect extension's
// own defaults; the tick sets an effect up by its type alone.
#include <pybind11/pybind11.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "world/map/load_map_regions.hpp"

namespace world {

namespace py = pybind11;

namespace {

// A new region of a kind: whole 0 for each bound, the defaults of its parameters.
std::vector<py::object> new_region(const RegionKind& kind) {
    std::vector<py::object> values(6, py::int_(0));
    for (size_t i = 0; i < kind.param_count; ++i) values.push_back(py::float_(kind.params[i].value));
    if (kind.hflimit) values.push_back(py::bool_(true));
    return values;
}

// Defines the kind's class; a name the module already holds (a companion binding) gives way.
void define_region(py::module_& m, RegionKind& kind, host::SlotClass::Build build) {
    std::vector<std::string> fields(std::begin(kRegionBounds), std::end(kRegionBounds));
    for (size_t i = 0; i < kind.param_count; ++i) fields.emplace_back(kind.params[i].name);
    if (kind.hflimit) fields.emplace_back("_decay_hflimit");
    kind.type = &host::SlotClass::define(m, kind.cls, std::move(fields), {}, build);
}

bool le(py::handle a, py::handle b) { return host::compare(a, b, Py_LE); }

// The last region of g.<list> that contains the point, or None.
py::object region_at(const char* list, py::object x, py::object y, py::object z) {
    host::Namespace& ns = host::client();
    x = ns.call("round", x);
    y = ns.call("round", y);
    z = ns.call("round", z);
    py::object result = py::none();
    for (py::handle r : host::gattr(list)) {
        // In this order; the first comparison that fails ends the test of this region.
        if (le(r.attr("minx"), x) && le(x, r.attr("maxx")) && le(r.attr("miny"), y) &&
            le(y, r.attr("maxy")) && le(r.attr("minz"), z) && le(z, r.attr("maxz"))) {
            result = py::reinterpret_borrow<py::object>(r);
        }
    }
    return result;
}

void define_regions(host::Namespace& ns) {
    py::module_& m = ns.module();
    define_region(m, reverb_kind(), [](const std::vector<py::object>&) {
        return new_region(reverb_kind());
    });
    define_region(m, echo_kind(), [](const std::vector<py::object>&) {
        return new_region(echo_kind());
    });
    define_region(m, eaxreverb_kind(), [](const std::vector<py::object>&) {
        return new_region(eaxreverb_kind());
    });
    host::define(ns, "get_reverb_at",
                 [](py::object x, py::object y, py::object z) { return region_at("reverbs", x, y, z); },
                 py::arg("x"), py::arg("y"), py::arg("z"));
    host::define(ns, "get_echo_at",
                 [](py::object x, py::object y, py::object z) { return region_at("echos", x, y, z); },
                 py::arg("x"), py::arg("y"), py::arg("z"));
    host::define(ns, "get_eaxreverb_at",
                 [](py::object x, py::object y, py::object z) {
                     return region_at("eaxreverbs", x, y, z);
                 },
                 py::arg("x"), py::arg("y"), py::arg("z"));
}

}  // namespace

RegionKind& reverb_kind() {
    static RegionKind kind{"mapreverb", "reverbs", kReverbParams, std::size(kReverbParams), true};
    return kind;
}

RegionKind& eaxreverb_kind() {
    static RegionKind kind{"mapeaxreverb", "eaxreverbs", kEaxReverbParams,
                           std::size(kEaxReverbParams), true};
    return kind;
}

RegionKind& echo_kind() {
    static RegionKind kind{"mapecho", "echos", kEchoParams, std::size(kEchoParams), false};
    return kind;
}

QL_AT_LOAD_STEP(23, 100, &define_regions);

}  // namespace world
