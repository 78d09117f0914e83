"""Single sounds, the 3-D listener and the sound archive settings.

This layer records what would be heard: every call on a sound object, the listener and the
archive settings is appended, in order, to the in-memory list `calls` and, when the
environment value QL_RECORD_DIR names a folder, to QL_RECORD_DIR/sound.jsonl as one JSON
object a line: {"call": ..., "args": [...]} plus "object" (the sound's token) or "pool"
(the pool's name, see sound_pool) where one applies. The file is written and flushed by the
caller, so a test can read it after the process has ended.

Names. A sound is named by its file inside the sound archive ("chat2.ogg", "steps/wood1.ogg").
A name that is absolute, holds "..", a backslash or a NUL byte could reach outside the archive:
it plays nothing and is reported once on stderr. An empty name plays nothing. Neither raises.

Timing. Nothing is decoded here, so a sound started once counts as playing for
`default_length_ms` milliseconds (environment value QL_SOUND_LENGTH_MS, default 300); a looping
sound plays until it is stopped.
"""
import json
import os
import sys
import threading
import time

__all__ = ["sound", "sound_player", "Listener", "listener", "set_sound_storage",
           "set_sound_decryption_key", "get_available_output_devices", "calls",
           "valid_sound_name"]

calls = []
_record_lock = threading.RLock()
_reported_names = set()
_next_token = [0]

try:
    default_length_ms = max(0.0, float(os.environ.get("QL_SOUND_LENGTH_MS", "300")))
except ValueError:
    default_length_ms = 300.0

storage = ""
_decryption_key = ""


def _jsonable(value):
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (list, tuple)):
        return [_jsonable(v) for v in value]
    token = getattr(value, "token", None)
    if isinstance(token, int):
        return {"sound": token}
    return repr(value)


def record(call, args=(), **extra):
    """Appends one call to `calls` and, with QL_RECORD_DIR set, to sound.jsonl."""
    entry = {"call": call, "args": [_jsonable(a) for a in args]}
    for k, v in extra.items():
        entry[k] = _jsonable(v)
    with _record_lock:
        calls.append(entry)
        folder = os.environ.get("QL_RECORD_DIR")
        if folder:
            try:
                with open(os.path.join(folder, "sound.jsonl"), "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")
                    f.flush()
            except OSError:
                pass
    return entry


def _new_token():
    with _record_lock:
        _next_token[0] += 1
        return _next_token[0]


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


def _report_rejected(name):
    with _record_lock:
        key = repr(name)
        if key in _reported_names:
            return
        _reported_names.add(key)
    try:
        sys.stderr.write("sound: refused sound name %r\n" % (name,))
        sys.stderr.flush()
    except Exception:
        pass


def _clamp(value, low, high):
    return max(low, min(high, value))


class sound_player:
    """The source under a sound: its placement flags and the playing query."""

    def __init__(self, owner):
        self._owner = owner
        self._stationary = False
        self._alhrtf = True

    def playing(self):
        return self._owner._is_playing()

    @property
    def stationary(self):
        return self._stationary

    @stationary.setter
    def stationary(self, value):
        self._stationary = bool(value)
        self._owner._rec("set", ("stationary", self._stationary))

    @property
    def alhrtf(self):
        return self._alhrtf

    @alhrtf.setter
    def alhrtf(self, value):
        self._alhrtf = bool(value)
        self._owner._rec("set", ("alhrtf", self._alhrtf))


