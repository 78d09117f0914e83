"""Notes about the client's own condition, for the player and for whoever looks into a problem.

`note(text)` writes the text on standard error and appends it, with the time, to the client's
log "client.log" in its per-user folder (kestrow/quorland_python under the application-data
folder). A note is for something the player should know about and cannot hear, such as speech
that cannot be reached; it is never a secret. `log(text)` appends to the log alone: for what
whoever looks into a problem wants (a missing sound file, the audio libraries' own messages)
and the player's terminal, where the echoed speech is read, should not show.
`log_descriptor()` gives a descriptor of the log open for appending, for native code that
writes lines of its own there. The log is the user's own: the folder is made
0700 when missing, the file 0600, and neither is written through a symbolic link. A note that
cannot be written anywhere is dropped: reporting must never stop the client.

`tell(text)` is for what the player must hear about, such as a damaged file set aside at
start-up or a device that is missing: it is spoken (queued behind what is being said) and
noted, once per process for each text. While the speech is echoed on the terminal the echo
shows it there, so it goes to the log alone and the terminal shows it once.
"""
import os
import sys
import threading
import time

__all__ = ["note", "tell", "log", "log_path", "log_descriptor"]

_lock = threading.Lock()
_descriptor = None       # (path, fd) of the log kept open for native writers
_told = set()


def log_path():
    # A relative $XDG_DATA_HOME is ignored (the XDG rule): read again once the client has
    # entered its working folder, it would name a folder in there.
    base = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "kestrow", "quorland_python", "client.log")


def _open(path):
    folder = os.path.dirname(path)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    if os.path.islink(folder):
        raise OSError("the log's folder is a symbolic link: %s" % folder)
    flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | getattr(os, "O_NOFOLLOW", 0) | \
        getattr(os, "O_CLOEXEC", 0)
    return os.open(path, flags, 0o600)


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
