// The buffer record, the buffer list and its lookups, adding messages, and the saved copy.
#include "buffers/buffer_list.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "buffers/buffer_file.hpp"
#include "buffers/save_pace.hpp"
#include "host/define.hpp"
#include "host/load_steps.hpp"
#include "host/slot_class.hpp"

namespace buffers {

namespace {

using host::client;
using host::truth;

// One mutex for the whole process, taken through ListLock around changes to the buffer list and to
// the message lists inside its buffers.
std::mutex& list_mutex() {
    static std::mutex* m = new std::mutex;   // never destroyed: workers may outlive statics
    return *m;
}

// Made on the first call and never freed: a static py::str would drop its reference at process
// exit, when the interpreter may already be gone.
const py::str& text_all() {
    static py::str* s = new py::str("all");
    return *s;
}

const py::str& text_empty() {
    static py::str* s = new py::str("");
    return *s;
}

// ---- values as the saved file holds them ------------------------------------------------

std::optional<std::int64_t> whole_of(py::handle v) {
    // Python counts a bool as an int. Refusing it here keeps a True out of pos and ids, and lets
    // flag_of tell the two kinds apart.
    return host::whole_number(v, /*accept_bool=*/false);
}

std::optional<Flag> flag_of(py::handle v) {
    if (PyBool_Check(v.ptr())) return Flag(v.ptr() == Py_True);
    if (auto n = whole_of(v)) return Flag(*n);
    return std::nullopt;
}

std::optional<std::string> text_of(py::handle v) {
    if (!PyUnicode_Check(v.ptr())) return std::nullopt;
    return utf8(v);
}

// Takes a list but not a tuple. The length is read once and the items are borrowed references, so
// conv must not shorten the list.
template <class T, class Conv>
bool list_of(py::handle v, std::vector<T>& out, Conv conv) {
    if (!PyList_Check(v.ptr())) return false;
    const Py_ssize_t n = PyList_GET_SIZE(v.ptr());
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        auto e = conv(py::handle(PyList_GET_ITEM(v.ptr(), i)));
        if (!e) return false;
        out.push_back(std::move(*e));
    }
    return true;
}

// The plain C++ copy of a Python buffer object. A value of the wrong kind gives nullopt, while a
// missing attribute raises out of field; save_buffers gives up the save in both cases.
std::optional<SavedBuffer> saved_of(py::handle b) {
    SavedBuffer s;
    auto interrupt = flag_of(field(b, "interrupt"));
    auto active = flag_of(field(b, "active"));
    auto hidden = flag_of(field(b, "hidden"));
    auto speak = flag_of(field(b, "speak"));
    auto pos = whole_of(field(b, "pos"));
    auto name = text_of(field(b, "name"));
    auto soundname = text_of(field(b, "soundname"));
    if (!interrupt || !active || !hidden || !speak || !pos || !name || !soundname) {
        return std::nullopt;
    }
    s.interrupt = *interrupt;
    s.active = *active;
    s.hidden = *hidden;
    s.speak = *speak;
    s.name = std::move(*name);
    s.soundname = std::move(*soundname);
    if (!list_of(field(b, "items"), s.items, text_of) ||
        !list_of(field(b, "owners"), s.owners, text_of) ||
        !list_of(field(b, "ids"), s.ids, whole_of)) {
        return std::nullopt;
    }
    // decode_buffers refuses lists of unequal length and a position outside them, so both are
    // settled before writing. With three messages a pos of 7 is saved as 2 and -1 as 0. An empty
    // buffer is handled apart because clamp would get an upper bound of -1, below its lower one.
    const auto n = s.items.size();
    if (s.owners.size() != n || s.ids.size() != n) return std::nullopt;
    // The review position belongs inside the messages; the review keys keep it there too.
    s.pos = n == 0 ? 0 : std::clamp<std::int64_t>(*pos, 0, static_cast<std::int64_t>(n) - 1);
    return s;
}

py::object flag_object(const Flag& f) {
    if (const bool* b = std::get_if<bool>(&f)) return py::bool_(*b);
    return py::int_(std::get<std::int64_t>(f));
}

py::list texts_object(const std::vector<std::string>& v) {
    py::list l;
    for (const auto& t : v) l.append(py::str(t));
    return l;
}

// ---- the record -----------------------------------------------------------------------------

Buffer make_buffer(py::object n, py::object snd) {
    // The three lists are new objects on each call; buffers sharing one would show each other's
    // messages.
    Buffer b;
    b.interrupt = py::bool_(false);
    b.active = py::int_(1);
    b.pos = py::int_(0);
    b.name = std::move(n);
    b.items = py::list();
    b.ids = py::list();
    b.owners = py::list();
    b.soundname = std::move(snd);
    b.hidden = py::bool_(false);
    b.speak = py::bool_(true);
    return b;
}

// slot_values returns its values in this same order, and position alone ties a value to its name.
// All of them are py::object there, so the compiler does not notice a swap: change both together.
const std::vector<std::string> kFields = {"interrupt", "active", "pos",       "name",   "items",
                                          "ids",       "owners", "soundname", "hidden", "speak"};

std::vector<py::object> slot_values(Buffer b) {
    return {std::move(b.interrupt), std::move(b.active), std::move(b.pos),
            std::move(b.name),      std::move(b.items),  std::move(b.ids),
            std::move(b.owners),    std::move(b.soundname), std::move(b.hidden),
            std::move(b.speak)};
}

// Null until define_buffer_class has run. new_buffer uses the pointer without a check, so the
// class must be defined before the first buffer is made.
const host::SlotClass*& buffer_class() {
    static const host::SlotClass* cls = nullptr;
    return cls;
}

py::object new_buffer(Buffer b) { return buffer_class()->make(slot_values(std::move(b))); }

// The reverse of saved_of: flags come back as the bool or int they were saved as, and the texts
// and ids as fresh Python lists.
py::object buffer_object(const SavedBuffer& s) {
    Buffer b = make_buffer(py::str(s.name), py::str(s.soundname));
    b.interrupt = flag_object(s.interrupt);
    b.active = flag_object(s.active);
    b.pos = py::int_(s.pos);
    b.items = texts_object(s.items);
    py::list ids;
    for (auto id : s.ids) ids.append(py::int_(id));
    b.ids = std::move(ids);
    b.owners = texts_object(s.owners);
    b.hidden = flag_object(s.hidden);
    b.speak = flag_object(s.speak);
    return new_buffer(std::move(b));
}

void define_buffer_class(host::Namespace& ns) {
    py::module_& m = ns.module();
    // A companion binding of the same name gives way, as a later definition does.
    host::SlotClass& cls = host::SlotClass::define(
        m, "buffer", kFields, {"n", "snd"}, [](const std::vector<py::object>& a) {
            // a[0] and a[1] are n and snd, in the order of the parameter names above. Construction
            // from Python thus gets the same defaults as create_buffer.
            return slot_values(make_buffer(a[0], a[1]));
        });
    buffer_class() = &cls;
    py::setattr(cls.type(), "__doc__", py::str("A named, speakable history of messages."));
    cls.def("__repr__", [](py::object b) {
        return "<buffer " + py::repr(field(b, "name")).cast<std::string>() + " with " +
               std::to_string(py::len(field(b, "items"))) + " messages>";
    });
}

// ---- the list -------------------------------------------------------------------------------

void create_buffer(py::object bname, py::object snd) {
    // The object is complete before the lock is taken, which leaves just the append inside it. A
    // name already in the list is not refused; lookups by name then find the earlier buffer.
    py::object b = new_buffer(make_buffer(std::move(bname), std::move(snd)));
    py::list l = buffer_list();
    ListLock lock;
    l.append(b);
}

void create_all_buffers() {
    host::Namespace& ns = client();
    for (const char* n : {"all", "chats", "map_messages", "clan_messages", "private messages",
                          "signs", "notifications", "online and offline notifications",
                          "deaths_and_kills", "misc"}) {
        ns.call("create_buffer", n);
    }
    // With SCRIPT_COMPILED false this buffer is made for any player; otherwise it depends on the
    // player's name.
    if (!truth(ns.get("SCRIPT_COMPILED")) || host::gattr("name").equal(py::str("dervanholt"))) {
        ns.call("create_buffer", "feedback");
    }
    // This one is looked up first so that it is not added twice. The ten names above are added
    // without such a check, so a second call would double them.
    if (!truth(ns.call("buffer_exists", "administration"))) {
        ns.call("create_buffer", "administration");
    }
}

// Walks a copy, since comparing names may run Python code that changes the list. The result holds
// its own reference and stays valid when the copy is gone; no match gives None.
py::object first_named(py::handle want) {
    for (py::handle b : snapshot(buffer_list())) {
        if (field(b, "name").equal(want)) return py::reinterpret_borrow<py::object>(b);
    }
    return py::none();
}

bool buffer_exists(py::object b) { return !first_named(b).is_none(); }

py::object buffer_active(py::object buffername) {
    py::object b = first_named(buffername);
    return b.is_none() ? py::object(py::int_(0)) : field(b, "active");
}

// Returns the `speak` field as it stands: a new buffer answers True and an unknown name False.
// add_buffer_item relies on this sense and speaks when the answer for "all" is true, so turning
// the value round here would silence it.
py::object buffer_muted(py::object buffername) {
    py::object b = first_named(buffername);
    return b.is_none() ? py::object(py::bool_(false)) : field(b, "speak");
}

void rembuf(py::object b) {
    py::list l = buffer_list();
    ListLock lock;
    // Removes all buffers of that name, from the end so that a deletion does not shift the indexes
    // still to visit. With matches at 1 and 2, deleting 2 leaves the other at 1; going upwards,
    // deleting 1 would move it there and the loop would step past it.
    for (Py_ssize_t i = static_cast<Py_ssize_t>(py::len(l)) - 1; i >= 0; --i) {
        if (field(l[py::int_(i)], "name").equal(b)) {
            if (PySequence_DelItem(l.ptr(), i) != 0) throw py::error_already_set();
        }
    }
}

// ---- messages -------------------------------------------------------------------------------

// The pace of the saves. Every caller holds the GIL, which keeps it consistent.
constexpr auto kSaveGap = std::chrono::seconds(1);

// add_buffer_item reports each stored message here with changed, save_buffers reports a write with
// written, and due and pending decide whether a write is made.
SavePace& save_pace() {
    static auto* pace = new SavePace(kSaveGap);
    return *pace;
}

// `text` cut to what one stored message keeps (a text that fits is returned as it is).
py::object bounded(py::object text) {
    if (!PyUnicode_Check(text.ptr())) return text;
    PyObject* t = text.ptr();
    const Py_ssize_t length = PyUnicode_GET_LENGTH(t);
    // A code point takes at most four bytes in UTF-8, so ten characters need at most 40. Texts
    // this short skip the count below.
    if (static_cast<std::size_t>(length) <= kItemBytes / 4) return text;   // fits in any case
    const int kind = PyUnicode_KIND(t);
    const void* data = PyUnicode_DATA(t);
    // utf8_prefix works on code points read straight from the string's storage, so its result is a
    // count of characters and serves as the end of the substring. `text` keeps that storage alive
    // meanwhile.
    const std::size_t keep = utf8_prefix(
        static_cast<std::size_t>(length), kItemBytes,
        [&](std::size_t i) { return PyUnicode_READ(kind, data, static_cast<Py_ssize_t>(i)); });
    if (keep == static_cast<std::size_t>(length)) return text;
    PyObject* cut = PyUnicode_Substring(t, 0, static_cast<Py_ssize_t>(keep));
    if (!cut) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(cut);
}

// Looks through all buffers in the list it is given, including those that are not active.
bool stored_anywhere(const py::list& all, py::handle item) {
    for (py::handle b : all) {
        if (field(b, "items").contains(item)) return true;
    }
    return false;
}

void add_buffer_item(py::object buffername, py::object item, py::object snd, py::object owner) {
    // An empty message is dropped here: nothing is logged, spoken, stored or saved.
    if (item.equal(text_empty())) return;
    item = bounded(std::move(item));
    owner = bounded(std::move(owner));
    host::Namespace& ns = client();
    const py::list walk = snapshot(buffer_list());
    // Decided once, before anything is appended; inside the loop, the copy just put in one buffer
    // would make the next one look like a repeat. The first "hi" is stored as "hi", and a second
    // and third as "hi " with one space. Speech and log get the text without the space.
    const bool repeated = stored_anywhere(walk, item);
    const py::object stored = repeated ? py::object(item + py::str(" ")) : item;
    const py::object stored_owner = owner.equal(text_empty()) ? py::object(py::str("none"))
                                                              : owner;
    // Several buffers may share the name; the message is still spoken once per call.
    bool spoken = false;
    for (py::handle b : walk) {
        if (!field(b, "active").equal(py::int_(1))) continue;
        const py::object name = field(b, "name");
        const bool is_all = name.equal(text_all());
        if (!is_all && !name.equal(buffername)) continue;
        // A message for "chats" is logged and stored in "chats", and copied to "all" if the
        // `speak` field of "chats" is true. One addressed to "all" itself skips the log, the sound
        // and the speech. With no buffer called buffername, buffer_muted answers False and "all"
        // gets no copy.
        if (!is_all) {
            ns.call("log", item, true);
            if (truth(field(b, "speak")) && truth(ns.call("buffer_muted", text_all()))) {
                py::object soundname = field(b, "soundname");
                if (!soundname.equal(text_empty())) {
                    // `snd` replaces the buffer's own sound but does not add one: where soundname
                    // is empty, nothing plays even if `snd` is given.
                    py::object which = snd.equal(text_empty()) ? soundname : snd;
                    host::gattr("p").attr("play_stationary")(which, false);
                }
                if (!spoken) {
                    ns.call("speak", item, ns.call("int_to_bool", field(b, "interrupt")));
                    spoken = true;
                }
            }
        } else if (!truth(ns.call("buffer_muted", buffername))) {
            continue;
        }
        // Drawn anew for each buffer, so the copies in "chats" and "all" do not share an id by
        // design. This call and the field reads come before the lock, which then covers the
        // appends alone.
        py::object id = ns.call("random", 1, 1000000000);
        py::object items = field(b, "items");
        py::object owners = field(b, "owners");
        py::object ids = field(b, "ids");
        {
            ListLock lock;
            // The three appends stay under one lock because the lists are matched by index. If
            // their lengths came apart, saved_of would refuse the buffer and with it the whole
            // save.
            items.attr("append")(stored);
            owners.attr("append")(stored_owner);
            ids.attr("append")(id);
        }
        save_pace().changed();
    }
    // Asked after the loop, so that one write covers all the buffers the message went to.
    save_buffers_when_due();
}

// Calls `hit(items, owners, ids, i)` for every stored message whose text is `item`, in list
// order, until it returns true; returns whether one did.
template <class Hit>
bool find_message(py::handle item, Hit hit) {
    for (py::handle b : snapshot(buffer_list())) {
        py::object items = field(b, "items");
        py::object owners = field(b, "owners");
        py::object ids = field(b, "ids");
        // The shortest list sets the bound, so `hit` can index owners and ids without a check of
        // its own.
        const std::size_t n = std::min({py::len(items), py::len(owners), py::len(ids)});
        for (std::size_t i = 0; i < n; ++i) {
            if (!py::object(items[py::int_(i)]).equal(item)) continue;
            // The buffer itself goes first, which lets `id` compare its pos. A false answer moves
            // on to the next message with the same text.
            if (hit(b, owners, ids, i)) return true;
        }
    }
    return false;
}

// One matching message owned by the current `name` is enough; the same text from another owner
// does not end the search.
bool owner(py::object item) {
    py::object me = host::gattr("name");
    return find_message(item, [&](py::handle, py::object& owners, py::object&, std::size_t i) {
        return py::object(owners[py::int_(i)]).equal(me);
    });
}

bool owner_isempty(py::object item) {
    // add_buffer_item stores the word "none" for an empty owner, so that word is what is looked
    // for.
    const py::str none("none");
    return find_message(item, [&](py::handle, py::object& owners, py::object&, std::size_t i) {
        return py::object(owners[py::int_(i)]).equal(none);
    });
}

// The id of the first message with this text that is the one under review in its buffer.
py::object id(py::object item) {
    py::object found = py::str("");
    find_message(item, [&](py::handle b, py::object&, py::object& ids, std::size_t i) {
        // A text at index 2 counts while its buffer's pos is 2; at pos 1 the search goes on. With
        // no such message the result is an empty text, not a number.
        if (!field(b, "pos").equal(py::int_(i))) return false;
        found = ids[py::int_(i)];
        return true;
    });
    return found;
}

// ---- the saved copy -------------------------------------------------------------------------

bool is_os_error(const py::error_already_set& e) { return e.matches(PyExc_OSError); }

// A saved copy that does not read as a buffer list is moved aside as "buffers.dat.damaged",
// where the player can still find it, and the player is told so once.
void set_damaged_copy_aside(const std::string& path) {
    const std::string aside = path + ".damaged";
    // On POSIX systems this replaces an earlier ".damaged" file. When the rename fails, the file
    // stays where it was and the player is told nothing.
    if (::rename(path.c_str(), aside.c_str()) != 0) return;
    host::note(host::Note::told, "Your saved messages were damaged. They have been set aside, and "
                                 "the game starts with empty message buffers.");
}

// Start-up: the saved list replaces the standard buffers when saving is on and the file holds
// a valid list; with saving off the file is deleted.
void restore_buffers() {
    host::Namespace& ns = client();
    py::object keep = host::gattr("buffersave");
    const std::string file = buffers_path();
    const py::str path(file);
    bool damaged = false;
    try {
        // A `buffersave` of 1 restores and 0 deletes the file further down; another value does
        // neither.
        if (keep.equal(py::int_(1)) && truth(ns.call("file_exists", path))) {
            py::object data = ns.call("file_get_contents", path, "rb");
            if (PyBytes_Check(data.ptr())) {
                auto list = decode_buffers(std::string_view(PyBytes_AS_STRING(data.ptr()),
                                                            PyBytes_GET_SIZE(data.ptr())));
                // Set only when bytes were read and refused. A file that could not be read at all
                // is therefore not moved aside.
                damaged = !list;
                if (list) {
                    // The new list is built in full first, so an error on the way leaves the
                    // standard buffers whole. The slice then replaces the contents of the existing
                    // list object, and whoever holds that list sees the restored buffers.
                    py::list fresh;
                    for (const auto& s : *list) fresh.append(buffer_object(s));
                    py::list l = buffer_list();
                    ListLock lock;
                    if (PyList_SetSlice(l.ptr(), 0, PY_SSIZE_T_MAX, fresh.ptr()) != 0) {
                        throw py::error_already_set();
                    }
                }
            }
        }
    } catch (py::error_already_set& e) {
        // A file that cannot be read leaves the standard buffers, without a word.
        if (host::goes_on_up(e)) throw;
    }
    if (damaged) set_damaged_copy_aside(file);
    if (keep.equal(py::int_(0))) ns.call("file_delete", path);
}

void define_buffer_ops(host::Namespace& ns) {
    define_buffer_class(ns);
    host::define(ns, "create_buffer", &create_buffer, py::arg("bname"),
                 py::arg("snd") = py::str(""));
    host::define(ns, "create_all_buffers", &create_all_buffers);
    host::define(ns, "buffer_exists", &buffer_exists, py::arg("b"));
    host::define(ns, "buffer_active", &buffer_active, py::arg("buffername"));
    host::define(ns, "buffer_muted", &buffer_muted, py::arg("buffername"));
    host::define(ns, "rembuf", &rembuf, py::arg("b"));
    host::define(ns, "add_buffer_item", &add_buffer_item, py::arg("buffername"), py::arg("item"),
                 py::arg("snd") = py::str(""), py::arg("owner") = py::str(""));
    host::define(ns, "owner", &owner, py::arg("item"));
    host::define(ns, "owner_isempty", &owner_isempty, py::arg("item"));
    host::define(ns, "id", &id, py::arg("item"));
    host::define(ns, "save_buffers", &save_buffers);
    host::define(ns, "save_waiting_buffers", &save_waiting_buffers);
    // A fresh start of the pace, as a new process has: for tests that run many clients' worth
    // of buffers in one process.
    host::define(ns, "_reset_buffer_saves", +[] { save_pace() = SavePace(kSaveGap); });
    host::define(ns, "restore_buffers", &restore_buffers);
}

QL_AT_LOAD_STEP(17, 100, &define_buffer_ops);

}  // namespace

