"""Positional cues: a sound whose pitch and pan tell a place in a list, and the tone generator.

`progress_pitch_and_pan(snd, index, count, pan=True)` plays `snd` once with a pitch rising
from 70 at the first of `count` places to 130 at the last; with `pan` true it is also panned
from -100 (left) to 100 (right); with `pan` false it stays centred. A single place, an index
outside the list or an empty count gives pitch 100 and the centre.

`beep` is the one shared tone generator: reset(), waveform_type (1 sine, 2 square, 3 sawtooth,
4 triangle), set_edge_fades(a, b) (milliseconds of fade in and out), volume (dB),
freq_ms(frequency, milliseconds), then write_wave_sound.sound() yields the tone as a sound
with `active` and `play()`, synthesised into its own buffer. Every call is recorded through
the sound module.
"""
import sound as _sound
from sound_record import report_once

try:
    import _qlal as _native
except ImportError:
    _native = None      # no device either: no tone is synthesised

__all__ = ["progress_pitch_and_pan", "progress_levels", "beep", "tone_generator"]

PITCH_LOW = 70.0
PITCH_HIGH = 130.0


def progress_levels(index, count):
    """(pitch, pan) for the zero-based `index` among `count` places."""
    try:
        index = int(index)
        count = int(count)
    except (TypeError, ValueError):
        return 100.0, 0.0
    if count <= 1 or index < 0 or index >= count:
        return 100.0, 0.0
    share = index / float(count - 1)
    return PITCH_LOW + (PITCH_HIGH - PITCH_LOW) * share, -100.0 + 200.0 * share


def progress_pitch_and_pan(snd, index, count, pan=True):
    pitch, where = progress_levels(index, count)
    if not pan:
        where = 0.0
    _sound.record("progress_pitch_and_pan", (index, count, bool(pan), pitch, where),
                  object=getattr(snd, "token", None))
    if not isinstance(snd, _sound.sound):
        return False
    snd.stop()
    snd.pitch = pitch
    snd.pan = where
    return snd.play()


TONE_RATE = 44100


def _whole(value):
    try:
        return int(value)
    except (TypeError, ValueError):
        return 0


class tone_sound(_sound.sound):
    """A generated tone: playable while it has a frequency and a length."""

    def __init__(self, frequency, milliseconds, waveform, volume, fades):
        super().__init__()
        self.frequency = frequency
        self.milliseconds = milliseconds
        self.waveform = waveform
        self.fades = fades
        self.set_levels_unrecorded(volume=volume)
        if frequency > 0 and milliseconds > 0:
            self.name = "tone"
            if _sound.audio_ready() and not self._attach(False):
                self.name = ""
                return
            self.source = self.token

    def _attach(self, mono):
        """The tone is synthesised at full scale; `volume` is the sound's gain."""
        native = _native
        try:
            fades = list(self.fades) + [0, 0]
            pcm = native.tone(float(self.frequency), _whole(self.milliseconds),
                              _whole(self.waveform), 0.0, _whole(fades[0]), _whole(fades[1]),
                              TONE_RATE)
            buf = native.buffer_from_pcm(pcm, 1, TONE_RATE)
            if self._src is None or not self._src.ok:
                self.give_back_source()
                self._src = native.Source()
        except Exception as exc:
            report_once(("tone",), "sound: no tone could be made (%s)" % (exc,))
            return False
        self._src.set_buffer(buf)
        self._mono = True
        self._apply_levels()
        self._apply_placement()
        return True

    def play(self):
        _sound.record("tone", (self.frequency, self.milliseconds, self.waveform, self.volume,
                               list(self.fades)), object=self.token)
        return super().play()


class _wave_writer:
    def __init__(self, generator):
        self._generator = generator

    def sound(self):
        g = self._generator
        return tone_sound(g.frequency, g.milliseconds, g.waveform_type, g.volume, g.edge_fades)


class tone_generator:
    def __init__(self):
        self.write_wave_sound = _wave_writer(self)
        self.reset()

    def reset(self):
        self.waveform_type = 1
        self.volume = 0.0
        self.edge_fades = (0, 0)
        self.frequency = 0.0
        self.milliseconds = 0
        _sound.record("beep_reset", ())

    def set_edge_fades(self, start, end):
        self.edge_fades = (start, end)

    def freq_ms(self, frequency, milliseconds):
        try:
            self.frequency = float(frequency)
            self.milliseconds = int(milliseconds)
        except (TypeError, ValueError):
            self.frequency, self.milliseconds = 0.0, 0
        _sound.record("beep_freq_ms", (self.frequency, self.milliseconds))
        return self.frequency > 0 and self.milliseconds > 0


beep = tone_generator()
