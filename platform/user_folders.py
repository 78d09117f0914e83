"""The per-user folders of the companion layer.

DIRECTORY_APPDATA: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (a relative
value is ignored, as the XDG rule says: it would mean another folder once the client has
entered its working folder).
working_folder(): the client's own working folder, "kestrow/quorland" in DIRECTORY_APPDATA,
beside its data folder "kestrow/quorland_python" (data_folder()). The launcher runs the client
there (never in the shell's current folder), so that the files a server has the client write
land nowhere near the player's own. The folder and the one above it are made the user's alone
(0700); a folder the user has linked elsewhere is used where it leads.
check_folder(): the rule every folder the client keeps its files in must meet, or FolderRefused
says what is wrong and where: the folder is the user's own and no other user can write to it,
and every folder above it (where each link on the way leads, and where it stands) belongs to
the user or to root and no other user can write to it, unless it has the sticky bit, as /tmp
does, which keeps others from renaming or removing what is not theirs. A folder writable by its
group counts as writable by others unless that group has the folder's owner for its one member
(a user private group).
DIRECTORY_TEMP: a folder private to the user (mode 0700), "quorland-<uid>" under
$XDG_RUNTIME_DIR (an absolute one) or else the system's temporary folder. Both are created when missing; a
temporary folder that exists but belongs to someone else, or is open to others, is not used
and a fresh private one is made instead.

It imports no module of the layer, so that every module may use it (variable_management offers
the same names beside the text and file utilities).
"""
import grp
import os
import pwd
import stat
import tempfile

__all__ = ["DIRECTORY_APPDATA", "DIRECTORY_TEMP", "FolderRefused", "check_folder", "data_folder",
           "working_folder"]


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


class FolderRefused(Exception):
    """A folder the client must not keep its files in; the text says what is wrong and where,
    as a sentence for the player."""


def _shown(path):
    """A path as a sentence shows it: a control character in a name (a link another user made
    may name anything) is written as its escape, never sent to the terminal."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in path)


def _user(uid):
    try:
        return "the user %s (%d)" % (pwd.getpwuid(uid).pw_name, uid)
    except KeyError:
        return "the user %d" % uid


def _group_is_owners_alone(st):
    """True when the folder's group has one member, the folder's owner: its members named in
    the group and the users whose own group it is."""
    try:
        group = grp.getgrgid(st.st_gid)
        owner = pwd.getpwuid(st.st_uid).pw_name
    except KeyError:
        return False
    members = set(group.gr_mem) | {p.pw_name for p in pwd.getpwall() if p.pw_gid == st.st_gid}
    return members == {owner}


def _others_can_write(st, sticky_allowed):
    if sticky_allowed and st.st_mode & stat.S_ISVTX:
        return False
    if st.st_mode & stat.S_IWOTH:
        return True
    return bool(st.st_mode & stat.S_IWGRP) and not _group_is_owners_alone(st)


def _fault(path, st, own):
    """What is wrong with the folder `path` of status `st`, or None: the words before the
    folder's name, the folder, the words after. `own`: it is the folder the files go in, which
    must be the user's and closed to others' writes; else a folder above it, which may be
    root's and, with the sticky bit, open to others."""
    uid = os.geteuid()
    if st.st_uid != uid and (own or st.st_uid != 0):
        return "", path, " belongs to " + _user(st.st_uid)
    if _others_can_write(st, sticky_allowed=not own):
        return "other users can write to ", path, " (mode %04o)" % stat.S_IMODE(st.st_mode)
    return None


def _above(path):
    """`path` and every folder above it, up to the root."""
    while True:
        yield path
        parent = os.path.dirname(path)
        if parent == path:
            return
        path = parent