// ---- shared helpers -------------------------------------------------------------------------

py::list buffer_list() { return client().get("buffers"); }

// A shallow copy: the list is new but the buffers in it are the same objects. Loops over it may
// call Python code while the real list grows or shrinks, and changes to a buffer's fields still
// reach the original.
py::list snapshot(const py::list& l) {
    return py::reinterpret_steal<py::list>(PySequence_List(l.ptr()));
}

// The mutex is not recursive: code that holds a ListLock must not make another, nor call something
// that does, such as create_buffer or a review_position that corrects pos.
ListLock::ListLock() {
    std::mutex& m = list_mutex();
    // A free mutex is taken without giving up the GIL. When it is held elsewhere, the GIL is
    // released for the wait, because the holder may need it to finish; waiting with it held would
    // leave both threads stuck.
    if (!m.try_lock()) {
        py::gil_scoped_release unlocked;
        m.lock();
    }
}

ListLock::~ListLock() { list_mutex().unlock(); }

py::object field(py::handle b, const char* name) { return b.attr(host::name(name)); }

void set_field(py::handle b, const char* name, py::object v) {
    b.attr(host::name(name)) = std::move(v);
}

std::string utf8(py::handle text) {
    Py_ssize_t size = 0;
    if (PyUnicode_Check(text.ptr())) {
        if (const char* s = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) {
            return std::string(s, static_cast<std::size_t>(size));
        }
        // A lone surrogate has no UTF-8 form and makes the call above fail with a Python error
        // set, which must be cleared before more Python code runs. The second try puts a question
        // mark in its place, so one odd character does not stop a save.
        PyErr_Clear();
        py::bytes b = py::reinterpret_borrow<py::object>(text).attr("encode")("utf-8",
                                                                              "replace");
        return std::string(b);
    }
    return host::str(text);
}

