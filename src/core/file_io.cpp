/*
 * Replaces files in one step: data goes into a temporary beside the target, is synced and then
 * renamed over it, so a reader finds the former content or the whole new one. A process killed
 * before the rename leaves its temporary behind. The temporary's name carries the writer's pid, by
 * which the clearing functions tell a leftover from a file still being written; the folders to
 * clear can come from a record kept on disk. Around this stand plain reading, appending and the
 * narrowing of permissions. Results are 0 or an errno value, or, for functions that count, -1 when
 * they cannot start.
 */
#include "core/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

namespace core {

namespace {

// The result can stand before "/" and a name: "a.txt" gives ".", "/a.txt" gives "/", "x/y/a.txt"
// gives "x/y".
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Syncs a folder so that a rename in it lasts. File systems that cannot sync a folder say so
// with EINVAL; the file itself is synced already, so that is no failure.
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Not reported: commit calls this after the rename, when the new content is already in place.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Refuses a target that is a symbolic link or a folder; a missing target is fine.
int check_target(const std::string& target) {
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and the link test below could not hold.
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return 0;
}

// Closing the stream also closes the descriptor beneath it, so code that holds a Dir must not
// close its `dfd` as well.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool mine(const struct stat& st) { return st.st_uid == ::geteuid(); }

bool process_gone(long pid) {
    // Hence the clearing functions must not run while an AtomicFile of this process is open: its
    // temporary would be removed and the rename in commit would fail.
    if (pid == static_cast<long>(::getpid())) return true;   // nothing of ours is in flight
    // kill takes 0 and negative numbers for process groups, so they must not reach it.
    if (pid <= 0) return true;
    // Signal 0 sends nothing and just tests for the process. EPERM means that it exists under
    // another user, so ESRCH alone counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int write_all(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        // One write may take just a part: of 10 bytes it takes 4, `done` becomes 4 and the next
        // pass offers the other 6. After an error the part already written stays in the file.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// ---- AtomicFile

AtomicFile::~AtomicFile() { discard(); }

int AtomicFile::open(const std::string& target, mode_t mode) {
    discard();
    if (target.empty()) return ENOENT;
    if (int err = check_target(target)) return err;
    // The temporary lies in the target's own folder because rename cannot cross file systems. For
    // pid 4321 the name is the prefix, "4321-" and six characters filled in by mkostemp;
    // temporary_name reads the pid back.
    std::string name = folder_of(target) + "/";
    name += kTemporaryPrefix;
    name += std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);   // created 0600
    if (fd < 0) return errno;
    // The members are set once the file exists, so a failed open leaves discard nothing to remove.
    target_ = target;
    temporary_ = std::move(name);
    mode_ = mode;
    fd_ = fd;
    return 0;
}

int AtomicFile::write(std::string_view data) {
    if (fd_ < 0) return EBADF;
    return write_all(fd_, data);
}

int AtomicFile::commit() {
    if (fd_ < 0) return EBADF;
    int err = 0;
    // The mode is widened here, after the last write, and before the sync so that it is synced
    // too. The sync must come before the rename, or a power cut could leave the target's name on a
    // file whose data never reached the disk.
    if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) err = errno;
    if (::close(fd_) != 0 && err == 0) err = errno;
    // Reset even when close failed: Linux has freed the number by then, and a second close could
    // hit a file another thread has just opened.
    fd_ = -1;
    // The target may have become a link or a folder while the file was written. The rename
    // below would replace a link rather than write through it; it is refused all the same.
    if (err == 0) err = check_target(target_);
    if (err == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        discard();
        return err;
    }
    // The temporary's name is gone after the rename; forgetting it keeps the destructor from
    // unlinking a path that is no longer this object's.
    temporary_.clear();
    sync_folder(folder_of(target_));
    return 0;
}

// May be called at any point and repeatedly, since each member is reset once it is dealt with.
void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

int write_file_atomic(const std::string& target, std::string_view data, mode_t mode) {
    AtomicFile f;
    // On an early return the destructor of `f` removes the temporary.
    if (int err = f.open(target, mode)) return err;
    if (int err = f.write(data)) return err;
    return f.commit();
}

// ---- reading and appending

int read_regular_file(const std::string& path, std::string& out) {
    out.clear();
    // Without O_NONBLOCK, opening a named pipe would block until a writer came; with it the open
    // returns and the type test below refuses the pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    char chunk[65536];
    while (err == 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
        } else if (n == 0) {
            break;
        } else {
            out.append(chunk, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // A failure midway hands out nothing, not the part read so far.
    if (err != 0) out.clear();
    return err;
}

int append_to_file(const std::string& path, std::string_view data, mode_t mode) {
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0) return errno;
    struct stat st {};
    int failure = 0;
    // The mode is narrowed before any data is added, and a failure to do so stops the append. With
    // `mode` 0600 a file of 0644 has the surplus bits 044 and is changed; with `mode` 0644 it has
    // none and is left alone.
    if (::fstat(fd, &st) != 0) {
        failure = errno;
    } else if (!S_ISREG(st.st_mode)) {
        failure = EINVAL;
    } else if (mine(st) && (st.st_mode & 077 & ~mode) != 0 && ::fchmod(fd, mode) != 0) {
        failure = errno;
    }
    if (failure == 0) failure = write_all(fd, data);
    if (::close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

int create_file_if_missing(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL fails on whatever holds the name, a dangling link included; that counts as success
    // and is left untouched.
    if (fd < 0) return errno == EEXIST ? 0 : errno;
    int failure = write_all(fd, data);
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) ::unlink(path.c_str());   // no half-written file stays behind
    return failure;
}

// ---- private folders and files

int make_private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), kPrivateFolder) == 0) return 0;
    if (errno != EEXIST) return errno;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        // With O_DIRECTORY and O_NOFOLLOW together, Linux reports a link as ENOTDIR, as it does a
        // plain file; lstat tells the two apart.
        if (errno == ENOTDIR && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return ELOOP;
        }
        return errno;
    }
    struct stat st {};
    // The folder keeps its owner and special bits and gains those of kPrivateFolder: 02755 becomes
    // 02700 | kPrivateFolder.
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (mine(st) && (st.st_mode & 077) != 0 &&
               ::fchmod(fd, (st.st_mode & 07700) | kPrivateFolder) != 0) {
        err = errno;
    }
    ::close(fd);
    return err;
}

