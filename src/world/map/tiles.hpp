// The tile list g.map and the zone list g.mapzones, each with the index of its boxes.
//
// Every change of either list made by the client goes through a BoxList, which changes the
// Python list and the index together. A list that someone else replaced or lengthened (reset
// replaces both lists) is noticed at the next lookup, and the index is read again from the
// list's texts; an entry changed in place by other code, keeping the length, keeps its former
// box in the index. What a lookup answers, the entry's seventh field, is read from the entry
// it finds, so the list holds the only copy of each text.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "host/host.hpp"
#include "world/map/box_index.hpp"
#include "world/map/pyglue.hpp"

namespace world {

namespace py = pybind11;

class BoxList {
public:
    explicit BoxList(const char* field) : field_(field) {}

    // g.<field> becomes a new empty list, and the index gives back its memory. The former list
    // goes to `former` when given (the caller decides when to let it go), else it is let go.
    void renew(py::object* former = nullptr);
    // Appends a box text to g.<field>, with its box.
    void append(py::object entry, const Bounds& b);
    // The same for a run of appends with no Python code in between: the first call of the run
    // (`first` true) checks that the index follows g.<field>, the others trust it.
    void append_run(bool first, py::object entry, const Bounds& b) {
        if (first || !PyList_CheckExact(list_.ptr())) {
            append(std::move(entry), b);
            return;
        }
        list_append(list_, entry);
        if (index_.size() == 0) front_ = entry;
        back_ = std::move(entry);
        index_.push_back(b);
    }
    // The same for many entries at once: `next(i)` gives entry i as a new reference, `box(i)`
    // its box. `done` counts the entries appended, also when `next` throws; those stay
    // appended.
    template <class BoxOf, class Next>
    void append_many(bool first, size_t count, BoxOf&& box, size_t& done, Next&& next);
    // Room in the index for `extra` more boxes, or `total` in all (the caller's guess of the
    // final size), before a run of appends; trim() gives back what the guess left over.
    void reserve(size_t extra, size_t total) { index_.reserve(extra, total); }
    void trim() { index_.trim(); }
    // The bytes the index takes, room included.
    size_t index_bytes() const { return index_.bytes_held(); }
    // The seventh field of the latest entry whose box contains the point, as a new Python text;
    // a null object when none.
    py::object find(double x, double y, double z);
    // Position of the first entry equal to `text`, or -1.
    long index_of(py::handle text);
    void remove_at(size_t pos);
    void replace_at(size_t pos, py::object entry, const Bounds& b);

private:
    py::object current();   // g.<field>, with the index brought in line with it
    void reread(py::object list);
    // front_ and back_ become the first and last entries of list_.
    void hold_ends();

    const char* field_;
    py::handle name_;                  // the interned field name
    py::object list_;                  // the list the index was made from
    // Its first and last entries, held so that their identities stay unique: a list whose
    // ends are other objects, or whose length changed, is read again.
    py::object front_, back_;
    BoxIndex index_;
};

template <class BoxOf, class Next>
void BoxList::append_many(bool first, size_t count, BoxOf&& box, size_t& done, Next&& next) {
    done = 0;
    if (count == 0) return;
    if (first) current();
    if (!PyList_CheckExact(list_.ptr())) {
        for (; done < count; ++done) {
            append(py::reinterpret_steal<py::object>(next(done)), box(done));
        }
        return;
    }
    PyObject* const l = list_.ptr();
    const size_t start = index_.size();
    // The boxes go in first and the loop fills the list. However it ends, `finish` drops the
    // boxes of the entries it did not append and holds the list's ends.
    const auto finish = [&](size_t filled) {
        done = filled;
        index_.truncate(start + filled);
        if (filled == 0) return;
        if (start == 0) front_ = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(l, 0));
        back_ = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(l, PyList_GET_SIZE(l) - 1));
    };
    size_t i = 0;
    try {
        index_.append_each(count, box);
        for (; i < count; ++i) {
            PyObject* const entry = next(i);
            const int failed = PyList_Append(l, entry);
            Py_DECREF(entry);
            if (failed != 0) throw py::error_already_set();
        }
    } catch (...) {
        finish(i);
        throw;
    }
    finish(count);
}

BoxList& tile_boxes();
BoxList& zone_boxes();

// Empties g.tile_cache in place.
void clear_tile_cache();

}  // namespace world
