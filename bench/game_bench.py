"""Cost of one pass of the play loop with no key down, beside the world tick.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/game_bench.py

The world is the tick benchmark's (10,000 boxes, 50 players, signs, items, escalators). `game`
runs its entry and then its passes with no key down and nothing arriving from the network;
frames are not paced (QL_FRAME_MS=0, QL_IDLE_FRAME_MS=0), so a pass is the blocks and the
event pump, and the time between the end of one world tick and the start of the next is the
pass without the tick.

Beside it, the same idle pass written in plain Python: every block of the pass in its order,
with the same key queries, checks and calls that block makes when no key is down (the event
pump, the key and modifier queries, the fields of g and the timers it reads). The two are
timed in turns. Goal: the client's pass no slower than the reference.
"""
import os
import statistics
import sys
import time

os.environ["QL_FRAME_MS"] = "0"
os.environ["QL_IDLE_FRAME_MS"] = "0"
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import measure  # noqa: E402
import tick_bench  # noqa: E402  (the tick benchmark's world)
import sdl  # noqa: E402

FRAME_S = 0.020
PASSES = 1000
ROUNDS = 7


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


def measure_game(g, q, passes):
    """(median pass without the tick, median tick) over `passes` passes of `game`."""
    real_tick = q.mainloop
    stamps = []
    clock = time.perf_counter

    def tick(*a):
        t0 = clock()
        real_tick()
        stamps.append((t0, clock()))
        if len(stamps) > passes:
            raise _Done()

    q.mainloop = tick
    try:
        q.game()
    except _Done:
        pass
    finally:
        q.mainloop = real_tick
    between = [stamps[i + 1][0] - stamps[i][1] for i in range(len(stamps) - 1)]
    ticks = [b - a for a, b in stamps]
    return statistics.median(between), statistics.median(ticks)


