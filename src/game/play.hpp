// Small helpers shared by the blocks of the play loop: key tests for this frame, fields of g,
// timers and sends. Every helper expects the GIL held (the pass runs on the main thread).
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>

#include "host/host.hpp"

namespace game {

namespace py = pybind11;

// The code of a key constant of the client namespace (K_F4, K_v, ...).
py::object key(const char* name);

bool pressed(const char* k);    // went down in this frame
bool down(const char* k);       // held
bool up(const char* k);         // not held
bool holding(const char* k);    // once per repeat step while held

bool shift();     // shift_is_down()
bool alt();       // alt_is_down()

// A key that counts when it went down in this frame or when the frame's scan code
// (g.current_scancode) is one of `codes`: keys whose character depends on the layout.
bool counts(const char* k, std::initializer_list<int> codes);

// Python truth of g.<field>, and g.<field> == value as the host compares.
bool truth(const char* field);
bool is(const char* field, py::handle value);
bool is_true(const char* field);        // g.<field> == True
bool is_int(const char* field, long v); // g.<field> == v

// g.<timer>.elapsed compared with `ms` (op as host::compare), and g.<timer>.restart().
bool elapsed(const char* timer, int op, long ms);
void restart(const char* timer);

// speak(text) with the speech module's default interruption.
void say(const std::string& text);
// g.n.send_reliable(0, text, channel).
void send(int channel, const std::string& text);

// The developer client (SCRIPT_COMPILED false).
bool developer();

// The host's str of g.<field>.
std::string text_of(const char* field);

// Calls the client's operation `name` when it is defined; false when it is not.
using host::call_if_defined;

}  // namespace game
