"""The world tick in the host: its order and periods, the moving sounds of the map, the voice
sources and their zone effects, player beacons, the listener and zone announcements, the
tracking report, the mouse state and the threaded loop.

The client runs in this process. The operations the tick schedules (the network handler, the
map checks, the door, source and escalator loops, the jump and fall steps) are replaced by
recorders, so each test sees exactly what the tick called and in which order; sound pools and
the network client are recorders as well, and time is the timer module's manual clock. One
test at the end runs the tick against the real OpenAL Soft context with the wave output.
"""
import json
import os
import threading
import time
import types

import pytest

import timer
from recorders import Log, Recorder, Recorder as Pool

SCHEDULED = ["netloop", "play_for_voicechat2", "signloop", "textsquarecheckloop", "itembeeploop",
             "doorcheckloop", "sourcecheckloop", "positions", "szcheck", "escalatorcheckloop",
             "cdcheck", "crcheck", "fallloop", "fallingloop", "fallcheck", "checkloc"]

TIMERS = [("signchecktimer", 50, "signloop"), ("textimer", 100, "textsquarecheckloop"),
          ("itembe", 1500, "itembeeploop"), ("doorchecktimer", 100, "doorcheckloop"),
          ("szchecktimer", 200, "szcheck"), ("escalatortimer", 20, "escalatorcheckloop"),
          ("cdchecktimer", 100, "cdcheck"), ("crchecktimer", 100, "crcheck")]


class Voice:
    """A player object with the fields the tick reads."""

    def __init__(self, log, name, x=0, y=0, z=0, map="town", **extra):
        self.name, self.x, self.y, self.z, self.map = name, x, y, z, map
        self.died = False
        self.btimer = timer.timer()
        self.btime = 2000
        self.audio_buffer2 = []
        self.alplayed2 = False
        self.clearbuffertimer2 = timer.timer()
        self.slot2 = self.effect2 = None
        self.reverb2 = self.echo2 = self.eaxreverb2 = False
        self.albuf2, self.alsrc2 = 0, 0
        self._log = log
        self.__dict__.update(extra)

    def position_voicechat_sound(self):
        self._log.append(("player", "place", (self.name,)))


@pytest.fixture(scope="module")
def q():
    os.environ.setdefault("ALSOFT_DRIVERS", "null")
    os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
    import quorland
    return quorland


@pytest.fixture
def t(q, workdir, monkeypatch):
    """Recorders for everything the tick calls; every timer freshly restarted."""
    import globals as g
    clock = timer.use_manual_clock()
    log = Log()
    for name in SCHEDULED:
        monkeypatch.setattr(q, name, (lambda n: lambda *a, **k: log.append(("q", n, a)))(name),
                            raising=False)
    regions = {"reverb": None, "echo": None, "eaxreverb": None}
    for kind in regions:
        monkeypatch.setattr(g, "get_%s_at" % kind,
                            (lambda k: lambda x, y, z: regions[k])(kind))
    for pool in ("p", "itempool", "mpool", "distpool"):
        monkeypatch.setattr(g, pool, Pool(log, pool))
    monkeypatch.setattr(g, "n", Recorder(log, "n"))
    monkeypatch.setattr(q, "speak", lambda text, *a: log.append(("q", "speak", (text,) + a)))
    for field, value in (("msounds", []), ("players", []), ("mapname", "town"), ("name", "me"),
                         ("beacons", 1), ("facing", 0), ("jumping", False), ("airtime", 70),
                         ("walktime", 250), ("movetime", 0), ("volumeg", 100),
                         ("currentloc", ""), ("playing", True), ("mapzones", []),
                         ("old_x", 0), ("old_y", 0), ("old_z", 0), ("old_facing", 0),
                         ("afk", False), ("lastevents", []), ("itembeep", 1), ("mapitems", [])):
        monkeypatch.setattr(g, field, value)
    monkeypatch.setattr(g, "me", g.position(0, 0, 0))
    monkeypatch.setattr(g, "mr", g.position(0, 0, 0))
    for field, _, _ in TIMERS:
        monkeypatch.setattr(g, field, timer.timer())
    yield types.SimpleNamespace(g=g, q=q, log=log, clock=clock, regions=regions)
    timer.reset_clock()


def names(log, who="q"):
    return [n for (w, n, _) in log if w == who]


def sent(log):
    return [a[1:] for (w, n, a) in log if n == "send_reliable"]


# ----------------------------------------------------------------------- order and periods

def test_a_tick_runs_every_step_in_order(t):
    g = t.g
    g.me = g.position(4, 9.5, 2)
    g.players.append(Voice(t.log, "ann", map="town"))
    t.clock.advance(1500)
    t.q.mainloop("anything")
    assert names(t.log) == ["netloop", "play_for_voicechat2", "signloop", "textsquarecheckloop",
                            "itembeeploop", "doorcheckloop", "sourcecheckloop", "positions",
                            "szcheck", "escalatorcheckloop", "cdcheck", "crcheck", "fallloop",
                            "fallingloop"]
    assert (g.mr.x, g.mr.y, g.mr.z) == (4, 9.5, 0)
    assert g.movetime == 250
    # An argument, by position or keyword, changes nothing; every timer was restarted.
    del t.log[:]
    t.q.mainloop(foo=3)
    assert names(t.log) == ["netloop", "play_for_voicechat2", "sourcecheckloop", "positions",
                            "fallloop", "fallingloop"]
    g.jumping = True
    t.q.mainloop()
    assert g.movetime == 70