def _folder_fault(path, own):
    probe = os.path.abspath(path)
    while not os.path.isdir(probe):
        own = False
        if os.path.dirname(probe) == probe:
            return None
        probe = os.path.dirname(probe)
    real = os.path.realpath(probe)
    fault = _fault(real, os.stat(real), own)
    judged = {real}
    for lexical in _above(probe):
        for folder in _above(os.path.realpath(lexical)):
            if fault is not None:
                return fault
            if folder not in judged:
                judged.add(folder)
                fault = _fault(folder, os.stat(folder), False)
    return fault


def folder_fault(path, own=True):
    """None when the client may keep its files in the folder `path`, else what is wrong there
    (a phrase naming the folder at fault). A path not made yet is judged by the nearest folder
    of it that exists, as a folder above. The folders above are those where each link on the
    way leads and those where it stands, since whoever may write there may change the link.
    `own` False holds the folder itself to the rule of the folders above it (a data home that
    root owns, or /tmp)."""
    fault = _folder_fault(path, own)
    return fault and fault[0] + _shown(fault[1]) + fault[2]


def check_folder(path, role, own=True, judged=None):
    """Raises FolderRefused, naming `path` as the client's `role` ("working folder"), when the
    client may not keep its files there (see folder_fault). `judged`: the folder judged in its
    place (one above it, before `path` is made)."""
    fault = _folder_fault(judged or path, own)
    if fault:
        before, folder, after = fault
        real = os.path.realpath(path)
        where = _shown(path) if real == os.path.abspath(path) else \
            "%s (%s)" % (_shown(path), _shown(real))
        raise FolderRefused(
            "The client's %s %s is not safe for its files: %s%s%s, so another user could "
            "replace them. Use a folder of your own that no one else can write to."
            % (role, where, before, "it" if folder == real else _shown(folder), after))


def _private(path):
    try:
        st = os.lstat(path)
    except OSError:
        return False
    return (stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid()
            and (st.st_mode & 0o077) == 0)


def _temp():
    parent = os.environ.get("XDG_RUNTIME_DIR")
    # As with XDG_DATA_HOME, a relative value is ignored: it would name another folder once
    # the launcher has entered the working folder.
    if not parent or not os.path.isabs(parent) or not os.path.isdir(parent):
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


def _make_private_folder(path, create=True):
    """Creates `path` 0700 when missing (with `create`); an existing folder of the user's is
    given 0700. A link is left as it is."""
    if create:
        try:
            os.mkdir(path, 0o700)
            return
        except FileExistsError:
            pass
    try:
        st = os.lstat(path)
    except (FileNotFoundError, NotADirectoryError):
        return
    if stat.S_ISDIR(st.st_mode) and st.st_uid == os.getuid() and st.st_mode & 0o077:
        os.chmod(path, stat.S_IMODE(st.st_mode) & ~0o077 | 0o700)


def working_folder():
    """The client's own working folder, made when missing; its path. FolderRefused when it or
    a folder above it fails the rule of check_folder (judged before anything is made there)."""
    base = _appdata()
    kestrow = os.path.join(base, "kestrow")
    path = os.path.join(kestrow, "quorland")
    check_folder(path, "working folder", own=False, judged=base)
    for folder in (kestrow, path):
        _make_private_folder(folder)
    check_folder(path, "working folder")
    return path


def data_folder():
    """The player's data folder (settings, saved messages, the client's log), "kestrow/
    quorland_python" in DIRECTORY_APPDATA; its path. It is not made here (the start-up makes
    it), but an existing one of the user's, and the one above it, is given 0700 as the start-up
    gives it. FolderRefused when it (or, before it is made, the nearest folder of its path) or
    a folder above fails the rule of check_folder."""
    kestrow = os.path.join(DIRECTORY_APPDATA, "kestrow")
    path = os.path.join(kestrow, "quorland_python")
    for folder in (kestrow, path):
        _make_private_folder(folder, create=False)
    check_folder(path, "data folder")
    return path


DIRECTORY_APPDATA = _appdata()
DIRECTORY_TEMP = _temp()
