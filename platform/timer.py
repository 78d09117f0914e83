"""Millisecond timers on one module clock.

The timer type is the native helper _qltimer's: maps make two for every sign and one for every
item and door, and the world tick reads them every frame.

All timers read `now_ms()`. Tests replace the clock with `use_manual_clock()`, which starts at
the current time (so timers made earlier keep sensible values) and moves only by `advance(ms)`.
"""
import _qltimer

__all__ = ["timer", "now_ms", "set_clock", "use_manual_clock", "reset_clock"]

timer = _qltimer.timer
now_ms = _qltimer.now_ms


def set_clock(fn):
    """Makes `fn()` (milliseconds, any number type) the clock of every timer."""
    _qltimer.set_clock(fn)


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
    set_clock(None)