@pytest.mark.parametrize("field,period,check", TIMERS)
def test_each_timed_check_runs_at_its_period(t, field, period, check):
    t.clock.advance(period - 1)
    for name, _, _ in TIMERS:
        if name != field:
            getattr(t.g, name).elapsed = 0
    t.q.mainloop()
    assert check not in names(t.log)
    t.clock.advance(1)
    for name, _, _ in TIMERS:
        if name != field:
            getattr(t.g, name).elapsed = 0
    t.q.mainloop()
    assert names(t.log).count(check) == 1
    assert getattr(t.g, field).elapsed == 0


def test_an_error_of_a_step_leaves_the_tick(t, monkeypatch):
    def broken():
        raise RuntimeError("door module failed")
    monkeypatch.setattr(t.q, "doorcheckloop", broken)
    t.clock.advance(2000)
    with pytest.raises(RuntimeError, match="door module failed"):
        t.q.mainloop()
    assert "sourcecheckloop" not in names(t.log)


def test_nested_ticks_from_the_network_step(t, monkeypatch):
    depth = []

    def netloop():
        t.log.append(("q", "netloop", ()))
        if not depth:
            depth.append(1)
            t.q.mainloop()
            t.q.mainloop()
    monkeypatch.setattr(t.q, "netloop", netloop)
    t.q.mainloop()
    seen = names(t.log)
    assert seen.count("netloop") == 3 and seen.count("fallingloop") == 3
    assert seen[-1] == "fallingloop" and seen[:2] == ["netloop", "netloop"]



def test_timers_are_read_as_python_code_reads_them(t, monkeypatch):
    g = t.g
    # A fraction of a millisecond short of the period is not yet due: elapsed is whole ms.
    t.clock.advance(49.9)
    t.q.mainloop()
    assert "signloop" not in names(t.log)

    # A subclass's own elapsed is the one read, for g's timers and for a player's.
    class Due(timer.timer):
        @property
        def elapsed(self):
            return 10 ** 6
    monkeypatch.setattr(g, "signchecktimer", Due())
    v = Voice(t.log, "ann", btimer=Due())
    g.players.append(v)
    del t.log[:]
    t.q.mainloop()
    assert names(t.log).count("signloop") == 1
    assert names(t.log, "p").count("play_extended_3d") == 1
    # The native type cannot be changed under its readers.
    with pytest.raises(TypeError):
        timer.timer.elapsed = property(lambda self: 0)

    # A clock that fails makes the tick fail with its error.
    def broken():
        raise RuntimeError("no clock")
    timer.set_clock(broken)
    try:
        with pytest.raises(RuntimeError, match="no clock"):
            t.q.mainloop()
    finally:
        timer.set_clock(t.clock)

# ----------------------------------------------------------------------- moving sounds

def test_moving_sounds_of_other_maps_go_and_this_maps_resume(t):
    e = lambda m, h: types.SimpleNamespace(map=m, loopint=h)  # noqa: E731
    keep_other, a, b, here, c = e("old", -5), e("old", 11), e("old", 12), e("town", 13), \
        e("cave", 14)
    t.g.msounds[:] = [keep_other, a, b, here, c]
    t.q.mainloop()
    assert t.g.msounds == [keep_other, here]
    assert [(n, a) for (w, n, a) in t.log if w == "mpool"] == [
        ("destroy_sound", (11,)), ("destroy_sound", (12,)), ("resume_sound", (13,)),
        ("destroy_sound", (14,))]
    del t.log[:]
    t.q.mainloop()
    assert [(n, a) for (w, n, a) in t.log if w == "mpool"] == [("resume_sound", (13,))]


# ----------------------------------------------------------------------- voices

def test_voice_objects_are_made_once_for_players_without_them(t):
    bare = Voice(t.log, "bare")
    del bare.albuf2, bare.alsrc2
    half = Voice(t.log, "half", albuf2=77)
    del half.alsrc2
    full = Voice(t.log, "full", albuf2=5, alsrc2=6)
    t.g.players[:] = [bare, half, full]
    t.q.mainloop()
    assert isinstance(bare.albuf2, int) and isinstance(bare.alsrc2, int)
    assert half.albuf2 == 77 and isinstance(half.alsrc2, int)
    assert (full.albuf2, full.alsrc2) == (5, 6)


def test_idle_voice_queue_is_emptied_after_more_than_five_seconds(t):
    class Lock:
        def __init__(self):
            self.events = []

        def acquire(self):
            self.events.append("acquire")

        def release(self):
            self.events.append("release")
    lock = Lock()
    v = Voice(t.log, "ann", voice_lock=lock)
    t.g.players[:] = [v]
    queue = v.audio_buffer2
    v.clearbuffertimer2.elapsed = 5000
    v.audio_buffer2.extend([b"a", b"b"])
    v.alplayed2 = True
    t.q.mainloop()
    assert v.audio_buffer2 == [b"a", b"b"] and v.alplayed2 is True and lock.events == []
    t.clock.advance(1)
    t.q.mainloop()
    assert v.audio_buffer2 == [] and v.audio_buffer2 is queue and v.alplayed2 is False
    assert v.clearbuffertimer2.elapsed == 0
    assert lock.events == ["acquire", "release"]


