// The message buffers as the host sees them, and what the buffer operations share.
//
// `buffers` is a module-level list of the client; each element is a `buffer` whose ten fields
// are Python objects, so other subsystems read and change them as they would any Python
// object (the server's deletion of a message rewrites `items[i]` in place, for example). The
// operations here reach the fields by attribute name, so any object with those fields counts as
// a buffer.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "host/host.hpp"

namespace buffers {

namespace py = pybind11;

// The record itself: the class `buffer` keeps these fields in fixed slots of its instances
// (host/slot_class.hpp), in this order, and any other attribute in the instance's __dict__.
// Every field holds whatever Python object was stored in it.
struct Buffer {
    py::object interrupt, active, pos, name, items, ids, owners, soundname, hidden, speak;
};

// The current value of the module-level name `buffers`.
py::list buffer_list();
// A copy of the list, so a walk is not disturbed by buffers added or removed meanwhile.
py::list snapshot(const py::list& l);

// The lock on the buffer list and the messages it holds: taken around every change of the
// messages, the list or a review position made here, and by the translation worker while it
// copies the message it translates. It is taken without blocking the host: a thread that has to
// wait gives up the GIL while it waits. Nothing that calls back into Python code of others runs
// while it is held.
class ListLock {
public:
    ListLock();
    ~ListLock();
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

// Field of a buffer by name.
py::object field(py::handle b, const char* name);
void set_field(py::handle b, const char* name, py::object v);


// The text as UTF-8; a text that cannot be encoded has its faulty characters replaced.
std::string utf8(py::handle text);

// `raw` as an index among `n` elements (n > 0): a whole number is brought inside 0 to n - 1, any
// other value counts as 0; `moved` tells whether the index differs from `raw`.
std::size_t kept_index(py::handle raw, std::size_t n, bool& moved);

// Index of the focused buffer, after g.bufferpos has been brought back inside the list (and
// stored so when it had to move); nothing when there are no buffers.
std::optional<std::size_t> focused_index(const py::list& l);

// Review position of a buffer, brought back inside its messages (and stored so when it had to
// move); 0 for a buffer without messages.
std::size_t review_position(py::handle b);

// Rewrites "buffers.dat" from the current list now. A list that cannot be saved (a field of a
// kind the file cannot hold, message lists of different lengths) and a file that cannot be
// written leave the file as it was.
void save_buffers();

// A stored message is saved at most once a second while messages arrive (save_pace.hpp):
// `save_buffers_when_due` writes what waits once its time has come (the world tick asks every
// frame); `save_waiting_buffers` writes what waits at once (leaving the game, reset, the end).
void save_buffers_when_due();
void save_waiting_buffers();

// Path of "buffers.dat".
std::string buffers_path();

}  // namespace buffers
