#include "host/host.hpp"
#include "host/keys.hpp"

#include <cxxabi.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <exception>

#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace host {

namespace {

struct HandoverSlot {
    py::object screen;   // a callable, or none when `screen_name` names it
    std::string screen_name;
    py::tuple args;
    bool pending = false;
};

// Only touched with the GIL held.
HandoverSlot& handover_slot() {
    static auto* slot = new HandoverSlot();   // leaked on purpose: no destructor after finalise
    return *slot;
}

PyObject* handover_type = nullptr;

Namespace& client_ns() {
    static auto* ns = new Namespace();
    return *ns;
}

py::module_& g_mod() {
    static auto* m = new py::module_();
    return *m;
}

}  // namespace

namespace {

// The interned strings by text. Each key is a view of the UTF-8 text its interned string keeps,
// so a look-up copies nothing. The strings and the map live for the life of the process.
std::unordered_map<std::string_view, PyObject*>& names_by_text() {
    static auto* cache = new std::unordered_map<std::string_view, PyObject*>();
    return *cache;
}

// In front of it, a small table keyed by the address of the caller's text: nearly every caller
// passes a literal, the same few hundred addresses on every pass of the play loop, and hashing
// an address is much cheaper than hashing the text. A slot answers only when its text still
// equals the caller's (an address may be reused for another text built at run time), so a
// stale slot costs a comparison and never gives a wrong name; a literal's address is trusted
// without the comparison.
struct NameSlot {
    const char* address = nullptr;
    const char* text = nullptr;   // the interned string's own UTF-8 text
    PyObject* interned = nullptr;
    bool fixed = false;           // the address is a literal's: the text there never changes
};
constexpr size_t kNameSlots = 4096;   // a power of two; slots are taken in pairs

// The pair of slots for an address: the newest name first, the one it displaced second, so two
// hot names that land on the same pair do not keep pushing each other out.
NameSlot* name_pair(const char* attr) {
    static auto* slots = new NameSlot[kNameSlots];
    auto a = reinterpret_cast<uintptr_t>(attr);
    a ^= a >> 17;
    a *= 0x9E3779B97F4A7C15ull;
    return &slots[(a >> 40) & (kNameSlots - 2)];
}

// The read-only segments of the image that holds this code. A text there is a literal of the
// module (or of the library linked into it): it never changes and its address is never reused
// while the process lives (extension modules are not unloaded), so a slot keyed by such an
// address needs no comparison of the text.
struct ReadOnlyRanges {
    uintptr_t from[8] = {};
    uintptr_t to[8] = {};
    int count = 0;
};

int note_read_only(dl_phdr_info* info, size_t, void* data) {
    auto* ranges = static_cast<ReadOnlyRanges*>(data);
    static const char here[] = "a literal of this image";
    const auto probe = reinterpret_cast<uintptr_t>(here);
    bool ours = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t from = info->dlpi_addr + ph.p_vaddr;
        if (probe >= from && probe < from + ph.p_memsz) ours = true;
    }
    if (!ours) return 0;
    for (int i = 0; i < info->dlpi_phnum && ranges->count < 8; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) continue;
        ranges->from[ranges->count] = info->dlpi_addr + ph.p_vaddr;
        ranges->to[ranges->count] = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        ++ranges->count;
    }
    return 1;
}

bool read_only_text(const char* attr) {
    static const ReadOnlyRanges ranges = [] {
        ReadOnlyRanges r;
        dl_iterate_phdr(&note_read_only, &r);
        return r;
    }();
    const auto a = reinterpret_cast<uintptr_t>(attr);
    for (int i = 0; i < ranges.count; ++i) {
        // The whole text, up to its zero byte, lies in the segment.
        if (a >= ranges.from[i] && a + std::strlen(attr) < ranges.to[i]) return true;
    }
    return false;
}

bool holds(const NameSlot& slot, const char* attr) {
    return slot.address == attr && (slot.fixed || std::strcmp(slot.text, attr) == 0);
}

}  // namespace

py::handle name(const char* attr) {
    // The GIL serialises access to both tables.
    NameSlot* pair = name_pair(attr);
    if (holds(pair[0], attr)) return pair[0].interned;
    if (holds(pair[1], attr)) return pair[1].interned;
    auto& cache = names_by_text();
    const std::string_view key(attr);
    auto it = cache.find(key);
    PyObject* s = nullptr;
    if (it != cache.end()) {
        s = it->second;
    } else {
        s = PyUnicode_InternFromString(attr);
        if (!s) throw py::error_already_set();
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(s, &size);
        if (!text) {
            Py_DECREF(s);
            throw py::error_already_set();
        }
        it = cache.emplace(std::string_view(text, static_cast<size_t>(size)), s).first;
    }
    pair[1] = pair[0];
    pair[0] = NameSlot{attr, it->first.data(), s, read_only_text(attr)};
    return s;
}

