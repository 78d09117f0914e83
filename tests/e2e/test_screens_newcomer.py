"""A newcomer's first start against the local world: start-up, the start dialog, the lobby with
its chat, the log-in options, setting up an account and the game log-in, all by keys."""
import json
import os

from test_screens_road import PRELUDE, run

KEYS = [
    "wait_speech Select your language", "key ESCAPE",      # no language files here yet
    "wait_speech an error occurred", "key RETURN",
    "wait_speech Enter a name for lobby", "text ann", "key RETURN",
    "wait_speech Connect to the lobby", "key RETURN",
    "wait_speech Lobby players.",
    "key TAB", "key TAB", "key TAB",
    "wait_speech Enter Your Message.", "text hello all", "key TAB", "key RETURN",
    "wait_speech ann: hello all",                           # the world's answer, spoken
    "key LSHIFT+TAB", "key LSHIFT+TAB",
    "wait_speech Login Options", "key RETURN",
    "wait_speech Login to the game as", "key TAB", "key RETURN",   # set up an account
    "wait_speech enter your username", "text ann", "key TAB", "text secret",
    "key TAB", "key RETURN",
    "wait_speech Account Setting Saved",
    "wait_speech Login to the game as ann", "key RETURN",
]


def test_newcomer_reaches_the_game_log_in_by_keys(workdir, host, world_server):
    out = run(host, r"""
import tools_path
g.server_override = ("127.0.0.1", %d)
g.lobbyname = ""   # a first start: the name is asked
if not hasattr(q, "netloop"):
    # The world tick's server-command step is not in every build: the dialogs then run
    # without the tick.
    q.mainloop = lambda *a: None
q.game = lambda: (calls.append(["game", g.name, g.mapname, g.me.x, g.me.y]), done("game"))
events.push_keys(%r)
q.main()
""".replace("import tools_path\n", "") % (world_server.port, KEYS), timeout=120)
    assert out["tag"] == "game", out["spoken"][-10:]
    assert out["calls"][-1][:3] == ["game", "ann", "main"]
    log = os.path.join(world_server.folder, "received.jsonl")
    with open(log, encoding="utf-8") as f:
        got = [json.loads(l) for l in f if l.strip()]
    texts = [e.get("text", "") for e in got]
    assert any(t.startswith("lobbylogin ") and t.endswith(" ann") for t in texts)
    assert "lobbychat hello all" in texts
    assert "login ann <password withheld>" in texts


def test_newcomer_walks_chats_in_the_world_and_leaves_to_the_lobby(workdir, host,
                                                                   world_server):
    # The same road, now with the real play loop and world tick: a step north with its
    # footstep, a chat line that Robin answers, then Alt+F4 back to the lobby.
    from test_screens_road import PRELUDE
    keys = KEYS + [
        "sleep_ms 2500", "key UP", "sleep_ms 300",
        "key SLASH", "wait_speech enter your message", "text hi robin", "key RETURN",
        "wait_speech nice to see you here", "key LALT+F4"]
    body = r"""
q.mainloop, q.positions = _real_tick
g.server_override = ("127.0.0.1", %d)
g.lobbyname = ""
_lobby = q.connectlobby
_visits = []
def lobby_again():
    # The first visit is the road in; the second is the way back from the game.
    _visits.append(1)
    if len(_visits) == 2:
        calls.append(["back in the lobby", g.playing])
        done("lobby")
    return _lobby()
q.connectlobby = lobby_again
events.push_keys(%r)
q.main()
""" % (world_server.port, keys)
    code = "import quorland as _q\n_real_tick = (_q.mainloop, _q.positions)\n" + PRELUDE + body
    proc = host(code, timeout=120)
    lines = [l[4:] for l in proc.stdout.splitlines() if l.startswith("OUT ")]
    assert lines, proc.stdout[-3000:] + proc.stderr[-3000:]
    out = json.loads(lines[-1])
    assert out["tag"] == "lobby", out["spoken"][-15:]
    assert out["calls"][-1] == ["back in the lobby", False]
    assert "Hello ann, nice to see you here." in " ".join(out["spoken"])
    with open(os.path.join(world_server.folder, "received.jsonl"), encoding="utf-8") as f:
        got = [json.loads(l) for l in f if l.strip()]
    texts = [(e.get("channel"), e.get("text", "")) for e in got]
    assert (1, "hi robin") in texts
    assert any(c == 12 and t.startswith("move_to ") for c, t in texts)
    assert (0, "close") in texts


# The road in once more, with the real play loop and world tick, and then a walk through the
# world: each world tick is watched (the player's position, as a trail of the places stood on)
# and hands `plan()` the next thing to do, so that the keys of play go in once the world lets
# the player move and each stage waits for what the world does, not for a time.
WALK = r"""
import time
q.mainloop, q.positions = _real_tick
g.server_override = ("127.0.0.1", %d)
g.lobbyname = ""
_tick = q.mainloop
trail = []
state = {"stage": "enter", "since": time.monotonic()}

def finish(tag):
    calls.append(["trail", trail])
    done(tag)

def riding():
    return any(e.moving for e in g.escalators)

def here():
    return [g.me.x, g.me.y, g.me.z]

def stage(name):
    state.update(stage=name, since=time.monotonic())

def waited(seconds):
    # A guard against a hang only: each stage waits for an event of the world.
    return time.monotonic() - state["since"] > seconds

def steps(key, count):
    # One key press a step, each after the walking pace has let the previous step through.
    out = []
    for _ in range(count):
        out += ["key " + key, "sleep_ms 250"]
    return out

%s

def observe(*a):
    _tick(*a)
    p = here()
    if g.playing and (not trail or trail[-1] != p):
        trail.append(p)
    if state["stage"] == "enter":
        if g.playing and g.can_move:
            stage("begun")
        return
    plan()

q.mainloop = observe
events.push_keys(%r)
q.main()
"""


