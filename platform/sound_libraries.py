"""The audio libraries' settings and messages.

OpenAL Soft reads its settings from the file the client writes at start-up ("alsoft.ini" in
the folder the environment value "appdata" names, else the per-user data folder): before the
first OpenAL call ALSOFT_CONF is set to name that file (unless it is set already), and
ALSOFT_LOGFILE to "openal.log" beside the client's log (unless a log file or level is set).
What ALSA and JACK print while they probe for devices goes to the client's log instead of the
terminal (see _qlal.route_library_messages), at most LIBRARY_LOG_LINES lines a process; that
routing is set when this module is imported, which `sound` does before any device is listed
or opened.
"""
import os

import diagnostics

try:
    import _qlal as _native
except ImportError:
    _native = None

__all__ = ["LIBRARY_LOG_LINES", "audio_config_path", "prepare_openal"]

LIBRARY_LOG_LINES = 300


def audio_config_path():
    """The "alsoft.ini" that the client's start-up writes."""
    for key in ("appdata", "APPDATA"):
        folder = os.environ.get(key)
        if folder and os.path.isabs(folder):         # a relative one is ignored
            return os.path.join(folder, "alsoft.ini")
    try:
        import variable_management
        folder = variable_management.DIRECTORY_APPDATA
    except Exception:
        folder = os.environ.get("XDG_DATA_HOME", "")      # a relative one is ignored
        if not os.path.isabs(folder):
            folder = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(folder, "alsoft.ini")


def prepare_openal():
    """Points OpenAL Soft at the client's settings file and log. OpenAL reads both at its first
    call in the process, so this runs before the device is opened or listed; later calls change
    nothing OpenAL has read."""
    if not os.environ.get("ALSOFT_CONF"):
        path = audio_config_path()
        if os.path.isfile(path):
            os.environ["ALSOFT_CONF"] = path
    if not os.environ.get("ALSOFT_LOGFILE") and not os.environ.get("ALSOFT_LOGLEVEL"):
        path = os.path.join(os.path.dirname(diagnostics.log_path()), "openal.log")
        try:
            # Made the user's own before OpenAL opens it (OpenAL would make it readable by all).
            os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | getattr(os, "O_NOFOLLOW", 0), 0o600)
            os.close(fd)
            os.environ["ALSOFT_LOGFILE"] = path
        except OSError:
            pass


def _route_library_messages():
    if _native is None or not hasattr(_native, "route_library_messages"):
        return
    try:
        _native.route_library_messages(diagnostics.log_descriptor(), LIBRARY_LOG_LINES)
    except Exception:
        pass


# The audio libraries probe for devices as soon as OpenAL lists or opens a device and the
# client's voice streams start PortAudio, both after this module is imported.
_route_library_messages()
