"""The escalator module: creating and dropping escalators, and the ride to the finish point.

The module runs in this process with the real companion modules (sound, rotation, timer,
globals). The main sound pool g.p and the network client g.n are replaced by small recorders so
that every call can be checked in order; time is driven by the timer module's manual clock.
"""
import types

import pytest

import escalator as esc
import globals as g
import rotation
import sound
import timer
from recorders import Net


class Recorder:
    """Records every call made on it as (name, args); play_3d returns a loaded sound handle."""

    def __init__(self, log):
        self.log = log

    def play_3d(self, *args):
        self.log.append(("play_3d", args))
        handle = sound.sound()
        handle.source = object()   # an attached source, as a started sound has
        return handle

    def __getattr__(self, name):
        def call(*args):
            self.log.append((name, args))
        return call


@pytest.fixture
def world(workdir):
    clock = timer.use_manual_clock()
    saved = {k: getattr(g, k) for k in ("p", "n", "me", "facing", "escalators", "can_move",
                                        "emoving")}
    calls = []
    g.p = Recorder(calls)
    g.n = Net()
    g.me = rotation.vector(0, 5, 2)
    g.facing = 90
    g.escalators = []
    g.can_move = False
    g.emoving = True
    yield types.SimpleNamespace(clock=clock, calls=calls, net=g.n)
    for k, v in saved.items():
        setattr(g, k, v)
    timer.reset_clock()


def spawn(box=(0, 0, 5, 5, 2, 2), finish=(3, 5, 0), speed=100, names=("", "", "", ""), **kw):
    esc.spawn_escalator(*box, *finish, speed, *names, **kw)
    return g.escalators[-1]


def test_module_passes_on_its_companions():
    public = set(esc.__all__)
    assert {"escalator", "spawn_escalator", "destroy_all_escalators", "destroy_escalator",
            "escalatorcheckloop", "emoving", "escalators"} <= public
    for companion in (sound, rotation, timer):
        assert set(companion.__all__) <= public, companion.__name__
    assert esc.timer is timer.timer and esc.sound is sound.sound
    assert esc.calculate_theta is rotation.calculate_theta
    assert esc.emoving is False and esc.escalators == []
    assert esc.g is g


def test_escalator_without_ambient_sound(world):
    e = spawn(box=(1, 2, 3, 4, 5, 6), finish=(7, 8.5, 9), speed=250)
    assert g.escalators == [e]
    assert (e.dx, e.dmx, e.dy, e.dmy, e.dz, e.dmz) == (1, 2, 3, 4, 5, 6)
    assert (e.finishx, e.finishy, e.finishz, e.movetime) == (7, 8.5, 9, 250)
    assert type(e.finishx) is int and type(e.finishy) is float
    assert (e.ds, e.ds2, e.ds3, e.ds4, e.password) == ("", "", "", "", "")
    assert e.moving is False and e.aimoving is False
    assert isinstance(e.movetimer, timer.timer)
    assert e.escalatorsound.source is None and e.escalatorsound2.source is None
    assert e.escalatorsound is not e.escalatorsound2
    assert world.calls == []
    assert world.net.sent == [("playonmap ", 0)]

    # The fields are ordinary attributes: the trigger sets `moving`, tests may set anything.
    e.moving = True
    e.finishx = 2.5
    assert e.moving is True and e.finishx == 2.5


def test_escalator_with_ambient_sound(world):
    g.me = rotation.vector(4, 4, 1)
    e = spawn(box=(10, 12, 20, 22, 1, 1), names=("belt.ogg", "b.ogg", "c.ogg", "end.ogg"),
              password="pw")
    assert world.calls == [("play_3d", ("belt.ogg", 4, 4, 1, 10, 20, 1,
                                        rotation.calculate_theta(90), True))]
    assert e.escalatorsound.source is not None
    assert e.escalatorsound2.source is None
    assert e.password == "pw"
    assert world.net.sent == [("playonmap belt.ogg", 0)]

    # Upkeep places it at the box's lowest corner on every call, riding or not.
    world.calls.clear()
    esc.escalatorcheckloop()
    esc.escalatorcheckloop()
    assert world.calls == [("update_sound_3d", (e.escalatorsound, 10, 20, 1))] * 2


