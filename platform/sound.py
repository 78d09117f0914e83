"""Single sounds, the 3-D listener and the one audio device, over OpenAL Soft.

Every call on a sound object, the listener and the archive settings is recorded (see
sound_record: the list `calls`, and QL_RECORD_DIR/sound.jsonl).

Playback. With the native helper _qlal (OpenAL Soft and libsndfile) the process has one audio
device and context, opened at the first sound with HRTF asked for and made current for the
whole process, so that OpenAL sources the client makes itself share the scene with these
sounds. The device is the one named in `constants.soundcard` when it exists, else the default.
Without the helper, or when no device opens, nothing is heard: a sound then counts as playing
for `default_length_ms` milliseconds (environment value QL_SOUND_LENGTH_MS, default 300), a
looping one until it is stopped.

Sound files. A sound is named by its file and read from the sound archive or the sound folder
(see sound_files: `set_sound_storage`, `set_sound_decryption_key`).

Names. A name that is absolute, holds "..", a backslash or a NUL byte could reach outside the
archive: it plays nothing and is reported once in the client's log ("client.log", see
diagnostics); so is a name that no archive or folder holds, or a file that does not decode. A
report shows a long name by its start and its length (sound_record.shown_name), never whole. An
empty name plays nothing and is not reported. None of these raises. The terminal, where a
player reads the echoed speech, gets only what the player must know: that no audio device
opens, or that the sound archive cannot be used.

The audio libraries. Their settings file, log and messages are set up by sound_libraries,
which this module imports before any device is listed or opened.

Levels: `volume` in dB from 0 (full) down to -100 (silent), `pitch` in percent, `pan` from -100
(left) to 100 (right) for stationary sounds. The pools place 3-D sounds (see sound_pool).
"""
import atexit
import heapq
import itertools
import math
import os
import sys
import time
import weakref

from sound_files import (buffers as _buffers, decoded_buffer as _buffer,
                         device_lock as _device_lock, set_sound_decryption_key,
                         set_sound_storage, valid_sound_name)
from sound_libraries import prepare_openal
from sound_record import (calls, name_key as _name_key, new_token as _new_token, record,
                          report_once as _report_once, shown_name as _shown)

try:
    import _qlal as _native
except ImportError:
    _native = None

__all__ = ["sound", "sound_player", "Listener", "listener", "set_sound_storage",
           "set_sound_decryption_key", "get_available_output_devices", "calls",
           "valid_sound_name", "audio_ready", "shutdown", "set_listener_position"]

try:
    default_length_ms = max(0.0, float(os.environ.get("QL_SOUND_LENGTH_MS", "300")))
except ValueError:
    default_length_ms = 300.0


def _report_rejected(name):
    _report_once(("refused", _name_key(name)), "sound: refused sound name %s" % _shown(name))


def _clamp(value, low, high):
    return max(low, min(high, value))


def gain_of(volume):
    """The linear gain of a volume in dB: 0 gives 1, -100 and below 0."""
    if volume <= -100.0:
        return 0.0
    return 10.0 ** (min(0.0, volume) / 20.0)


# -- the device --------------------------------------------------------------------------------

_device_failed = False
_hrtf_wanted = True
_listener_gain = 1.0
_listener_pose = None         # (x, y, z, angle) in game axes, radians clockwise from north
# Sounds started once, kept alive until they end: a heap of (when to look again, order, the
# start it was made for, sound), so that a start looks only at the sounds due to have ended.
_live = []
_live_order = itertools.count()
# Objects holding sounds of their own (the pools): asked to give back ended sounds' sources
# when no source is free.
_source_holders = weakref.WeakSet()
# The mixer marks a source stopped at its next update after the end (OpenAL Soft updates about
# every 20 ms): a sound is looked at again this long after its end as told by its length.
MIXER_LAG_S = 0.03
# How often a sound is looked at whose end cannot be told (paused, or looping after all).
RECHECK_S = 0.25


