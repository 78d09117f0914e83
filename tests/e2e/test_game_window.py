"""The play loop driven as a player drives it: keys typed by xdotool into the real game window
under Xvfb, and the same keys through the key queue, give the same game.

The player stands at 5, 5 on a grass floor with a wall along y = 7, walks north into the wall,
jumps, snaps a turn, asks for the coordinates, types and sends a chat line, pushes to talk (no
microphone here, so the client says so) and leaves with Alt+F4.
"""
import json
import os
import re
import subprocess
import time

import pytest


from gamefixtures import EPILOGUE, PRELUDE, entry_and_play
from xfixtures import xvfb  # noqa: F401  (fixture)

SETUP = r"""
q.load_map("mapname:town\nmaxx:100\nmaxy:100\nmaxz:10\nplatform:0:100:0:100:0:0:grass\n"
           "platform:0:100:7:7:0:5:wall")
g.me.x, g.me.y, g.me.z = 5, 5, 0
g.facing = 0
g.push2 = 1
g.autowalk = 0          # a step for each press of an arrow key
g.canusevoicechat = True
g.canusevoicechatintothegame = True
"""

# In the real window the keys come from xdotool; the key queue holds nothing then. The client
# says when its window is on the display and when it has the focus, so that no key is typed
# before it can arrive.
WINDOW = r"""
import Miscellaneous, sdl
assert sdl.init()
Miscellaneous.show_game_window("Quorland")
print("ready", flush=True)
_until = time.monotonic() + 20
while not Miscellaneous.is_game_window_active() and time.monotonic() < _until:
    events.process_events()
print("focused" if Miscellaneous.is_game_window_active() else "no focus", flush=True)
_real_epilogue = True
"""

KEYS = ["sleep_ms 400", "key UP", "sleep_ms 400", "key UP", "sleep_ms 400", "key SPACE",
        "sleep_ms 900",
        "key e", "sleep_ms 200", "key c", "sleep_ms 200", "key SLASH", "sleep_ms 300",
        "text hello there", "key RETURN", "sleep_ms 300", "hold v", "sleep_ms 200",
        "release v", "sleep_ms 300", "key LALT+F4"]

PROBE = r"""
state["spoken"] = [t for t, _ in __import__("speech").transcript]
"""


def game_code(port, keys):
    # The position at the last tick before the way out (leaving resets it).
    return (PRELUDE.replace("PORT", str(port)) + SETUP + "\nWATCH = '[g.me.x, g.me.y]'\n" +
            EPILOGUE.replace("KEYS", repr(keys)).replace("AFTER", PROBE))


