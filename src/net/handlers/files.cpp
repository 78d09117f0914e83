// Files and process control: the server ends the client ("killclient"), restarts it
// ("killupdate"), sends it to the lobby or logs it in again ("updating", "rebooting",
// "exiting"), puts a text on the clipboard ("copy"), asks for pasted data ("rawdata") and
// stores a file ("writefile").
//
// Both ends save the settings first. The restart starts the client's own program again by its
// absolute path from an argument list, never through a shell, and nothing of the message goes
// into it. The lobby and the new log-in are reached through the screen hand-over, so the
// stack does not grow. A file is written only inside the working folder, never through a link,
// never in a hidden folder or as a hidden file, and never over the client's own program,
// configuration, code or data (server_files.hpp), whole and atomically, and within the bounds
// the server's files have for the run and over runs (server_writes.hpp); when anything is
// refused or fails nothing is written and the client goes on. A folder other than the working
// folder itself is put on the record of written folders before the first write into it, so
// that the next start clears what a write killed there left behind.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.hpp"
#include "host/host.hpp"
#include "net/dispatch.hpp"
#include "net/handlers/server_writes.hpp"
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
        if (host::goes_on_up(e)) throw;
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
    host::send(protocol::to_server::command_channel,
               protocol::message(protocol::word::raw, {pasted}));
}

// The real path of an existing file, or "" when it has none.
std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// True when the existing file at `path` is the client's own program or one of the
// configuration files it reads, whatever it is called.
bool client_file(const std::string& path) {
    const std::string target = real_path(path);
    if (target.empty()) return false;
    std::vector<std::string> own = {host::str(client().call("get_script_path")),
                                    host::str(host::import("qlconfig").attr("default_path")())};
    if (const char* override_path = std::getenv("QL_CONFIG")) own.emplace_back(override_path);
    for (const std::string& p : own) {
        if (!p.empty() && real_path(p) == target) return true;
    }
    return false;
}

// Puts `folder` on the record of written folders once in a run (for each working folder).
bool on_record(const std::string& folder) {
    static std::set<std::string> recorded;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return false;
    std::string key = std::string(cwd) + '\0' + folder;
    if (recorded.count(key)) return true;
    if (core::record_written_folder(std::string(core::kWrittenFoldersRecord), folder) != 0) {
        return false;
    }
    recorded.insert(std::move(key));
    return true;
}

void writefile(const Message& m) {
    const auto order = file_order(m.view);
    if (!order) return;
    const auto parts = server_file_parts(order->path);
    if (!parts) return;
    std::string path;
    for (const std::string& part : *parts) {
        if (!path.empty()) path += '/';
        path += part;
    }
    if (refused_on_disk(path)) return;
    if (client_file(path)) return;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && !on_record(path.substr(0, slash))) return;
    write_server_file(path, order->content, 0644);
}

}  // namespace

std::optional<std::string> refused_on_disk(const std::string& path) {
    struct stat st {};
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::lstat(folder.c_str(), &st) != 0) return "the folder " + folder + " is missing";
        if (S_ISLNK(st.st_mode)) return "the folder " + folder + " is a symbolic link";
        if (!S_ISDIR(st.st_mode)) return folder + " is no folder";
    }
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;   // a new file
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
    if (!S_ISREG(st.st_mode)) return path + " is no regular file";   // a folder, pipe, device
    return std::nullopt;
}

namespace {

// The server's files that the earlier runs left in the working folder, at their sizes on the
// disk, with this run's: read from the record once in a run (for each working folder).
struct KeptFiles {
    std::string folder;          // the working folder they were read for
    bool readable = true;        // false: a record there that cannot be read
    FileQuota quota{kKeptFileLimits};
};

void read_kept_files(KeptFiles& kept, const std::string& folder) {
    kept = KeptFiles{};
    kept.folder = folder;
    std::string text;
    const int err = core::read_regular_file(std::string(kServerFilesRecord), text);
    if (err == ENOENT) return;   // no file of the server's written here yet
    if (err != 0) {
        kept.readable = false;
        return;
    }
    // A file counts as it is on the disk, not at the size on record: deleted since, it counts
    // no more; changed since, at its size now.
    for (const auto& entry : read_server_files_record(text)) {
        const std::string& path = entry.first;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            kept.quota.count(path, static_cast<std::uint64_t>(st.st_size));
        }
    }
}

// Whether `size` bytes may be written to `path` within `quota`; the quota's first refusal notes
// `refusal` once in the client's log.
bool fits(FileQuota& quota, const std::string& path, std::size_t size, const char* refusal) {
    switch (quota.check(path, size)) {
    case FileQuota::Verdict::fits:
        return true;
    case FileQuota::Verdict::first_refusal:
        host::note(host::Note::log, refusal);
        return false;
    case FileQuota::Verdict::refused:
        return false;
    }
    return false;
}

}  // namespace

int write_server_file(const std::string& path, std::string_view data, mode_t mode) {
    static FileQuota run;
    static KeptFiles kept;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return errno;
    if (kept.folder != cwd) {
        py::gil_scoped_release unlocked;
        read_kept_files(kept, cwd);
    }
    if (!kept.readable) {
        static bool noted = false;
        if (!noted) {
            noted = true;
            host::note(host::Note::log, "The record of the server's files in the working folder "
                                        "cannot be read: none of them are written in this run.");
        }
        return -1;
    }
    if (!fits(run, path, data.size(),
              "The server's files reached their bound for this run (1,000 files or 64 MB): no "
              "more of them are written until the client starts again.") ||
        !fits(kept.quota, path, data.size(),
              "The server's files in the working folder reached their bound over all runs "
              "(4,000 files or 256 MB): no more of them are written while those stay.")) {
        return -1;
    }
    // The record names the file at its new size before the file is written, so that a run
    // killed between the two leaves no file of the server's off the record.
    std::map<std::string, std::uint64_t> recorded = kept.quota.sizes();
    recorded[path] = data.size();
    const std::string record = server_files_record(recorded);
    int err = 0;
    {
        py::gil_scoped_release unlocked;
        err = core::write_file_atomic(std::string(kServerFilesRecord), record, core::kPrivateFile);
        if (err == 0) err = core::write_file_atomic(path, data, mode);
    }
    if (err == 0) {
        run.count(path, data.size());
        kept.quota.count(path, data.size());
    }
    return err;
}

QL_NET_WORD("killclient", &killclient);
QL_NET_WORD("killupdate", &killupdate);
QL_NET_WORD("updating", &updating);
QL_NET_WORD("rebooting", &rebooting);
QL_NET_WORD("exiting", &exiting);
QL_NET_WORD("copy", &copy);
QL_NET_WORD("rawdata", &rawdata);
QL_NET_WORD("writefile", &writefile);

}  // namespace net
