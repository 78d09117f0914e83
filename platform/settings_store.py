"""The settings store `g.sd`: a JSON object of key -> value in the per-user data folder.

Whole numbers, fractional numbers and texts are kept apart (JSON keeps 1 and 1.0 apart), so a
value comes back as it was added; a number no finite double holds (NaN, an infinity, a whole
number past a double's range) reads as no number, 0, as such a number text does. The file is written whole and
atomically (temporary file, fsync, rename) with mode 0600, as it holds the account name and
password; a text with no UTF-8 form (a lone surrogate) is written escaped. A damaged file found
by `load` is renamed aside (".damaged"), the player is told so once, and the store starts
empty; so is a symbolic link or any other entry that is not a plain file at the file's place
(or the key file's), which is never read, changed or written through. A folder at the file's place is left as it is: the
store starts empty and `save` raises until it is moved. A missing folder, or a file where one
of the folders should be, is no stored settings.

The password is readable by the user alone: the file (and a damaged copy set aside) is kept at
mode 0600 in folders made 0700, tightened again when `load` finds it wider. In the file it is
also kept sealed, not as plain text, under a random key of its own in a second file beside it
(".key", mode 0600), so a copy of the settings file alone does not give the password away. A sealed value that no
longer opens (its key file lost or changed) counts as never stored: the player types the
password again. Nothing here prints or logs a value.
"""
import base64
import binascii
import errno
import json
import math
import os
import stat

import diagnostics
import file_writer
import security

__all__ = ["settings_store", "default_path", "peek"]


def default_path():
    from variable_management import DIRECTORY_APPDATA
    return os.path.join(DIRECTORY_APPDATA, "kestrow", "quorland_python", "settings.dat")


def peek(keys, path=None):
    """The stored values of `keys` that the file holds, read without changing anything: no file
    is set aside, made or tightened, and a file that cannot be read gives nothing. For the
    values a companion module needs before the client has read its settings (the microphone
    chosen, which is opened while the client loads)."""
    path = path or default_path()
    try:
        st = os.lstat(path)
        if not stat.S_ISREG(st.st_mode):
            return {}
        with open(path, "rb") as f:
            data = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError, UnicodeDecodeError):
        return {}
    if not isinstance(data, dict):
        return {}
    return {k: data[k] for k in keys if k in data and _valid(data[k])}

# What the player is told, once, when the file found is damaged.
DAMAGED = ("Your settings file was damaged. It has been set aside, and the game starts with the "
           "default settings.")

# Keys whose values are kept sealed in the file.
SEALED_KEYS = frozenset(("g.password",))
_KEY_BYTES = 32


def _valid(value):
    return isinstance(value, (str, int, float))


def _finite(value):
    """False for a number no finite double holds (NaN, an infinity, a whole number past about
    1.8e308), which a damaged or hand-edited file may hold and no setting can use as one."""
    if isinstance(value, float):
        return math.isfinite(value)
    if isinstance(value, int):
        try:
            return math.isfinite(float(value))
        except OverflowError:
            return False
    return True


def _sealed_form(value):
    return isinstance(value, dict) and set(value) == {"sealed"} and isinstance(value["sealed"], str)


def _write_private(path, data):
    """Writes `data` to `path` whole and atomically, readable by the user alone."""
    file_writer.make_private_folders(os.path.dirname(os.path.abspath(path)))
    file_writer.write_atomic(path, data, file_writer.PRIVATE_FILE)


def _read_entry(path):
    """The bytes of a file of the store, tightened to 0600 when wider.

    None when nothing can be there (no file, or a file where a folder of its path should be);
    raises _SetAside for an entry that is no file of the store's own (a symbolic link, a pipe,
    a device) and _InPlace for a folder at its path.
    """
    try:
        return file_writer.read_own(path, private=True)
    except (FileNotFoundError, NotADirectoryError):
        return None
    except IsADirectoryError:
        raise _InPlace()
    except OSError as e:
        if e.errno in (errno.ELOOP, errno.EINVAL):
            raise _SetAside()
        raise


class _SetAside(Exception):
    pass


class _InPlace(Exception):
    pass


