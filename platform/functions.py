"""Text, file and process utilities of the companion layer.

Text utilities never raise for odd input (an empty separator, a count past the end); file
readers give an empty result for a file that cannot be read; writers replace a file whole
(temporary file, then rename) and raise when they cannot.
"""
import errno
import math
import os
import re
import shutil
import stat
import threading
import time

import file_writer

__all__ = [
    "string_split", "string_contains", "string_replace", "string_left", "string_right",
    "string_trim_left", "string_trim_right", "string_to_number", "string_is_digits",
    "string_is_alphanumeric", "string_is_upper_case", "string_is_lower_case",
    "string_to_lower_case", "string_to_upper_case", "string_reverse", "string_hash",
    "directory_exists", "directory_create", "directory_delete", "file_exists", "file_delete",
    "file_get_contents", "file_put_contents", "find_files", "find_directories",
    "read_environment_variable", "delay", "run", "clipboard_copy_text", "clipboard_read_text",
]


# ---------------------------------------------------------------- text

def string_split(text, sep, flag=True):
    """The pieces of `text` between occurrences of the whole `sep`, empty pieces kept.

    A text without the separator (or an empty separator) gives a one-piece list. The flag is
    accepted for the callers' sake; matching is always on the whole separator.
    """
    text = "" if text is None else str(text)
    if not sep:
        return [text]
    return text.split(sep)


def string_contains(text, part, n=1):
    """Index of the n-th (1-based) occurrence of `part` in `text`, or -1."""
    text = "" if text is None else str(text)
    part = "" if part is None else str(part)
    try:
        n = int(n)
    except (TypeError, ValueError):
        n = 1
    if n < 1:
        n = 1
    pos = -1
    for _ in range(n):
        pos = text.find(part, pos + 1)
        if pos < 0:
            return -1
    return pos


def string_replace(text, part, with_, all=True):
    text = "" if text is None else str(text)
    if not part:
        return text
    with_ = "" if with_ is None else str(with_)
    return text.replace(part, with_) if all else text.replace(part, with_, 1)


def _count(n):
    try:
        return int(n)
    except (TypeError, ValueError):
        return 0


def string_left(text, n):
    """The first n characters."""
    n = _count(n)
    return str(text)[:n] if n > 0 else ""


def string_right(text, n):
    """The last n characters."""
    n = _count(n)
    return str(text)[-n:] if n > 0 else ""


def string_trim_left(text, n):
    """The text without its first n characters."""
    n = _count(n)
    return str(text)[n:] if n > 0 else str(text)


def string_trim_right(text, n):
    """The text without its last n characters."""
    n = _count(n)
    text = str(text)
    return text[:-n] if n > 0 else text


_INT = re.compile(r"[+-]?[0-9]+")
_FLOAT = re.compile(r"[+-]?(?:[0-9]+\.[0-9]*|\.[0-9]+|[0-9]+)(?:[eE][+-]?[0-9]+)?")


# More significant digits than this make a whole number past the largest double (about 1.8e308).
_DOUBLE_DIGITS = 309


def string_to_number(text):
    """A whole number for a whole-number text, a float for a fractional one, else 0.

    Blanks around the number are allowed; nothing else is (so "12abc" gives 0). A number that
    no finite double holds ("1e400", "inf", "nan", a whole number of 310 digits or of more than
    the interpreter turns into an int) is no number either and gives 0, whatever its spelling:
    every value given can be turned into a float. A whole number a double holds stays an int.
    """
    if isinstance(text, bool):
        return int(text)
    if isinstance(text, int):
        return text
    if isinstance(text, float):
        return text if math.isfinite(text) else 0
    if isinstance(text, (bytes, bytearray)):
        text = bytes(text).decode("utf-8", "replace")
    if not isinstance(text, str):
        return 0
    t = text.strip()
    if _INT.fullmatch(t):
        # Leading zeros dropped first: they count towards the interpreter's digit limit.
        sign = t[0] if t[0] in "+-" else ""
        digits = t[len(sign):].lstrip("0") or "0"
        if len(digits) > _DOUBLE_DIGITS or not math.isfinite(float(digits)):
            return 0
        return int(sign + digits)
    if _FLOAT.fullmatch(t):
        value = float(t)
        return value if math.isfinite(value) else 0
    return 0


def string_is_digits(text):
    """True for a non-empty text of the digits 0 to 9 only."""
    return isinstance(text, str) and text != "" and all("0" <= c <= "9" for c in text)


def string_is_alphanumeric(text):
    return isinstance(text, str) and text != "" and text.isalnum()


def string_is_upper_case(text):
    return isinstance(text, str) and text.isupper()


def string_is_lower_case(text):
    return isinstance(text, str) and text.islower()


def string_to_lower_case(text):
    return str(text).lower()


def string_to_upper_case(text):
    return str(text).upper()


def string_reverse(text):
    return str(text)[::-1]


_HASHES = {1: "md5", 2: "sha1", 3: "sha256", 4: "sha512"}


def string_hash(text, n=2, flag=False):
    """Stable hash of `text` (UTF-8) as lower-case hex: n 1 MD5, 2 SHA-1, 3 SHA-256, 4 SHA-512.

    With `flag` true the hex digits are upper case.
    """
    import hashlib
    algo = getattr(hashlib, _HASHES.get(_count(n), "sha1"))
    data = text if isinstance(text, (bytes, bytearray)) else str(text).encode("utf-8")
    digest = algo(bytes(data)).hexdigest()
    return digest.upper() if flag else digest