int make_files_private(const std::string& folder) {
    Dir dir(::opendir(folder.c_str()));
    if (!dir) return -1;
    const int dfd = ::dirfd(dir.get());
    int changed = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || !mine(st) || (st.st_mode & 077) == 0) continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Looked at again through the descriptor, as the name may have come to mean another file
        // since fstatat; fchmod then acts on the very file tested.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, kPrivateFile) == 0) {
            ++changed;
        }
        ::close(fd);
    }
    return changed;
}

int set_links_aside(const std::string& folder) {
    Dir dir(::opendir(folder.c_str()));
    if (!dir) return -1;
    const int dfd = ::dirfd(dir.get());
    // Names are copied first and renamed after the scan: renaming during readdir could make it
    // return a new name or skip one.
    std::vector<std::string> links;
    while (const dirent* e = ::readdir(dir.get())) {
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string_view name(e->d_name);
        // Links already set aside are passed over, so a second run does not add the suffix again.
        if (!S_ISLNK(st.st_mode) || name.ends_with(".damaged")) continue;
        links.emplace_back(name);
    }
    int moved = 0;
    for (const std::string& name : links) {
        const std::string aside = name + ".damaged";
        // An existing file of the new name is not overwritten; the link then stays where it is and
        // is not counted.
        if (::renameat2(dfd, name.c_str(), dfd, aside.c_str(), RENAME_NOREPLACE) == 0) ++moved;
    }
    return moved;
}

// ---- stale temporary files

bool temporary_name(std::string_view name, long& pid) {
    if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
    std::string_view rest = name.substr(kTemporaryPrefix.size());
    const auto dash = rest.find('-');
    // After the prefix, "4321-Ab12Cd" has its dash at 4 and gives pid 4321; "-Ab12Cd" and "4321-"
    // are refused. At most ten digits pass, which a 64-bit long holds.
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == rest.size()) {
        return false;
    }
    long value = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pid = value;
    return true;
}

namespace {

// Removes the stale temporaries in the open folder `dfd`, which it closes.
int clear_stale_temporaries_in(int dfd) {
    // On success the stream owns `dfd`; on failure it is still open and must be closed here.
    Dir dir(::fdopendir(dfd));
    if (!dir) {
        ::close(dfd);
        return -1;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        long pid = 0;
        if (!temporary_name(e->d_name, pid) || !process_gone(pid)) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A folder or another user's file that merely bears such a name is left alone.
        if (!S_ISREG(st.st_mode) || !mine(st)) continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
    }
    return removed;
}

// The folder at the relative path `folder` opened one part at a time from the working folder,
// no part a link, a "." or a ".." part; -1 when it cannot be reached so.
int open_inner_folder(std::string_view folder) {
    if (folder.empty() || folder.front() == '/') return -1;
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && !folder.empty()) {
        const auto slash = folder.find('/');
        const std::string part(folder.substr(0, slash));
        folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
        // Doubled or trailing slashes give empty parts: "a//b/" opens "a", then "b".
        if (part.empty()) continue;
        // Testing the first character refuses hidden names such as ".x" along with "." and "..".
        if (part.front() == '.') {
            ::close(fd);
            return -1;
        }
        // O_NOFOLLOW guards just the last part of a path, hence one openat for each part. A
        // failure sets `fd` to -1, which ends the loop and is returned.
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

}  // namespace

int clear_stale_temporaries(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    return clear_stale_temporaries_in(fd);
}

int record_written_folder(const std::string& record, std::string_view folder) {
    const int fd = ::open(record.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          kPrivateFile);
    if (fd < 0) return errno;
    std::string line(folder);
    line += '\n';
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
    }
    if (err == 0) err = write_all(fd, line);
    // Synced so that the entry outlasts a system crash.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

int clear_recorded_folders(const std::string& record) {
    std::string text;
    if (read_regular_file(record, text) != 0) return -1;
    // A folder recorded several times is cleared once: "a\nb\na\nc" gives "a" and "b", the
    // unfinished "c" being dropped. The views point into `text`, which must not change while they
    // are used.
    std::set<std::string_view> folders;
    std::size_t from = 0;
    // Whole lines only: a last line without its line end was cut by a kill.
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        folders.insert(std::string_view(text).substr(from, end - from));
    }
    int removed = 0;
    for (std::string_view folder : folders) {
        const int fd = open_inner_folder(folder);
        if (fd < 0) continue;
        // A folder that cannot be listed gives -1, which must not lower the count.
        removed += std::max(clear_stale_temporaries_in(fd), 0);
    }
    ::unlink(record.c_str());
    return removed;
}

}  // namespace core
