// Files and process control: the server ends the client ("killclient"), restarts it
// ("killupdate"), sends it to the lobby or logs it in again ("updating", "rebooting",
// "exiting"), puts a text on the clipboard ("copy"), asks for pasted data ("rawdata") and
// stores a file ("writefile").
//
// Both ends save the settings first. The restart starts the client's own program again by its
// absolute path from an argument list, never through a shell, and nothing of the message goes
// into it. The lobby and the new log-in are reached through the screen hand-over, so the
// stack does not grow. A file is written only inside the working folder, never through a link
// and never over the client's own program, code or data (server_files.hpp), whole and
// atomically; when anything is refused or fails nothing is written and the client goes on.
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/file_io.hpp"
#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "net/pure/server_files.hpp"
#include "protocol/protocol_words.hpp"

namespace net {

namespace {

using host::client;
using host::gset;
using host::text;

void killclient(const Message&) {
    client().call("writeprefs");
    client().call("exit");
}

void killupdate(const Message&) {
    try {
        client().call("lets_reboot");   // saves the settings, starts the client again, ends
    } catch (py::error_already_set& e) {
        if (host::is_handover(e) || e.matches(PyExc_KeyboardInterrupt)) throw;
    }
    // The new client could not be started: the server still wants this one to end.
    client().call("exit");
}

void updating(const Message&) {
    client().call("dlg", "The server is updating, Please reconnect in about 10 to 20 seconds.");
    client().call("reset");
    host::hand_over("connectlobby");
}

void rebooting(const Message&) {
    if (host::gtrue("updating")) gset("updating", py::bool_(false));
    host::speak("The server is rebooting.");
    client().call("reset");
    client().call("delay", 5000);
    host::hand_over("testlogin");
}

void exiting(const Message&) {
    host::speak(
        "the server will be shut down for maintenance: we will be back as soon as possible");
    client().call("reset");
    host::hand_over("connectlobby");
}

void copy(const Message& m) {
    client().call("clipboard_copy_text", client().call("string_trim_left", m.text, 5));
}

void rawdata(const Message&) {
    py::object answer = client().call("input_box", "paste here to data, and click enter");
    if (!py::isinstance<py::str>(answer)) return;
    const std::string pasted = answer.cast<std::string>();
    if (pasted.empty()) return;
    host::send(protocol::to_server::command_channel, protocol::message("raw", {pasted}));
}

// The real path of an existing file, or "" when it has none.
std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

void writefile(const Message& m) {
    const auto order = file_order(m.view);
    if (!order) return;
    const auto parts = server_file_parts(order->path);
    if (!parts) return;
    // Every folder on the way is a real folder (no link) that exists already.
    std::string path;
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        path += (*parts)[i];
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        path += '/';
    }
    path += parts->back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return;   // a link, a folder or a device
        const std::string own = host::str(client().call("get_script_path"));
        if (real_path(path) == real_path(own)) return;
    }
    core::write_file_atomic(path, order->content, 0644);
}

}  // namespace

QL_NET_WORD("killclient", &killclient);
QL_NET_WORD("killupdate", &killupdate);
QL_NET_WORD("updating", &updating);
QL_NET_WORD("rebooting", &rebooting);
QL_NET_WORD("exiting", &exiting);
QL_NET_WORD("copy", &copy);
QL_NET_WORD("rawdata", &rawdata);
QL_NET_WORD("writefile", &writefile);

}  // namespace net