def test_the_idle_clear_waits_for_the_playback_holding_the_queue(t):
    v = Voice(t.log, "ann", voice_lock=threading.Lock())
    t.g.players[:] = [v]
    v.clearbuffertimer2.elapsed = 6000
    v.audio_buffer2.append(b"x")
    v.voice_lock.acquire()
    done = threading.Event()

    def tick():
        t.q.mainloop()
        done.set()
    th = threading.Thread(target=tick)
    th.start()
    assert not done.wait(0.3)
    # The playback takes its batch and restarts the timer before it lets go of the queue:
    # the clear finds the queue in use and leaves it.
    v.clearbuffertimer2.restart()
    v.voice_lock.release()
    th.join(5)
    assert done.is_set() and v.audio_buffer2 == [b"x"]


def test_the_idle_clear_of_the_walk_sees_a_class_the_player_before_changed(t):
    class Due(timer.timer):
        @property
        def elapsed(self):
            return 10 ** 6

    class Later(Voice):
        pass

    class Lock:
        def acquire(self):
            Later.clearbuffertimer2 = property(lambda self: Due())

        def release(self):
            pass
    first, a, b = Later(t.log, "first"), Voice(t.log, "a", voice_lock=Lock()), Later(t.log, "b")
    a.clearbuffertimer2.elapsed = 6000
    b.audio_buffer2.append(b"x")
    t.g.players[:] = [Voice(t.log, "before"), first, a, b]
    t.q.mainloop()
    assert b.audio_buffer2 == [] and first.audio_buffer2 == []


def effects(players):
    return [(p.reverb2, p.echo2, p.eaxreverb2, p.slot2 is not None) for p in players]


def test_zone_effects_reach_one_more_voice_per_call(t):
    players = [Voice(t.log, n) for n in ("a", "b", "c")]
    t.g.players[:] = players
    t.g.me = t.g.position(3, 4, 0)
    t.regions["reverb"] = object()
    for i in range(3):
        del t.log[:]
        t.q.mainloop()
        assert names(t.log) == ["netloop", "play_for_voicechat2"]
        assert t.g.mr.x == 0
        assert effects(players) == [(True, False, False, True)] * (i + 1) + \
            [(False, False, False, False)] * (2 - i)
    del t.log[:]
    t.q.mainloop()
    assert names(t.log)[-1] == "fallingloop" and t.g.mr.x == 3

    # From the reverb straight into an echo: each call releases one reverb, makes that echo.
    t.regions["reverb"], t.regions["echo"] = None, object()
    for i in range(3):
        t.q.mainloop()
        assert effects(players) == [(False, True, False, True)] * (i + 1) + \
            [(True, False, False, True)] * (2 - i)
    # Where an echo and a reverb overlap, the echo stays.
    t.regions["reverb"] = object()
    del t.log[:]
    t.q.mainloop()
    assert effects(players) == [(False, True, False, True)] * 3
    assert names(t.log)[-1] == "fallingloop"
    # Outside every region: one kind per player is released and the tick runs to its end.
    t.regions["reverb"] = t.regions["echo"] = None
    del t.log[:]
    t.q.mainloop()
    assert effects(players) == [(False, False, False, False)] * 3
    assert names(t.log)[-1] == "fallingloop"
    assert all(p.slot2 is None and p.effect2 is None for p in players)


def test_the_tick_an_effect_ends_still_gives_every_player_a_source(t):
    first, late = Voice(t.log, "a"), Voice(t.log, "b")
    del late.albuf2, late.alsrc2
    t.g.players[:] = [first, late]
    t.regions["reverb"] = object()
    t.q.mainloop()
    assert effects([first, late]) == [(True, False, False, True), (False, False, False, False)]
    assert isinstance(late.albuf2, int) and isinstance(late.alsrc2, int)


def test_from_echo_into_reverb_releases_all_then_makes_one_per_call(t):
    players = [Voice(t.log, n) for n in ("a", "b")]
    t.g.players[:] = players
    t.regions["echo"] = object()
    t.q.mainloop()
    t.q.mainloop()
    assert effects(players) == [(False, True, False, True)] * 2
    t.regions["echo"], t.regions["reverb"] = None, object()
    del t.log[:]
    t.q.mainloop()
    assert effects(players) == [(False, False, False, False)] * 2
    assert names(t.log)[-1] == "fallingloop"
    t.q.mainloop()
    assert effects(players) == [(True, False, False, True), (False, False, False, False)]


def test_region_lookups_use_the_listener_position(t, monkeypatch):
    seen = []
    monkeypatch.setattr(t.g, "get_echo_at", lambda x, y, z: seen.append((x, y, z)))
    t.g.players[:] = [Voice(t.log, "a", x=50, y=60, z=7, map="elsewhere")]
    t.g.me = t.g.position(1, 2, 3)
    t.q.mainloop()
    assert seen == [(1, 2, 3)]


