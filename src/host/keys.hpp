// Keyboard queries of the client, answered cheaply while the platform's own functions are in
// force.
//
// The client's bare names key_pressed, key_down, key_up and key_released are the platform's
// keyboard queries; a host or a test may put other functions under those names, and then those
// are called. While a name still holds the platform's own function, the answer is read from
// the key state the platform keeps in step with its queries (`key_state`, one byte a key and
// three that tell whether any key is held, went down or came up), so the play loop's many key
// tests cost a look-up or two each instead of a call into the interpreter. While no key at all
// is in the state asked about (no key went down in this frame, say), the answer is the same for
// every key, and the key's constant is not looked up.
//
// key_holding (true when the key went down, then at its repeat rate while held) is called
// except while the platform's state says it would answer False for every key: no key held,
// none went down, and no repeat pending.
//
// The modifier tests (shift_is_down, ...) are the client's own operations; while the bare name
// still holds the operation the client defined, it is run here directly.
#pragma once

#include <pybind11/pybind11.h>

namespace host::keys {

enum class Query { pressed, down, up, released };

// The client's bare query of that kind for the key constant named by `key_name` (a K_* name).
bool ask(Query q, const char* key_name);

// The client's bare key_holding for the key constant named by `key_name`, with its default
// delay and repeat.
bool ask_holding(const char* key_name);

// Runs the client's bare `name` (an operation without arguments giving a truth value) and
// gives the truth of its answer: the client's own operation directly while the name still
// holds it (host::define), otherwise whatever the name holds, through the interpreter.
bool ask_operation(const char* name);

}  // namespace host::keys
