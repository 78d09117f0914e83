"""Sound pools: sets of sounds placed around one listener.

Each play makes a new sound object (the handle), loads the name into it, places it and starts
it; the pool keeps it in `items` (in the order played) until it ends by itself (sounds started
once, dropped and their sources given back at a later play), is destroyed, or `destroy_all`
runs. A play looks only at the sounds due to have ended by then (told from their length, how
far they have played and their pitch), so it costs the same however many sounds the pool
holds; when no source is free, every ended sound gives its source back first. Every call is recorded through the sound
module with the pool's `name` (see sound.py). `update_sound_3d` and `update_listener_3d` are
called on every tick with mostly unchanged values: they are recorded only when a value changed.

Placement of a 3-D sound: the point of the source's range box nearest to the listener is taken
(a source without ranges is a point); with the listener facing `angle` (radians, clockwise from
north, north being +y), the sound is panned by `pan_step` per tile to the side, loses
`volume_step` per tile of distance, is lowered in pitch by `behind_pitch_decrease` when behind
the listener, and is silent beyond `max_distance` (0: no limit).

What is heard: the volume (dB, see sound.gain_of) and pitch above; the direction is the one
from the pool's listener to that nearest point, turned into the listener's frame, with the
sideways part stretched by `pan_step` (1 keeps the true direction, more pulls sounds to the
sides, 0 keeps them ahead or behind), given to OpenAL Soft (HRTF when it is on) as a point
relative to the listener. Each pool keeps its own listener; `update_listener_3d` also moves the
OpenAL listener, from which sources placed in world positions by the client itself are heard.
"""
import heapq
import itertools
import math
import time

import sound as _sound

__all__ = ["sound_pool", "sound_pool_item", "fade_pool", "fade", "sleeptimer", "sleepstart",
           "sleeping"]

_pool_count = [0]
_order = itertools.count()     # ties in a pool's heap of checks, so items are never compared


def _num(value, default=0.0):
    try:
        return float(value)
    except (TypeError, ValueError):
        return default


class sound_pool_item:
    """One live sound of a pool."""

    def __init__(self, handle, looping, persistent=False):
        self.handle = handle
        self.looping = bool(looping)
        self.persistent = bool(persistent)
        self.is_3d = False
        self.x = self.y = self.z = 0.0
        # range box around the source: left, right, backward, forward, lower, upper
        self.ranges = (0.0, 0.0, 0.0, 0.0, 0.0, 0.0)
        self.start_pan = 0.0
        self.start_volume = 0.0
        self.start_pitch = 100.0
        self.in_range = True


