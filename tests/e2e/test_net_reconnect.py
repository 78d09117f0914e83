"""Reconnection after a lost connection, through the real network client and the real log-in.

The client runs in a fresh host under the screen dispatcher, as the start does. The log-in
(`testlogin`) is the real one; on "loggedin" it hands over to `game`, whose stand-in here runs
passes of the real world tick, whose netloop notices the loss and hands over to the log-in
again. A scripted server logs the client in, drops it, and takes the next connection.
"""
import json

import pytest

RUN = r"""
import inspect, json, os, sys, threading, time
import faulthandler; faulthandler.dump_traceback_later(%(hang)d, exit=True)   # a hang shows where
import globals as g
import quorland as q
import network, _qlnet

LOGINS = %(logins)d
out = {"entries": [], "spoken_at": [], "setup_at": []}
g.n = network.network()
g.netaddress, g.netport = "127.0.0.1", %(port)d
g.timeouttime = 20000
g.name, g.password, g.surum, g.compid = "ann", "pw", "1.0", "cid1"
q.cfu = q.cfus = lambda: None            # no update checks against the web
if %(no_delay)s:
    q.delay = lambda ms: None
if not hasattr(q, "play_for_voicechat2"):     # the voice chat's, where this build has none
    q.play_for_voicechat2 = lambda: None

_speak = q.speak
def speak(text, *rest):
    if text.startswith("your connection is dropped"):
        out["spoken_at"].append(time.monotonic())
    return _speak(text, *rest)
q.speak = speak
_setup = g.n.setup_client
def setup_client(*args):
    out["setup_at"].append(time.monotonic())
    return _setup(*args)
g.n.setup_client = setup_client

def finish():
    g.n.disconnect_peer_softly(g.n.peer)
    g.n.destroy()

def game():
    # The in-game loop: the real world tick until the connection is lost. The loss hands over
    # to the log-in, so a pass that comes back means the loss went unnoticed.
    out["entries"].append([len(inspect.stack(0)), threading.active_count(),
                           len(os.listdir("/proc/self/task")), _qlnet.live_sessions(),
                           g.n.peer.port if g.n.peer is not None else None])
    if len(out["entries"]) == LOGINS:
        q._hand_over(finish)
    g.playing = True
    g.musvolume = 30 + len(out["entries"])    # a setting changed in the game
    end = time.monotonic() + 10
    while time.monotonic() < end:
        q.mainloop()
        time.sleep(0.0005)
    out["stuck"] = True
    q._hand_over(finish)
q.game = game

began = time.monotonic()
q._run_screens(q.testlogin)
out["seconds"] = time.monotonic() - began
with open(g.sd.path, encoding="utf-8") as f:
    out["stored_musvolume"] = json.load(f).get("g.musvolume")
print("OUT " + json.dumps(out))
"""

MAP = "mapdata mapname:main\nplatform:0:20:0:20:0:0:grass"
LOST = ("your connection is dropped. Attempting to reconnect automatically. Please do not "
        "close the game")


def login_steps(word, replies=("x 5", "y 6", "z 0", "facing 90", MAP)):
    return ([("expect", 0, word), ("expect", 0, word), ("expect", 0, "login ann pw 1.0 cid1")]
            + [("send", 0, text) for text in replies] + [("send", 0, "loggedin")])


def identification_word():
    import qlconfig
    qlconfig.reload()
    return qlconfig.get("client_identification_word")


def run_client(host, port, logins, no_delay, timeout):
    r = host(RUN % {"port": port, "logins": logins, "no_delay": no_delay, "hang": timeout - 5},
             timeout=timeout)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    out = json.loads([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])
    assert "stuck" not in out
    assert len(out["entries"]) == logins
    return out


def test_a_lost_connection_saves_speaks_and_logs_in_again_on_a_new_host(
        workdir, host, records, scripted_server):
    word = identification_word()
    server = scripted_server(
        login_steps(word) + [("sleep_ms", 200), ("disconnect",), {"op": "accept"}]
        + login_steps(word) + [("expect_disconnect",)], time_limit=40)
    out = run_client(host, server.port, 2, False, 60)
    assert server.wait() == 0, server.reason()

    # Spoken once, and the reset did not try to leave the lost connection first.
    spoken = records.spoken()
    assert spoken.count(LOST) == 1
    assert "Trying to connect to the server, please wait..." not in spoken
    assert "logging in" in spoken[spoken.index(LOST):]
    # 2.5 s between the line and the fresh host of the second log-in.
    assert len(out["spoken_at"]) == 1 and len(out["setup_at"]) == 2
    waited = out["setup_at"][1] - out["spoken_at"][0]
    assert 2.45 <= waited < 4.0, waited
    # The settings changed in the first game were written before the log-in began again.
    assert out["stored_musvolume"] == 31

    # The server saw two connections from two client ports, each identified and logged in.
    log = server.log()
    events = [e for e in log if "event" in e and e["event"] in ("connect", "disconnect")]
    assert [e["event"] for e in events] == ["connect", "disconnect", "connect", "disconnect"]
    assert events[0]["port"] != events[2]["port"]
    texts = [e.get("text") for e in log if e.get("channel") == 0]
    assert texts == [word, word, "login ann pw 1.0 cid1"] * 2
    # One host alive in either game.
    assert [e[3] for e in out["entries"]] == [1, 1]


CYCLES = 1000


@pytest.mark.slow
def test_a_thousand_reconnections_leave_stack_threads_and_hosts_as_one_does(
        workdir, host, scripted_server):
    word = identification_word()
    # The log-in takes one event a frame, and the platform paces frames 5 ms apart: the server
    # admits the client at once, without the position and map it may send before.
    steps = login_steps(word, ())
    for _ in range(CYCLES):
        steps += [("disconnect",), {"op": "accept"}] + login_steps(word, ())
    steps.append(("expect_disconnect",))
    server = scripted_server(steps, time_limit=110)
    out = run_client(host, server.port, CYCLES + 1, True, 120)
    assert server.wait() == 0, server.reason()

    entries = out["entries"]
    after_one, after_all = entries[1], entries[-1]
    # Python stack depth, Python threads, OS threads, live ENet hosts.
    assert after_all[:4] == after_one[:4], (after_one, after_all)
    assert min(e[0] for e in entries) == max(e[0] for e in entries)
    assert after_all[3] == 1
    connects = [e for e in server.log() if e.get("event") == "connect"]
    assert len(connects) == CYCLES + 1
    assert len(out["setup_at"]) == CYCLES + 1
    print("%d reconnections in %.1f s; depth, Python threads, OS threads, hosts: %r" % (
        CYCLES, out["seconds"], after_all[:4]))
    # The reconnections do not slow down as they add up: the last hundred take about as long
    # each as the first hundred did, in the same run (on a busy machine both are slower).
    cycles = [b - a for a, b in zip(out["setup_at"], out["setup_at"][1:])]
    first, last = sorted(cycles[:100])[50], sorted(cycles[-100:])[50]
    assert last < 3 * first + 0.01, (first, last)