def run_game(code, env, typist=None):
    proc = subprocess.Popen(["/usr/bin/python3", "-c", code], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        if typist is not None:
            line = proc.stdout.readline().strip()
            assert line == "ready", line + proc.stderr.read()[-2000:]
            typist(proc)
        out, err = proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
    lines = [l for l in out.splitlines() if l.startswith("OUT ")]
    assert proc.returncode == 0 and lines, out[-2000:] + err[-3000:]
    return json.loads(lines[-1][4:])


def wait_until(what, cond, limit=20.0):
    """Waits until cond() holds (something the client said or sent); true when it did, false
    when `limit` seconds passed without it."""
    end = time.monotonic() + limit
    while not cond():
        if time.monotonic() >= end:
            return False
        time.sleep(0.01)
    return True


def xdotool_typist(env, server, records):
    def xdo(*args):
        subprocess.run(["xdotool"] + list(args), env=env, check=True, timeout=10,
                       capture_output=True)

    def sent(message):
        return lambda: message in server.received()

    def said(start):
        return lambda: any(t.startswith(start) for t in records.spoken()[before:])

    before = 0

    def answered(what, cond):
        assert wait_until(what, cond), "the client never answered: " + what

    def press_until(key, what, cond):
        # A step or a jump is taken only once the one before has had its time (movetime,
        # spacetime), and the first key may come before the play loop reads keys: such a press
        # does nothing, so the key is pressed again until the client answers, and not after.
        for _ in range(40):
            xdo("key", key)
            if wait_until(what, cond, limit=0.5):
                return
        raise AssertionError("the client never answered: " + what)

    def typist(proc):
        nonlocal before
        before = len(records.spoken())   # what an earlier run in this test said
        win = subprocess.run(["xdotool", "search", "--sync", "--pid", str(proc.pid)], env=env,
                             capture_output=True, text=True, timeout=10).stdout.split()
        assert win, "the game window is not on the display"
        xdo("windowfocus", "--sync", win[0])
        line = proc.stdout.readline().strip()
        assert line == "focused", line
        # The same steps as KEYS, typed, each once the client has answered the one before.
        press_until("Up", "the step north", sent((12, "move_to 5 6 0")))
        press_until("Up", "the wall", sent((0, "hitwall 5 7 0")))
        press_until("space", "the jump", sent((0, "jump")))
        # Well into the jump, as the queued keys are.
        answered("the jump's rise", sent((12, "move_to_a 5 6 3")))
        xdo("key", "e")
        answered("the heading", said("northeast"))
        xdo("key", "c")
        answered("the coordinates", said("5, 6, "))
        xdo("key", "slash")
        answered("the chat line", said("enter your message"))
        xdo("type", "--delay", "30", "hello there")
        xdo("key", "Return")
        answered("the chat sent", sent((1, "hello there")))
        xdo("keydown", "v")
        answered("the voice key's answer", said("Error. No input device configured."))
        xdo("keyup", "v")
        # Out of the game once the jump has come down, as with the queued keys.
        answered("the landing", sent((0, "land")))
        xdo("key", "alt+F4")
    return typist


def collapsed(texts):
    out = []
    for t in texts:
        if not out or out[-1] != t:
            out.append(t)
    return out


def plays(received):
    # The jump's steps (channel 12) go on while the next keys are pressed, as many and as
    # interleaved as the machine's pace makes them: what must agree is every other message, in
    # order, and that the jump was sent.
    play = entry_and_play(received)[1]
    return ([m for m in play if m[0] != 12],
            sorted({t.split(" ", 1)[0] for c, t in play if c == 12}))


def heard(spoken):
    # The height in the position report is where the jump was when C went down.
    return collapsed([re.sub(r"^(\d+, \d+), \d+$", r"\1", t) for t in spoken])


@pytest.mark.slow
def test_keys_typed_into_the_window_play_as_the_key_queue_does(workdir, records,
                                                               scripted_server, xvfb):
    results = []
    for typed in (False, True):
        server = scripted_server([("expect_disconnect",)], time_limit=90)
        if typed:
            # Typed with the pace of a player at rest between keys: frames 20 ms apart once
            # 200 ms have passed without an event, so most keys arrive in the long pace.
            env = dict(os.environ, DISPLAY=xvfb, SDL_VIDEODRIVER="x11", QL_IDLE_FRAME_MS="20",
                       QL_IDLE_AFTER_MS="200")
            code = game_code(server.port, []).replace("events.push_keys([])\n", WINDOW)
            out = run_game(code, env, xdotool_typist(env, server, records))
        else:
            out = run_game(game_code(server.port, KEYS), dict(os.environ))
        assert server.wait(20) == 0, server.reason()
        results.append((out, server.received()))

    (queued, queued_rx), (typed, typed_rx) = results
    for out, rx in results:
        assert out["state"]["watch"] == [5, 6]           # one step, then the wall
        assert ["sound", "wall.ogg"] in out["calls"]
        assert (1, "hello there") in entry_and_play(rx)[1]
        assert entry_and_play(rx)[1][-1] == (0, "close")
        assert ["connectlobby"] in out["calls"]
    assert plays(typed_rx) == plays(queued_rx)
    assert heard(typed["state"]["spoken"]) == heard(queued["state"]["spoken"])
