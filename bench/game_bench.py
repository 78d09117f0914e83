"""Cost of one pass of the play loop with no key down, beside the world tick.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/game_bench.py

The world is the tick benchmark's (10,000 boxes, 50 players, signs, items, escalators). `game`
runs its entry and then its passes with no key down and nothing arriving from the network;
frames are not paced (QL_FRAME_MS=0, QL_IDLE_FRAME_MS=0), so a pass is the blocks and the
event pump, and the time between the end of one world tick and the start of the next is the
pass without the tick.
Printed: the median pass without the tick and its share of a 20 ms frame (goal: under 0.5 %),
the median tick beside it, and the same idle pass written in plain Python over the same
operations, as a reference.
"""
import os
import statistics
import sys
import time

os.environ["QL_FRAME_MS"] = "0"
os.environ["QL_IDLE_FRAME_MS"] = "0"
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import tick_bench  # noqa: E402  (the tick benchmark's world)

FRAME_S = 0.020
GOAL_SHARE = 0.005
PASSES = 3000


class _Done(BaseException):
    pass


class _Offline:
    """The network client of a player whose server sends nothing: a connection is up, sends go
    nowhere and every poll finds no event."""

    host = object()
    peer = 0

    def send_reliable(self, *a):
        return True

    send_unreliable = send_reliable

    def request(self):
        import network
        return network.network_event()


def measure_game(g, q):
    real_tick = q.mainloop
    stamps = []
    clock = time.perf_counter

    def tick(*a):
        t0 = clock()
        real_tick()
        stamps.append((t0, clock()))
        if len(stamps) > PASSES:
            raise _Done()

    q.mainloop = tick
    try:
        q.game()
    except _Done:
        pass
    finally:
        q.mainloop = real_tick
    passes = [stamps[i + 1][0] - stamps[i][1] for i in range(len(stamps) - 1)]
    ticks = [b - a for a, b in stamps]
    return statistics.median(passes), statistics.median(ticks)


def reference_pass(g, q, k):
    """The same idle pass in plain Python: the same key queries, checks and calls."""
    if g.youtubeend == True:  # noqa: E712
        pass
    if g.pcleartimer.elapsed > 500:
        g.pcleartimer.restart()
        for lst in (g.p1, g.p2, g.p3, g.p4, g.p5):
            lst.clear()
    if g.pinging == True and g.pingtimer.elapsed >= 180000:  # noqa: E712
        pass
    q.process_events()
    if g.farekullan == 1:
        q.mouse_update()
    if not q.shift_is_down():
        if q.key_holding(k.K_END) or q.key_holding(k.K_HOME):
            pass
    if q.shift_is_down() and g.stream is not None:
        pass
    if g.autotracking == True and g.autotracktimer.elapsed >= 100 and g.trackplayer != "":  # noqa
        pass
    if not q.shift_is_down() and q.key_pressed(k.K_DELETE):
        pass
    if q.key_pressed(k.K_BACKSPACE) and q.alt_is_down():
        pass
    if (q.key_pressed(k.K_BACKSLASH) or g.current_scancode in (100, 49)) and g.playing:
        pass
    if q.alt_is_down() and q.key_up(k.K_RALT) and q.key_pressed(k.K_F4):
        pass
    if q.shift_is_down() or g.farekullan != 1 or q.key_pressed(k.K_UP):
        pass
    if q.alt_is_down():
        pass
    if q.key_pressed(k.K_w) and g.can_move == True and g.farekullan == 0:  # noqa: E712
        pass
    if q.key_pressed(k.K_j):
        pass
    if q.key_pressed(k.K_SEMICOLON) or g.current_scancode == 51:
        pass
    if q.key_pressed(k.K_QUOTE) or g.current_scancode == 52:
        pass
    if g.media_player is not None and q.shift_is_down():
        pass
    alt, shift, v = q.alt_is_down(), q.shift_is_down(), q.key_pressed(k.K_v)
    if g.voicechat2 == 0 and g.recording2:
        pass
    if g.push2 == 1:
        q.key_up(k.K_v)
    if q.key_pressed(k.K_F9) or q.key_pressed(k.K_F10):
        pass
    if q.key_pressed(k.K_F11):
        pass
    if q.key_down(k.K_s) and g.can_move == True and g.playing == True:  # noqa: E712
        pass
    if q.key_pressed(k.K_SLASH) or g.current_scancode == 56:
        pass
    held = q.key_down(k.K_LSHIFT) or q.key_down(k.K_RSHIFT)
    for key, code in ((k.K_LEFTBRACKET, 47), (k.K_RIGHTBRACKET, 48)):
        if q.key_pressed(key) or g.current_scancode == code:
            pass
    if not held and q.key_up(k.K_LSHIFT) and q.key_up(k.K_RSHIFT):
        for key, code in ((k.K_COMMA, 54), (k.K_PERIOD, 55)):
            if q.key_pressed(key) or g.current_scancode == code:
                pass
    if g.tracked == True:  # noqa: E712
        pass
    if g.track2timer.elapsed >= 90 and g.tracked == True:  # noqa: E712
        pass
    if g.tracktimer.elapsed >= 250 and g.tracked == True:  # noqa: E712
        pass
    if q.shift_is_down() and q.key_pressed(k.K_n):
        pass
    if q.key_pressed(k.K_ESCAPE) and g.exiting_to_game == False:  # noqa: E712
        pass
    if g.xtimer.elapsed > 2000 and g.x == True:  # noqa: E712
        pass
    if g.echecktimer.elapsed >= 100:
        g.echecktimer.restart()
        q.escalatorcheck()
    if (g.beafktimer.elapsed >= g.beafktime and g.afk == False and g.afkmode == 1  # noqa: E712
            and g.inmenu == False):  # noqa: E712
        pass
    for e in g.lastevents:
        if e.type == k.KEYDOWN:
            pass
    if g.farekullan == 1:
        pass


def measure_reference(g, q):
    import events as k
    costs = []
    clock = time.perf_counter
    for _ in range(PASSES):
        t0 = clock()
        reference_pass(g, q, k)
        costs.append(clock() - t0)
    return statistics.median(costs)


def main():
    g, q = tick_bench.setup()
    g.n = _Offline()
    g.music = tick_bench._Quiet()
    game_pass, tick = measure_game(g, q)
    reference = measure_reference(g, q)
    share = game_pass / FRAME_S
    verdict = "ok" if share < GOAL_SHARE else "ABOVE GOAL"
    print("one pass of game with no key down (tick benchmark's world):")
    print("  pass      median %8.1f us  = %5.3f %% of a 20 ms frame (goal < %.1f %%) %s" % (
        game_pass * 1e6, share * 100, GOAL_SHARE * 100, verdict))
    print("  tick      median %8.1f us  (the world tick beside it)" % (tick * 1e6))
    print("  reference median %8.1f us  (plain Python, same queries and calls; ratio %.2fx)" % (
        reference * 1e6, reference / game_pass))
    return 0 if share < GOAL_SHARE else 1


if __name__ == "__main__":
    sys.exit(main())