// Needs n of at least 1, as the upper bound of clamp would otherwise be -1. With n 5, 3 stays 3, 7
// becomes 4 and -2 becomes 0. A value that is not a whole number, True included, becomes 0.
// `moved` tells the caller to write the result back.
std::size_t kept_index(py::handle raw, std::size_t n, bool& moved) {
    auto v = whole_of(raw);
    const auto kept = std::clamp<std::int64_t>(v.value_or(0), 0, static_cast<std::int64_t>(n) - 1);
    moved = !v || *v != kept;
    return static_cast<std::size_t>(kept);
}

std::optional<std::size_t> focused_index(const py::list& l) {
    const std::size_t n = py::len(l);
    if (n == 0) return std::nullopt;
    bool moved = false;
    const std::size_t at = kept_index(host::gattr("bufferpos"), n, moved);
    // Written back only after a correction, so the stored position and the returned one agree.
    // With an empty list bufferpos is left alone.
    if (moved) host::gset("bufferpos", py::int_(at));
    return at;
}

std::size_t review_position(py::handle b) {
    const std::size_t n = py::len(field(b, "items"));
    py::object raw = field(b, "pos");
    bool moved = false;
    std::size_t at = 0;
    if (n > 0) {
        at = kept_index(raw, n, moved);
    } else {
        // kept_index cannot take an empty list, so this case is checked by hand: the position is
        // 0, and any other stored value is corrected to that.
        auto v = whole_of(raw);
        moved = !v || *v != 0;
    }
    if (moved) {
        ListLock lock;
        set_field(b, "pos", py::int_(at));
    }
    return at;
}

