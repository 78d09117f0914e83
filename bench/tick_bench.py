"""Cost of one world tick with no network event, on a busy map.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/tick_bench.py

The map has 10,000 boxes (tiles, zones, safe, coordinate-off and camera-off boxes, and one in a
hundred a reverb or echo region), 20 signs, 20 map items and 10 escalators; 50 other players stand on it, each with a
voice source. The listener stands outside every zone-effect region, so every tick runs to its
end. Three sides are timed in turns, each as the median of many ticks:

- the client's tick (`mainloop`);
- the reference: the same tick written in plain Python over the same operations;
- the floor: the calls into the platform that one tick makes (the platform's loops and every
  timer read; a voice or listener that did not move costs no call), recorded from
  a tick of the client and replayed alone as straight-line Python. Any client that makes those
  calls spends at least that.

Goals: the client no slower than the reference, and at most 1.3 times the floor.
"""
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.environ.get("QL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))
sys.path[:0] = [os.path.join(ROOT, "platform"), MODULES, os.path.dirname(os.path.abspath(__file__))]
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("ALSOFT_DRIVERS", "null")

FRAME_S = 0.020
GOAL_FLOOR_RATIO = 1.3
TICKS = 1000
ROUNDS = 7


def bench_map(rnd):
    lines = ["mapname:bench town", "x:500", "y:500", "z:0", "maxx:1000", "maxy:1000",
             "maxz:40"]
    boxes = 0
    while boxes < 10000:
        k = rnd.random()
        x, y, z = rnd.randint(0, 990), rnd.randint(0, 990), rnd.randint(0, 20)
        if k < 0.70:
            lines.append("platform:%d:%d:%d:%d:%d:%d:%s" % (
                x, x + rnd.randint(0, 20), y, y + rnd.randint(0, 20), z, z + rnd.randint(0, 2),
                rnd.choice(("grass", "stone", "wood", "stonewall", "sand"))))
        elif k < 0.92:
            lines.append("zone:%d:%d:%d:%d:%d:%d:Hall %d" % (x, x + 30, y, y + 30, z, z + 5,
                                                              boxes))
        elif k < 0.99:
            lines.append("%s:%d:%d:%d:%d:%d:%d" % (rnd.choice(("safezone", "coor", "camer")),
                                                   x, x + 3, y, y + 3, z, z))
        else:
            # Zone-effect regions (one box in a hundred), away from the listener's spot.
            x = rnd.choice((rnd.randint(0, 400), rnd.randint(600, 980)))
            kind = rnd.choice(("reverb", "echo"))
            tail = (":1:1:0.32:0.89:1.49:0.83:0.05:0.007:1.26:0.011:0.994:0" if kind == "reverb"
                    else ":0.1:0.1:0.5:0.5:-1")
            lines.append("%s:%d:%d:%d:%d:%d:%d%s" % (kind, x, x + 20, y, y + 20, z, z + 4, tail))
        boxes += 1
    for i in range(20):
        lines.append("sign:%d:%d:0:sign %d" % (rnd.randint(0, 999), rnd.randint(0, 999), i))
    for i in range(20):
        lines.append("newitem:%d:%d:0:bench town:%d" % (rnd.randint(0, 999),
                                                        rnd.randint(0, 999), i))
    for i in range(10):
        x, y = rnd.randint(0, 990), rnd.randint(0, 990)
        lines.append("escalator:%d:%d:%d:%d:0:0:%d:%d:5:100" % (x, x + 2, y, y + 2, x, y))
    return "\n".join(lines)


class _Quiet:
    def __getattr__(self, name):
        return lambda *a, **k: None


def setup():
    import globals as g
    import quorland as q
    import player
    import sound
    sound.audio_ready()
    g.mapmusic = _Quiet()
    # Nothing arrives from the network: the handler and the voice hand-over find no event.
    for name in ("netloop", "play_for_voicechat2"):
        if not hasattr(q, name):
            setattr(q, name, lambda *a, **k: None)
    rnd = random.Random(7)
    q.load_map(bench_map(rnd))
    g.me = g.position(500, 500, 0)
    g.playing = True
    g.players[:] = []
    for i in range(50):
        player.spawn_player(rnd.randint(0, 999), rnd.randint(0, 999), 0,
                            "bench town" if i % 5 else "elsewhere", "player%d" % i)
    q.mainloop()         # makes the voice sources
    for _ in range(60):  # every player's zone state settled
        q.mainloop()
    return g, q


def reference_tick(g, q):
    """The same tick in plain Python, calling the same operations."""
    q.netloop()
    i = 0
    while i < len(g.msounds):
        e = g.msounds[i]
        if e.loopint == -5:
            i += 1
        elif e.map != g.mapname:
            g.mpool.destroy_sound(e.loopint)
            del g.msounds[i]
        else:
            g.mpool.resume_sound(e.loopint)
            i += 1
    q.play_for_voicechat2()
    for p in g.players:
        if getattr(p, "albuf2", None) is None or getattr(p, "alsrc2", None) is None:
            raise RuntimeError("voice objects are made during the set-up")
    found = {}
    for p in g.players:
        if p.clearbuffertimer2.elapsed > 5000:
            with p.voice_lock:
                p.audio_buffer2.clear()
                p.clearbuffertimer2.restart()
                p.alplayed2 = False
        for look in (g.get_reverb_at, g.get_echo_at, g.get_eaxreverb_at):
            if look not in found:
                found[look] = look(g.me.x, g.me.y, g.me.z) is not None
            if found[look] and p.slot2 is None and p.effect2 is None:
                raise RuntimeError("the listener stands outside every region")
    g.mr.x, g.mr.y = g.me.x, g.me.y
    for timer_name, period, check in (("signchecktimer", 50, q.signloop),
                                      ("textimer", 100, q.textsquarecheckloop),
                                      ("itembe", 1500, q.itembeeploop),
                                      ("doorchecktimer", 100, q.doorcheckloop),
                                      (None, 0, q.sourcecheckloop), (None, 0, q.positions),
                                      ("szchecktimer", 200, q.szcheck),
                                      ("escalatortimer", 20, q.escalatorcheckloop),
                                      ("beacons", 0, None),
                                      ("cdchecktimer", 100, q.cdcheck),
                                      ("crchecktimer", 100, q.crcheck)):
        if timer_name is None:
            check()
        elif timer_name == "beacons":
            if g.beacons == 1:
                for p in g.players:
                    if (p.btimer.elapsed > p.btime and p.map == g.mapname and p.name != g.name
                            and p.died == False):  # noqa: E712
                        p.btimer.restart()
                        g.p.play_extended_3d("beacon.ogg", g.me.x, g.me.y, g.me.z, p.x, p.y,
                                             p.z, q.calculate_theta(g.facing), 0, 0, 0, 0, 0, 0,
                                             False, 0.0, 0.0, 0.0, 200.0, False)
        else:
            t = getattr(g, timer_name)
            if t.elapsed >= period:
                t.restart()
                check()
    g.movetime = g.airtime if g.jumping == True else g.walktime  # noqa: E712
    q.fallloop()
    q.fallingloop()


def recorded_floor(g, q):
    """The platform calls of one tick of the client, recorded and made replayable. The
    platform's timers of g and of the players are stood in for by counting ones while the tick
    is recorded (fresh ones, so no timed check is due: the case of nearly every tick)."""
    import measure
    import timer
    rec = measure.Recorder()
    rec.counting_timer_type(timer.timer)
    swapped = []
    holders = [g] + list(g.players)
    for holder in holders:
        for field, value in list(vars(holder).items()):
            if type(value) is timer.timer:
                swapped.append((holder, field, value))
                setattr(holder, field, rec.stand_in(value))
    try:
        rec.record(q.mainloop)
    finally:
        for holder, field, value in swapped:
            setattr(holder, field, value)
    return rec


def main():
    import measure
    g, q = setup()
    assert len(g.players) == 50 and len(g.signs) == 20 and len(g.escalators) == 10
    assert all(p.slot2 is None for p in g.players), "the listener must stand outside regions"
    rec = recorded_floor(g, q)
    floor = rec.replay()
    # What the floor holds: the timers read and the platform's loops. Nobody moved since the
    # last tick, so no voice is placed again and no listener moved: the platform's own placing
    # and listener update are answered by the client without a call into them.
    assert rec.count("position_voicechat_sound") == 0, rec.count("position_voicechat_sound")
    assert rec.count("update_listener_3d") == 0, rec.count("update_listener_3d")
    t = measure.in_turns({"client": q.mainloop, "reference": lambda: reference_tick(g, q),
                          "floor": floor}, ROUNDS, TICKS)
    client, reference, floor_s = t["client"], t["reference"], t["floor"]
    print("world tick, 10,000 boxes, 50 players, 20 signs, 20 items, 10 escalators "
          "(median tick, best of %d rounds):" % ROUNDS)
    print("  client    %8.1f us  = %5.2f %% of a 20 ms frame" % (client * 1e6,
                                                                  client / FRAME_S * 100))
    print("  reference %8.1f us  (plain Python, same operations)" % (reference * 1e6))
    print("  floor     %8.1f us  (the tick's %d platform calls and timer reads, replayed alone)"
          % (floor_s * 1e6, len(rec.calls)))
    v = measure.Verdicts()
    v.check("client against the reference (time ratio)", client / reference, 1.0)
    v.check("client against the floor (time ratio)", client / floor_s, GOAL_FLOOR_RATIO)
    return v.status()


if __name__ == "__main__":
    sys.exit(main())
