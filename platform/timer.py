"""Millisecond timers on one module clock.

All timers read `now_ms()`. Tests replace the clock with `use_manual_clock()`, which starts at
the current time (so timers made earlier keep sensible values) and moves only by `advance(ms)`.
"""
import time

__all__ = ["timer", "now_ms", "set_clock", "use_manual_clock", "reset_clock"]


def _real_ms():
    return time.monotonic() * 1000.0


_clock = _real_ms


def now_ms():
    return _clock()


def set_clock(fn):
    """Makes `fn()` (milliseconds, any number type) the clock of every timer."""
    global _clock
    _clock = fn


class _ManualClock:
    def __init__(self, start):
        self.now = float(start)

    def __call__(self):
        return self.now

    def advance(self, ms):
        self.now += ms
        return self.now


def use_manual_clock():
    clock = _ManualClock(now_ms())
    set_clock(clock)
    return clock


def reset_clock():
    set_clock(_real_ms)


class timer:
    """Counts whole milliseconds from its creation or its last restart; can be paused."""

    def __init__(self):
        self._start = now_ms()
        self._paused_at = None   # elapsed value held while paused

    @property
    def paused(self):
        return self._paused_at is not None

    @property
    def elapsed(self):
        if self._paused_at is not None:
            return int(self._paused_at)
        return int(now_ms() - self._start)

    @elapsed.setter
    def elapsed(self, ms):
        if self._paused_at is not None:
            self._paused_at = ms
        else:
            self._start = now_ms() - ms

    def force(self, ms):
        self.elapsed = ms

    def restart(self):
        """Back to 0 and running."""
        self._start = now_ms()
        self._paused_at = None

    def pause(self):
        if self._paused_at is None:
            self._paused_at = now_ms() - self._start

    def resume(self):
        if self._paused_at is not None:
            self._start = now_ms() - self._paused_at
            self._paused_at = None

    def __repr__(self):
        return "<timer elapsed=%d%s>" % (self.elapsed, " paused" if self.paused else "")
