"""Ambient sound sources and ambiences of the map.

A source is a box that sounds from its point nearest to the player, looping, while the map is
loaded; an ambience is a box whose sound plays (without position) while the player stands in
it. Both live in the main pool `g.p`. `sourcecheckloop` keeps them up to date every tick.
"""
import globals as _g
from rotation import calculate_theta as _theta

__all__ = ["sound_source", "ambience", "sources", "ambiences", "spawn_source", "create_amb",
           "sourcecheckloop", "pause_all_sources", "resume_all_sources", "destroy_all_sources"]

_NONE = -1

sources = []
ambiences = []


def _no_handle(h):
    return h is None or (isinstance(h, int) and h < 0)


class _box:
    def __init__(self, minx, maxx, miny, maxy, minz, maxz):
        self.minx, self.maxx = minx, maxx
        self.miny, self.maxy = miny, maxy
        self.minz, self.maxz = minz, maxz

    def contains(self, x, y, z):
        return (self.minx <= x <= self.maxx and self.miny <= y <= self.maxy
                and self.minz <= z <= self.maxz)

    def nearest(self, x, y, z):
        clamp = lambda v, lo, hi: lo if v < lo else hi if v > hi else v
        return (clamp(x, self.minx, self.maxx), clamp(y, self.miny, self.maxy),
                clamp(z, self.minz, self.maxz))


class sound_source(_box):
    def __init__(self, minx, maxx, miny, maxy, minz, maxz, sound, stationary=False,
                 handle=_NONE, volume=0):
        _box.__init__(self, minx, maxx, miny, maxy, minz, maxz)
        self.sound = sound
        self.stationary = bool(stationary)
        self.handle = handle
        self.volume = volume
        self.paused = False
        self.failed = not sound   # an empty name never plays


class ambience(_box):
    def __init__(self, minx, maxx, miny, maxy, minz, maxz, sound, volume=0):
        _box.__init__(self, minx, maxx, miny, maxy, minz, maxz)
        self.sound = sound
        self.volume = volume
        self.handle = _NONE
        self.paused = False
        self.failed = not sound


def spawn_source(minx, maxx, miny, maxy, minz, maxz, sound, stationary=False, handle=_NONE,
                 volume=0):
    """A looping source for the box; `stationary` plays it without position, `volume` is its
    volume (0 normal, lower is quieter)."""
    s = sound_source(minx, maxx, miny, maxy, minz, maxz, sound, stationary, _NONE, volume)
    sources.append(s)
    return s


def create_amb(minx, maxx, miny, maxy, minz, maxz, sound, volume=0):
    a = ambience(minx, maxx, miny, maxy, minz, maxz, sound, volume)
    ambiences.append(a)
    return a


def _start(obj, handle):
    if _no_handle(handle):
        obj.failed = True     # unknown sound: do not try again every tick
        obj.handle = _NONE
        return
    obj.handle = handle
    if obj.volume and hasattr(handle, "volume"):
        handle.volume = obj.volume


def _stop(obj):
    if not _no_handle(obj.handle):
        try:
            _g.p.destroy_sound(obj.handle)
        except Exception:
            pass   # already freed by the pool (for example by destroy_all)
    obj.handle = _NONE


def sourcecheckloop():
    me = _g.me
    for s in list(sources):
        if s.paused or s.failed:
            continue
        px, py, pz = s.nearest(me.x, me.y, me.z)
        if _no_handle(s.handle):
            if s.stationary:
                _start(s, _g.p.play_stationary(s.sound, True))
            else:
                _start(s, _g.p.play_3d(s.sound, me.x, me.y, me.z, px, py, pz,
                                       _theta(_g.facing), True))
        elif not s.stationary:
            _g.p.update_sound_3d(s.handle, px, py, pz)
    for a in list(ambiences):
        if a.paused or a.failed:
            continue
        inside = a.contains(me.x, me.y, me.z)
        if inside and _no_handle(a.handle):
            _start(a, _g.p.play_stationary(a.sound, True))
        elif not inside and not _no_handle(a.handle):
            _stop(a)


def pause_all_sources():
    """Silences every source and ambience until `resume_all_sources`."""
    for obj in sources + ambiences:
        _stop(obj)
        obj.paused = True


def resume_all_sources():
    """Lets the next `sourcecheckloop` start every paused source again."""
    for obj in sources + ambiences:
        obj.paused = False


def destroy_all_sources():
    for obj in sources + ambiences:
        _stop(obj)
    del sources[:]
    del ambiences[:]
