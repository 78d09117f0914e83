/*
 * Puts key tests, comparisons of g's fields, timers, speech and sends behind plain functions in
 * namespace game. No game state is kept here: each call reads the field or client name afresh, so
 * a name defined anew later takes effect. The static handles hold just attribute names. Since the
 * calls work on Python objects, the GIL must be held.
 */
#include "game/play.hpp"

#include "host/keys.hpp"

namespace game {

namespace {

// The client's bare name, looked up when it is used.
py::object client_name(const char* n) { return host::client().get(n); }

py::object field(const char* f) { return host::gattr(f); }

}  // namespace

py::object key(const char* name) { return client_name(name); }

bool pressed(const char* k) { return host::keys::ask(host::keys::Query::pressed, k); }
bool down(const char* k) { return host::keys::ask(host::keys::Query::down, k); }
bool up(const char* k) { return host::keys::ask(host::keys::Query::up, k); }
bool holding(const char* k) { return host::keys::ask_holding(k); }

bool shift() { return host::keys::ask_operation("shift_is_down"); }
bool alt() { return host::keys::ask_operation("alt_is_down"); }

// The key name is tried first, then the frame's scan code, read once and compared with each listed
// code. An empty list leaves the key name as the sole test.
bool counts(const char* k, std::initializer_list<int> codes) {
    if (pressed(k)) return true;
    static const py::handle scancode_f = host::name("current_scancode");
    py::object code = host::gfield(scancode_f);
    for (int c : codes) {
        if (host::compare(code, c, Py_EQ)) return true;
    }
    return false;
}

bool truth(const char* f) { return host::gtrue(f); }

bool is(const char* f, py::handle value) { return host::compare(field(f), value, Py_EQ); }

// Compares with Python's True, so 1 passes and 2 does not, whereas truth accepts both.
bool is_true(const char* field) { return is(field, py::bool_(true)); }

bool is_int(const char* f, long v) { return host::compare(field(f), v, Py_EQ); }

bool elapsed(const char* timer, int op, long ms) {
    static const py::handle elapsed_f = host::name("elapsed");
    return host::compare(field(timer).attr(elapsed_f), ms, op);
}

void restart(const char* timer) {
    static const py::handle restart_f = host::name("restart");
    field(timer).attr(restart_f)();
}

void say(const std::string& text) { host::client().call("speak", text); }

void send(int channel, const std::string& text) { host::send(channel, text); }

bool developer() { return !host::truth(client_name("SCRIPT_COMPILED")); }

std::string text_of(const char* field) { return host::str(host::gattr(field)); }

}  // namespace game
