// Tile and zone boxes: spawning, replacing and removing platforms, zones, and the two lookups
// every position is asked (`get_tile_at` through the tile cache, `get_zone_at`).
#include "world/map/tiles.hpp"

#include <string>

#include "host/define.hpp"
#include "host/load_steps.hpp"
#include "world/map/map_text.hpp"
#include "world/map/pyglue.hpp"

namespace world {

namespace {

using host::gattr;
using host::gset;

// Tells whether the index still describes the list now in the client's field, at a constant cost:
// the same list object, the same length and the same objects at both ends. A list that is not
// exactly a Python list never passes, so such a list is read again on each look.
bool same_list(py::handle cur, const py::object& indexed, size_t size, const py::object& front,
               const py::object& back) {
    if (cur.ptr() != indexed.ptr() || !PyList_CheckExact(cur.ptr())) return false;
    const Py_ssize_t n = PyList_GET_SIZE(cur.ptr());
    if (static_cast<size_t>(n) != size) return false;
    // An empty list has no ends to compare, and front and back are null then, so the equal sizes
    // settle it.
    if (n == 0) return true;
    return PyList_GET_ITEM(cur.ptr(), 0) == front.ptr() &&
           PyList_GET_ITEM(cur.ptr(), n - 1) == back.ptr();
}

}  // namespace

// The other methods call this before they use a position, because script code may have put another
// list into the field or changed its length since the last call. On the first call list_ is still
// null, which matches no list, so the index is built then.
py::object BoxList::current() {
    if (!name_) name_ = host::name(field_);
    py::object cur = host::gfield(name_);
    if (!same_list(cur, list_, index_.size(), front_, back_)) reread(cur);
    return cur;
}

// Holding strong references to both end entries keeps their addresses from being reused, so the
// pointer comparison in same_list can't mistake a new object for an old one.
void BoxList::hold_ends() {
    front_ = back_ = py::object();
    if (!PyList_CheckExact(list_.ptr()) || PyList_GET_SIZE(list_.ptr()) == 0) return;
    front_ = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list_.ptr(), 0));
    back_ = py::reinterpret_borrow<py::object>(
        PyList_GET_ITEM(list_.ptr(), PyList_GET_SIZE(list_.ptr()) - 1));
}

void BoxList::reread(py::object list) {
    list_ = list;
    // The ends are dropped before the entries are read. If reading one throws, list_ already names
    // the new list while index_ is still the former one; the null ends then make same_list fail,
    // and the next current() reads the list again.
    front_ = back_ = py::object();
    std::vector<Bounds> boxes;
    for (py::handle item : list) {
        Utf8 text(item);
        boxes.push_back(read_box_text(text.view(), nullptr));
    }
    index_.assign(std::move(boxes));
    hold_ends();
}

// Puts a new empty list in the field instead of emptying the old one, so other holders of the old
// list keep its contents. With `former` given, the list indexed until now is handed over. The
// cleared index matches the empty list, and the next current() accepts it without a reread.
void BoxList::renew(py::object* former) {
    py::list fresh;
    gset(field_, fresh);
    if (former) *former = std::move(list_);
    list_ = fresh;
    front_ = back_ = py::object();
    index_.clear();
}

// For an exact list the index grows by one box rather than being rebuilt. `b` must be the box that
// `entry` itself reads as, or the answers would change after a later reread.
void BoxList::append(py::object entry, const Bounds& b) {
    py::object list = current();
    if (PyList_CheckExact(list.ptr())) {
        if (PyList_Append(list.ptr(), entry.ptr()) != 0) throw py::error_already_set();
    } else {
        list.attr("append")(entry);
        reread(list);
        return;
    }
    // The size is tested before the box is pushed: 0 means this entry is also the first, and
    // front_ and back_ then hold the same object. front_ has to be copied before entry is moved
    // away.
    if (index_.size() == 0) front_ = entry;
    back_ = std::move(entry);
    index_.push_back(b);
}

// Gives a null object, not None, when no box holds the point; get_tile_at and get_zone_at turn
// that into an empty string.
py::object BoxList::find(double x, double y, double z) {
    py::object list = current();
    const long pos = index_.find_last(x, y, z);
    if (pos == BoxIndex::npos) return py::object();
    // current() left the index following the list, position by position.
    py::object entry;
    if (PyList_CheckExact(list.ptr())) {
        entry = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list.ptr(), pos));
    } else {
        // PySequence_GetItem returns a new reference, which is taken over, whereas the list macro
        // above lends one that must be counted.
        PyObject* item = PySequence_GetItem(list.ptr(), static_cast<Py_ssize_t>(pos));
        if (!item) throw py::error_already_set();
        entry = py::reinterpret_steal<py::object>(item);
    }
    Utf8 text(entry);
    return to_py(box_text_value(text.view()));
}