def reference_pass(g, q, k):
    """The same idle pass in plain Python: each block's queries and checks, block by block in
    the order of the pass, as the client's blocks make them."""
    pressed, down, up = q.key_pressed, q.key_down, q.key_up
    shift, alt, control = q.shift_is_down, q.alt_is_down, q.control_is_down
    developer = not q.SCRIPT_COMPILED
    # 1 the playlist step, 2 the server menus' back-stack, 3 the ping given up
    if g.youtubeend == True:  # noqa: E712
        pass
    if g.pcleartimer.elapsed > 500:
        g.pcleartimer.restart()
        for lst in (g.p1, g.p2, g.p3, g.p4, g.p5):
            lst.clear()
    if g.pinging == True and g.pingtimer.elapsed >= 180000:  # noqa: E712
        pass
    # 4 the event pump, 5 the mouse
    q.process_events()
    if g.farekullan == 1:
        q.mouse_update()
    # 6 master and stream volume
    if not shift():
        if q.key_holding(k.K_END):
            pass
        if q.key_holding(k.K_HOME):
            pass
    if shift() and g.stream is not None:
        pass
    # 7 automatic tracking
    if g.autotracking == True and g.autotracktimer.elapsed >= 100 and g.trackplayer != "":  # noqa
        pass
    # 8 the delete menu
    if not shift() and pressed(k.K_DELETE):
        pass
    # 9 animal information and build
    if pressed(k.K_k) and g.can_move:
        pass
    if not shift() and pressed(k.K_z) and not alt():
        pass
    # 10 the walking mode
    if shift() and pressed(k.K_z):
        pass
    # 11 every buffer cleared
    if pressed(k.K_BACKSPACE) and alt():
        pass
    # 12 reload and unload
    if not shift() and pressed(k.K_r) and not control() and g.can_move:
        pass
    if g.farekullan == 1 and q.mouse_pressed(1) and not control() and g.can_move:
        pass
    if shift() and pressed(k.K_r) and not control() and g.can_move:
        pass
    # 13 staff talk
    if (pressed(k.K_BACKSLASH) or g.current_scancode in (100, 49)) and g.playing == True:  # noqa
        pass
    # 14 Alt+F4
    if alt() and up(k.K_RALT) and pressed(k.K_F4):
        pass
    # 15 the language reloaded
    if shift() and pressed(k.K_s) and developer:
        pass
    # 16 the heading told (keyboard mode)
    if not shift() and pressed(k.K_f) and g.playing and g.farekullan == 0:
        pass
    # 17 the Up key of the mouse mode
    if shift() or g.farekullan != 1 or not pressed(k.K_UP) or g.can_move != True:  # noqa: E712
        pass
    # 18 the heading told (mouse mode)
    if shift() and pressed(k.K_f) and g.playing and g.farekullan == 1:
        pass
    # 19 where the dragon is
    if not shift() and pressed(k.K_d) and g.can_move and g.playing and g.farekullan == 0:
        pass
    # 20 the camera cursor
    if down(k.K_g) and g.can_move and not g.camer:
        pass
    if up(k.K_g):
        g.camera.x, g.camera.y, g.camera.z = g.me.x, g.me.y, g.me.z
    # 21 the map music's volume
    if alt():
        pass
    # 22 near, location, level, inventory
    if pressed(k.K_m) and g.can_move:
        pass
    if pressed(k.K_b):
        pass
    if not shift() and not control() and not alt() and pressed(k.K_l):
        pass
    if shift() and not alt() and not control() and pressed(k.K_l):
        pass
    if g.current_scancode == 12 and g.can_move:
        pass
    # 23 W tells where the tracked player is
    if not pressed(k.K_w) or g.can_move != True or g.farekullan != 0:  # noqa: E712
        pass
    # 24 the player list
    if pressed(k.K_t) and g.can_move:
        pass
    # 25 duck and stand
    if alt() and pressed(k.K_z) and g.playing:
        pass
    if g.sit and q.key_released(k.K_z) and g.playing:
        pass
    # 26 the important zones
    if pressed(k.K_j):
        pass
    # 27 message of the day, counts, players
    if pressed(k.K_F1):
        pass
    if shift() and pressed(k.K_F6) and developer:
        pass
    if not shift() and pressed(k.K_F6):
        pass
    # 28 clan and map messages
    if pressed(k.K_SEMICOLON) or g.current_scancode == 51:
        pass
    if pressed(k.K_QUOTE) or g.current_scancode == 52:
        pass
    # 29 F2 to F5
    if pressed(k.K_F2) and g.can_move:
        pass
    if pressed(k.K_F3) and not g.pinging:
        pass
    if pressed(k.K_F4) and not alt():
        pass
    if pressed(k.K_F5):
        pass
    # 30 the video volume
    if g.media_player is None or not shift():
        pass
    # 31 the voice keys
    alt_down, shift_down, v = alt(), shift(), pressed(k.K_v)
    if alt_down and not shift_down and v:
        pass
    if not alt_down and shift_down and v:
        pass
    if g.voicechat2 == 0 and g.recording2:
        pass
    if g.push2 == 0 and not alt_down and not shift_down and v:
        pass
    if g.push2 == 1:
        v_up = up(k.K_v)
        if not g.recording2 and not g.recording and not alt_down and not shift_down and \
                down(k.K_v):
            pass
        if g.recording2 and not shift_down and not alt_down and v_up:
            pass
    # 32 the translation menus, 33 traffic, uptime and inventory, 34 translation
    if pressed(k.K_F9):
        pass
    if pressed(k.K_F10):
        pass
    if pressed(k.K_F8):
        pass
    if pressed(k.K_F7):
        pass
    if pressed(k.K_TAB) and not q.altdown() and g.can_move:
        pass
    if pressed(k.K_RETURN) or (pressed(k.K_KP_ENTER) and g.can_move):
        pass
    if pressed(k.K_F11):
        pass
    # 35 Space
    if g.inve:
        pass
    elif down(k.K_SPACE) and not g.jumping:
        pass
    # 36 the quick voice commands
    if not down(k.K_s) or g.can_move != True or g.playing != True:  # noqa: E712
        pass
    # 37 health, 38 chat, 39 the know keys
    if pressed(k.K_h) and not down(k.K_s):
        pass
    if pressed(k.K_SLASH) or g.current_scancode == 56:
        pass
    if pressed(k.K_y) and not down(k.K_s):
        pass
    elif pressed(k.K_o) and not down(k.K_s):
        pass
    # 40 the command lines
    if shift() and (g.current_scancode == 46 or pressed(k.K_EQUALS)):
        pass
    if not shift() and (g.current_scancode == 46 or pressed(k.K_EQUALS)):
        pass
    # 41 the buffer keys
    held = down(k.K_LSHIFT) or down(k.K_RSHIFT)
    for key, code in ((k.K_LEFTBRACKET, 47), (k.K_RIGHTBRACKET, 48)):
        if pressed(key) or g.current_scancode == code:
            pass
    if held:
        pass
    if up(k.K_LSHIFT) and up(k.K_RSHIFT):
        for key, code in ((k.K_COMMA, 54), (k.K_PERIOD, 55)):
            if pressed(key) or g.current_scancode == code:
                pass
    # 42 who is near, 43 the ammunition check
    if pressed(k.K_p) and g.can_move:
        pass
    if not shift() and pressed(k.K_a) and g.can_move and g.farekullan == 0:
        pass
    # 44 the tracked point
    if g.tracked == True:  # noqa: E712
        pass
    if g.track2timer.elapsed >= 90 and g.tracked == True:  # noqa: E712
        pass
    if g.tracktimer.elapsed >= 250 and g.tracked == True:  # noqa: E712
        pass
    if shift() and pressed(k.K_n):
        pass
    # 45 accounts and the mouse mode's ammunition check, 46 the weapon menu
    if shift() and pressed(k.K_a):
        pass
    if pressed(k.K_x) and g.can_move and g.farekullan == 1:
        pass
    if pressed(k.K_u) and g.can_move:
        pass
    # 47 Escape
    if pressed(k.K_ESCAPE) and g.exiting_to_game == False:  # noqa: E712
        pass
    # 48 coordinates and snaps
    if pressed(k.K_c) and not g.coor and g.playing:
        pass
    if g.can_move and not g.inve:
        if pressed(k.K_q) and g.playing:
            pass
        if pressed(k.K_e) and g.playing and not g.inve:
            pass
    # 49 the engine and the horse
    if pressed(k.K_e) and g.inve:
        pass
    if g.inhorse:
        pass
    # 50 walking: the keyboard mode, then the mouse mode
    for mouse in (False, True):
        if g.movetimer.elapsed > g.movetime and g.can_move and up(k.K_g) and \
                not down(k.K_s) and g.playing:
            if mouse:
                if g.farekullan == 1:
                    pass
            elif not (g.inve or g.inspaceship):
                if developer:
                    if down(k.K_KP7) and not g.jumping and not alt() and not g.inhorse:
                        pass
                    elif down(k.K_KP1) and not g.jumping and not alt() and not g.inhorse:
                        pass
                me = g.me  # noqa: F841
                keyboard = g.farekullan == 0
                for key in (k.K_PAGEUP, k.K_PAGEDOWN, k.K_UP, k.K_DOWN, k.K_LEFT, k.K_RIGHT):
                    if (down(key) if g.autowalk == 1 else
                            pressed(key) if g.autowalk == 0 else False) and keyboard:
                        break
    # 51 the number keys
    if not shift() and not alt() and g.draw_weapon and g.can_move and len(g.weapons) > 0:
        pass
    if shift() and not alt() and g.draw_weapon and g.can_move and len(g.weapons) > 0:
        pass
    # 52 steering
    if g.inve:
        pass
    # 53 the language file sent again
    if control() and pressed(k.K_l) and (g.admin or developer):
        pass
    # 54 the duck guard
    if g.sssit and g.sssittimer.elapsed >= 1000:
        pass
    # 55 the return flag
    if g.xtimer.elapsed > 2000 and g.x == True:  # noqa: E712
        pass
    # 56 the escalator check
    if g.echecktimer.elapsed >= 100:
        q.escalatorcheck()
        g.echecktimer.restart()
    # 57 turns and looks
    if not shift():
        pass
    # 58 firing: automatic start, repeat, single shot, automatic stop
    trigger = control() or (g.farekullan == 1 and q.mouse_down(0))
    if g.firetimer.elapsed >= g.firetime and trigger and g.can_move:
        pass
    if g.spacetimer.elapsed >= 150 and g.usesc:
        pass
    trigger = q.control_is_pressed() or (g.farekullan == 1 and q.mouse_pressed(0))
    if g.firetimer.elapsed >= g.firetime and trigger and g.can_move:
        pass
    if g.firing and g.weaponauto:
        pass
    # 59 stood up when the window was left
    if g.sit and not g.sssit and not (q.get_active() if hasattr(q, "get_active") else
                                      sdl.get_active()):
        pass
    # 60 automatic away, 61 mouse turning
    if (g.afk == False and g.afkmode == 1 and g.inmenu == False  # noqa: E712
            and g.beafktimer.elapsed >= g.beafktime):
        pass
    for e in g.lastevents:
        if e.type == k.KEYDOWN:
            pass
    if g.farekullan == 1:
        pass


def measure_reference(g, q, passes):
    import events as k
    return measure.median_cost(lambda: reference_pass(g, q, k), passes)


def main():
    g, q = tick_bench.setup()
    g.n = _Offline()
    g.music = tick_bench._Quiet()
    game_pass = tick = reference = float("inf")
    for _ in range(ROUNDS):
        p, t = measure_game(g, q, PASSES)
        game_pass, tick = min(game_pass, p), min(tick, t)
        reference = min(reference, measure_reference(g, q, PASSES))
    print("one pass of game with no key down (tick benchmark's world), best of %d rounds:" %
          ROUNDS)
    print("  pass      median %8.1f us  = %5.3f %% of a 20 ms frame" % (
        game_pass * 1e6, game_pass / FRAME_S * 100))
    print("  tick      median %8.1f us  (the world tick beside it)" % (tick * 1e6))
    print("  reference median %8.1f us  (plain Python: every block's queries, checks and calls)"
          % (reference * 1e6))
    v = measure.Verdicts()
    v.check("pass against the reference (time ratio)", game_pass / reference, 1.0)
    return v.status()


if __name__ == "__main__":
    sys.exit(main())
