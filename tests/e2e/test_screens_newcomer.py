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
