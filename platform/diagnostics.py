"""Notes about the client's own condition, for the player and for whoever looks into a problem.

`note(text)` writes the text on standard error and appends it, with the time, to the client's
log "client.log" in its per-user folder (kestrow/quorland_python under the application-data
folder). A note is for something the player should know about and cannot hear, such as speech
that cannot be reached; it is never a secret. The log is the user's own: the folder is made
0700 when missing, the file 0600, and neither is written through a symbolic link. A note that
cannot be written anywhere is dropped: reporting must never stop the client.

`tell(text)` is for what the player must hear about, such as a damaged file set aside at
start-up or a device that is missing: it is spoken (queued behind what is being said) and
noted, once per process for each text.
"""
import os
import sys
import threading
import time

__all__ = ["note", "tell", "log_path"]

_lock = threading.Lock()
_told = set()


def log_path():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local",
                                                           "share")
    return os.path.join(base, "kestrow", "quorland_python", "client.log")


def _append(path, line):
    folder = os.path.dirname(path)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    if os.path.islink(folder):
        return
    flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | getattr(os, "O_NOFOLLOW", 0)
    fd = os.open(path, flags, 0o600)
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


def tell(text):
    """Speaks `text` and notes it, the first time this process is given it; True then."""
    text = str(text)
    with _lock:
        if text in _told:
            return False
        _told.add(text)
    note(text)
    try:
        import speech
        speech.speak(text, False)
    except Exception:
        pass
    return True