def audio_ready():
    """True when sounds are heard through a device (opens it on first use)."""
    global _device_failed
    if _native is None:
        return False
    with _device_lock:
        if _native.is_open():
            return True
        if _device_failed:
            return False
        prepare_openal()
        try:
            import constants
            wanted = str(getattr(constants, "soundcard", "") or "")
        except Exception:
            wanted = ""
        if not _native.open(wanted, bool(_hrtf_wanted)):
            _device_failed = True
            # The log keeps the library's reason; the player is told in plain words by the
            # client's start-up ("No audio output was found..."), once.
            _report_once(("device",), "sound: %s; sounds stay silent" % _native.get_error())
            return False
        _buffers.clear()
        _native.listener_gain(float(_listener_gain))
        if _listener_pose is not None:
            _apply_listener_pose(*_listener_pose)
        return True


def shutdown():
    """Stops every sound and closes the device; the next sound opens it again."""
    global _device_failed
    if _native is None:
        return
    with _device_lock:
        del _live[:]
        _buffers.clear()
        _native.close()
        _device_failed = False


atexit.register(shutdown)


def _apply_listener_pose(x, y, z, angle):
    # Game axes (x east, y north, z up) to OpenAL's (x right, y up, -z ahead at heading 0).
    _native.listener_position(float(x), float(z), -float(y))
    _native.listener_orientation(math.sin(angle), 0.0, -math.cos(angle), 0.0, 1.0, 0.0)


def set_listener_position(x, y, z, angle):
    """Moves the OpenAL listener, which the client's own world-placed sources are heard from."""
    global _listener_pose
    pose = (float(x), float(y), float(z), float(angle))
    _listener_pose = pose
    if _native is not None and _native.is_open():
        _apply_listener_pose(*pose)


def _keep_alive(snd):
    """Holds a sound started once until it ends, so that a caller may drop it at once. Only
    the sounds due to have ended are looked at: a start costs the same however many play."""
    now = time.monotonic()
    with _device_lock:
        while _live and _live[0][0] <= now:
            _, _, started, held = heapq.heappop(_live)
            # An entry made for an earlier start of a sound started again is done with.
            if held._started is started and held._is_playing():
                heapq.heappush(_live, (held.next_end_check(now), next(_live_order), started, held))
        heapq.heappush(_live, (snd.next_end_check(now), next(_live_order), snd._started, snd))


def add_source_holder(holder):
    """Registers an object that holds sounds of its own; its `give_back_ended()` is called
    when no source is free, before a sound is refused one."""
    _source_holders.add(holder)


def _give_back_sources():
    """Gives back the sources of every sound that has ended, whether or not it was due to."""
    with _device_lock:
        kept = []
        for entry in _live:
            held = entry[3]
            if held._is_playing():
                if held._started is entry[2]:
                    kept.append(entry)
            else:
                held.give_back_source()
        _live[:] = kept
        heapq.heapify(_live)
    for holder in list(_source_holders):
        holder.give_back_ended()


