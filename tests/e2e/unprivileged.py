"""Root as an ordinary player meets the file system.

The tests run as root, whom file modes do not stop: a folder of mode 0500 is written all the
same. `drop_root_override()` takes from this process, and from every process it starts, the two
capabilities that override file modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a
folder the player may not write refuses root's writes as it refuses a player's. Run as another
user it does nothing: the modes hold already.
"""
import ctypes
import os

_PR_CAPBSET_DROP = 24
_CAPABILITY_VERSION_3 = 0x20080522
_OVERRIDES = (1, 2)       # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH


class _Header(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]


class _Data(ctypes.Structure):
    _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32),
                ("inheritable", ctypes.c_uint32)]


def _check(result, what):
    if result != 0:
        err = ctypes.get_errno()
        raise OSError(err, "%s: %s" % (what, os.strerror(err)))


def drop_root_override():
    if os.geteuid() != 0:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    # Out of the bounding set first, so that no program started later gets them back.
    for cap in _OVERRIDES:
        _check(libc.prctl(_PR_CAPBSET_DROP, cap, 0, 0, 0), "prctl")
    header = _Header(_CAPABILITY_VERSION_3, 0)
    data = (_Data * 2)()
    _check(libc.capget(ctypes.byref(header), data), "capget")
    keep = ~sum(1 << cap for cap in _OVERRIDES) & 0xFFFFFFFF
    for field in ("effective", "permitted", "inheritable"):
        setattr(data[0], field, getattr(data[0], field) & keep)
    _check(libc.capset(ctypes.byref(header), data), "capset")
