"""Running the play loop `game` against the scripted server, with a scripted keyboard.

`play(host, server, keys, setup="", after="", env=None, cwd=None, packaged=False)` runs one game
in a fresh host (with `env` added to its environment, in the folder `cwd`, else the current one;
with `packaged` as the packaged program, the host's frozen flag set as the launcher sets it
without --developer, else as a developer client): the client
connects to `server` (a scripted_server whose script ends with ("expect_disconnect",)), the
`setup` code sets the state, `keys` (key-script lines) are queued, and `game` runs under the
screen dispatcher until it hands over to the lobby (`connectlobby` is a recorder that returns,
which ends the dispatcher). The returned dict holds:
    calls     the trace: ["frame"] for each event pump of a pass, ["tick"] for each world tick,
              ["open", what, prompt] / ["closed", what] around every input box and question,
              ["connectlobby"], ["reset"], ["sound", name, ...] for each sound of the main
              pool (3-D sounds of the tracking family also with their source and range), and
              what `setup` appends
    state     what `after` put in the dict `state`; with `watch` (an expression) also
              state["watch"], its value at the last world tick before the way out
and `entry_and_play(received)` splits the server's log into the entry messages (up to
"listen ...") and the messages of play.
"""
import json
import os

PRELUDE = r"""
import json, os, sys, time
import globals as g
import quorland as q
import network, events

calls = []
state = {}
for name in ("netloop", "play_for_voicechat2"):
    if not hasattr(q, name):
        setattr(q, name, lambda *a: None)
q.connectlobby = lambda: calls.append(["connectlobby"])
_tick = q.mainloop
WATCH = None
def _mainloop(*a):
    calls.append(["tick"])
    if WATCH is not None:
        state["watch"] = eval(WATCH)
    return _tick()
q.mainloop = _mainloop
_pump = q.process_events
def _process_events():
    calls.append(["frame"])
    return _pump()
q.process_events = _process_events
_reset = q.reset
def _reset_rec():
    calls.append(["reset"])
    return _reset()
q.reset = _reset_rec
def _opening(what):
    real = getattr(q, what)
    def f(prompt, *rest):
        calls.append(["open", what, prompt])
        try:
            return real(prompt, *rest)
        finally:
            calls.append(["closed", what])
    setattr(q, what, f)
for _what in ("input_box", "yesno"):
    _opening(_what)

class _Pool:
    # The main pool, recording each sound played as ["sound", name, last argument but one].
    def __init__(self, real):
        self._real = real
    def play_stationary(self, name, *rest):
        calls.append(["sound", name])
    def play_stationary_extended(self, name, *rest):
        calls.append(["sound", name])
    def play_3d(self, name, *rest):
        calls.append(["sound", name])
    def play_extended_3d(self, name, *args):
        calls.append(["sound", name, list(args[3:6]), args[-2]])
    def __getattr__(self, attr):
        return getattr(self._real, attr)
g.p = _Pool(g.p)

def sounds():
    return [c[1:] for c in calls if c[0] == "sound"]

g.n.setup_client(20, 500)
g.n.connect("127.0.0.1", PORT)
_end = time.monotonic() + 10
while time.monotonic() < _end:
    if g.n.request().type == network.event_connect:
        break
    time.sleep(0.005)
else:
    raise SystemExit("no connection")
# A floor under the whole map, so that the world tick lets the player stand.
q.load_map("mapname:town\nmaxx:100\nmaxy:100\nmaxz:10\nplatform:0:100:0:100:0:0:grass")
g.name = "ann"
g.mapname = "town"
g.lobbyname = "annlobby"
g.can_move = True
"""

EPILOGUE = r"""
events.push_keys(KEYS)
q._run_screens(q.game)
AFTER
print("OUT " + json.dumps({"calls": calls, "state": state}, default=repr))
"""


def play(host, server, keys, setup="", after="", watch=None, timeout=60, env=None, cwd=None,
         packaged=False):
    code = (("import sys\nsys.frozen = True\n" if packaged else "") +
            PRELUDE.replace("PORT", str(server.port)) + setup + "\n" +
            "WATCH = %r\n" % (watch,) +
            EPILOGUE.replace("KEYS", repr(list(keys))).replace("AFTER", after))
    r = host(code, timeout=timeout, env=env, cwd=cwd)
    crash = ""
    errors = os.path.join(cwd or ".", "errors.log")
    if os.path.exists(errors):
        with open(errors, encoding="utf-8", errors="replace") as f:
            crash = f.read()[-3000:]
    assert r.returncode == 0 and not crash, crash + r.stdout[-2000:] + r.stderr[-1000:]
    lines = [l for l in r.stdout.splitlines() if l.startswith("OUT ")]
    assert lines, r.stdout + r.stderr
    assert server.wait(20) == 0, server.reason()
    return json.loads(lines[-1][4:])


def entry_and_play(received):
    """The messages up to and with the entry's "listen ..." and those after it."""
    for i, (channel, text) in enumerate(received):
        if channel == 0 and isinstance(text, str) and text.startswith("listen "):
            return received[:i + 1], received[i + 1:]
    raise AssertionError("no entry in %r" % (received,))


LEAVE = ["sleep_ms 150", "key LALT+F4"]
