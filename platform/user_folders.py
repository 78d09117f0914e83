"""The per-user folders of the companion layer.

DIRECTORY_APPDATA: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (a relative
value is ignored, as the XDG rule says: it would mean another folder once the client has
entered its working folder).
working_folder(): the client's own working folder, "kestrow/quorland" in DIRECTORY_APPDATA,
beside its data folder "kestrow/quorland_python". The launcher runs the client there (never in
the shell's current folder), so that the files a server has the client write land nowhere near
the player's own. The folder and the one above it are made the user's alone (0700); a folder
the user has linked elsewhere is used as it is.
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

__all__ = ["DIRECTORY_APPDATA", "DIRECTORY_TEMP", "working_folder"]


def data_home():
    """$XDG_DATA_HOME when it is an absolute path, else ~/.local/share."""
    base = os.environ.get("XDG_DATA_HOME", "")
    if os.path.isabs(base):
        return base
    return os.path.join(os.path.expanduser("~"), ".local", "share")


def _appdata():
    base = data_home()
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


def _make_private_folder(path):
    """Creates `path` 0700 when missing; an existing folder of the user's is given 0700. A link
    is left as it is."""
    try:
        os.mkdir(path, 0o700)
        return
    except FileExistsError:
        pass
    st = os.lstat(path)
    if stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid() and st.st_mode & 0o077:
        os.chmod(path, stat.S_IMODE(st.st_mode) & ~0o077 | 0o700)


def working_folder():
    """The client's own working folder, made when missing; its path."""
    kestrow = os.path.join(_appdata(), "kestrow")
    path = os.path.join(kestrow, "quorland")
    for folder in (kestrow, path):
        _make_private_folder(folder)
    return path


DIRECTORY_APPDATA = _appdata()
DIRECTORY_TEMP = _temp()
