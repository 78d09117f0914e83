"""Sounds that the server places and moves on a map (`g.msounds`, in the pool `g.mpool`)."""
import globals as _g
from rotation import calculate_theta as _theta

__all__ = ["moving_sound", "createmsound", "updatemsound", "destroymsound",
           "destroy_all_msounds", "NO_SOUND"]

NO_SOUND = -5   # `loopint` of an entry that holds no sound


def _no_handle(h):
    return h is None or (isinstance(h, int) and h < 0)


class moving_sound:
    def __init__(self, id, sound, x, y, z, map, volume, looping):
        self.id = id
        self.sound = sound
        self.x, self.y, self.z = x, y, z
        self.map = map
        self.volume = volume
        self.looping = bool(looping)
        self.loopint = NO_SOUND


def createmsound(id, sound, x, y, z, map, volume, looping):
    """Starts `sound` at (x, y, z) on `map`. A looping sound is kept in `g.msounds` so that it
    can be moved and destroyed; a one-shot plays once and keeps no handle."""
    entry = moving_sound(id, sound, x, y, z, map, volume, looping)
    if sound and map == _g.mapname:
        me = _g.me
        handle = _g.mpool.play_3d(sound, me.x, me.y, me.z, x, y, z, _theta(_g.facing),
                                  entry.looping)
        if entry.looping and not _no_handle(handle):
            entry.loopint = handle
            if volume and hasattr(handle, "volume"):
                handle.volume = volume
    _g.msounds.append(entry)
    return entry


def updatemsound(id, x, y, z, volume=0):
    for entry in _g.msounds:
        if entry.id == id:
            entry.x, entry.y, entry.z = x, y, z
            entry.volume = volume
            if entry.loopint != NO_SOUND:
                _g.mpool.update_sound_3d(entry.loopint, x, y, z)


def _free(entry):
    if entry.loopint != NO_SOUND:
        try:
            _g.mpool.destroy_sound(entry.loopint)
        except Exception:
            pass
        entry.loopint = NO_SOUND


def destroymsound(id):
    keep = []
    for entry in _g.msounds:
        if entry.id == id:
            _free(entry)
        else:
            keep.append(entry)
    _g.msounds[:] = keep


def destroy_all_msounds():
    for entry in _g.msounds:
        _free(entry)
    del _g.msounds[:]
