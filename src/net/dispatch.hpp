// How the handlers of the command words join the dispatch of channel 0.
//
// A handler unit registers each word it handles, in its own source file:
//
//     QL_NET_WORD("move", &move);
//
// The dispatch (netloop.cpp) tests the word and its condition from the word table, then runs the
// word's handler with the message. A word of the table with no handler registered yet is taken
// and dropped: a command word is never spoken to the player as if it were a notice. A word that
// is not in the table (a misspelling) would never run: registering one fails the build.
//
// Outside input is hostile: a handler counts and checks every field before it uses it, and
// drops a message it cannot work with (it returns; it never raises for a malformed message).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/server_number.hpp"
#include "net/word_table.hpp"

namespace net {

namespace py = pybind11;

// One received message of channel 0 (or a split message of channels 3 to 5), for one call.
struct Message {
    py::object event;                      // the event of this call
    py::object text;                       // its message as the host holds it (str)
    std::string_view view;                 // its UTF-8 text, alive as long as `text`
    std::vector<std::string_view> fields;  // cut at blanks; field 0 is the word

    std::size_t count() const { return fields.size(); }
    // Field i, or an empty view past the end.
    std::string_view field(std::size_t i) const {
        return i < fields.size() ? fields[i] : std::string_view();
    }
    // Everything after field 0 and its blank (empty when there is nothing after it).
    std::string_view rest() const;
    // Field i as a host str.
    py::str str(std::size_t i) const;
};

using Handler = void (*)(const Message&);

struct WordHandler {
    WordHandler(const char* word, Handler handler);
};

// The configured buffer-action separator, read once for the dispatch and its handlers.
const std::string& action_separator();

// The handler registered for `word`, or null.
Handler handler_of(std::string_view word);

// The handlers read the numbers of a message's fields strictly: core::server_number.
using core::server_number;

}  // namespace net

#define QL_NET_CONCAT2(a, b) a##b
#define QL_NET_CONCAT(a, b) QL_NET_CONCAT2(a, b)
#define QL_NET_WORD(word, handler)                                                        \
    static_assert(::net::is_command_word(word),                                          \
                  "QL_NET_WORD: not a command word of the table in net/word_table.hpp"); \
    static const ::net::WordHandler QL_NET_CONCAT(ql_net_word_, __LINE__)(word, handler)
