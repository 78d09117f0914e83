"""A newcomer's first start against the local world: start-up, the start dialog, the lobby with
its chat, the log-in options, setting up an account and the game log-in, all by keys."""
import json
import os

from test_screens_road import run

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
