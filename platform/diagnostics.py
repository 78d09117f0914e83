"""Notes about the client's own condition, for the player and for whoever looks into a problem.

`note(text)` writes the text on standard error and appends it, with the time, to the client's
log "client.log" in its per-user folder (kestrow/quorland_python under the application-data
folder). A note is for something the player should know about and cannot hear, such as speech
that cannot be reached; it is never a secret. `log(text)` appends to the log alone: for what
whoever looks into a problem wants (a missing sound file, the audio libraries' own messages)
and the player's terminal, where the echoed speech is read, should not show.
`log_descriptor()` gives a descriptor of the log open for appending, for native code that
writes lines of its own there. The log is the user's own: the folder is made
0700 when missing, the file 0600, and neither is written through a symbolic link; nothing but
a regular file is written at its name. A note that cannot be written anywhere is dropped:
reporting must never stop the client.

The log is bounded: every start adds the audio libraries' lines to it, so the first time a
process opens it (the client's start), a log past LOG_BOUND bytes becomes the one older file
"client.log.1" (replacing an older one) and a new log is begun. Only a regular file of the
user's own is moved, under an exclusive lock on it, and only while its name still holds it:
of two starts at once one moves it and the other finds the new log at its name.

`tell(text)` is for what the player must hear about, such as a damaged file set aside at
start-up or a device that is missing: it is spoken (queued behind what is being said) and
noted, once per process for each text. While the speech is echoed on the terminal the echo
shows it there, so it goes to the log alone and the terminal shows it once.
"""
import fcntl
import os
import stat
import sys
import threading
import time

__all__ = ["note", "tell", "log", "log_path", "log_descriptor", "LOG_BOUND"]

LOG_BOUND = 1 << 20      # bytes: a log past it at a start is set aside and begun afresh

_lock = threading.Lock()
_descriptor = None       # (path, fd) of the log kept open for native writers
_told = set()
_looked_at = set()       # the logs whose size this process has looked at


def log_path():
    # A relative $XDG_DATA_HOME is ignored (the XDG rule): read again once the client has
    # entered its working folder, it would name a folder in there.
    base = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "kestrow", "quorland_python", "client.log")


def _set_aside_when_past_bound(folder, name):
    """Renames the log `name` in `folder` to "<name>.1" when it is a regular file of the
    user's own larger than LOG_BOUND. Raises OSError when it cannot look or rename."""
    dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        try:
            # Not following a link, and not waiting for a reader of a pipe at the name.
            fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                         dir_fd=dir_fd)
        except FileNotFoundError:
            return
        try:
            st = os.fstat(fd)
            if not stat.S_ISREG(st.st_mode) or st.st_uid != os.getuid() or \
                    st.st_size <= LOG_BOUND:
                return
            # Another start may be setting it aside: the one that waited for the lock finds a
            # new log (or none) at the name and leaves it.
            fcntl.flock(fd, fcntl.LOCK_EX)
            try:
                now = os.stat(name, dir_fd=dir_fd, follow_symlinks=False)
            except FileNotFoundError:
                return
            if (now.st_dev, now.st_ino) != (st.st_dev, st.st_ino):
                return
            os.fchmod(fd, 0o600)
            os.rename(name, name + ".1", src_dir_fd=dir_fd, dst_dir_fd=dir_fd)
        finally:
            os.close(fd)     # lets the lock go
    finally:
        os.close(dir_fd)


def _open(path):
    folder = os.path.dirname(path)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    if os.path.islink(folder):
        raise OSError("the log's folder is a symbolic link: %s" % folder)
    if path not in _looked_at:
        _looked_at.add(path)
        try:
            _set_aside_when_past_bound(folder, os.path.basename(path))
        except OSError:
            pass   # the log goes on growing rather than the client stopping
    flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | \
        os.O_CLOEXEC
    fd = os.open(path, flags, 0o600)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError("the log is not a regular file: %s" % path)
        # Writes to a regular file never wait anyway; the flag only kept the open from waiting.
        fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    except BaseException:
        os.close(fd)
        raise
    return fd


def _append(path, line):
    fd = _open(path)
    try:
        os.write(fd, line.encode("utf-8", "replace"))
    finally:
        os.close(fd)


def note(text):
    text = str(text)
    with _lock:
        try:
            sys.stderr.write(text + "\n")
            sys.stderr.flush()
        except Exception:
            pass
        try:
            _append(log_path(), time.strftime("%Y-%m-%d %H:%M:%S ") + text + "\n")
        except Exception:
            pass


def log(text):
    """Appends the text, with the time, to the client's log alone."""
    with _lock:
        try:
            _append(log_path(), time.strftime("%Y-%m-%d %H:%M:%S ") + str(text) + "\n")
        except Exception:
            pass


def log_descriptor():
    """A descriptor of the client's log open for appending, kept for the process; -1 when the
    log cannot be opened."""
    global _descriptor
    path = log_path()
    with _lock:
        if _descriptor is not None and _descriptor[0] == path:
            return _descriptor[1]
        try:
            fd = _open(path)
        except Exception:
            return -1
        _descriptor = (path, fd)
        return fd


def tell(text):
    """Speaks `text` and notes it, the first time this process is given it; True then."""
    text = str(text)
    with _lock:
        if text in _told:
            return False
        _told.add(text)
    # Speech imports this module, so it is not imported here: a process that speaks has it
    # loaded already, and one that does not has nobody to hear it.
    speech = sys.modules.get("speech")
    echoed = False
    try:
        echoed = speech is not None and bool(speech.echoing())
    except Exception:
        pass
    if echoed:
        log(text)
    else:
        note(text)
    try:
        if speech is not None:
            speech.speak(text, False)
    except Exception:
        pass
    return True