class settings_store:
    def __init__(self, path=None):
        self.path = path or default_path()
        self.values = {}

    # -- file

    def load(self):
        """Replaces the values in memory by those last saved (none when there is no file)."""
        try:
            raw = _read_entry(self.path)
        except _SetAside:
            # A link or any other entry that is not the store's own file is never read, changed
            # or written through: it is moved aside like a damaged file.
            self._set_aside()
            raw = None
        except _InPlace:
            # A folder in its place is the user's, not a damaged copy of the store: it stays,
            # the store starts empty, and saving fails until the folder is moved.
            raw = None
        if raw is None:
            self.values = {}
            return False
        try:
            data = json.loads(raw.decode("utf-8"))
            if not isinstance(data, dict) or not all(
                    _valid(v) or (k in SEALED_KEYS and _sealed_form(v)) for k, v in data.items()):
                raise ValueError("not a table of settings")
        except (ValueError, UnicodeDecodeError):
            self._set_aside()
            self.values = {}
            diagnostics.tell(DAMAGED)
            return False
        for k in [k for k, v in data.items() if isinstance(v, dict)]:
            plain = self._open_sealed(data[k]["sealed"])
            if plain is None:
                del data[k]
            else:
                data[k] = plain
        self.values = data
        return True

    def _set_aside(self, path=None):
        path = path or self.path
        try:
            os.replace(path, path + ".damaged")   # moves a link itself, not what it points at
        except OSError:
            return
        file_writer.make_private(path + ".damaged")

    # -- the sealing key

    @property
    def key_path(self):
        return self.path + ".key"

    def _read_key(self):
        try:
            raw = _read_entry(self.key_path)
        except _SetAside:
            self._set_aside(self.key_path)
            return None
        except (_InPlace, OSError):
            return None
        if raw is None:
            return None
        try:
            key = binascii.unhexlify(raw.strip())
        except (ValueError, binascii.Error):
            return None
        return key if len(key) == _KEY_BYTES else None

    def _key_for_saving(self):
        key = self._read_key()
        if key is None:
            key = os.urandom(_KEY_BYTES)
            _write_private(self.key_path, binascii.hexlify(key))
        return key

    def _seal(self, text, key):
        sealed = security.encrypt_bytes(text.encode("utf-8"), key)
        return {"sealed": base64.b64encode(sealed).decode("ascii")}

    def _open_sealed(self, sealed):
        key = self._read_key()
        if key is None:
            return None
        try:
            return security.decrypt_bytes(base64.b64decode(sealed, validate=True),
                                          key).decode("utf-8")
        except (ValueError, binascii.Error, UnicodeDecodeError):
            return None

    def save(self):
        out = dict(self.values)
        key = None
        for k in SEALED_KEYS:
            value = out.get(k)
            if isinstance(value, str) and value:   # an empty value has nothing to hide
                if key is None:
                    key = self._key_for_saving()
                out[k] = self._seal(value, key)
        data = json.dumps(out, ensure_ascii=False, indent=0, sort_keys=True)
        try:
            raw = data.encode("utf-8")
        except UnicodeEncodeError:
            # A text holding a lone surrogate has no UTF-8 form: the file is then written with
            # escapes, which read back as the same text.
            raw = json.dumps(out, ensure_ascii=True, indent=0, sort_keys=True).encode("ascii")
        _write_private(self.path, raw)
        return True

    # -- values

    def exists(self, key):
        return key in self.values

    def add(self, key, value):
        """Stores `value` under `key`; truth values are kept as 0/1, other kinds as texts (a
        byte string, such as an output device's name, as its UTF-8 text)."""
        if isinstance(value, bool):
            value = int(value)
        elif isinstance(value, float) or isinstance(value, int):
            pass
        elif value is None:
            value = ""
        elif isinstance(value, (bytes, bytearray)):
            value = bytes(value).decode("utf-8", "replace")
        elif not isinstance(value, str):
            value = str(value)
        self.values[key] = value
        return True

    def read(self, key):
        """The value as text ("" when absent)."""
        value = self.values.get(key, "")
        return value if isinstance(value, str) else str(value)

    def readn(self, key):
        """The value as a number: whole numbers stay whole; a fractional value is not cut."""
        from functions import string_to_number
        value = self.values.get(key, 0)
        if not _finite(value):
            return 0
        if isinstance(value, bool):
            return int(value)
        if isinstance(value, int):
            return value
        if isinstance(value, float):
            return int(value) if value.is_integer() else value
        return string_to_number(value)

    def readf(self, key):
        """The value as a fractional number (0.0 when absent or not a number)."""
        from functions import string_to_number
        value = self.values.get(key, 0.0)
        if not _finite(value):
            return 0.0
        if isinstance(value, (int, float)):
            return float(value)
        return float(string_to_number(value))

    def delete(self, key):
        return self.values.pop(key, None) is not None

    def clear(self):
        self.values = {}