PyObject* Namespace::find(py::handle interned) const {
    PyObject* v = PyDict_GetItemWithError(PyModule_GetDict(mod_.ptr()), interned.ptr());
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

py::object Namespace::get(py::handle interned) const {
    if (PyObject* v = find(interned)) return py::reinterpret_borrow<py::object>(v);
    // Fall back to the host's built-ins, as a bare name in Python code would.
    PyObject* builtins = PyEval_GetBuiltins();
    PyObject* v = builtins ? PyDict_GetItemWithError(builtins, interned.ptr()) : nullptr;
    if (v) return py::reinterpret_borrow<py::object>(v);
    if (PyErr_Occurred()) throw py::error_already_set();
    // A NameError that names the missing name, as the host's own does.
    const std::string n = py::str(interned).cast<std::string>();
    py::object err = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(PyExc_NameError, "s", ("name '" + n + "' is not defined").c_str()));
    if (!err) throw py::error_already_set();
    err.attr("name") = interned;
    PyErr_SetObject(PyExc_NameError, err.ptr());
    throw py::error_already_set();
}

py::object Namespace::get(const char* n) const { return get(name(n)); }

bool Namespace::has(const char* n) const {
    const py::handle key = name(n);
    if (find(key)) return true;
    // Not in the module's names: only the module type's own attributes (all of them dunders)
    // or a module __getattr__ can still answer, which hasattr asks.
    static const py::handle module_getattr = name("__getattr__");
    const bool dunder = n[0] == '_' && n[1] == '_';
    if (!dunder && PyModule_CheckExact(mod_.ptr()) && !find(module_getattr)) return false;
    return py::hasattr(mod_, key);
}

void Namespace::set(const char* n, py::object v) {
    mod_.attr(name(n)) = std::move(v);
}

void Namespace::bind_all(const py::module_& from) {
    py::object names;
    if (py::hasattr(from, "__all__")) {
        names = from.attr("__all__");
    } else {
        py::list pub;
        for (auto key : from.attr("__dict__").attr("keys")()) {
            std::string k = py::str(key);
            if (!k.empty() && k[0] != '_') pub.append(key);
        }
        names = pub;
    }
    for (auto key : names) {
        mod_.attr(key) = from.attr(key);
    }
}

namespace {

// The client's own operations by interned name: open addressing on the name's address, grown
// at half full. Written while the client loads (and by later definitions), read on every call
// through the door; the GIL serialises both.
struct OwnTable {
    struct Slot {
        PyObject* key = nullptr;
        OwnOperation op;
    };
    std::vector<Slot> slots = std::vector<Slot>(512);
    size_t used = 0;

    size_t start(PyObject* key) const {
        auto a = reinterpret_cast<uintptr_t>(key);
        a *= 0x9E3779B97F4A7C15ull;
        return (a >> 32) & (slots.size() - 1);
    }
    const OwnOperation* find(PyObject* key) const {
        for (size_t i = start(key);; i = (i + 1) & (slots.size() - 1)) {
            if (slots[i].key == key) return &slots[i].op;
            if (!slots[i].key) return nullptr;
        }
    }
    void put(PyObject* key, const OwnOperation& op) {
        if ((used + 1) * 2 > slots.size()) {
            std::vector<Slot> old(slots.size() * 2);
            old.swap(slots);
            used = 0;
            for (const Slot& s : old) {
                if (s.key) put(s.key, s.op);
            }
        }
        size_t i = start(key);
        while (slots[i].key && slots[i].key != key) i = (i + 1) & (slots.size() - 1);
        if (!slots[i].key) ++used;
        slots[i].key = key;
        slots[i].op = op;
    }
};

OwnTable& own_table() {
    static auto* t = new OwnTable();   // lives for the process, as the names it is keyed by
    return *t;
}

}  // namespace

void note_own_operation(py::handle interned, const OwnOperation& op) {
    // The object is kept for the life of the process, so its address never stands for another.
    Py_XINCREF(op.object);
    own_table().put(interned.ptr(), op);
}

const OwnOperation* own_operation(py::handle interned) { return own_table().find(interned.ptr()); }

bool holds_own(const char* n) {
    const py::handle key = name(n);
    const OwnOperation* op = own_operation(key);
    return op && op->object && client().find(key) == op->object;
}