def walk(host, world_server, plan):
    code = ("import quorland as _q\n_real_tick = (_q.mainloop, _q.positions)\n" + PRELUDE
            + WALK % (world_server.port, plan, KEYS))
    proc = host(code, timeout=150)
    lines = [l[4:] for l in proc.stdout.splitlines() if l.startswith("OUT ")]
    assert lines, proc.stdout[-3000:] + proc.stderr[-3000:]
    out = json.loads(lines[-1])
    trail = [c[1] for c in out["calls"] if c[0] == "trail"]
    assert trail, out["spoken"][-15:]
    with open(os.path.join(world_server.folder, "received.jsonl"), encoding="utf-8") as f:
        got = [json.loads(l) for l in f if l.strip()]
    return out, [tuple(p) for p in trail[-1]], [(e.get("channel"), e.get("text", "")) for e in got]


def test_newcomer_rides_the_escalator_up_to_the_platform_and_walks_on(workdir, host,
                                                                     world_server):
    # Twenty-three steps north from the start lead onto the escalator (5, 28, 0); its ride
    # ends on the concrete platform at 5, 36, 5. The ride must carry the player there without
    # a fall; the player then walks on along the platform at its height, and back down the
    # stair under the ride to the ground.
    out, trail, sent = walk(host, world_server, r"""
def plan():
    s = state["stage"]
    if s == "begun":
        events.push_keys(steps("UP", 23))
        stage("walking")
    elif s == "walking":
        if riding():
            state["z"] = g.me.z
            stage("riding")
        elif events.pending_steps() == 0 and waited(30):
            finish("no ride")
    elif s == "riding":
        if g.falling or g.me.z < state["z"]:
            finish("fell during the ride")
        state["z"] = g.me.z
        if here() == [5, 36, 5] and not riding():
            # Two steps on along the platform, then a second for any ride to show itself.
            events.push_keys(steps("UP", 2) + ["sleep_ms 1000", "frames 1"])
            stage("walking on")
        elif waited(30):
            finish("no arrival")
    elif s == "walking on" and events.pending_steps() == 0:
        # Back south and down the stair, a level a step, onto the ground before the
        # escalator, and a second more.
        events.push_keys(steps("DOWN", 11) + ["sleep_ms 1000", "frames 1"])
        stage("going down")
    elif s == "going down":
        if riding():
            finish("carried back up")
        elif events.pending_steps() == 0:
            finish("down")
""")
    assert out["tag"] == "down", (out["tag"], trail[-12:])
    arrival = trail.index((5, 36, 5))
    # The trail is read after each tick: the step onto the escalator and the ride's first step
    # can fall in one pass, so the last place on the ground is the escalator or the tile before.
    start = max(i for i, p in enumerate(trail[:arrival]) if p[2] == 0)
    assert trail[start][1] in (27, 28), trail[:start + 2]
    assert trail[:start + 1] == [(5, y, 0) for y in range(5, trail[start][1] + 1)], \
        trail[:start + 1]
    # Up the escalator one level a step, never down.
    ride = trail[start:arrival + 1]
    assert all(b[2] >= a[2] for a, b in zip(ride, ride[1:])), ride
    assert (0, "fall") not in sent[:sent.index((0, "iamnotemoving"))]
    # On along the platform at its height, not carried again.
    assert trail[arrival:arrival + 4] == [(5, 36, 5), (5, 37, 5), (5, 38, 5), (5, 37, 5)], \
        trail[arrival:]
    assert (12, "move_to 5 38 5") in sent
    # Down the stair: the last step, at height 1 over the escalator, leads onto the ground.
    down = trail[arrival + 2:]
    assert (5, 28, 1) in down and down[-1] == (5, 27, 0), down
    assert all(b[2] <= a[2] for a, b in zip(down, down[1:])), down


def test_newcomer_opens_the_door_with_shift_enter_and_is_taken_through(workdir, host,
                                                                      world_server):
    # The door's box (x 30 to 31, y 5 to 6) lies twenty-five steps east of the start. The
    # door has no password: Shift+Enter there starts it at once, and it takes the player on
    # to its target, 30, 12, 0.
    out, trail, sent = walk(host, world_server, r"""
def asked(*prompt):
    # The door's password prompt holds the frames (it runs no world tick): it ends the case.
    calls.append(["input_box", *prompt])
    finish("asked for a password")

def plan():
    s = state["stage"]
    if s == "begun":
        q.input_box = asked
        events.push_keys(steps("RIGHT", 25) + ["key LSHIFT+RETURN"])
        stage("walking")
    elif s == "walking":
        if g.dmoving:
            stage("carried")
        elif events.pending_steps() == 0 and waited(30):
            finish("the door did not start")
    elif s == "carried":
        if here() == [30, 12, 0] and not g.dmoving:
            finish("through")
        elif waited(30):
            finish("not taken through")
""")
    assert out["tag"] == "through", (out["tag"], trail[-12:], out["calls"][-2:])
    assert trail[:26] == [(x, 5, 0) for x in range(5, 31)], trail[:26]
    assert trail[25:] == [(30, y, 0) for y in range(5, 13)], trail[25:]
    assert (0, "playonmap dooropen.ogg") in sent
    assert (0, "iamdmoving door.ogg") in sent
