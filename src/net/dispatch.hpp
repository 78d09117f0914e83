// How the handlers join the dispatch: the command words of channel 0, and the data channels.
//
// A handler unit registers each word it handles, in its own source file:
//
//     QL_NET_WORD("move", &move);
//
// The dispatch (netloop.cpp) tests the word and its condition from the word table, then runs the
// word's handler with the message. A word of the table with no handler registered yet is taken
// and dropped: a command word is never spoken to the player as if it were a notice. A word that
// is not in the table (a misspelling) would never run: registering one fails the build. A word
// has one handler: a second registration of it, in the same unit or another, fails the build
// too (each registration defines the symbol ql_net_word_<word>, so a second one is a second
// definition, which the assembler or the linker refuses). The word is therefore written as a
// string literal.
//
// A unit under handlers/channels/ registers the handler of a data channel the same way:
//
//     QL_NET_CHANNEL(protocol::to_client::position_channel, &position);
//
// The dispatch hands it every message of that channel that is what the channel carries (bytes
// on the voice channels, text on every other); a channel the server does not use towards the
// client, or channel 0, fails the build, and so does a second registration for one channel
// (each defines net::a_handler_is_registered_for_channel<channel>, a second definition). That
// definition is an explicit specialization, so a channel's registration stands in namespace net
// itself, not in an unnamed or inner namespace. A channel without a handler takes nothing.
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
#include "protocol/protocol_words.hpp"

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

// One received message of a data channel, for one call.
struct ChannelMessage {
    py::handle event;        // the event of this call
    py::handle message;      // its message as the host holds it: bytes or str
    std::string_view text;   // the UTF-8 text of a text channel's message, alive as long as it
};

using ChannelHandler = void (*)(const ChannelMessage&);

struct ChannelHandlerRegistration {
    ChannelHandlerRegistration(int channel, ChannelHandler handler);
};

// Defined once for each channel a handler is registered for (QL_NET_CHANNEL), and never
// called: a second registration for the channel is a second definition. Hidden in the module
// (GCC gives an explicit specialization the default visibility otherwise).
template <int Channel>
[[gnu::visibility("hidden")]] void a_handler_is_registered_for_channel();

// The channels a data channel's handler may be registered for.
constexpr bool is_data_channel(int channel) {
    return channel != protocol::to_client::command_channel &&
           protocol::used_towards_client(channel);
}

// The configured buffer-action separator, read once for the dispatch and its handlers.
const std::string& action_separator();

// The handler registered for `word`, or null.
Handler handler_of(std::string_view word);

// The handlers read the numbers of a message's fields strictly: core::server_number.
using core::server_number;

// True when a word can name an assembler symbol as it is written: letters, digits and "_".
constexpr bool is_symbol_text(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

constexpr bool every_word_is_symbol_text() {
    for (const Word& w : kWordTable) {
        if (!is_symbol_text(w.word)) return false;
    }
    return true;
}

static_assert(every_word_is_symbol_text(),
              "a command word must be letters, digits and _, since it names its registration's "
              "symbol (QL_NET_WORD)");

}  // namespace net

#define QL_NET_CONCAT2(a, b) a##b
#define QL_NET_CONCAT(a, b) QL_NET_CONCAT2(a, b)

// One symbol per registered word, hidden in the module and one byte long, named after the word
// (a string literal, joined to the name's other parts): a second registration of the word is a
// second definition.
#if defined(__ELF__)
#define QL_NET_WORD_SLOT(word)                                          \
    __asm__(".pushsection .rodata.ql_net_words,\"a\",@progbits\n"       \
            ".globl ql_net_word_" word "\n"                              \
            ".hidden ql_net_word_" word "\n"                             \
            "ql_net_word_" word ":\n"                                    \
            ".byte 0\n"                                                  \
            ".popsection")
#else
#define QL_NET_WORD_SLOT(word) static_assert(true)
#endif

#define QL_NET_WORD(word, handler)                                                        \
    static_assert(::net::is_command_word(word),                                          \
                  "QL_NET_WORD: not a command word of the table in net/word_table.hpp"); \
    QL_NET_WORD_SLOT(word);                                                               \
    static const ::net::WordHandler QL_NET_CONCAT(ql_net_word_, __LINE__)(word, handler)
#define QL_NET_CHANNEL(channel, handler)                                                     \
    static_assert(::net::is_data_channel(channel),                                          \
                  "QL_NET_CHANNEL: not a channel the server sends data on");               \
    template <>                                                                             \
    void a_handler_is_registered_for_channel<(channel)>() {}                                \
    static const ::net::ChannelHandlerRegistration QL_NET_CONCAT(ql_net_channel_, __LINE__)( \
        channel, handler)