# ----------------------------------------------------------------------- beacons

BEACON_CASES = [
    ("due", {}, 1),
    ("beacons off", {"beacons": 0}, 0),
    ("own entry", {"name": "me"}, 0),
    ("dead", {"died": True}, 0),
    ("dead as a number", {"died": 1}, 0),
    ("alive as a number", {"died": 0}, 1),
    ("other map", {"map": "cave"}, 0),
    ("timer exactly at the period", {"elapsed": 2000}, 0),
]


@pytest.mark.parametrize("case,change,beeps", BEACON_CASES, ids=[c[0] for c in BEACON_CASES])
def test_player_beacons(t, case, change, beeps):
    v = Voice(t.log, change.get("name", "bob"), x=5, y=6, z=1, map=change.get("map", "town"),
              died=change.get("died", False))
    t.g.players[:] = [v]
    t.g.beacons = change.get("beacons", 1)
    t.g.me = t.g.position(1, 2, 0)
    v.btimer.elapsed = change.get("elapsed", 2001)
    t.q.mainloop()
    plays = [a for (w, n, a) in t.log if w == "p" and n == "play_extended_3d"]
    assert len(plays) == beeps
    if beeps:
        assert plays[0] == ("beacon.ogg", 1, 2, 0, 5, 6, 1, 0.0, 0, 0, 0, 0, 0, 0, False, 0.0,
                            0.0, 0.0, 200.0, False)
        assert v.btimer.elapsed == 0
    else:
        assert v.btimer.elapsed == change.get("elapsed", 2001)



def test_beacon_timers_see_the_time_a_played_beacon_took(t, monkeypatch):
    # The second timer is read after the first beacon's Python code moved the clock on.
    a, b = Voice(t.log, "a"), Voice(t.log, "b")
    t.g.players[:] = [a, b]
    a.btimer.elapsed, b.btimer.elapsed = 2001, 1995

    class SlowPool(Pool):
        def play_extended_3d(self, *args):
            t.clock.advance(10)
            self._log.append(("p", "play_extended_3d", args))
    monkeypatch.setattr(t.g, "p", SlowPool(t.log, "p"))
    t.q.mainloop()
    assert names(t.log, "p").count("play_extended_3d") == 2
    assert (a.btimer.elapsed, b.btimer.elapsed) == (20, 10)


def test_a_beacon_of_the_walk_sees_a_class_the_beacon_before_changed(t, monkeypatch):
    class Moved(Voice):
        pass
    first, a, b = Moved(t.log, "first"), Voice(t.log, "a"), Moved(t.log, "b")
    t.g.players[:] = [first, a, b]
    a.btimer.elapsed = b.btimer.elapsed = 2001

    class Pool2(Pool):
        def play_extended_3d(self, *args):
            Moved.map = property(lambda self: "cave")
            self._log.append(("p", "play_extended_3d", args))
    monkeypatch.setattr(t.g, "p", Pool2(t.log, "p"))
    t.q.mainloop()
    assert names(t.log, "p").count("play_extended_3d") == 1 and b.btimer.elapsed == 2001


def test_beacons_due_together_are_spread_over_the_following_ticks(t, monkeypatch):
    # A crowd that arrived at once has its beacon timers running together. One tick plays what
    # its share of time allows (2 ms at most); the others follow in the next ticks, every
    # player's beacon exactly once and in the order of the list.
    crowd = [Voice(t.log, "p%d" % i, x=i) for i in range(40)]
    t.g.players[:] = crowd
    for v in crowd:
        v.btimer.elapsed = 2001

    class SlowPool(Pool):
        def play_extended_3d(self, *args):
            end = time.perf_counter() + 0.0005   # a play that takes half a millisecond
            while time.perf_counter() < end:
                pass
            self._log.append(("p", "play_extended_3d", args))
    monkeypatch.setattr(t.g, "p", SlowPool(t.log, "p"))

    def played():
        return [a[4] for (w, n, a) in t.log if w == "p" and n == "play_extended_3d"]
    per_tick = []
    while len(played()) < len(crowd) and len(per_tick) < len(crowd):
        before = len(played())
        t.q.mainloop()
        per_tick.append(len(played()) - before)
    assert 1 <= per_tick[0] <= 5 and all(n >= 1 for n in per_tick)
    assert played() == list(range(40))
    assert all(v.btimer.elapsed == 0 for v in crowd)

# ----------------------------------------------------------------------- listener and zones

@pytest.fixture
def live(t, q, monkeypatch):
    positions, checkloc = ORIGINAL["positions"], ORIGINAL["checkloc"]
    monkeypatch.setattr(q, "positions", positions)
    monkeypatch.setattr(q, "checkloc", checkloc)
    t.g.mapzones[:] = ["0:4:0:4:0:0:Market", "5:9:0:4:0:0:Harbour"]
    return t


ORIGINAL = {}


@pytest.fixture(scope="module", autouse=True)
def keep_originals(q):
    for n in ("positions", "checkloc", "fallcheck"):
        if hasattr(q, n):
            ORIGINAL[n] = getattr(q, n)


def walk(t, x, y=1, z=0):
    t.g.me = t.g.position(x, y, z)
    t.q.positions()


