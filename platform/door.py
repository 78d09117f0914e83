"""Doors of the map (`g.doors`): a box that, once started, carries the player to its target.

A started door (the client sets `moving`, `g.dmoving` and clears `g.can_move`) steps the player
one tile per axis toward its target every `movetime` milliseconds, reporting each step with
"move_to"; on arrival it stops its looping sound, plays its arrival sound and gives the player
back the control of movement.
"""
import globals as _g
from timer import timer as _timer

__all__ = ["door", "spawn_door", "destroy_all_doors", "doorcheckloop"]


class door:
    def __init__(self, x, mx, y, my, z, mz, x2, y2, z2, speed, s1, s2, s3, s4, password=""):
        self.dx, self.dmx = x, mx
        self.dy, self.dmy = y, my
        self.dz, self.dmz = z, mz
        self.finishx, self.finishy, self.finishz = x2, y2, z2
        self.movetime = speed
        self.ds, self.ds2, self.ds3, self.ds4 = s1, s2, s3, s4   # ds3 start, ds2 loop, ds4 arrival
        self.password = password
        self.moving = False
        self.movetimer = _timer()
        self.doorsound2 = None


def spawn_door(x, mx, y, my, z, mz, x2, y2, z2, speed, s1, s2, s3, s4, password=""):
    d = door(x, mx, y, my, z, mz, x2, y2, z2, speed, s1, s2, s3, s4, password)
    _g.doors.append(d)
    return d


def _stop_loop(d):
    h = d.doorsound2
    d.doorsound2 = None
    if h is not None and not (isinstance(h, int) and h < 0):
        try:
            _g.p.destroy_sound(h)
        except Exception:
            pass


def destroy_all_doors():
    for d in _g.doors:
        _stop_loop(d)
    _g.doors = []


def _send_position():
    me = _g.me
    _g.n.send_reliable(0, "move_to %s %s %s" % (me.x, me.y, me.z), 12)


def doorcheckloop():
    me = _g.me
    for d in list(_g.doors):
        if not d.moving:
            continue
        if d.movetimer.elapsed >= d.movetime:
            d.movetimer.restart()
            for axis, target in (("x", d.finishx), ("y", d.finishy), ("z", d.finishz)):
                here = getattr(me, axis)
                if here > target:
                    setattr(me, axis, here - 1)
                elif here < target:
                    setattr(me, axis, here + 1)
                else:
                    continue
                _send_position()
        if (me.x, me.y, me.z) == (d.finishx, d.finishy, d.finishz):
            _stop_loop(d)
            if d.ds4:
                _g.p.play_stationary(d.ds4, False)
            d.moving = False
            _g.dmoving = False
            _g.can_move = True
