// The client's file writing, shared by every C++ writer: plain POSIX, no Python.
//
// Whole files are written atomically by `AtomicFile`: a temporary file in the target's own
// folder, named `.quorland-tmp-<pid>-XXXXXX` so that it is recognisably the client's own, is
// written, synced and renamed over the target, and then the folder is synced. The target is
// never written through a symbolic link (the writer refuses, ELOOP), and a temporary file that
// does not become the target is removed. A temporary file left by a process that was killed
// mid-write is removed at the next start by `clear_stale_temporaries`. The client's own
// folders are cleared at every start; any other folder a file is written to (the server's
// files) is first added to a record of written folders, so that the next start clears it too
// (`record_written_folder`, `clear_recorded_folders`).
//
// Every function returns 0 or the errno of the failure; none throws.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace core {

// The start of the name of every temporary file the client writes (C++ and Python alike).
inline constexpr std::string_view kTemporaryPrefix = ".quorland-tmp-";

// Files only the user may read and write, and folders only the user may enter.
inline constexpr mode_t kPrivateFile = 0600;
inline constexpr mode_t kPrivateFolder = 0700;

// Writes all of `data` to the open descriptor, going on after interruptions.
int write_all(int fd, std::string_view data);

// One whole file on its way to `target`. `open` makes the temporary file, `write` adds to it,
// `commit` syncs it, gives it `mode` and renames it over the target. A file neither committed
// nor committed successfully is removed when the object goes.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    int open(const std::string& target, mode_t mode = kPrivateFile);
    int write(std::string_view data);
    int commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

    int fd() const { return fd_; }

private:
    std::string target_;
    std::string temporary_;
    mode_t mode_ = kPrivateFile;
    int fd_ = -1;
};

// `AtomicFile` in one call.
int write_file_atomic(const std::string& target, std::string_view data,
                      mode_t mode = kPrivateFile);

// The whole content of a regular file; a symbolic link, a folder or any other kind of entry is
// refused (ELOOP, EISDIR, EINVAL).
int read_regular_file(const std::string& path, std::string& out);

// Appends `data` to the file, creating it with `mode` when missing. A symbolic link is refused;
// an existing file of the user's that others may read or write is given `mode`.
int append_to_file(const std::string& path, std::string_view data, mode_t mode = kPrivateFile);

// Creates the file with `data` only when nothing exists at its path yet (a symbolic link
// counts as something): an existing entry is left as it is (0 is returned). A failed write
// leaves no half-written file behind.
int create_file_if_missing(const std::string& path, std::string_view data);

// Makes `path` a folder of the user's alone: created with mode 0700 when missing, and an
// existing folder of the user's given 0700. A symbolic link is never followed nor changed
// (ELOOP); an entry that is no folder gives ENOTDIR.
int make_private_folder(const std::string& path);

// Gives every regular file directly in `folder` that belongs to the user mode 0600. Symbolic
// links and entries of other kinds are left alone. Returns the number of files changed, or -1
// when the folder cannot be read.
int make_files_private(const std::string& folder);

// Moves every symbolic link directly in `folder` aside, as "<name>.damaged" (a link already
// named so stays, and none replaces an entry of that name): in a folder of the client's own, a
// link is never read, changed or written through. Returns the number moved, or -1 when the
// folder cannot be read.
int set_links_aside(const std::string& folder);

// True for a name the client's temporary files carry: the prefix, a process id and "-".
// Gives that process id in `pid`.
bool temporary_name(std::string_view name, long& pid);

// Removes the client's temporary files directly in `folder` whose writing process no longer
// runs (or is this one): regular files only, never through a link, never in a subfolder.
// Returns the number removed, or -1 when the folder cannot be read.
int clear_stale_temporaries(const std::string& folder);

// The record, in the working folder, of the folders other than the client's own that files
// were written to since the last start. Its name begins with "." as the temporary files' do,
// so no file the server sends can take its place.
inline constexpr std::string_view kWrittenFoldersRecord = ".quorland-written-folders";

// Adds `folder`, a path relative to the working folder, to the record at `record` (one line,
// appended, 0600, never through a link) and syncs it, so that a write into the folder that
// is killed afterwards leaves the folder on record.
int record_written_folder(const std::string& record, std::string_view folder);

// Clears the stale temporary files (as `clear_stale_temporaries`) in every folder the record
// at `record` names, then removes the record. A folder is reached from the working folder one
// part at a time without following a link; a line that is no relative path inside it (an
// absolute path, a "." or ".." part, a line cut by a kill) is passed over. Returns the number
// of files removed, or -1 when there is no record to read.
int clear_recorded_folders(const std::string& record);

}  // namespace core