std::string buffers_path() {
    return host::str(client().get("DIRECTORY_APPDATA")) + "/kestrow/quorland_python/buffers.dat";
}

void save_buffers_when_due() {
    if (save_pace().due(SavePace::Clock::now())) save_buffers();
}

// Does not ask the time, unlike save_buffers_when_due: a message held back by the one-second gap
// is written at once.
void save_waiting_buffers() {
    if (save_pace().pending()) save_buffers();
}

void save_buffers() {
    // Whatever comes of this write, nothing waits for the next one.
    save_pace().written(SavePace::Clock::now());
    std::vector<SavedBuffer> list;
    {
        // From here on the work is on plain copies; the snapshot is released before encoding and
        // writing begin.
        const py::list walk = snapshot(buffer_list());
        list.reserve(py::len(walk));
        try {
            for (py::handle b : walk) {
                auto s = saved_of(b);
                // One buffer that cannot be saved ends the whole save, and the file keeps its
                // earlier content rather than a list with a gap.
                if (!s) return;
                list.push_back(std::move(*s));
            }
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
            return;   // an element without the fields of a buffer
        }
    }
    // An empty list is no saved copy a start could restore (its reader takes it for a damaged
    // file and tells the player so): the file keeps what it had.
    if (list.empty()) return;
    auto bytes = encode_buffers(list);
    if (!bytes) return;
    host::Namespace& ns = client();
    // The same folder that buffers_path puts the file in. The two must change together, or the
    // folder made here is not the one written to.
    const std::string folder =
        host::str(ns.get("DIRECTORY_APPDATA")) + "/kestrow/quorland_python";
    try {
        if (!truth(ns.call("directory_exists", folder))) ns.call("directory_create", folder);
        ns.call("file_put_contents", buffers_path(), py::bytes(*bytes), "wb");
    } catch (py::error_already_set& e) {
        // A full disk or a folder that cannot be made: the message is kept in memory, and the
        // file keeps its last whole content (it is replaced atomically).
        if (!is_os_error(e)) throw;
    }
}

}  // namespace buffers