// Gives the position of the first entry that equals the text, or -1. Of several equal entries,
// only the earliest is found.
long BoxList::index_of(py::handle text) {
    long i = 0;
    for (py::handle item : current()) {
        if (host::equal(item, text)) return i;
        ++i;
    }
    return -1;
}

// `pos` must come from index_of with no change to the list in between. The index is changed only
// after the list has let the entry go, so a failed deletion leaves both as they were.
void BoxList::remove_at(size_t pos) {
    py::object list = current();
    if (PySequence_DelItem(list.ptr(), static_cast<Py_ssize_t>(pos)) != 0) {
        throw py::error_already_set();
    }
    index_.erase(pos);
    hold_ends();
}

void BoxList::replace_at(size_t pos, py::object entry, const Bounds& b) {
    py::object list = current();
    if (PySequence_SetItem(list.ptr(), static_cast<Py_ssize_t>(pos), entry.ptr()) != 0) {
        throw py::error_already_set();
    }
    // The length stays the same, but the entry may be the first or last one. Without taking the
    // ends again, same_list would fail and the whole list would be read once more.
    index_.replace(pos, b);
    hold_ends();
}

// Made once and never destroyed: they hold Python objects, which must not be released after
// the interpreter has gone.
BoxList& tile_boxes() {
    static BoxList* boxes = new BoxList("map");
    return *boxes;
}

BoxList& zone_boxes() {
    static BoxList* boxes = new BoxList("mapzones");
    return *boxes;
}

// Needed after a change to the tile boxes, since get_tile_at answers from the cache without
// looking at them. The dictionary is emptied in place, so the field keeps the same object.
void clear_tile_cache() {
    static const py::handle field = host::name("tile_cache");
    py::object cache = host::gfield(field);
    if (PyDict_CheckExact(cache.ptr())) {
        if (PyDict_GET_SIZE(cache.ptr()) > 0) PyDict_Clear(cache.ptr());
        return;
    }
    cache.attr("clear")();
}