namespace {

// The C++ failure of a direct call, while it is thrown again at the interpreter's boundary.
thread_local std::exception_ptr failure_at_boundary;

// Throws `failure` again inside an operation of pybind11's making, called through the
// interpreter, so that pybind11 makes of it exactly what it makes of the C++ failure of any
// operation called through the interpreter (the module's own translators first, then
// everyone's); that Python error is then thrown here, as py::error_already_set.
[[noreturn]] void raise_at_boundary(std::exception_ptr failure) {
    static PyObject* const rethrow = py::cpp_function([] {
        if (std::exception_ptr p = std::exchange(failure_at_boundary, nullptr)) {
            std::rethrow_exception(p);
        }
    }).release().ptr();   // kept for the life of the process
    failure_at_boundary = std::move(failure);
    PyObject* r = PyObject_CallNoArgs(rethrow);
    failure_at_boundary = nullptr;
    Py_XDECREF(r);
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "a failure was lost at the boundary");
    throw py::error_already_set();
}

}  // namespace

py::object run_own(const OwnOperation& op) {
    try {
        return op.invoke(op.fn);
    } catch (py::error_already_set&) {
        throw;
    } catch (ScreenHandover&) {
        throw;   // the dispatcher takes it in either form
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        raise_at_boundary(std::current_exception());
    }
}