def test_diagonal_ride(world):
    e = spawn(finish=(3, 5, 0), speed=100, names=("", "", "", "arrive.ogg"))
    world.net.sent.clear()
    world.clock.advance(100)
    e.moving = True
    steps = []   # (call number, messages sent by that call)
    for call in range(40):
        before = len(world.net.sent)
        esc.escalatorcheckloop()
        if len(world.net.sent) > before:
            steps.append((call, world.net.sent[before:]))
        world.clock.advance(20)
        if not e.moving:
            break
    moves = [("move_to %s" % pos, 12) for pos in
             ("1 5 2", "1 5 1", "2 5 1", "2 5 0", "3 5 0")]
    arrival = [("xplay arrive.ogg", 0), ("playonmap arrive.ogg", 0),
               ("iamnotemoving", 0)]
    # One step period is five calls of 20 ms: steps at calls 0, 5 and 10, arrival with the last.
    assert steps == [(0, moves[0:2]), (5, moves[2:4]), (10, moves[4:5] + arrival)]
    assert (g.me.x, g.me.y, g.me.z) == (3, 5, 0)
    assert e.moving is False and g.can_move is True and g.emoving is False
    # ds2 is "" (not "none"), so the second sound is dropped; then the arrival sound plays.
    assert world.calls == [("destroy_sound", (e.escalatorsound2,)),
                           ("play_stationary", ("arrive.ogg", False))]


def test_ride_starting_on_the_finish_point(world):
    g.me = rotation.vector(3, 5, 0)
    e = spawn(finish=(3, 5, 0), speed=1000)
    world.net.sent.clear()
    e.moving = True
    esc.escalatorcheckloop()
    assert world.net.sent == [("xplay ", 0), ("playonmap ", 0), ("iamnotemoving", 0)]
    assert ("play_stationary", ("", False)) in world.calls
    assert e.moving is False


@pytest.mark.parametrize("speed", [0, -5])
def test_non_positive_period_steps_every_call(world, speed):
    g.me = rotation.vector(0, 0, 0)
    e = spawn(finish=(5, 0, 0), speed=speed)
    world.net.sent.clear()
    e.moving = True
    for expected in (1, 2, 3):
        esc.escalatorcheckloop()   # the clock does not move
        assert g.me.x == expected
    assert [t for t, _ in world.net.sent] == ["move_to 1 0 0", "move_to 2 0 0", "move_to 3 0 0"]


def test_idle_escalator_and_waiting_period(world):
    e = spawn(finish=(3, 5, 0), speed=100)
    world.net.sent.clear()
    world.clock.advance(500)
    esc.escalatorcheckloop()           # not moving: nothing happens
    e.moving = True
    e.movetimer.restart()
    world.clock.advance(99)
    esc.escalatorcheckloop()           # period not yet passed
    assert world.net.sent == [] and (g.me.x, g.me.y, g.me.z) == (0, 5, 2)
    world.clock.advance(1)
    esc.escalatorcheckloop()
    assert [t for t, _ in world.net.sent] == ["move_to 1 5 2", "move_to 1 5 1"]


def test_fractional_position_keeps_its_form(world):
    g.me = rotation.vector(1.0, 5, 2)
    e = spawn(finish=(3, 5, 2), speed=0)
    world.net.sent.clear()
    e.moving = True
    esc.escalatorcheckloop()
    assert world.net.sent == [("move_to 2.0 5 2", 12)]
    assert type(g.me.x) is float


@pytest.mark.parametrize("ds2, destroyed", [("none", False), ("other.ogg", True), ("", True)])
def test_second_sound_at_arrival(world, ds2, destroyed):
    g.me = rotation.vector(3, 5, 0)
    e = spawn(names=("", ds2, "", "a.ogg"))
    e.moving = True
    esc.escalatorcheckloop()
    assert (("destroy_sound", (e.escalatorsound2,)) in world.calls) == destroyed
    assert ("play_stationary", ("a.ogg", False)) in world.calls


