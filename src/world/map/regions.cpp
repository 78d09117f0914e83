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

// A number the host compares exactly as a double: a float, or an int a double holds exactly.
bool exact_double(PyObject* v, double& out) {
    if (PyFloat_CheckExact(v)) {
        out = PyFloat_AS_DOUBLE(v);
        return true;
    }
    if (PyLong_CheckExact(v)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow != 0 || n <= -(1LL << 53) || n >= (1LL << 53)) {
            PyErr_Clear();
            return false;
        }
        out = static_cast<double>(n);
        return true;
    }
    return false;
}

// The region test in the host's own terms, attribute by attribute: each comparison that fails
// ends the test.
bool contains_generic(py::handle r, py::handle x, py::handle y, py::handle z) {
    return le(r.attr("minx"), x) && le(x, r.attr("maxx")) && le(r.attr("miny"), y) &&
           le(y, r.attr("maxy")) && le(r.attr("minz"), z) && le(z, r.attr("maxz"));
}

// The bounds of a record of the region class as numbers, kept for each position of a kind's
// list. The six slot values are held, so while a record's slots are the very objects read last
// time (numbers are immutable) the numbers read then are still its bounds, and a look-up reads
// no number object again. A slot that was set since holds another object (the held one cannot
// have been freed and its address reused), and the position is read afresh.
struct BoundsRead {
    PyObject* slot[6] = {};   // strong references while `plain`
    double b[6] = {};
    bool plain = false;

    void release() {
        if (!plain) return;
        plain = false;
        // Plain ints and floats: their release runs no Python code.
        for (PyObject*& s : slot) Py_CLEAR(s);
    }
    bool holds(PyObject* const* slots) const {
        return plain && slots[0] == slot[0] && slots[1] == slot[1] && slots[2] == slot[2] &&
               slots[3] == slot[3] && slots[4] == slot[4] && slots[5] == slot[5];
    }
    void read(PyObject* const* slots) {
        release();
        double v[6];
        for (int i = 0; i < 6; ++i) {
            if (!slots[i] || !exact_double(slots[i], v[i])) return;
        }
        for (int i = 0; i < 6; ++i) {
            slot[i] = Py_NewRef(slots[i]);
            b[i] = v[i];
        }
        plain = true;
    }
};

// One kind's kept bounds, by list position. Only the thread holding the GIL touches it, and no
// reference into it is kept across a call that may run Python code (another thread may look up
// meanwhile and resize it).
std::vector<BoundsRead>& bounds_reads(const RegionKind& kind) {
    static std::vector<BoundsRead> reads[3];
    return reads[&kind == &reverb_kind() ? 0 : &kind == &echo_kind() ? 1 : 2];
}

// The region test for the record at `pos` of an exact list: from the kept bounds while the
// record is of the region class and bounds and point are plain numbers (the comparisons then
// give what the host's would); any other value is compared by the host.
bool contains_at(const RegionKind& kind, py::handle r, size_t pos, py::handle x, py::handle y,
                 py::handle z, const double* point) {
    PyObject* const* slots = point && kind.type ? kind.type->slots_of(r) : nullptr;
    if (!slots) return contains_generic(r, x, y, z);
    std::vector<BoundsRead>& reads = bounds_reads(kind);
    if (reads.size() <= pos) reads.resize(pos + 1);
    BoundsRead& read = reads[pos];
    if (!read.holds(slots)) read.read(slots);
    if (!read.plain) return contains_generic(r, x, y, z);
    const double* b = read.b;
    return b[0] <= point[0] && point[0] <= b[1] && b[2] <= point[1] && point[1] <= b[3] &&
           b[4] <= point[2] && point[2] <= b[5];
}

// The same test for a record met other than through an exact list.
bool contains(const RegionKind& kind, py::handle r, py::handle x, py::handle y, py::handle z,
              const double* point) {
    PyObject* const* slots = point && kind.type ? kind.type->slots_of(r) : nullptr;
    if (!slots) return contains_generic(r, x, y, z);
    double b[6];
    for (int i = 0; i < 6; ++i) {
        if (!slots[i] || !exact_double(slots[i], b[i])) return contains_generic(r, x, y, z);
    }
    return b[0] <= point[0] && point[0] <= b[1] && b[2] <= point[1] && point[1] <= b[3] &&
           b[4] <= point[2] && point[2] <= b[5];
}

}  // namespace

py::object region_at(const RegionKind& kind, py::object x, py::object y, py::object z) {
    host::Namespace& ns = host::client();
    // The client's own round gives its value back unchanged; any other is called.
    if (!host::holds_own("round")) {
        x = ns.call("round", x);
        y = ns.call("round", y);
        z = ns.call("round", z);
    }
    double point[3];
    const bool plain = exact_double(x.ptr(), point[0]) && exact_double(y.ptr(), point[1]) &&
                       exact_double(z.ptr(), point[2]);
    py::object list = host::gattr(kind.list);
    py::object result = py::none();
    if (PyList_CheckExact(list.ptr())) {
        // Walked as the list's iterator walks it: a test the host makes may run code that
        // changes the list, and the length is asked again at each step.
        size_t pos = 0;
        for (; pos < static_cast<size_t>(PyList_GET_SIZE(list.ptr())); ++pos) {
            py::object r = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list.ptr(), pos));
            if (contains_at(kind, r, pos, x, y, z, plain ? point : nullptr)) result = std::move(r);
        }
        // Positions past the list's end keep nothing: a shorter map's list lets the rest go.
        std::vector<BoundsRead>& reads = bounds_reads(kind);
        for (size_t i = pos; i < reads.size(); ++i) reads[i].release();
        if (reads.size() > pos) reads.resize(pos);
        return result;
    }
    for (py::handle r : list) {
        if (contains(kind, r, x, y, z, plain ? point : nullptr)) {
            result = py::reinterpret_borrow<py::object>(r);
        }
    }
    return result;
}

namespace {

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
                 [](py::object x, py::object y, py::object z) { return region_at(reverb_kind(), x, y, z); },
                 py::arg("x"), py::arg("y"), py::arg("z"));
    host::define(ns, "get_echo_at",
                 [](py::object x, py::object y, py::object z) { return region_at(echo_kind(), x, y, z); },
                 py::arg("x"), py::arg("y"), py::arg("z"));
    host::define(ns, "get_eaxreverb_at",
                 [](py::object x, py::object y, py::object z) {
                     return region_at(eaxreverb_kind(), x, y, z);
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