class sound:
    """One sound. A new object is empty: `source` is None until a name is loaded."""

    def __init__(self):
        self.token = _new_token()
        self.name = ""
        self.source = None
        self.looping = False
        self.paused = False
        self._volume = 0.0
        self._pitch = 100.0
        self._pan = 0.0
        self._started = None     # monotonic time of the last start, None while stopped
        self.player = sound_player(self)

    def _rec(self, call, args=()):
        record(call, args, object=self.token)

    # -- loading ------------------------------------------------------------------------
    def load(self, name):
        """Loads `name` from the archive; False (nothing loaded) for an empty or unsafe name."""
        self._rec("load", (name,))
        self._started = None
        if not valid_sound_name(name):
            if name is not None and name != "":
                _report_rejected(name)
            self.name = ""
            self.source = None
            return False
        self.name = name
        self.source = self.token
        return True

    @property
    def active(self):
        return self.source is not None

    # -- playback -----------------------------------------------------------------------
    def _start(self, looping, call):
        self._rec(call)
        if self.source is None:
            return False
        self.looping = looping
        self.paused = False
        self._started = time.monotonic()
        return True

    def play(self):
        return self._start(False, "play")

    def play_looped(self):
        return self._start(True, "play_looped")

    def play_wait(self):
        """Plays once and returns when the sound has ended."""
        if not self._start(False, "play_wait"):
            return False
        while self._is_playing():
            time.sleep(0.005)
        return True

    def stop(self):
        self._rec("stop")
        self._started = None
        self.paused = False
        return self.source is not None

    def pause(self):
        self._rec("pause")
        if self._is_playing():
            self.paused = True
            return True
        return False

    def resume(self):
        self._rec("resume")
        if self.source is not None and self.paused:
            self.paused = False
            return True
        return False

    def close(self):
        self._rec("close")
        self._started = None
        self.paused = False
        self.source = None
        self.name = ""
        return True

    def _is_playing(self):
        if self.source is None or self._started is None:
            return False
        if self.looping or self.paused:
            return True
        return (time.monotonic() - self._started) * 1000.0 < default_length_ms

    @property
    def playing(self):
        return self._is_playing()

    # -- levels -------------------------------------------------------------------------
    @property
    def volume(self):
        return self._volume

    @volume.setter
    def volume(self, value):
        self._volume = _clamp(float(value), -100.0, 0.0)
        self._rec("set", ("volume", self._volume))

    @property
    def pitch(self):
        return self._pitch

    @pitch.setter
    def pitch(self, value):
        self._pitch = _clamp(float(value), 1.0, 400.0)
        self._rec("set", ("pitch", self._pitch))

    @property
    def pan(self):
        return self._pan

    @pan.setter
    def pan(self, value):
        self._pan = _clamp(float(value), -100.0, 100.0)
        self._rec("set", ("pan", self._pan))

    def _set_levels_quietly(self, volume=None, pitch=None, pan=None):
        """Used by the pools, which record their own call instead of three attribute sets."""
        if volume is not None:
            self._volume = _clamp(float(volume), -100.0, 0.0)
        if pitch is not None:
            self._pitch = _clamp(float(pitch), 1.0, 400.0)
        if pan is not None:
            self._pan = _clamp(float(pan), -100.0, 100.0)

    def __repr__(self):
        return "<sound %d %r>" % (self.token, self.name)


class Listener:
    """The 3-D listener: HRTF switch and master gain."""

    def __init__(self):
        self.token = _new_token()
        self._hrtf = 0
        self.gain = 1.0
        self.deleted = False
        self.position = (0.0, 0.0, 0.0)
        self.angle = 0.0
        record("Listener", (), listener=self.token)

    @property
    def hrtf(self):
        return self._hrtf

    @hrtf.setter
    def hrtf(self, value):
        self._hrtf = value
        record("listener_set", ("hrtf", value), listener=self.token)

    def _set_gain(self, value):
        self.gain = float(value)
        record("listener_set_gain", (self.gain,), listener=self.token)

    def set_position(self, x, y, z, angle=0.0):
        self.position = (float(x), float(y), float(z))
        self.angle = float(angle)

    def delete(self):
        self.deleted = True
        record("listener_delete", (), listener=self.token)


listener = Listener()


def set_sound_storage(name):
    """Names the archive every sound is read from."""
    global storage
    storage = "" if name is None else str(name)
    record("set_sound_storage", (storage,))


def set_sound_decryption_key(key):
    """Takes the archive key. The key itself is never recorded, only that one was given."""
    global _decryption_key
    _decryption_key = "" if key is None else str(key)
    record("set_sound_decryption_key", ("<%d characters>" % len(_decryption_key),))


def get_available_output_devices():
    """Output device names as byte strings. This recording layer drives no device."""
    return []
