// What the builder handlers share: asking one box or picker, and sending a record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "net/pure/builders.hpp"
#include "protocol/builder_words.hpp"
#include "protocol/protocol_words.hpp"

namespace net::build {

namespace py = pybind11;

// A text the client's operations gave (an answer, a picker's choice) as UTF-8; none counts as
// the empty text.
inline std::string text_of(py::handle v) { return v.is_none() ? std::string() : host::str(v); }

// One line typed into the input box with this prompt ("" when left empty or with Escape).
inline std::string ask_box(std::string_view prompt) {
    return text_of(host::client().call("input_box", host::text(prompt)));
}

// The choice of a picker of the client (`dloop`, `plattypemenu`, ...), "" when left without one.
inline std::string pick(const char* picker) { return text_of(host::client().call(picker)); }

// What the word says when the builder's answers cannot be sent.
inline void say_canceled() { host::speak("canceled"); }

inline void send_record(protocol::RecordKind kind, const std::vector<std::string>& fields) {
    host::send(protocol::to_server::command_channel, protocol::builder_record(kind, fields));
}

}  // namespace net::build