# -- sounds ------------------------------------------------------------------------------------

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
        self._owner._apply_placement()

    @property
    def alhrtf(self):
        return self._alhrtf

    @alhrtf.setter
    def alhrtf(self, value):
        self._alhrtf = bool(value)
        self._owner._rec("set", ("alhrtf", self._alhrtf))
        self._owner._apply_placement()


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
        self._direction = None   # (right, ahead, up) from the listener for a 3-D sound
        self._started = None     # monotonic time of the last start, None while stopped
        self._src = None         # native source while a file is loaded on a device
        self._mono = False
        self._seconds = None     # length of the loaded file on a device
        self.player = sound_player(self)

    def _rec(self, call, args=()):
        record(call, args, object=self.token)

    # -- loading ------------------------------------------------------------------------
    def give_back_source(self):
        """Frees the device source of a sound that has ended; the sound stays loaded and takes
        a source again when it is played."""
        src, self._src = self._src, None
        if src is not None:
            try:
                src.close()
            except Exception:
                pass

    def _attach(self, mono):
        """Gives this sound a source with the file decoded (mono for 3-D); False when the
        file is missing, does not decode, or no source is free."""
        buf = _buffer(self.name, mono)
        if buf is None:
            return False
        if self._src is None or not self._src.ok:
            self.give_back_source()
            try:
                self._src = _native.Source()
            except RuntimeError:
                # Sounds that ended since they were last looked at still hold theirs.
                _give_back_sources()
                try:
                    self._src = _native.Source()
                except RuntimeError as exc:
                    _report_once(("source",), "sound: %s" % (exc,))
                    return False
        self._src.set_buffer(buf)
        self._mono = bool(mono)
        self._seconds = float(buf.seconds)
        self._apply_levels()
        self._apply_placement()
        return True

    def load(self, name):
        """Loads `name`; False (nothing loaded) for an empty, unsafe or missing name."""
        self._rec("load", (name,))
        self._started = None
        self.paused = False
        self.give_back_source()
        self.name = ""
        self.source = None
        if not valid_sound_name(name):
            if name is not None and name != "":
                _report_rejected(name)
            return False
        self.name = name
        if audio_ready() and not self._attach(self._direction is not None):
            self.name = ""
            return False
        self.source = self.token
        return True

    @property
    def active(self):
        return self.source is not None

    @property
    def holds_device_source(self):
        """True while a source of the audio device is attached (given back once it ended)."""
        return self._src is not None

    def _real(self):
        """The native source, made again when the device was closed and opened since."""
        if self._src is not None and self._src.ok:
            return self._src
        if self.source is None or not self.name or not audio_ready():
            return None
        return self._src if self._attach(self._mono) else None

    # -- placement ----------------------------------------------------------------------
    def _apply_levels(self):
        src = self._src
        if src is None or not src.ok:
            return
        src.set_gain(gain_of(self._volume))
        src.set_pitch(max(0.01, self._pitch / 100.0))

    def _apply_placement(self):
        src = self._src
        if src is None or not src.ok:
            return
        src.set_relative(True)
        src.set_direct_channels(not self.player._alhrtf)
        if self._direction is not None and not self.player._stationary:
            right, ahead, up = self._direction
            length = math.sqrt(right * right + ahead * ahead + up * up)
            if length > 1e-9:
                src.set_position(right / length, up / length, -ahead / length)
            else:
                src.set_position(0.0, 0.0, 0.0)
        elif self._pan:
            a = math.radians(_clamp(self._pan, -100.0, 100.0) * 0.9)
            src.set_position(math.sin(a), 0.0, -math.cos(a))
        else:
            src.set_position(0.0, 0.0, 0.0)

    def set_direction(self, right, ahead, up):
        """Places the sound relative to the listener: `right`, `ahead`, `up` in tiles. The
        distance is the pool's business (it sets the volume); only the direction is used.
        Set before `load`, it has the file decoded for one point from the start."""
        self._direction = (float(right), float(ahead), float(up))
        if self._src is not None and self._src.ok and not self._mono:
            # A positioned sound is heard from one point: mix a stereo file down.
            self._attach(True)
        self._apply_placement()

    # -- playback -----------------------------------------------------------------------
    def _start(self, looping, call):
        self._rec(call)
        if self.source is None:
            return False
        self.looping = looping
        self.paused = False
        self._started = time.monotonic()
        src = self._real()
        if src is not None:
            src.set_looping(bool(looping))
            src.stop()
            src.rewind()
            src.play()
            if not looping:
                _keep_alive(self)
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
        if self._src is not None and self._src.ok:
            self._src.stop()
        return self.source is not None

    def pause(self):
        self._rec("pause")
        if self._is_playing():
            self.paused = True
            if self._src is not None and self._src.ok:
                self._src.pause()
            return True
        return False

    def resume(self):
        self._rec("resume")
        if self.source is not None and self.paused:
            self.paused = False
            if self._src is not None and self._src.ok:
                self._src.play()
            return True
        return False

    def close(self):
        self._rec("close")
        self._started = None
        self.paused = False
        self.give_back_source()
        self.source = None
        self.name = ""
        return True

    def _is_playing(self):
        if self.source is None or self._started is None:
            return False
        if self.paused:
            return True
        if self._src is not None and self._src.ok:
            return self._src.state() == 1
        if _native is not None and not _device_failed:
            return False          # loaded before the device closed and not started since
        if self.looping:
            return True
        return (time.monotonic() - self._started) * 1000.0 < default_length_ms

    def next_end_check(self, now):
        """When to look again whether this sound, started once, has ended (a monotonic time):
        the end its length, how far it has played and its pitch tell, plus the mixer's lag;
        RECHECK_S from `now` when that cannot be told (paused, looping, length unknown)."""
        if self.source is None or self._started is None:
            return now
        if self.paused or self.looping:
            return now + RECHECK_S
        src = self._src
        if src is not None and src.ok:
            if self._seconds is None:
                return now + RECHECK_S
            left = max(0.0, self._seconds - src.offset()) / max(0.01, self._pitch / 100.0)
            return now + max(0.01, left + MIXER_LAG_S)
        if _native is not None and not _device_failed:
            return now
        return max(now + 0.001, self._started + default_length_ms / 1000.0)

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
        self._apply_levels()

    @property
    def pitch(self):
        return self._pitch

    @pitch.setter
    def pitch(self, value):
        self._pitch = _clamp(float(value), 1.0, 400.0)
        self._rec("set", ("pitch", self._pitch))
        self._apply_levels()

    @property
    def pan(self):
        return self._pan

    @pan.setter
    def pan(self, value):
        self._pan = _clamp(float(value), -100.0, 100.0)
        self._rec("set", ("pan", self._pan))
        self._apply_placement()

    def set_levels_unrecorded(self, volume=None, pitch=None, pan=None):
        """Sets volume, pitch and pan (those given) without recording them: for the pools,
        which record their own call instead of three attribute sets."""
        if volume is not None:
            self._volume = _clamp(float(volume), -100.0, 0.0)
        if pitch is not None:
            self._pitch = _clamp(float(pitch), 1.0, 400.0)
        if pan is not None:
            self._pan = _clamp(float(pan), -100.0, 100.0)
        self._apply_levels()
        if pan is not None and self._direction is None:
            self._apply_placement()

    def __repr__(self):
        return "<sound %d %r>" % (self.token, self.name)