@pytest.mark.parametrize("position", [0, 1, 2])
def test_destroy_escalator_stops_that_one_and_shifts_the_rest(world, position):
    made = [spawn(finish=(i, i, i)) for i in range(3)]
    esc.destroy_escalator(position)
    gone = made.pop(position)
    assert g.escalators == made
    assert world.calls == [("destroy_sound", (gone.escalatorsound,))]
    with pytest.raises(IndexError):
        esc.destroy_escalator(5)
    assert g.escalators == made


def test_destroy_all_escalators(world):
    quiet = spawn()
    loud = spawn(names=("belt.ogg", "", "", ""))
    world.calls.clear()
    old = g.escalators
    esc.destroy_all_escalators()
    assert world.calls == [("destroy_sound", (quiet.escalatorsound,)),
                           ("destroy_sound", (loud.escalatorsound,))]
    assert g.escalators == [] and g.escalators is not old
    assert g.emoving is True and g.can_move is False   # left untouched

    world.calls.clear()
    esc.destroy_all_escalators()
    assert world.calls == [] and g.escalators == []


def test_no_arrival_for_an_idle_escalator_or_after_the_arrival(world):
    g.me = rotation.vector(3, 5, 0)
    e = spawn(finish=(3, 5, 0), speed=0, names=("", "x.ogg", "", "a.ogg"))
    world.net.sent.clear()
    esc.escalatorcheckloop()           # the player stands on the finish of an idle escalator
    assert world.net.sent == [] and world.calls == []
    e.moving = True
    for _ in range(3):                 # one arrival, then nothing while the player stays there
        esc.escalatorcheckloop()
    assert [t for t, _ in world.net.sent] == ["xplay a.ogg", "playonmap a.ogg",
                                                 "iamnotemoving"]
    assert [c for c, _ in world.calls] == ["destroy_sound", "play_stationary"]


def test_two_escalators_ride_in_list_order_within_one_call(world):
    g.me = rotation.vector(5, 5, 5)
    first = spawn(finish=(9, 5, 5), speed=0, names=("", "", "", "one.ogg"))
    second = spawn(finish=(6, 1, 5), speed=0, names=("", "", "", "two.ogg"))
    world.net.sent.clear()
    first.moving = second.moving = True
    esc.escalatorcheckloop()
    # Each steps the player toward its own finish point: x by the first, then y by the second.
    assert [t for t, _ in world.net.sent] == ["move_to 6 5 5", "move_to 6 4 5"]
    assert first.moving is True and second.moving is True
    g.me = rotation.vector(9, 5, 5)    # on the first finish: only the first arrives
    esc.escalatorcheckloop()
    assert first.moving is False and second.moving is True
    assert [t for t, _ in world.net.sent[2:]] == [
        "xplay one.ogg", "playonmap one.ogg", "iamnotemoving", "move_to 8 5 5", "move_to 8 4 5"]


DEBUG_HOST = "/usr/bin/python3-dbg"


def test_escalators_and_builder_boxes_are_let_go_cleanly_under_the_debug_interpreter(workdir):
    # The debug interpreter's collector warns of an object freed while it still tracks it; as
    # an error, the warning ends the run.
    import os
    import subprocess
    if not os.path.exists(DEBUG_HOST):
        pytest.skip("the debug interpreter (python3-dbg) is not installed")
    code = """
import gc, quorland as q, globals as g
class Net:
    def send_reliable(self, *a):
        pass
g.n = Net()
class Mine(q.escalator):
    pass
for i in range(50):
    q.spawn_escalator(0, 1, 0, 1, 0, 0, 5, 5, 0, 20, "", "", "", "")
    g.escalators[-1].extra = g.escalators      # a cycle through an attribute of its own
    box = q.binput_box(["x"], [str(i)])
    box.again = box
    assert box.num("x") == i and box.str("y") == "" and box.numstr("y") == -1
    Mine(0, 0, 0, 0, 0, 0, 1, 1, 1, 20, "", "", "", "", "")
g.escalators = []
del box
gc.collect()
print("done")
"""
    r = subprocess.run([DEBUG_HOST, "-W", "error::ResourceWarning", "-c", code],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and r.stdout.strip().endswith("done"), r.stderr[-3000:]
    assert "not untracked" not in r.stderr