# ---------------------------------------------------------------- files

def directory_exists(path):
    return os.path.isdir(path)


def directory_create(path):
    try:
        if file_writer.in_data_folder(path) or file_writer.in_data_folder(
                os.path.join(path, "quorland_python")):
            file_writer.make_private_folders(path)   # the data folder and the one above it
        os.makedirs(path, exist_ok=True)
        return True
    except OSError:
        return False


def directory_delete(path):
    try:
        shutil.rmtree(path)
        return True
    except OSError:
        return False


def file_exists(path):
    return os.path.isfile(path)


def file_delete(path):
    try:
        os.remove(path)
        return True
    except OSError:
        return False


def _language_key():
    import qlconfig
    return qlconfig.get("language_file_key", "")


def file_get_contents(path, mode="r", encoding=None):
    """The whole content of a file: bytes for a binary mode, else text.

    A file that cannot be read gives "" (b"" in binary mode), and so does a symbolic link in
    the client's data folder. In text mode with a named
    encoding the content must decode strictly in it, else the result is "". In text mode
    without an encoding, a file enciphered by the security module with the language-file key
    is read as its plain text, and other bytes are decoded in the system's encoding. Line ends
    are read as in Python's text mode.
    """
    binary = "b" in (mode or "")
    try:
        if file_writer.in_data_folder(path):
            data = file_writer.read_own(path)   # a link there is never read as the client's
        else:
            with open(path, "rb") as f:
                data = f.read()
    except (OSError, TypeError, ValueError):
        return b"" if binary else ""
    if binary:
        return data
    if encoding:
        try:
            text = data.decode(encoding)
        except (UnicodeDecodeError, LookupError):
            return ""
    else:
        import security
        if security.is_encrypted(data):
            try:
                data = security.decrypt_bytes(data, _language_key())
            except security.DecryptError:
                return ""
            text = data.decode("utf-8", "replace")
        else:
            import locale
            text = data.decode(locale.getpreferredencoding(False) or "utf-8", "replace")
    return text.replace("\r\n", "\n").replace("\r", "\n")


def _append(path, data):
    private = file_writer.in_data_folder(path)
    flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0)
    fd = os.open(path, flags, file_writer.PRIVATE_FILE if private else 0o666)
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise OSError(errno.EINVAL, os.strerror(errno.EINVAL), path)
        if private and st.st_uid == os.geteuid() and stat.S_IMODE(st.st_mode) & 0o077:
            os.fchmod(fd, file_writer.PRIVATE_FILE)
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
    finally:
        os.close(fd)


def file_put_contents(path, data, mode="w"):
    """Writes `data` to `path`: "w"/"wb" replace the file whole and atomically, "a"/"ab" append.

    Texts are written as UTF-8. Files in the client's data folder are the user's alone (0600).
    A symbolic link at `path` is never written through. Returns True; raises OSError when the
    file cannot be written.
    """
    mode = mode or "w"
    if isinstance(data, str):
        data = data.encode("utf-8")
    elif data is None:
        data = b""
    else:
        data = bytes(data)
    if "a" in mode:
        _append(path, data)
    else:
        file_writer.replace_keeping_mode(path, data)
    return True


def _listing(pattern, want_dirs):
    if os.path.isdir(pattern):
        names = os.listdir(pattern)
        base = pattern
        hits = [n for n in names if os.path.isdir(os.path.join(base, n)) == want_dirs]
    else:
        import glob
        matches = glob.glob(pattern)
        hits = [os.path.basename(m) for m in matches if os.path.isdir(m) == want_dirs]
    return sorted(hits)


def find_files(pattern):
    """Names (without folder) of the files in a folder, or matching a glob pattern, sorted."""
    return _listing(pattern, False)


def find_directories(pattern):
    """Names (without folder) of the folders in a folder, or matching a glob pattern, sorted."""
    return _listing(pattern, True)


def read_environment_variable(name):
    return os.environ.get(name, "")


# ---------------------------------------------------------------- process

def delay(ms):
    """Blocks the calling thread for `ms` milliseconds (other threads keep running)."""
    try:
        ms = float(ms)
    except (TypeError, ValueError):
        return
    if ms > 0:
        time.sleep(ms / 1000.0)


def _argv(value):
    if isinstance(value, (list, tuple)):
        return [str(v) for v in value]
    if value is None:
        return []
    import shlex
    return shlex.split(str(value))


def run(program, args=None, wait=False, hidden=False):
    """Starts a program without a shell.

    `run(cmdline)`: the command line (a text split like a shell would split words, or a list)
    is started and not waited for. `run(program, args, wait, hidden)`: `args` is a text of
    arguments or a list. Returns the exit code when waiting, otherwise 0; -1 when the program
    cannot be started. `hidden` detaches the program from the terminal's input and output.
    """
    argv = _argv(program) if args is None else [str(program)] + _argv(args)
    if not argv:
        return -1
    import subprocess
    extra = {}
    if hidden:
        extra = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    try:
        proc = subprocess.Popen(argv, shell=False, **extra)
    except (OSError, ValueError):
        return -1
    if wait:
        return proc.wait()
    threading.Thread(target=proc.wait, name="run-reaper", daemon=True).start()
    return 0


# ---------------------------------------------------------------- clipboard

def clipboard_copy_text(text):
    import clipboard
    return clipboard.set_text(text)


def clipboard_read_text():
    import clipboard
    return clipboard.get_text()