class Listener:
    """The 3-D listener: HRTF switch and master gain of the one audio device."""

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
        global _hrtf_wanted
        self._hrtf = value
        record("listener_set", ("hrtf", value), listener=self.token)
        _hrtf_wanted = bool(value)
        if _native is not None and _native.is_open():
            _native.set_hrtf(bool(value))

    def _set_gain(self, value):
        global _listener_gain
        self.gain = float(value)
        record("listener_set_gain", (self.gain,), listener=self.token)
        _listener_gain = max(0.0, self.gain)
        if _native is not None and _native.is_open():
            _native.listener_gain(_listener_gain)

    def set_position(self, x, y, z, angle=0.0):
        self.position = (float(x), float(y), float(z))
        self.angle = float(angle)
        set_listener_position(x, y, z, angle)

    def delete(self):
        """Ends this listener. The current one closes the device, so that everything heard
        so far is out before the process ends; the next sound opens it again."""
        self.deleted = True
        record("listener_delete", (), listener=self.token)
        if sys.modules[__name__].__dict__.get("listener") is self:
            shutdown()


listener = Listener()


def get_available_output_devices():
    """Output device names as byte strings."""
    if _native is None:
        return []
    prepare_openal()
    try:
        return [n.encode("utf-8") for n in _native.output_devices()]
    except Exception:
        return []
