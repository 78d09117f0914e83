"""The settings store `g.sd`: a JSON object of key -> value in the per-user data folder.

Whole numbers, fractional numbers and texts are kept apart (JSON keeps 1 and 1.0 apart), so a
value comes back as it was added. The file is written whole and atomically (temporary file,
fsync, rename) with mode 0600, as it holds the account name and password. A damaged file found
by `load` is renamed aside (".damaged") and the store starts empty.

The password is readable by the user alone: the file (and a damaged copy set aside) is kept at
mode 0600, tightened again when `load` finds it wider. In the file it is also kept sealed, not
as plain text, under a random key of its own in a second file beside it (".key", mode 0600),
so a copy of the settings file alone does not give the password away. A sealed value that no
longer opens (its key file lost or changed) counts as never stored: the player types the
password again. Nothing here prints or logs a value.
"""
import base64
import binascii
import json
import os
import secrets
import stat
import tempfile

import security

__all__ = ["settings_store", "default_path"]


def default_path():
    from variable_management import DIRECTORY_APPDATA
    return os.path.join(DIRECTORY_APPDATA, "kestrow", "quorland_python", "settings.dat")


# Keys whose values are kept sealed in the file.
SEALED_KEYS = frozenset(("g.password",))
_KEY_BYTES = 32


def _valid(value):
    return isinstance(value, (str, int, float))


def _sealed_form(value):
    return isinstance(value, dict) and set(value) == {"sealed"} and isinstance(value["sealed"], str)


def _private(path):
    """Takes group and other permissions off a file of the store."""
    try:
        if stat.S_IMODE(os.stat(path).st_mode) & 0o077:
            os.chmod(path, 0o600)
    except OSError:
        pass


def _write_private(path, data):
    """Writes `data` to `path` whole and atomically, readable by the user alone."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, mode=0o700, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".settings-", dir=folder)   # created 0600
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o600)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


class settings_store:
    def __init__(self, path=None):
        self.path = path or default_path()
        self.values = {}

    # -- file

    def load(self):
        """Replaces the values in memory by those last saved (none when there is no file)."""
        try:
            with open(self.path, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            self.values = {}
            return False
        _private(self.path)
        try:
            data = json.loads(raw.decode("utf-8"))
            if not isinstance(data, dict) or not all(
                    _valid(v) or (k in SEALED_KEYS and _sealed_form(v)) for k, v in data.items()):
                raise ValueError("not a table of settings")
        except (ValueError, UnicodeDecodeError):
            self._set_aside()
            self.values = {}
            return False
        for k in [k for k, v in data.items() if isinstance(v, dict)]:
            plain = self._open_sealed(data[k]["sealed"])
            if plain is None:
                del data[k]
            else:
                data[k] = plain
        self.values = data
        return True

    def _set_aside(self):
        try:
            os.replace(self.path, self.path + ".damaged")
            _private(self.path + ".damaged")
        except OSError:
            pass

    # -- the sealing key

    @property
    def key_path(self):
        return self.path + ".key"

    def _read_key(self):
        _private(self.key_path)
        try:
            with open(self.key_path, "rb") as f:
                key = binascii.unhexlify(f.read().strip())
        except (OSError, ValueError, binascii.Error):
            return None
        return key if len(key) == _KEY_BYTES else None

    def _key_for_saving(self):
        key = self._read_key()
        if key is None:
            key = secrets.token_bytes(_KEY_BYTES)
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
        _write_private(self.path, data.encode("utf-8"))
        return True

    # -- values

    def exists(self, key):
        return key in self.values

    def add(self, key, value):
        """Stores `value` under `key`; truth values are kept as 0/1, other kinds as texts."""
        if isinstance(value, bool):
            value = int(value)
        elif isinstance(value, float) or isinstance(value, int):
            pass
        elif value is None:
            value = ""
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
        if isinstance(value, (int, float)):
            return float(value)
        return float(string_to_number(value))

    def delete(self, key):
        return self.values.pop(key, None) is not None

    def clear(self):
        self.values = {}
