"""The settings store `g.sd`: a JSON object of key -> value in the per-user data folder.

Whole numbers, fractional numbers and texts are kept apart (JSON keeps 1 and 1.0 apart), so a
value comes back as it was added. The file is written whole and atomically (temporary file,
fsync, rename) with mode 0600, as it holds the account name and password. A damaged file found
by `load` is renamed aside (".damaged") and the store starts empty.
"""
import json
import os
import tempfile

__all__ = ["settings_store", "default_path"]


def default_path():
    from variable_management import DIRECTORY_APPDATA
    return os.path.join(DIRECTORY_APPDATA, "kestrow", "quorland_python", "settings.dat")


def _valid(value):
    return isinstance(value, (str, int, float))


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
        try:
            data = json.loads(raw.decode("utf-8"))
            if not isinstance(data, dict) or not all(_valid(v) for v in data.values()):
                raise ValueError("not a table of settings")
        except (ValueError, UnicodeDecodeError):
            self._set_aside()
            self.values = {}
            return False
        self.values = data
        return True

    def _set_aside(self):
        try:
            os.replace(self.path, self.path + ".damaged")
        except OSError:
            pass

    def save(self):
        folder = os.path.dirname(os.path.abspath(self.path))
        os.makedirs(folder, mode=0o700, exist_ok=True)
        data = json.dumps(self.values, ensure_ascii=False, indent=0, sort_keys=True)
        fd, tmp = tempfile.mkstemp(prefix=".settings-", dir=folder)   # created 0600
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(data.encode("utf-8"))
                f.flush()
                os.fsync(f.fileno())
            os.chmod(tmp, 0o600)
            os.replace(tmp, self.path)
        except BaseException:
            try:
                os.unlink(tmp)
            except OSError:
                pass
            raise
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
