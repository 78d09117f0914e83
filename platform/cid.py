"""The computer identifier sent at log-in: stable for one machine and one seed."""
import hashlib
import socket

__all__ = ["generate_computer_id"]

_MACHINE_ID_FILES = ("/etc/machine-id", "/var/lib/dbus/machine-id")


def _machine():
    for path in _MACHINE_ID_FILES:
        try:
            with open(path, encoding="ascii", errors="replace") as f:
                text = f.read().strip()
            if text:
                return text
        except OSError:
            pass
    try:
        return socket.gethostname()
    except OSError:
        return "unknown"


def generate_computer_id(seed):
    """40 lower-case hex digits from the machine identity and `seed` (the identity is hashed,
    never sent as it is)."""
    data = ("%s\n%s" % (seed, _machine())).encode("utf-8")
    return hashlib.sha256(data).hexdigest()[:40]