class sound_pool:
    def __init__(self, name=None):
        if name is None:
            _pool_count[0] += 1
            name = "pool%d" % _pool_count[0]
        self.name = name
        self._held = {}            # handle token -> item, in the order played
        self._items = []           # `items`, made again from _held after a change
        self._due = []             # heap of (when to look again, order, item) of sounds played once
        _sound.add_source_holder(self)
        self.pan_step = 1.0
        self.volume_step = 1.0
        self.max_distance = 0
        self.behind_pitch_decrease = 0.0
        self.volume = 0.0          # level of the whole pool, set by fade_pool
        self.listener = (0.0, 0.0, 0.0, 0.0)

    @property
    def items(self):
        """The pool's sounds in the order played; a new list after every change."""
        items = self._items
        if items is None:
            items = self._items = list(self._held.values())
        return items

    def _add(self, item):
        self._held[item.handle.token] = item
        self._items = None
        if not (item.looping or item.persistent):
            heapq.heappush(self._due, (item.handle.next_end_check(time.monotonic()),
                                       next(_order), item))

    def _drop(self, item):
        if self._held.get(item.handle.token) is item:
            del self._held[item.handle.token]
            self._items = None

    # -- recording and lookup -----------------------------------------------------------
    def _rec(self, call, args, handle=None):
        extra = {"pool": self.name}
        if handle is not None:
            extra["handle"] = handle
        _sound.record(call, args, **extra)

    def _find(self, handle):
        """The item of `handle` (its sound object, or its token as a number), or None."""
        if isinstance(handle, int) and not isinstance(handle, bool):
            return self._held.get(handle)
        token = getattr(handle, "token", None)
        if type(token) is not int:
            return None
        item = self._held.get(token)
        return item if item is not None and item.handle is handle else None

    def _prune(self):
        """Drops the sounds played once that are due to have ended and have, giving their
        sources back at once; one still playing (paused, slowed) is looked at again later."""
        due = self._due
        if not due:
            return
        now = time.monotonic()
        while due and due[0][0] <= now:
            item = heapq.heappop(due)[2]
            if self._held.get(item.handle.token) is not item:
                continue                  # destroyed meanwhile
            if item.handle.player.playing():
                heapq.heappush(due, (item.handle.next_end_check(now), next(_order), item))
            else:
                self._drop(item)
                item.handle.give_back_source()

    def give_back_ended(self):
        """Drops every sound played once that has ended, due or not, and frees its device
        source: the sound module asks this when no source is free."""
        for item in list(self._held.values()):
            if not (item.looping or item.persistent or item.handle.player.playing()):
                self._drop(item)
                item.handle.give_back_source()

    # -- placement ----------------------------------------------------------------------
    def _place(self, item):
        h = item.handle
        if not item.is_3d:
            h.set_levels_unrecorded(volume=item.start_volume + self.volume, pan=item.start_pan,
                                    pitch=item.start_pitch)
            item.in_range = True
            return
        side, ahead, up = self._relative(item)
        distance = math.sqrt(side * side + ahead * ahead + up * up)
        h.set_direction(side * _num(self.pan_step, 1.0), ahead, up)
        pan = item.start_pan + side * _num(self.pan_step, 1.0)
        volume = item.start_volume + self.volume - distance * _num(self.volume_step, 1.0)
        pitch = item.start_pitch
        if ahead < 0:
            pitch -= _num(self.behind_pitch_decrease)
        limit = _num(self.max_distance)
        item.in_range = limit <= 0 or distance <= limit
        if not item.in_range:
            volume = -100.0
        h.set_levels_unrecorded(volume=volume, pan=pan, pitch=pitch)

    def _offset(self, item):
        """(dx, dy, dz) from the listener to the nearest point of the item's range box."""
        lx, ly, lz, _ = self.listener
        left, right, back, fwd, lower, upper = item.ranges
        px = min(max(lx, item.x - left), item.x + right)
        py = min(max(ly, item.y - back), item.y + fwd)
        pz = min(max(lz, item.z - lower), item.z + upper)
        return px - lx, py - ly, pz - lz

    def _relative(self, item):
        """(right, ahead, up) of the item from the listener, in the listener's frame."""
        dx, dy, dz = self._offset(item)
        angle = self.listener[3]
        return (dx * math.cos(angle) - dy * math.sin(angle),
                dx * math.sin(angle) + dy * math.cos(angle), dz)

    def _start(self, call, args, name, looping, persistent=False, setup=None):
        self._prune()
        handle = _sound.sound()
        self._rec(call, args, handle=handle)
        item = sound_pool_item(handle, looping, persistent)
        if setup is not None:
            setup(item)
        if item.is_3d:
            _sound.set_listener_position(*self.listener)
            handle.set_direction(*self._relative(item))   # decoded for one point from the start
        if not handle.load(name):
            return handle
        handle.player.stationary = not item.is_3d
        self._place(item)
        if item.looping:
            handle.play_looped()
        else:
            handle.play()
        self._add(item)
        return handle

    # -- plays --------------------------------------------------------------------------
    def play_stationary(self, name, looping=False, persistent=False):
        return self._start("play_stationary", (name, looping), name, looping, persistent)

    def play_stationary_extended(self, name, looping=False, offset=0, start_pan=0,
                                 start_volume=0, start_pitch=100, persistent=False,
                                 memory=False):
        def setup(item):
            item.start_pan = _num(start_pan)
            item.start_volume = _num(start_volume)
            item.start_pitch = _num(start_pitch, 100.0)
        args = (name, looping, offset, start_pan, start_volume, start_pitch, persistent, memory)
        return self._start("play_stationary_extended", args, name, looping, persistent, setup)

    def play_3d(self, name, listener_x, listener_y, listener_z, sound_x, sound_y, sound_z,
                rotation=0.0, looping=False, persistent=False):
        def setup(item):
            self.listener = (_num(listener_x), _num(listener_y), _num(listener_z),
                             _num(rotation))
            item.is_3d = True
            item.x, item.y, item.z = _num(sound_x), _num(sound_y), _num(sound_z)
        args = (name, listener_x, listener_y, listener_z, sound_x, sound_y, sound_z, rotation,
                looping)
        return self._start("play_3d", args, name, looping, persistent, setup)

    def play_extended_3d(self, name, listener_x, listener_y, listener_z, sound_x, sound_y,
                         sound_z, rotation=0.0, left_range=0, right_range=0, backward_range=0,
                         forward_range=0, lower_range=0, upper_range=0, looping=False,
                         offset=0.0, start_pan=0.0, start_volume=0.0, start_pitch=100.0,
                         persistent=False):
        def setup(item):
            self.listener = (_num(listener_x), _num(listener_y), _num(listener_z),
                             _num(rotation))
            item.is_3d = True
            item.x, item.y, item.z = _num(sound_x), _num(sound_y), _num(sound_z)
            item.ranges = tuple(max(0.0, _num(r)) for r in (
                left_range, right_range, backward_range, forward_range, lower_range,
                upper_range))
            item.start_pan = _num(start_pan)
            item.start_volume = _num(start_volume)
            item.start_pitch = _num(start_pitch, 100.0)
        args = (name, listener_x, listener_y, listener_z, sound_x, sound_y, sound_z, rotation,
                left_range, right_range, backward_range, forward_range, lower_range,
                upper_range, looping, offset, start_pan, start_volume, start_pitch, persistent)
        return self._start("play_extended_3d", args, name, looping, persistent, setup)

    # -- moving sounds and the listener -------------------------------------------------
    def update_listener_3d(self, x, y, z, rotation=0.0):
        new = (_num(x), _num(y), _num(z), _num(rotation))
        if new == self.listener:
            return True
        self.listener = new
        _sound.set_listener_position(*new)
        self._rec("update_listener_3d", (x, y, z, rotation))
        for item in self.items:
            if item.is_3d:
                self._place(item)
        return True

    def update_sound_3d(self, handle, x, y, z):
        item = self._find(handle)
        if item is None:
            return False
        new = (_num(x), _num(y), _num(z))
        if item.is_3d and (item.x, item.y, item.z) == new:
            return True
        item.is_3d = True
        item.x, item.y, item.z = new
        self._place(item)
        self._rec("update_sound_3d", (handle, x, y, z))
        return True

    def update_sound_range_3d(self, handle, left_range, right_range, backward_range,
                              forward_range, lower_range, upper_range, rotation=None):
        item = self._find(handle)
        self._rec("update_sound_range_3d", (handle, left_range, right_range, backward_range,
                                            forward_range, lower_range, upper_range))
        if item is None:
            return False
        item.ranges = tuple(max(0.0, _num(r)) for r in (
            left_range, right_range, backward_range, forward_range, lower_range, upper_range))
        self._place(item)
        return True

    # -- stopping -----------------------------------------------------------------------
    def destroy_sound(self, handle):
        """Stops and frees one sound. An empty sound object or an unknown handle is ignored."""
        item = self._find(handle)
        self._rec("destroy_sound", (handle,))
        if item is None:
            return False
        self._drop(item)
        item.handle.stop()
        item.handle.close()
        return True

    def pause_sound(self, handle):
        item = self._find(handle)
        self._rec("pause_sound", (handle,))
        return item is not None and item.handle.pause()

    def resume_sound(self, handle):
        item = self._find(handle)
        self._rec("resume_sound", (handle,))
        if item is None:
            return False
        item.handle.resume()
        return True

    def sound_is_active(self, handle):
        return self._find(handle) is not None

    def destroy_all(self):
        self._rec("destroy_all", ())
        items = self.items
        self._held, self._items, self._due = {}, [], []
        for item in items:
            item.handle.stop()
            item.handle.close()
        return True


# The listener update as this module defines it, for the client: while a pool's method is still
# this one, the client may answer from the pool's `listener` that the update would change
# nothing.
native_listener_update = sound_pool.update_listener_3d


def fade_pool(pool, volume, speed=10):
    """Brings every sound of the pool, and the sounds it plays later, to the pool level `volume`
    (0 full, -100 silent). This layer applies the level at once; `speed` is recorded."""
    pool.volume = max(-100.0, min(0.0, _num(volume)))
    pool._rec("fade_pool", (volume, speed))
    for item in pool.items:
        pool._place(item)


def fade(snd, speed=10):
    """Fades one sound out and stops it."""
    _sound.record("fade", (speed,), object=getattr(snd, "token", None))
    if isinstance(snd, _sound.sound):
        snd.set_levels_unrecorded(volume=-100.0)
        snd.stop()


# The sleep fade's timer and its two sounds, used by the server's "sleepstart" and "sleepstop":
# the timer is restarted when the fade-out begins, "sleepstart.ogg" is played through
# `sleepstart`, and `sleeping` is faded out when the player wakes.
from timer import timer as _timer  # noqa: E402

sleeptimer = _timer()
sleepstart = _sound.sound()
sleeping = _sound.sound()
