"""Where a sound's bytes come from: the sound archive, the sound folder and the decoded buffers.

A sound is named by its file ("chat2.ogg", "steps/wood1.ogg") and read from the archive named
by `set_sound_storage` ("sounds.dat" in the working folder unless told otherwise), deciphered
with the key given to `set_sound_decryption_key` (the configured `sound_archive_key` until one
is given); when the archive is missing or cannot be opened, from the folder "sounds" in the
working folder. An archive that is damaged (cut, changed, or sealed with another key), or one
whose sound turns out damaged, is moved aside as "sounds.dat.damaged" and the player is told
once; an archive already open goes on serving its other sounds for the session. wav, ogg
vorbis, ogg opus and flac are decoded, and at most BUFFER_CACHE_LIMIT
decoded buffers are kept (the oldest goes first). A name is checked with `valid_sound_name`
before it is read.

The buffers belong to the one audio device (see sound): `device_lock` guards both, and opening
or closing the device empties `buffers`.
"""
import os
import threading

from sound_record import (name_key as _name_key, record, report_once as _report_once,
                          shown_name as _shown)

try:
    import _qlal as _native
except ImportError:
    _native = None

__all__ = ["storage", "SOUND_FOLDER", "BUFFER_CACHE_LIMIT", "device_lock", "buffers",
           "valid_sound_name", "decoded_buffer", "set_sound_storage", "set_sound_decryption_key"]

storage = "sounds.dat"
SOUND_FOLDER = "sounds"
_decryption_key = None        # None: the configured key
BUFFER_CACHE_LIMIT = 512

device_lock = threading.RLock()
buffers = {}                  # (name, mono) -> native buffer
_archive = None               # (path, key, mtime, size, reader or None)
_kept_reader = None           # (path, reader) of an archive set aside while it was open


def valid_sound_name(name):
    """True for a non-empty relative name that stays inside the archive."""
    if not isinstance(name, str) or name == "":
        return False
    if "\0" in name or "\\" in name:
        return False
    if name.startswith("/") or (len(name) > 1 and name[1] == ":"):
        return False
    if ".." in name:
        return False
    return True


def _key():
    if _decryption_key is not None:
        return _decryption_key
    try:
        import qlconfig
        return qlconfig.get("sound_archive_key", "") or ""
    except Exception:
        return ""


def _set_archive_aside(path):
    """Moves a damaged archive aside as "<name>.damaged" and tells the player once."""
    try:
        os.replace(path, path + ".damaged")
    except OSError:
        return False
    import diagnostics
    diagnostics.tell("The sound archive %s was damaged. It has been set aside, and sounds come "
                     "from the folder %s." % (os.path.basename(path), SOUND_FOLDER))
    return True


def _open_archive():
    """The archive reader for the current storage and key, or None."""
    global _archive, _kept_reader
    path = storage
    if not path:
        return None
    try:
        st = os.stat(path)
    except OSError:
        # An archive set aside this session for a damaged sound still serves the others.
        if _kept_reader is not None and _kept_reader[0] == os.path.abspath(path):
            return _kept_reader[1]
        return None
    key = _key()
    state = (os.path.abspath(path), key, st.st_mtime_ns, st.st_size)
    if _archive is not None and _archive[:4] == state:
        return _archive[4]
    reader = None
    try:
        reader = _native.Archive(path, key)
    except (ValueError, OSError) as exc:
        _report_once(("archive", state), "sound: the archive %r cannot be used (%s); sounds "
                     "come from the folder %r" % (path, exc, SOUND_FOLDER),
                     player_should_know=True)
        # A regular file that is no archive for this key (cut, changed, of another key) is
        # damaged: it is set aside. What cannot be read at all stays where it is.
        if isinstance(exc, ValueError) and os.path.isfile(path) and os.access(path, os.R_OK):
            _set_archive_aside(path)
    _archive = state + (reader,)
    _kept_reader = None
    buffers.clear()
    return reader


def _read_file(name):
    """The bytes of the sound file `name` (already checked safe), or None."""
    global _kept_reader
    reader = _open_archive()
    if reader is not None and reader.contains(name):
        try:
            return reader.read(name)
        except KeyError as exc:
            _report_once(("damaged", _name_key(name)), "sound: %s: %s" % (_shown(name), exc))
            # The archive is damaged: it is set aside, and the reader already open goes on
            # serving its other sounds for this session.
            path = storage
            if os.path.isfile(path) and _set_archive_aside(path):
                _kept_reader = (os.path.abspath(path), reader)
            return None
    folder = os.path.realpath(SOUND_FOLDER)
    path = os.path.realpath(os.path.join(folder, name))
    if not path.startswith(folder + os.sep) or not os.path.isfile(path):
        return None
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def decoded_buffer(name, mono):
    """The decoded buffer of `name` (mixed down to one channel with `mono`), or None."""
    key = (name, bool(mono))
    with device_lock:
        buf = buffers.get(key)
        if buf is not None:
            return buf
        data = _read_file(name)
        if data is None:
            _report_once(("missing", _name_key(name)), "sound: no sound file %s" % _shown(name))
            return None
        try:
            buf = _native.decode(data, bool(mono))
        except Exception as exc:
            _report_once(("decode", _name_key(name)), "sound: %s does not decode (%s)" %
                         (_shown(name), exc))
            return None
        if len(buffers) >= BUFFER_CACHE_LIMIT:
            del buffers[next(iter(buffers))]
        buffers[key] = buf
        return buf


def set_sound_storage(name):
    """Names the archive every sound is read from."""
    global storage
    storage = "" if name is None else str(name)
    record("set_sound_storage", (storage,))
    with device_lock:
        buffers.clear()


def set_sound_decryption_key(key):
    """Takes the archive key. The key itself is never recorded, only that one was given."""
    global _decryption_key
    _decryption_key = "" if key is None else str(key)
    record("set_sound_decryption_key", ("<%d characters>" % len(_decryption_key),))
    with device_lock:
        buffers.clear()