namespace {

// A box text made from six bounds and a seventh field, with its box.
struct BoxText {
    py::str entry;
    Bounds bounds;
};

// Joins the bounds and the last field with ":", so bounds written 0, 10, 5, 5, 0, 0 and "grass"
// give "0:10:5:5:0:0:grass".
BoxText make_box_text(py::handle minx, py::handle maxx, py::handle miny, py::handle maxy,
                      py::handle minz, py::handle maxz, py::handle last) {
    std::string text;
    for (py::handle b : {minx, maxx, miny, maxy, minz, maxz}) {
        text += bound_text(b);
        text += ':';
    }
    Utf8 tail(last);
    text += tail.view();
    // The box is read back from the finished text, as reread does for a list entry, so an appended
    // entry has the same box now as after a reread.
    const Bounds bounds = read_box_text(text, nullptr);
    return BoxText{to_py(text), bounds};
}

// The bounds as the client passes them through its own `round`, which returns them unchanged.
py::object rounded(py::handle v) { return host::client().call("round", v); }

void spawn_platform(py::object minx, py::object maxx, py::object miny, py::object maxy,
                    py::object minz, py::object maxz, py::object plattype) {
    BoxText t = make_box_text(minx, maxx, miny, maxy, minz, maxz, plattype);
    // The cache goes after the append: a cached point may lie inside the new platform.
    tile_boxes().append(t.entry, t.bounds);
    clear_tile_cache();
}

void spawn_zone(py::object minx, py::object maxx, py::object miny, py::object maxy,
                py::object minz, py::object maxz, py::object text) {
    gset("zones", py::list());
    BoxText t = make_box_text(minx, maxx, miny, maxy, minz, maxz, text);
    zone_boxes().append(t.entry, t.bounds);
    // ztexts gets the text as it was passed, while the zone list gets it with the six bounds in
    // front.
    list_append(gattr("ztexts"), text);
}

py::object get_tile_at(py::object x, py::object y, py::object z) {
    static const py::handle field = host::name("tile_cache");
    py::object cache = host::gfield(field);
    // The key holds the values as passed. Python treats 1 and 1.0 as equal keys, so both share one
    // cached answer.
    py::tuple key = py::make_tuple(x, y, z);
    if (PyDict_CheckExact(cache.ptr())) {
        PyObject* hit = PyDict_GetItemWithError(cache.ptr(), key.ptr());
        if (hit) return py::reinterpret_borrow<py::object>(hit);
        // A null result means either no such key or an error, such as an unhashable coordinate;
        // only the error indicator tells them apart.
        if (PyErr_Occurred()) throw py::error_already_set();
    } else if (cache.contains(key)) {
        return cache[key];
    }
    const double px = coordinate(x), py_ = coordinate(y), pz = coordinate(z);
    py::object found = tile_boxes().find(px, py_, pz);
    // A miss is not stored, so a point outside the boxes is searched for again on each call.
    if (!found) return py::str("");
    if (PyDict_CheckExact(cache.ptr())) {
        if (PyDict_SetItem(cache.ptr(), key.ptr(), found.ptr()) != 0) throw py::error_already_set();
    } else {
        cache[key] = found;
    }
    return found;
}

py::object get_zone_at(py::object x, py::object y, py::object z) {
    py::object found = zone_boxes().find(coordinate(x), coordinate(y), coordinate(z));
    if (!found) return py::str("");
    Utf8 text(found);
    std::string out(text.view());
    constexpr std::string_view mark = " important";
    const size_t first = out.find(mark);
    if (first == std::string::npos) return found;
    // Each search resumes at the cut, where the following text has moved up: "Old important market
    // important" becomes "Old market". A text without the mark is returned above as the same
    // object.
    for (size_t at = first; at != std::string::npos; at = out.find(mark, at)) {
        out.erase(at, mark.size());
    }
    return to_py(out);
}

void remove_platform(py::object minx, py::object maxx, py::object miny, py::object maxy,
                     py::object minz, py::object maxz, py::object plattype) {
    BoxText t = make_box_text(rounded(minx), rounded(maxx), rounded(miny), rounded(maxy),
                              rounded(minz), rounded(maxz), plattype);
    // The platform is found by its whole text, so the bounds and type must come out written just
    // as in the list. With no match, the list and the cache stay untouched.
    const long pos = tile_boxes().index_of(t.entry);
    if (pos < 0) return;
    tile_boxes().remove_at(static_cast<size_t>(pos));
    clear_tile_cache();
}

void update_platform(py::object old_minx, py::object old_maxx, py::object old_miny,
                     py::object old_maxy, py::object old_minz, py::object old_maxz,
                     py::object old_plattype, py::object new_minx, py::object new_maxx,
                     py::object new_miny, py::object new_maxy, py::object new_minz,
                     py::object new_maxz, py::object new_plattype) {
    // Both texts are made before the list is touched, so a bad new value leaves the old platform
    // in place.
    BoxText was = make_box_text(rounded(old_minx), rounded(old_maxx), rounded(old_miny),
                                rounded(old_maxy), rounded(old_minz), rounded(old_maxz),
                                old_plattype);
    BoxText now = make_box_text(rounded(new_minx), rounded(new_maxx), rounded(new_miny),
                                rounded(new_maxy), rounded(new_minz), rounded(new_maxz),
                                new_plattype);
    const long pos = tile_boxes().index_of(was.entry);
    if (pos >= 0) {
        // Replacing in place keeps the platform's position among the others; an old platform that
        // isn't found turns the update into an append.
        tile_boxes().replace_at(static_cast<size_t>(pos), now.entry, now.bounds);
    } else {
        tile_boxes().append(now.entry, now.bounds);
    }
    clear_tile_cache();
}

void clear_map() {
    gset("zones", py::list());
    tile_boxes().renew();
    clear_tile_cache();
}

void clear_zones() { gset("zones", py::list()); }

void define_tile_ops(host::Namespace& ns) {
    // The py::arg names are the keywords Python callers can use, and they are matched to the C++
    // parameters by position, so both must be kept in the same order.
    host::define(ns, "spawn_platform", &spawn_platform, py::arg("minx"), py::arg("maxx"),
                 py::arg("miny"), py::arg("maxy"), py::arg("minz"), py::arg("maxz"),
                 py::arg("plattype"));
    host::define(ns, "spawn_zone", &spawn_zone, py::arg("minx"), py::arg("maxx"),
                 py::arg("miny"), py::arg("maxy"), py::arg("minz"), py::arg("maxz"),
                 py::arg("text"));
    host::define(ns, "get_tile_at", &get_tile_at, py::arg("x"), py::arg("y"), py::arg("z"));
    host::define(ns, "get_zone_at", &get_zone_at, py::arg("x"), py::arg("y"), py::arg("z"));
    host::define(ns, "remove_platform", &remove_platform, py::arg("minx"), py::arg("maxx"),
                 py::arg("miny"), py::arg("maxy"), py::arg("minz"), py::arg("maxz"),
                 py::arg("plattype"));
    host::define(ns, "update_platform", &update_platform, py::arg("old_minx"),
                 py::arg("old_maxx"), py::arg("old_miny"), py::arg("old_maxy"),
                 py::arg("old_minz"), py::arg("old_maxz"), py::arg("old_plattype"),
                 py::arg("new_minx"), py::arg("new_maxx"), py::arg("new_miny"),
                 py::arg("new_maxy"), py::arg("new_minz"), py::arg("new_maxz"),
                 py::arg("new_plattype"));
    host::define(ns, "clear_map", &clear_map);
    host::define(ns, "clear_zones", &clear_zones);
}

}  // namespace

QL_AT_LOAD_STEP(15, 200, &define_tile_ops);

}  // namespace world