def test_zone_announcements_along_a_walk(live):
    t = live
    steps = [
        (1, ["Market"]),       # into the market
        (2, []),               # inside it
        (6, ["Harbour"]),      # straight into the harbour
        (12, ["Unknown Area"]),
        (13, []),              # still outside
        (7, ["Harbour"]),      # the zone left is announced again
    ]
    for x, spoken in steps:
        del t.log[:]
        walk(t, x)
        assert [a[0] for (w, n, a) in t.log if n == "speak"] == spoken, x
        assert sent(t.log) == [("update_zone " + s, 0) for s in spoken if s != "Unknown Area"]
    assert t.g.currentloc == "Harbour"


def test_zone_check_outside_the_game(live):
    t = live
    t.g.playing = False
    walk(t, 1)
    assert sent(t.log) == [("update_zone Market", 0)]
    del t.log[:]
    walk(t, 20)
    assert names(t.log).count("speak") == 0 and t.g.currentloc == "Market"
    t.g.playing = True
    t.g.facing = 90      # a turn on the spot runs the checks again
    t.q.positions()
    assert [a for (w, n, a) in t.log if n == "speak"] == [("Unknown Area",)]
    assert t.g.currentloc == ""


def test_positions_runs_the_checks_only_after_a_move_or_turn(live):
    t = live
    t.g.players[:] = [Voice(t.log, "a"), Voice(t.log, "b")]
    t.g.currentloc = "Market"
    walk(t, 1)
    assert names(t.log).count("fallcheck") == 1
    del t.log[:]
    t.q.positions()
    assert "fallcheck" not in names(t.log) and "speak" not in names(t.log)
    assert [a[0] for (w, n, a) in t.log if w == "player"] == ["a", "b"]
    pools = [(w, a) for (w, n, a) in t.log if n == "update_listener_3d"]
    assert pools == [(p, (1, 1, 0, 0.0)) for p in ("distpool", "p", "itempool", "mpool")]
    assert (t.g.old_x, t.g.old_y, t.g.old_z, t.g.old_facing) == (1, 1, 0, 0)
    # Turning on the spot inside the same zone: the checks run, nothing is said.
    del t.log[:]
    t.g.facing = 180
    t.q.positions()
    assert "fallcheck" in names(t.log) and "speak" not in names(t.log) and sent(t.log) == []


def test_every_call_places_each_voice_that_moved_and_runs_a_replaced_method(live, monkeypatch):
    """The platform's own players: a voice is placed when its player or source changed since it
    was placed last, whether the change came from a message or from anywhere else; a method
    put under the name, on the player or on its class, runs on every call."""
    import al
    import player
    t = live
    placed = []
    monkeypatch.setattr(al, "alSource3f", lambda src, param, a, b, c: placed.append(
        (src, param, a, b, c)))
    a, b = player.player_record(1, 2, 0, "town", "a"), player.player_record(5, 6, 1, "town", "b")
    a.alsrc2, b.alsrc2 = 11, 12
    t.g.players[:] = [a, b]

    def moved(change=None):
        if change:
            change()
        del placed[:]
        t.q.positions()
        return [(src, x, y, z) for (src, _, x, y, z) in placed]

    assert moved() == [(11, 1.0, 0.0, -2.0), (12, 5.0, 1.0, -6.0)]
    assert placed[0][1] == al.AL_POSITION
    steps = [
        (None, []),                                             # nobody moved
        (lambda: setattr(b, "x", 7), [(12, 7.0, 1.0, -6.0)]),
        (lambda: setattr(b, "x", 7.0), []),                     # the same place
        (lambda: player.update_player_coordinates("a", 1, 3, 2, "town"), [(11, 1.0, 2.0, -3.0)]),
        (lambda: setattr(a, "alsrc2", 21), [(21, 1.0, 2.0, -3.0)]),  # another source
        (lambda: setattr(a, "alsrc2", None), []),               # none to place
        (None, []),
        (lambda: setattr(a, "alsrc2", 22), [(22, 1.0, 2.0, -3.0)]),  # placed afresh
        (lambda: setattr(b, "_voice_placed", (12, 0, 0, 0)), [(12, 7.0, 1.0, -6.0)]),
        (lambda: setattr(b, "_voice_placed", "garbled"), [(12, 7.0, 1.0, -6.0)]),
    ]
    for i, (change, want) in enumerate(steps):
        assert moved(change) == want, i

    calls = []
    a.position_voicechat_sound = lambda: calls.append("a's own")
    monkeypatch.setattr(player.player_record, "position_voicechat_sound",
                        lambda self: calls.append(self.name))
    for _ in range(2):
        assert moved() == []
    assert calls == ["a's own", "b", "a's own", "b"]


