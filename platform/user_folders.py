"""The per-user folders of the companion layer.

DIRECTORY_APPDATA: $XDG_DATA_HOME, or ~/.local/share.
DIRECTORY_TEMP: a folder private to the user (mode 0700), "quorland-<uid>" under
$XDG_RUNTIME_DIR or else the system's temporary folder. Both are created when missing; a
temporary folder that exists but belongs to someone else, or is open to others, is not used
and a fresh private one is made instead.

It imports no module of the layer, so that every module may use it (variable_management offers
the same names beside the text and file utilities).
"""
import os
import stat
import tempfile

__all__ = ["DIRECTORY_APPDATA", "DIRECTORY_TEMP"]


def _appdata():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local",
                                                           "share")
    os.makedirs(base, exist_ok=True)
    return base


def _private(path):
    try:
        st = os.lstat(path)
    except OSError:
        return False
    return (stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid()
            and (st.st_mode & 0o077) == 0)


def _temp():
    parent = os.environ.get("XDG_RUNTIME_DIR")
    if not parent or not os.path.isdir(parent):
        parent = tempfile.gettempdir()
    path = os.path.join(parent, "quorland-%d" % os.getuid())
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    if _private(path):
        return path
    # Someone else's folder, or one open to others: never put our files there.
    return tempfile.mkdtemp(prefix="quorland-%d-" % os.getuid(), dir=parent)


DIRECTORY_APPDATA = _appdata()
DIRECTORY_TEMP = _temp()
