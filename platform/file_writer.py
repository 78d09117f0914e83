"""The companion layer's one way of writing a whole file, and of reading one as the client's own.

`write_atomic` writes a temporary file in the target's folder, named ".quorland-tmp-<pid>-..."
so that it is recognisably the client's own (the client clears such files left by a killed
process at its next start), gives it its mode (0600 unless told otherwise), syncs it, renames
it over the target and syncs the folder. It never writes through a symbolic link: a link at
the target's path is refused with ELOOP, a folder there with EISDIR. The temporary file is
removed when anything fails.

`read_own` reads a regular file without following a link at its path, and `make_private`
closes such a file to others, through the descriptor it opened, so that a link never lends
the client's rights to what it points at.
"""
import errno
import os
import stat
import tempfile

__all__ = ["TEMPORARY_PREFIX", "PRIVATE_FILE", "PRIVATE_FOLDER", "write_atomic",
           "replace_keeping_mode", "read_own", "make_private", "make_private_folders",
           "data_folder", "in_data_folder"]

TEMPORARY_PREFIX = ".quorland-tmp-"
PRIVATE_FILE = 0o600
PRIVATE_FOLDER = 0o700

_READ_FLAGS = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0)


def _refused(code, path):
    return OSError(code, os.strerror(code), path)


def _check_target(path):
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return
    if stat.S_ISLNK(st.st_mode):
        raise _refused(errno.ELOOP, path)
    if stat.S_ISDIR(st.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)


def _sync_folder(folder):
    try:
        fd = os.open(folder, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass   # a file system that cannot sync a folder; the file itself is synced
    finally:
        os.close(fd)


def write_atomic(path, data, mode=PRIVATE_FILE):
    """Replaces the file at `path` whole with the bytes `data`, with `mode`."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    _check_target(path)
    fd, tmp = tempfile.mkstemp(prefix="%s%d-" % (TEMPORARY_PREFIX, os.getpid()), dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fchmod(f.fileno(), mode)
            os.fsync(f.fileno())
        # A link that appeared meanwhile would be replaced, not written through; it is refused
        # all the same.
        _check_target(path)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
    _sync_folder(folder)


def _replacing_mode(path):
    """Mode of a file written over `path`: private in the client's data folder, else that of
    the file it replaces, or what the umask leaves of 0666 for a new one."""
    if in_data_folder(path):
        return PRIVATE_FILE
    try:
        st = os.lstat(path)
        if stat.S_ISREG(st.st_mode):
            return stat.S_IMODE(st.st_mode)
    except OSError:
        pass
    umask = os.umask(0)
    os.umask(umask)
    return 0o666 & ~umask


def replace_keeping_mode(path, data):
    """Replaces the file at `path` whole, as write_atomic does, keeping the mode of the file it
    replaces (0600 in the client's data folder, and for a new file what the umask leaves of
    0666): the file functions' and the cipher's writer."""
    write_atomic(path, data, _replacing_mode(path))


def read_own(path, private=False):
    """The bytes of the regular file at `path`, read without following a link there.

    A link raises OSError(ELOOP), a folder IsADirectoryError, any other kind of entry
    OSError(EINVAL). With `private` true, a file of the user's that others may read is closed
    to them (through the open descriptor).
    """
    fd = os.open(path, _READ_FLAGS)
    try:
        st = os.fstat(fd)
        if stat.S_ISDIR(st.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if not stat.S_ISREG(st.st_mode):
            raise _refused(errno.EINVAL, path)
        if private:
            _tighten(fd, st)
        chunks = []
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)
    except OSError as e:
        if e.errno == errno.ELOOP and not e.filename:
            e.filename = path
        raise
    finally:
        os.close(fd)


def _tighten(fd, st):
    if st.st_uid == os.geteuid() and stat.S_IMODE(st.st_mode) & 0o077:
        os.fchmod(fd, PRIVATE_FILE)


def make_private(path):
    """Closes the regular file at `path` to others; a link or anything else is left alone."""
    try:
        fd = os.open(path, _READ_FLAGS)
    except OSError:
        return
    try:
        st = os.fstat(fd)
        if stat.S_ISREG(st.st_mode):
            _tighten(fd, st)
    except OSError:
        pass
    finally:
        os.close(fd)


def make_private_folders(path):
    """Creates `path` and each missing folder above it with mode 0700; existing ones stay."""
    path = os.path.abspath(path)
    missing = []
    while not os.path.lexists(path):
        missing.append(path)
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    for folder in reversed(missing):
        try:
            os.mkdir(folder, PRIVATE_FOLDER)
        except FileExistsError:
            pass


def data_folder():
    """The client's per-user data folder (settings, saved buffers, message-of-the-day hash)."""
    # Looked up at each call: the folders are those of the user_folders loaded now.
    from user_folders import DIRECTORY_APPDATA
    return os.path.join(DIRECTORY_APPDATA, "kestrow", "quorland_python")


def in_data_folder(path):
    """True when `path` names an entry directly in the client's data folder, or that folder."""
    try:
        here = os.path.abspath(os.fspath(path))
        folder = os.path.abspath(data_folder())
    except (TypeError, ValueError):
        return False
    return here == folder or os.path.dirname(here) == folder