def test_placing_reads_the_fields_as_getattr_does(live, monkeypatch):
    """A property comes before the instance's own entry; a class changed by a step's Python code
    in the middle of the walk counts from the next player on."""
    import al
    import player
    t = live
    placed = []
    monkeypatch.setattr(al, "alSource3f", lambda src, param, a, b, c: placed.append(
        (src, a, b, c)))

    class Moving(player.player_record):
        x = property(lambda self: self._x, lambda self, v: setattr(self, "_x", v))

    class Late(player.player_record):
        pass
    m, a = Moving(1, 2, 0, "town", "m"), player.player_record(0, 0, 0, "town", "a")
    first, b = Late(3, 3, 0, "town", "first"), Late(5, 6, 1, "town", "b")
    m.alsrc2, first.alsrc2, a.alsrc2, b.alsrc2 = 10, 13, 11, 12
    t.g.players[:] = [m, first, a, b]
    t.q.positions()
    m.__dict__["x"] = 1      # an entry the property hides
    m._x = 4

    def late_change():
        Late.x = property(lambda self: 9)
    a.position_voicechat_sound = late_change
    del placed[:]
    t.q.positions()
    assert placed == [(10, 4.0, 0.0, -2.0), (12, 9.0, 1.0, -6.0)]
    del placed[:]
    del a.position_voicechat_sound
    t.q.positions()
    assert placed == [(13, 9.0, 0.0, -3.0)]


def test_a_platform_pool_hears_every_move_or_turn_of_the_listener(live, monkeypatch):
    import sound_pool
    t = live
    pool = sound_pool.sound_pool("p")
    updates = []
    monkeypatch.setattr(pool, "_rec", lambda call, args, handle=None: updates.append(args))
    t.g.p = pool
    steps = [
        (lambda: walk(t, 1), [(1, 1, 0, 0.0)]),
        (t.q.positions, []),                                  # standing still
        (lambda: walk(t, 1.0), []),                           # the same place
        (lambda: setattr(t.g, "facing", 90), None),           # a turn
        (lambda: walk(t, 2, 3, 1), [(2, 3, 1, 1.5707963267948966)]),
    ]
    for i, (step, want) in enumerate(steps):
        del updates[:]
        step()
        if want is not None:
            assert updates == want, i
    assert pool.listener == (2.0, 3.0, 1.0, 1.5707963267948966)
    calls = []
    monkeypatch.setattr(sound_pool.sound_pool, "update_listener_3d",
                        lambda self, *a: calls.append(a))
    t.q.positions()
    t.q.positions()
    assert calls == [(2, 3, 1, 1.5707963267948966)] * 2


# ----------------------------------------------------------------------- tracking report

def spoken(t):
    return [a[0] for (w, n, a) in t.log if n == "speak"]


def test_tell_where_reports_direction_distance_height_and_spot(t):
    t.g.me = t.g.position(10, 10, 0)
    t.q.tell_where(13, 14, 2, "town")
    assert spoken(t) == ["above,  ahead and to the right (5 tiles away) at 13, 14, 2"]
    assert [a for (w, n, a) in t.log if w == "p"] == [("track.ogg", 10, 10, 0, 13, 14, 2, 0.0,
                                                        False)]
    del t.log[:]
    t.q.tell_where(x=10.3, y=10.8, z=0, map="town")      # 0.85 tiles: 0, at the same height
    t.q.tell_where(10, 4, -3, "town", True)
    assert spoken(t) == [" ahead (0 tiles away) at 10.3, 10.8, 0",
                         "below,  behind (6 tiles away) at 10, 4, -3"]


class NoTruth:
    """A value whose truth test fails, as a broken object of the host's may."""

    def __bool__(self):
        raise ValueError("no truth value")


def test_a_truth_test_that_fails_raises_its_own_error(t, monkeypatch):
    # Python's own `if value:` raises here; the report and the mouse reading raise the same
    # error instead of going on (and leaving it set for whatever the host runs next).
    with pytest.raises(ValueError, match="no truth value"):
        t.q.tell_where(13, 14, 2, "town", NoTruth())
    assert spoken(t) == []
    monkeypatch.setattr(t.q, "get_mouse_position", lambda: (0, 0))
    monkeypatch.setattr(t.q, "left_button_down", NoTruth())
    with pytest.raises(ValueError, match="no truth value"):
        t.q.mouse_update()


def test_tell_where_other_map_no_coordinates_and_away(t):
    t.q.tell_where(1, 2, 3, "cave")
    t.q.tell_where(1, 2, 3, "town", saycoords=False)
    t.g.afk = True
    t.q.tell_where(1, 2, 3, "town")
    assert spoken(t) == ["This player is on a different map", "this player is AFK!"]
    assert [w for (w, n, a) in t.log if w == "p"] == []


# ----------------------------------------------------------------------- mouse

def mouse_frame(t, monkeypatch, events, pos=(0, 0)):
    import events as ev
    monkeypatch.setattr(t.q, "get_mouse_position", lambda: pos)
    t.g.lastevents = [types.SimpleNamespace(type=ev.MOUSEBUTTONDOWN if d else ev.MOUSEBUTTONUP,
                                            button=b) for (d, b) in events]
    t.q.mouse_update()
    return (t.q.mouse_down(0), t.q.mouse_pressed(0), t.q.mouse_down(1), t.q.mouse_pressed(1))