py::object call_no_args(py::handle n, py::handle v) {
    const OwnOperation* op = own_operation(n);
    if (op && op->invoke && op->object == v.ptr()) return run_own(*op);
    PyObject* r = PyObject_CallNoArgs(v.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

Namespace& client() { return client_ns(); }
void set_client(py::module_ m) { client_ns() = Namespace(std::move(m)); }

py::module_ import(const char* module) {
    // A module the host has imported already is taken from sys.modules, as an import statement
    // finds it, without the trip through the import machinery.
    PyObject* found = PyImport_GetModule(name(module).ptr());
    if (found) {
        if (PyModule_Check(found)) return py::reinterpret_steal<py::module_>(found);
        Py_DECREF(found);
    } else if (PyErr_Occurred()) {
        throw py::error_already_set();
    }
    return py::module_::import(module);
}

py::module_& g() { return g_mod(); }

namespace {

// The dict of g when g is a plain module and `interned` a name its type does not define.
PyObject* plain_dict(py::handle interned) {
    PyObject* m = g_mod().ptr();
    if (!m || !PyModule_CheckExact(m) || !PyUnicode_CheckExact(interned.ptr())) return nullptr;
    if (PyUnicode_GET_LENGTH(interned.ptr()) >= 2 && PyUnicode_READ_CHAR(interned.ptr(), 0) == '_' &&
        PyUnicode_READ_CHAR(interned.ptr(), 1) == '_') {
        return nullptr;
    }
    return PyModule_GetDict(m);   // borrowed; never null for a module
}

}  // namespace

py::object gfield(py::handle interned) {
    if (PyObject* d = plain_dict(interned)) {
        PyObject* v = PyDict_GetItemWithError(d, interned.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return g_mod().attr(interned);
}

py::object gfield_if_any(py::handle interned) {
    if (PyObject* d = plain_dict(interned)) {
        PyObject* v = PyDict_GetItemWithError(d, interned.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) throw py::error_already_set();
        // A module __getattr__ may still answer the name.
    }
    PyObject* v = PyObject_GetAttr(g_mod().ptr(), interned.ptr());
    if (v) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

void gfield_set(py::handle interned, py::object v) {
    if (PyObject* d = plain_dict(interned)) {
        if (PyDict_SetItem(d, interned.ptr(), v.ptr()) != 0) throw py::error_already_set();
        return;
    }
    g_mod().attr(interned) = std::move(v);
}
void set_g(py::module_ gmod) { g_mod() = std::move(gmod); }

bool gtrue(const char* field) {
    return py::bool_(gattr(field));
}

void speak(const std::string& text, std::optional<bool> interrupt) {
    if (interrupt) {
        client().call("speak", text, *interrupt);
    } else {
        client().call("speak", text);
    }
}

void speak_waiting(const std::string& text) {
    py::object bound = client().get("speak");
    if (bound.is(import("speech").attr("speak"))) {
        bound(text, py::arg("waiting") = true);
    } else {
        bound(text);
    }
}

bool send(int channel, const std::string& text) {
    return gattr("n").attr("send_reliable")(0, text, channel).ptr() != Py_False;
}

std::string str(py::handle v) {
    return py::str(v).cast<std::string>();
}

bool compare(py::handle a, py::handle b, int op) {
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

namespace {

// x op y for a rich-comparison code: 1 or 0, or -1 for a code that is none of the six.
template <class T>
int compare_plain(T x, T y, int op) {
    switch (op) {
        case Py_LT: return x < y;
        case Py_LE: return x <= y;
        case Py_EQ: return x == y;
        case Py_NE: return x != y;
        case Py_GT: return x > y;
        case Py_GE: return x >= y;
        default: return -1;
    }
}

}  // namespace

bool compare_whole(long long a, long long b, int op) { return compare_plain(a, b, op) == 1; }

bool compare(py::handle a, long long b, int op) {
    PyObject* p = a.ptr();
    if (PyFloat_CheckExact(p) && b > -(1LL << 53) && b < (1LL << 53)) {
        // The whole number is exact as a double, so the double comparison is the host's.
        const int r = compare_plain(PyFloat_AS_DOUBLE(p), static_cast<double>(b), op);
        if (r >= 0) return r == 1;
    } else if (PyLong_CheckExact(p)) {
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(p, &overflow);
        if (overflow == 0 && !(x == -1 && PyErr_Occurred())) {
            const int r = compare_plain(x, b, op);
            if (r >= 0) return r == 1;
        }
        PyErr_Clear();
    }
    return compare(a, py::int_(b), op);
}

bool truth(py::handle v) {
    const int r = PyObject_IsTrue(v.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

bool truth_of_result(PyObject* result) {
    if (!result) throw py::error_already_set();
    const int r = PyObject_IsTrue(result);
    Py_DECREF(result);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

std::optional<long long> whole_number(py::handle v, bool accept_bool) {
    if (!v || !PyLong_Check(v.ptr())) return std::nullopt;
    if (!accept_bool && PyBool_Check(v.ptr())) return std::nullopt;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow != 0) return std::nullopt;
    if (n == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return n;
}

bool key_pressed(const char* key_name) { return keys::ask(keys::Query::pressed, key_name); }

bool key_down(const char* key_name) { return keys::ask(keys::Query::down, key_name); }

void start_worker(std::function<void()> body) {
    std::thread([body = std::move(body)]() mutable {
        try {
            py::gil_scoped_acquire gil;
            try {
                body();
            } catch (py::error_already_set& e) {
                e.discard_as_unraisable("quorland worker");
            }
            body = nullptr;   // drop captured Python objects while the GIL is held
        } catch (abi::__forced_unwind&) {
            throw;   // the host ending the thread at shutdown: must go on unwinding
        } catch (...) {
            // A worker ends quietly.
        }
    }).detach();
}

[[noreturn]] static void throw_handover() { throw ScreenHandover(); }

void hand_over(const char* screen, py::tuple args) {
    auto& s = handover_slot();
    s.screen = py::none();
    s.screen_name = screen;
    s.args = std::move(args);
    s.pending = true;
    throw_handover();
}

void hand_over_to(py::object screen, py::tuple args) {
    auto& s = handover_slot();
    s.screen = std::move(screen);
    s.screen_name.clear();
    s.args = std::move(args);
    s.pending = true;
    throw_handover();
}

bool is_handover(const py::error_already_set& e) {
    return handover_type && e.matches(handover_type);
}

bool goes_on_up(const py::error_already_set& e) {
    return is_handover(e) || !e.matches(PyExc_Exception);
}

void note(Note how, const std::string& text) {
    static const py::handle kinds[] = {name("log"), name("note"), name("tell")};
    attr(import("diagnostics"), kinds[static_cast<int>(how)])(text);
}

std::optional<std::string> setting(const char* key) {
    static const py::handle get_f = name("get");
    py::object v = attr(import("qlconfig"), get_f)(key, py::none());
    if (v.is_none()) return std::nullopt;
    return str(v);
}

void run_screens(py::object first, py::tuple args) {
    py::object screen = std::move(first);
    for (;;) {
        try {
            screen(*args);
            return;
        } catch (ScreenHandover&) {
        } catch (py::error_already_set& e) {
            if (!is_handover(e)) throw;
        }
        auto& s = handover_slot();
        if (!s.pending) return;
        s.pending = false;
        screen = s.screen_name.empty() ? s.screen : client().get(s.screen_name.c_str());
        args = std::move(s.args);
        s.screen = py::none();
        s.args = py::tuple();
    }
}

void register_handover(py::module_& m) {
    // Leaked on purpose, like every Python object this library keeps for the process's life.
    auto* exc = new py::exception<ScreenHandover>(m, "ScreenHandover", PyExc_BaseException);
    handover_type = exc->ptr();
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ScreenHandover&) {
            PyErr_SetString(handover_type, "screen hand-over");
        }
    });
}

}  // namespace host

