// Small conversions between the map model's C++ values and Python objects.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "world/map/numbers.hpp"

namespace world {

namespace py = pybind11;

// The UTF-8 text of a Python value: a str as it is (lone surrogates passed through), anything
// else through the host's str. The view lives as long as this object.
class Utf8 {
public:
    explicit Utf8(py::handle v);
    std::string_view view() const { return view_; }

private:
    py::object keep_;
    std::string_view view_;
};

// list.append(item), directly for a plain list; an item that fits the room reserve_list made
// goes in without the list growing.
void list_append(py::handle list, py::handle item);

// Room in a plain list for `extra` more items, so that a long run of appends does not grow the
// list one step at a time. When it must grow, it grows to `total` items if that is more (the
// caller's guess of the final size), and an eighth beyond. The items stay as they are; a value
// of any other type is left alone.
void reserve_list(py::handle list, size_t extra, size_t total = 0);

// Drops the reference `list` holds. When it was the last one, the items of a plain list are let
// go as FormerItems lets them go, each one's head fetched a few items ahead: the deallocation of
// a long list of texts that have left the cache otherwise waits on memory for every one of them.
void release_list(py::object& list);

// Copies n bytes. The entries of a map are mostly 8 to 32 bytes long: those are copied as two
// pieces of 8 or 16 bytes that overlap in the middle, without a call.
inline void copy_short(char* to, const char* from, size_t n) {
    if (n >= 16 && n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n > 0) {
        std::memcpy(to, from, n);
    }
}

// The items of a former list, let go one at a time while the texts that replace them are made.
// pymalloc hands out the block it was last given back, so a text made right after a former text
// of its size was let go takes that block while it is still in the cache; made after the whole
// former list was let go, each new text would wait on memory for the block's link to the next
// free one. Only texts of the str type itself are let go early, as their deallocation runs no
// Python code; any other item waits for the end. What is left goes when this object does.
class FormerItems {
public:
    FormerItems() = default;
    ~FormerItems() { release(); }
    FormerItems(const FormerItems&) = delete;
    FormerItems& operator=(const FormerItems&) = delete;

    // Drops the reference `list` holds; when it was the last one of a plain list, its items
    // are taken over (the list is left empty) and let go from here on. Items already taken over
    // are let go first.
    void take(py::object& list);
    // Lets go of the next item, if any.
    void drop_one() {
        if (next_ == count_) return;
        if (next_ + kAhead < count_) __builtin_prefetch(items_[next_ + kAhead], 1);
        PyObject* const item = items_[next_++];
        if (item && Py_IS_TYPE(item, &PyUnicode_Type)) {
            Py_DECREF(item);
        } else if (item) {
            hold_back(item);
        }
    }
    // The next item, when it is a text of plain ASCII that nothing else holds and whose room
    // takes `n` characters with less than 16 bytes to spare: it is handed back, to be refilled
    // (fill_ascii) as a new text. CPython changes a text in place on the same terms (its
    // in-place append), and the text made instead would take that same block from pymalloc.
    // Otherwise the item is let go as drop_one() does, and null is returned.
    PyObject* reuse_or_drop(size_t n) {
        if (next_ == count_) return nullptr;
        if (next_ + kAhead < count_) __builtin_prefetch(items_[next_ + kAhead], 1);
        PyObject* const item = items_[next_++];
        if (item && Py_IS_TYPE(item, &PyUnicode_Type)) {
            if (refillable(item, n)) return item;
            Py_DECREF(item);
        } else if (item) {
            hold_back(item);
        }
        return nullptr;
    }
    // Makes a text handed back by reuse_or_drop() the text `s`, of plain ASCII, which fits it.
    static PyObject* fill_ascii(PyObject* text, std::string_view s) {
        auto* const head = reinterpret_cast<PyASCIIObject*>(text);
        head->length = static_cast<Py_ssize_t>(s.size());
        head->hash = -1;
        char* const data = reinterpret_cast<char*>(head + 1);
        copy_short(data, s.data(), s.size());
        data[s.size()] = '\0';
        return text;
    }
    // Lets go of every item left.
    void release();

private:
    static bool refillable(PyObject* text, size_t n) {
        if (Py_REFCNT(text) != 1 || !PyUnicode_IS_COMPACT_ASCII(text) ||
            PyUnicode_CHECK_INTERNED(text)) {
            return false;
        }
#if PY_VERSION_HEX < 0x030C0000
        if (reinterpret_cast<PyASCIIObject*>(text)->wstr) return false;   // a cached copy
#endif
        const size_t length = static_cast<size_t>(PyUnicode_GET_LENGTH(text));
        return n <= length && length - n < 16;
    }

    static constexpr size_t kAhead = 8;
    // Keeps an item of another type for release().
    void hold_back(PyObject* item);

    PyObject** items_ = nullptr;
    size_t count_ = 0, next_ = 0;
    std::vector<PyObject*> later_;   // items of other types, let go by release()
};

// Gives back the room of a plain list beyond a quarter more than its items.
void trim_list(py::handle list);

// Appends `item`, a reference it takes over, to a plain list that has room for it (made by
// reserve_list, with no Python code run since): nothing is checked.
inline void append_to_room(PyObject* list, PyObject* item) {
    const Py_ssize_t n = Py_SIZE(list);
    PyList_SET_ITEM(list, n, item);
    Py_SET_SIZE(list, n + 1);
}

// A Python str from UTF-8 text (surrogates passed through, as Utf8 gives them).
py::str to_py(std::string_view s);

// A Python int of a whole number read from text.
py::object to_py(const Whole& w);

// A coordinate as a double; numbers only (TypeError for anything else, as a comparison of a
// bound with it would raise). A whole number past the double range becomes an infinity.
double coordinate(py::handle v);

// The text of a box bound: a whole value as plain digits whatever its number type, a value with
// a fraction as its shortest text that reads back to it.
std::string bound_text(py::handle v);

}  // namespace world