def test_mouse_buttons_across_frames(t, monkeypatch):
    import events as ev
    frames = [
        ([(True, 1), (False, 1)], (False, True, False, False)),   # click within a frame
        ([(False, 1), (True, 1)], (True, True, False, False)),    # release, then press
        ([], (True, False, False, False)),                         # held, no longer new
        ([(True, 3), (True, 2), (False, 5)], (True, False, True, True)),
        ([(False, 1), (False, 3)], (False, False, False, False)),
    ]
    for events, expected in frames:
        assert mouse_frame(t, monkeypatch, events, (120, 45)) == expected, events
    assert (t.q.MOUSE_X, t.q.MOUSE_Y) == (120, 45)
    mouse_frame(t, monkeypatch, [(True, 1), (True, 3)])
    assert t.q.mouse_down(3) is False and t.q.mouse_pressed(2) is False
    # Events other than button events are passed over.
    t.g.lastevents = [types.SimpleNamespace(type=ev.KEYDOWN, key=1)]
    t.q.mouse_update()
    assert (t.q.mouse_down(0), t.q.mouse_pressed(0)) == (True, False)


def test_mouse_state_before_the_first_update(host, workdir):
    out = host("""
        import quorland as q
        print([q.mouse_down(0), q.mouse_down(1), q.mouse_pressed(0), q.mouse_pressed(1),
               q.MOUSE_X, q.MOUSE_Y])
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "[False, False, False, False, 0, 0]"


# ----------------------------------------------------------------------- threaded loop

class Stop:
    def __init__(self, after=None):
        self.after, self.calls = after, 0

    def is_set(self):
        self.calls += 1
        return self.after is not None and self.calls > self.after


def test_threaded_loop_stops_before_any_step_when_already_set(t):
    t.q.mainloop_thread(Stop(after=0))
    assert t.log == []


def test_threaded_loop_pass(t, monkeypatch):
    item = lambda m, x: types.SimpleNamespace(map=m, x=x, y=1, z=0,  # noqa: E731
                                              beeptimer=timer.timer())
    a, b, other = item("town", 3), item("town", 3), item("cave", 3)
    t.g.mapitems[:] = [a, b, other]
    t.clock.advance(1000)
    t.g.me = t.g.position(2, 8, 0)
    stop = Stop(after=1)
    t.q.mainloop_thread(stop_event=stop)
    assert names(t.log) == ["netloop", "signloop", "textsquarecheckloop", "doorcheckloop",
                            "sourcecheckloop", "positions", "szcheck", "escalatorcheckloop",
                            "cdcheck", "crcheck", "fallloop", "fallcheck", "fallingloop"]
    assert [a_ for (w, n, a_) in t.log if w == "itempool"] == [
        ("npc.ogg", 2, 8, 0, 3, 1, 0, 0.0, False)] * 2
    assert other.beeptimer.elapsed == 1000 and a.beeptimer.elapsed == 0
    assert (t.g.mr.x, t.g.mr.y) == (2, 8) and stop.calls == 2


def test_threaded_loop_ends_after_the_pass_that_sets_the_event(t, monkeypatch):
    stop = threading.Event()
    monkeypatch.setattr(t.q, "netloop", lambda: stop.set())
    t.q.mainloop_thread(stop)
    assert names(t.log)[-1] == "fallingloop" and names(t.log).count("fallingloop") == 1


OWN_THREAD_RUN = r"""
import threading, types
import globals as g
import quorland as q
for name in ("netloop", "signloop", "textsquarecheckloop", "doorcheckloop", "sourcecheckloop",
             "positions", "szcheck", "escalatorcheckloop", "cdcheck", "crcheck", "fallloop",
             "fallcheck", "fallingloop"):
    setattr(q, name, int)
for field in ("signchecktimer", "textimer", "doorchecktimer", "szchecktimer", "escalatortimer",
              "cdchecktimer", "crchecktimer"):
    setattr(g, field, types.SimpleNamespace(elapsed=0, restart=int))
g.itembeep = 0
stop = []
th = threading.Thread(target=q.mainloop_thread,
                      args=(types.SimpleNamespace(is_set=stop.__len__),), daemon=True)
th.start()
counted = sum(1 for _ in range(20000))
stop.append(True)
th.join(10)
print(counted, th.is_alive())
"""


def test_threaded_loop_on_its_own_thread_lets_the_main_thread_run(host, workdir):
    # Every step here is native, so no Python code runs inside a pass and the interpreter
    # never switches threads on its own: the loop itself must give the main thread turns.
    run = host(OWN_THREAD_RUN, timeout=30)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["20000", "False"]


def test_threaded_loop_error_reaches_its_runner(t, monkeypatch):
    def broken():
        raise ValueError("bad message")
    monkeypatch.setattr(t.q, "netloop", broken)
    with pytest.raises(ValueError, match="bad message"):
        t.q.mainloop_thread(Stop())
    assert t.q.loop_thread is None


# ----------------------------------------------------------------------- real OpenAL

OPENAL_RUN = r"""
import ctypes, json, sys
import globals as g
import sound
import quorland as q
assert sound.audio_ready(), "no audio device"
al = ctypes.CDLL("libopenal.so.1")
AL_POSITION, AL_EFFECT_TYPE, AL_EFFECT_REVERB = 0x1004, 0x8001, 0x0001
AL_DIRECT_CHANNELS_SOFT, AL_BUFFER, AL_GAIN = 0x1033, 0x1009, 0x100A
def pos(src):
    v = (ctypes.c_float * 3)()
    al.alGetSource3f(src, AL_POSITION, ctypes.byref(v, 0), ctypes.byref(v, 4),
                     ctypes.byref(v, 8))
    return [round(f, 3) for f in v]
def geti(src, param):
    v = ctypes.c_int(-1)
    al.alGetSourcei(src, param, ctypes.byref(v))
    return v.value
out = {}
for name in ("netloop", "play_for_voicechat2", "fallloop", "fallingloop", "fallcheck"):
    setattr(q, name, lambda *a: None)
g.volumeg = 50
g.mapname = "town"
g.me = g.position(2, 2, 0)
g.players[:] = []
import player
bob = player.spawn_player(10, 20, 3, "town", "bob")
room = q.mapreverb()
room.minx, room.maxx, room.miny, room.maxy, room.minz, room.maxz = 0, 5, 0, 5, 0, 5
g.reverbs[:] = [room]
g.echos[:] = []
g.eaxreverbs[:] = []
g.me = g.position(2, 2, 0)
g.old_x = g.old_y = -1
q.mainloop()          # makes the source and the reverb, then ends
q.mainloop()          # the whole tick: the voice is placed
out["src"] = bob.alsrc2 > 0 and bob.albuf2 > 0
out["direct"] = geti(bob.alsrc2, AL_DIRECT_CHANNELS_SOFT)
out["buffer"] = geti(bob.alsrc2, AL_BUFFER) == bob.albuf2
g_ = ctypes.c_float(0)
al.alGetSourcef(bob.alsrc2, AL_GAIN, ctypes.byref(g_))
out["gain"] = round(g_.value, 3)
out["pos"] = pos(bob.alsrc2)
out["reverb2"] = bob.reverb2
slot, effect = bob.slot2, bob.effect2
al.alIsAuxiliaryEffectSlot.restype = ctypes.c_char
out["slot_alive"] = al.alIsAuxiliaryEffectSlot(slot) == b"\x01"
t = ctypes.c_int(-1)
al.alGetEffecti(effect, AL_EFFECT_TYPE, ctypes.byref(t))
out["effect_type"] = t.value
# The slot is in use by the voice: the library refuses to delete it.
al.alGetError()
s = ctypes.c_uint(slot)
al.alDeleteAuxiliaryEffectSlots(1, ctypes.byref(s))
out["delete_in_use"] = al.alGetError()
out["slot_kept"] = al.alIsAuxiliaryEffectSlot(slot) == b"\x01"
# The listener walks out of the region: the effect is released and the slot really freed.
g.me = g.position(30, 30, 0)
q.mainloop()
out["released"] = [bob.reverb2, bob.slot2, bob.effect2]
out["slot_after"] = al.alIsAuxiliaryEffectSlot(slot) == b"\x01"
al.alIsEffect.restype = ctypes.c_char
out["effect_after"] = al.alIsEffect(effect) == b"\x01"
print(json.dumps(out))
"""


def test_voice_source_with_the_openal_wave_output(host, workdir, tmp_path):
    conf = tmp_path / "alsoft.conf"
    conf.write_text("[general]\ndrivers=wave\n[wave]\nfile=%s\n" % (tmp_path / "out.wav"))
    run = host(OPENAL_RUN, env={"ALSOFT_CONF": str(conf), "ALSOFT_DRIVERS": "wave"})
    assert run.returncode == 0, run.stderr
    out = json.loads(run.stdout.strip().splitlines()[-1])
    assert out["src"] and out["direct"] == 1 and out["buffer"] and out["gain"] == 0.5
    # Placed at the player's position by the player object (x east, y up, -z north).
    assert out["pos"] == [10.0, 3.0, -20.0]
    assert out["reverb2"] is True and out["slot_alive"] and out["effect_type"] == 1
    # The voice feeds the slot: the library refuses to delete it (1.19 says AL_INVALID_NAME,
    # later versions AL_INVALID_OPERATION) and the slot stays.
    assert out["delete_in_use"] in (0xA001, 0xA004) and out["slot_kept"]
    assert out["released"] == [False, None, None]
    assert out["slot_after"] is False and out["effect_after"] is False
    assert os.path.getsize(tmp_path / "out.wav") > 44


NO_DEVICE_RUN = r"""
import json
import _qlal
import globals as g
import quorland as q
assert not _qlal.is_open()
ran = []
for name in ("netloop", "play_for_voicechat2", "fallloop", "fallcheck"):
    setattr(q, name, lambda *a: None)
q.fallingloop = lambda: ran.append(1)
import player
bob = player.spawn_player(1, 1, 0, "town", "bob")
g.get_reverb_at = lambda x, y, z: "hall"
for _ in range(3):
    q.mainloop()
print(json.dumps([len(ran), bob.slot2, bob.effect2, bob.reverb2]))
"""


def test_a_failed_effect_is_not_tried_again_on_every_tick(host, workdir):
    # Without an audio context the library makes no slot: the voice keeps the names 0, and
    # only the first tick ends early.
    run = host(NO_DEVICE_RUN)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout.strip().splitlines()[-1]) == [2, 0, 0, True]
