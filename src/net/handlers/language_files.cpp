// The language files the server installs ("switchlang", "updatelang", "updatelangfile") and
// the log-in under an account it names ("accountlogin").
//
// A language file is written only under a plain code (letters, digits, "_" and "-"), so it
// stays "lang/<code>.lng"; it is written whole and atomically, and "switchlang" and
// "updatelang" write it enciphered at once, so no plain copy is ever on the disk. The content
// is the message after its word, code and blank. The language files count towards the bound
// the server's files have, as "writefile" does (server_writes.hpp), and are refused on the
// disk as its files are: never through a link "lang" or over anything but a regular file. A
// file that cannot be written, or that is refused, changes nothing else. The account's name and
// password are saved like the player's own (the password sealed); neither is spoken or logged.
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/file_io.hpp"
#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "net/handlers/server_writes.hpp"
#include "protocol/file_names.hpp"
#include "protocol/protocol_words.hpp"

namespace net {

namespace {

using host::client;
using host::gattr;
using host::gset;
using host::text;

// The code and the content of a language message "<word> <code> <content>".
struct LanguageOrder {
    std::string code;
    std::string_view content;
};

std::optional<LanguageOrder> language_order(const Message& m) {
    if (m.count() < 2) return std::nullopt;
    const std::string_view code = m.field(1);
    if (!protocol::language_file_path(code)) return std::nullopt;
    const std::size_t head = m.field(0).size() + 1 + code.size();
    const std::string_view content =
        m.view.size() > head ? m.view.substr(head + 1) : std::string_view();
    return LanguageOrder{std::string(code), content};
}

// A language file is refused on the disk as "writefile" refuses a file: "lang" must be a real
// folder (a symbolic link there would take the file wherever it points) and nothing but a
// regular file may stand at the file's place. The first such refusal of the run is noted once
// in the client's log.
bool write_language_file(const std::string& code, std::string_view data) {
    const std::optional<std::string> path = protocol::language_file_path(code);
    if (!path) return false;
    if (::mkdir("lang", 0700) != 0 && errno != EEXIST) return false;
    if (const std::optional<std::string> why = refused_on_disk(*path)) {
        static bool noted = false;
        if (!noted) {
            noted = true;
            host::note(host::Note::log, "A language file from the server was not written: " +
                                            *why + ".");
        }
        return false;
    }
    return write_server_file(*path, data, core::kPrivateFile) == 0;
}

std::string enciphered(std::string_view content) {
    py::bytes sealed = host::import("security").attr("encrypt_bytes")(
        py::bytes(content.data(), content.size()), gattr("langkey"));
    return std::string(sealed);
}

void install(const Message& m, bool make_current) {
    const auto order = language_order(m);
    if (!order) return;
    if (!write_language_file(order->code, enciphered(order->content))) return;
    const bool current = make_current || host::equal(gattr("lang"), text(order->code));
    if (current) gset("lngdata", text(order->content));
    gattr("transcache").attr("clear")();
    if (make_current) gset("lang", text(order->code));
}

void switchlang(const Message& m) { install(m, true); }
void updatelang(const Message& m) { install(m, false); }

void updatelangfile(const Message& m) {
    const auto order = language_order(m);
    if (!order || order->code == "english") return;
    if (!write_language_file(order->code, order->content)) return;
    gset("t1", py::list());
    gset("t2", py::list());
    client().call("load_language");
}

void accountlogin(const Message& m) {
    if (m.count() < 4) return;
    gset("name", m.str(1));
    gset("password", m.str(2));
    gset("savemail", m.str(3));
    host::send(protocol::to_server::command_channel, std::string(protocol::word::close));
    client().call("writeprefs");
    client().call("reset");
    client().call("delay", 1000);
    host::hand_over("testlogin");
}

}  // namespace

QL_NET_WORD("switchlang", &switchlang);
QL_NET_WORD("updatelang", &updatelang);
QL_NET_WORD("updatelangfile", &updatelangfile);
QL_NET_WORD("accountlogin", &accountlogin);

}  // namespace net
