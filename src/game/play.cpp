#include "game/play.hpp"

namespace game {

namespace {

bool ask(const char* query, const char* k) {
    host::Namespace& ns = host::client();
    const int r = PyObject_IsTrue(ns.call(query, ns.get(k)).ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

bool ask0(const char* query) {
    const int r = PyObject_IsTrue(host::client().call(query).ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

}  // namespace

py::object key(const char* name) { return host::client().get(name); }

bool pressed(const char* k) { return ask("key_pressed", k); }
bool down(const char* k) { return ask("key_down", k); }
bool up(const char* k) { return ask("key_up", k); }
bool holding(const char* k) { return ask("key_holding", k); }

bool shift() { return ask0("shift_is_down"); }
bool alt() { return ask0("alt_is_down"); }

bool counts(const char* k, std::initializer_list<int> codes) {
    if (pressed(k)) return true;
    py::object code = host::gattr("current_scancode");
    for (int c : codes) {
        if (host::compare(code, py::int_(c), Py_EQ)) return true;
    }
    return false;
}

bool truth(const char* field) { return host::gtrue(field); }

bool is(const char* field, py::handle value) {
    return host::compare(host::gattr(field), value, Py_EQ);
}

bool is_true(const char* field) { return is(field, py::bool_(true)); }

bool is_int(const char* field, long v) { return is(field, py::int_(v)); }

bool elapsed(const char* timer, int op, long ms) {
    static const py::handle elapsed_f = host::name("elapsed");
    return host::compare(host::gattr(timer).attr(elapsed_f), py::int_(ms), op);
}

void restart(const char* timer) {
    static const py::handle restart_f = host::name("restart");
    host::gattr(timer).attr(restart_f)();
}

void say(const std::string& text) { host::client().call("speak", text); }

void send(int channel, const std::string& text) { host::send(channel, text); }

bool developer() {
    const int r = PyObject_IsTrue(host::client().get("SCRIPT_COMPILED").ptr());
    if (r < 0) throw py::error_already_set();
    return r == 0;
}

std::string text_of(const char* field) { return host::str(host::gattr(field)); }

}  // namespace game
