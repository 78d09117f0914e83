"""Returning to the logged-out state: reset."""
import json
import time

import pytest

# Fakes that record, in one trace, every call reset makes on the objects it releases; the
# client's own operations of other subsystems are observed by replacing their names.
PRELUDE = r"""
import json, sys, threading, time, types
trace = []
def out(x):
    print("OUT " + json.dumps(x, default=repr))

al = types.ModuleType("al")
al.AL_BUFFER = 4105
def _al(name):
    def call(*args):
        trace.append([name, *args])
    return call
for _n in ("alSourceUnqueueBuffers", "alSourcei", "alDeleteSources", "alDeleteBuffers"):
    setattr(al, _n, _al(_n))
sys.modules["al"] = al

import globals as g
import quorland as q

class pool:
    def __init__(self, name):
        self.name = name
    def destroy_all(self):
        trace.append(["destroy_all", self.name])
    def play_stationary_extended(self, *args):
        trace.append(["play", self.name, *args])

class snd:
    def __init__(self, name):
        self.name = name
    def stop(self):
        trace.append(["stop", self.name])

class media:
    def __init__(self, name):
        self.name = name
    def stop(self):
        trace.append(["stop", self.name])
    def release(self):
        trace.append(["release", self.name])

class menu:
    running = True
    def reset(self, flag):
        trace.append(["menu.reset", flag, g.playing])

class net:
    def __init__(self, peer):
        self.peer = peer
        self.host = "host"
    def disconnect_peer_softly(self, peer):
        trace.append(["disconnect_peer_softly", peer])
    def destroy(self):
        trace.append(["destroy"])
        self.host = None

class voice_timer:
    # The voice timer the worker restarts as it takes a batch; `hold` keeps it there.
    def __init__(self):
        self.hold = None
        self.entered = threading.Event()
    def restart(self):
        self.entered.set()
        if self.hold is not None:
            self.hold()
    elapsed = 0

class voice_player:
    def __init__(self, name, src=None, buf=None):
        self.name = name
        if src is not None:
            self.alsrc2, self.albuf2 = src, buf
        self.audio_buffer2 = []
        self.alplayed2 = False
        self.clearbuffertimer2 = voice_timer()
        self.samplerate = 48000
        self.opus_decoder2 = None

def serve(p):
    # Served by the voice worker, with a batch in its queue (packets that do not decode).
    q.handle_voicechat_data2(p)
    g.voicechat2 = 1
    for i in range(20):
        g.vcdata2 = p.name.encode() + b" \x01" + bytes([i])
        q.play_for_voicechat2()

for _name in ("p", "itempool", "mpool", "distpool"):
    setattr(g, _name, pool(_name))
for _name in ("mapmusic", "svrsound", "internal"):
    setattr(g, _name, snd(_name))
q.m = menu()
q.speak = lambda *a: trace.append(["speak", *a])
q.buffer_exists = lambda name: trace.append(["buffer_exists", name]) or True
q.rembuf = lambda name: trace.append(["rembuf", name, g.admin])
q.export_buffers = lambda: trace.append(["export_buffers", g.connected])
q.add_buffer_item = lambda *a: trace.append(["add_buffer_item", *a])
q.destroy_all_sources = lambda: trace.append(["destroy_all_sources"])
q.destroy_all_msounds = lambda: trace.append(["destroy_all_msounds"])

def in_game():
    # A client in a game, connected, with a staff member's rights and a ping outstanding.
    g.players = [voice_player("ann", 11, 21), voice_player("bob"), voice_player("cem", 12, 22)]
    g.media_player = media("media_player")
    g.stream = media("stream")
    g.n = net("peer0")
    for f in ("recording", "canusevoicechatintothegame", "canusevoicechat", "playing",
              "inspaceship", "inve", "space", "autotracking", "inclan", "faint", "inhorse",
              "parachute", "dmoving", "jumping", "falling", "jshoes", "shoes", "haveslot",
              "inmenu", "can_move", "admin", "builder", "exiting_to_game", "connected",
              "weaponauto", "pinging"):
        setattr(g, f, True)
    for f in ("vpn", "tdata", "createPass", "createmail", "createname", "trackplayer"):
        setattr(g, f, "x")
    for f in ("lobbyplayers", "mapitems", "map", "safezones", "coors", "camers", "zones",
              "signs", "mapzones", "reverbs", "eaxreverbs", "echos", "text_squares"):
        setattr(g, f, ["box"])
    g.me.x, g.me.y, g.me.z = 5, 6, 7
    g.musiccheck = False
    g.wrong, g.code, g.falltime, g.walktime, g.w = 3, 4, 5, 6, 7
    g.draw_weapon = False
    g.bufferlogging = 1
    q.ingame = True
    q.SCRIPT_COMPILED = True

def state():
    s = {f: getattr(g, f) for f in (
        "musiccheck", "recording", "canusevoicechatintothegame", "canusevoicechat", "playing",
        "vpn", "tdata", "createPass", "createmail", "createname", "trackplayer", "inspaceship",
        "inve", "space", "autotracking", "inclan", "faint", "inhorse", "parachute", "dmoving",
        "jumping", "falling", "jshoes", "shoes", "haveslot", "inmenu", "wrong", "code",
        "falltime", "draw_weapon", "can_move", "admin", "builder", "exiting_to_game",
        "walktime", "connected", "weaponauto", "w", "pinging", "media_player", "stream",
        "lobbyplayers", "mapitems", "map", "safezones", "coors", "camers", "zones", "signs",
        "mapzones", "players", "reverbs", "eaxreverbs", "echos", "text_squares")}
    s["me"] = [g.me.x, g.me.y, g.me.z]
    s["ingame"] = q.ingame
    s["m.running"] = q.m.running
    s["peer"] = g.n.peer
    return s
"""


def run(host, code):
    r = host(PRELUDE + code)
    assert r.returncode == 0, r.stderr[-3000:]
    return [json.loads(ln[4:]) for ln in r.stdout.splitlines() if ln.startswith("OUT ")]


LOGGED_OUT = {
    "musiccheck": True, "recording": False, "canusevoicechatintothegame": False,
    "canusevoicechat": False, "playing": False, "vpn": "", "tdata": "", "createPass": "",
    "createmail": "", "createname": "", "trackplayer": "", "inspaceship": False, "inve": False,
    "space": False, "autotracking": False, "inclan": False, "faint": False, "inhorse": False,
    "parachute": False, "dmoving": False, "jumping": False, "falling": False, "jshoes": False,
    "shoes": False, "haveslot": False, "inmenu": False, "wrong": 0, "code": -1, "falltime": 100,
    "draw_weapon": True, "can_move": False, "admin": False, "builder": False,
    "exiting_to_game": False, "walktime": 200, "connected": False, "weaponauto": False, "w": -1,
    "pinging": False, "media_player": None, "stream": None, "lobbyplayers": [], "mapitems": [],
    "map": [], "safezones": [], "coors": [], "camers": [], "zones": [], "signs": [],
    "mapzones": [], "players": [], "reverbs": [], "eaxreverbs": [], "echos": [],
    "text_squares": [], "me": [0, 0, 0], "ingame": False, "m.running": False, "peer": None,
}

FULL_TRACE = [
    ["stop", "media_player"], ["release", "media_player"],
    ["stop", "stream"], ["release", "stream"],
    ["menu.reset", True, False],
    ["destroy_all", "itempool"],
    ["buffer_exists", "administration"], ["rembuf", "administration", True],
    ["destroy_all", "distpool"],
    ["stop", "mapmusic"], ["stop", "svrsound"], ["stop", "internal"],
    ["destroy_all", "p"], ["destroy_all_sources"], ["stop", "mapmusic"],
    ["export_buffers", True],
    ["destroy_all_msounds"], ["destroy_all", "p"], ["destroy_all", "mpool"],
    ["speak", "Trying to connect to the server, please wait..."],
    ["disconnect_peer_softly", "peer0"], ["destroy"],
    ["speak", "ping lost"], ["add_buffer_item", "all", "ping lost"],
    ["play", "p", "pingstop.ogg", False, 0, 0, 0, 150, False, False],
]


def test_reset_runs_every_step_in_order_and_leaves_the_logged_out_state(workdir, host):
    [got] = run(host, """
in_game()
for p in g.players:
    q.handle_voicechat_data2(p)
lists = {f: getattr(g, f) for f in ("reverbs", "eaxreverbs", "echos", "text_squares",
                                     "map", "players", "lobbyplayers")}
g.name, g.password, g.facing, g.mr.x = "ann", "pw", 90, 4
q.reset()
out({"trace": trace, "state": state(),
     "same": {f: getattr(g, f) is l for f, l in lists.items()},
     "kept": [g.name, g.password, g.facing, g.mr.x, g.n.host],
     "voices": [[getattr(p, "alsrc2", "-"), getattr(p, "albuf2", "-"),
                 p in q._voice_players()] for p in lists["players"]]})
""")
    assert got["trace"] == FULL_TRACE
    # No player's voice is served any more, and its objects are freed ("bob" never had any).
    assert got["voices"] == [[None, None, False], ["-", "-", False], [None, None, False]]
    assert got["state"] == LOGGED_OUT
    # The region lists and the text squares are emptied in place; the other lists are new.
    assert got["same"] == {"reverbs": True, "eaxreverbs": True, "echos": True,
                           "text_squares": True, "map": False, "players": False,
                           "lobbyplayers": False}
    assert got["kept"] == ["ann", "pw", 90, 4, None]


def test_second_reset_finds_no_peer_and_no_ping_and_speaks_nothing(workdir, host):
    [first, second, trace2] = run(host, """
in_game()
q.reset()
s1 = state()
del trace[:]
q.reset()
out(s1); out(state()); out(trace)
""")
    assert first == second == LOGGED_OUT
    assert not [c for c in trace2 if c[0] in ("speak", "disconnect_peer_softly", "destroy",
                                                "export_buffers", "add_buffer_item", "play")]


@pytest.mark.parametrize("admin,compiled,exists,calls", [
    (True, True, True, [["buffer_exists", "administration"], ["rembuf", "administration", True]]),
    (True, False, True, [["buffer_exists", "administration"]]),
    (True, True, False, [["buffer_exists", "administration"]]),
    (False, True, True, []),
])
def test_staff_buffer_goes_only_for_staff_in_a_packaged_client(workdir, host, admin, compiled,
                                                               exists, calls):
    [got] = run(host, """
in_game()
g.admin = %r
q.SCRIPT_COMPILED = %r
q.buffer_exists = lambda name: trace.append(["buffer_exists", name]) or %r
q.reset()
out([c for c in trace if c[0] in ("buffer_exists", "rembuf")])
""" % (admin, compiled, exists))
    assert got == calls


@pytest.mark.parametrize("connected,bufferlogging,exported", [
    (True, 1, True), (True, 0, False), (False, 1, False)])
def test_buffers_are_exported_only_for_a_connected_client_that_logs_them(
        workdir, host, connected, bufferlogging, exported):
    [got] = run(host, """
in_game()
g.connected, g.bufferlogging = %r, %r
q.reset()
out([c for c in trace if c[0] == "export_buffers"])
""" % (connected, bufferlogging))
    assert got == ([["export_buffers", True]] if exported else [])


def test_nothing_to_stop_no_players_and_no_voice_binding(workdir, host):
    [got] = run(host, """
in_game()
g.players, g.media_player, g.stream = [], None, None
q.reset()
first = [c[0] for c in trace]
in_game()
del trace[:]
sys.modules["al"] = None          # the OpenAL binding cannot be imported
q.reset()
out([first, [c[0] for c in trace], state()])
""")
    first, second, final = got
    assert "stop" not in first[:first.index("menu.reset")]
    assert not [c for c in first + second if c.startswith("al")]
    assert second[:2] == ["stop", "release"]      # the rest of reset still ran
    assert final == LOGGED_OUT


def test_a_failing_step_ends_reset_there_and_passes_to_the_caller(workdir, host):
    [got] = run(host, """
in_game()
def broken():
    raise RuntimeError("pool gone")
g.itempool.destroy_all = broken
try:
    q.reset()
    out("no failure")
except RuntimeError as e:
    out([str(e), g.code, g.autotracking, g.inclan, g.falltime, g.n.peer])
""")
    # Step 11 has run, step 13 and everything after it has not.
    assert got == ["pool gone", -1, False, True, 5, "peer0"]


def test_voice_playback_is_stopped_before_its_objects_are_freed(workdir, host):
    [got] = run(host, """
in_game()
ann, cem = voice_player("ann", 11, 21), voice_player("cem", 12, 22)
seen = []
def slow():
    # The worker is in ann's batch: reset waits until it is done before it frees her objects.
    time.sleep(0.3)
    seen.append(ann.alsrc2)
ann.clearbuffertimer2.hold = slow
g.players = [ann, cem]
serve(ann)
serve(cem)
assert ann.clearbuffertimer2.entered.wait(5)
t0 = time.monotonic()
q.reset()
took = time.monotonic() - t0
out([[[p.alsrc2, p.albuf2] for p in (ann, cem)], [p in q._voice_players() for p in (ann, cem)],
     seen, took])
""")
    objects, served, seen, took = got
    assert objects == [[None, None], [None, None]] and served == [False, False]
    # The worker still found ann's source while it served her.
    assert seen == [11] and took < 2


def test_a_playback_that_does_not_stop_keeps_its_objects(workdir, host):
    [got] = run(host, """
hold = threading.Event()
in_game()
stuck = voice_player("ann", 11, 21)
stuck.clearbuffertimer2.hold = lambda: hold.wait(30)
other = voice_player("cem", 12, 22)
g.players = [stuck, other]
serve(stuck)
serve(other)
assert stuck.clearbuffertimer2.entered.wait(5)
t0 = time.monotonic()
q.reset()
took = time.monotonic() - t0
hold.set()
out([[[p.alsrc2, p.albuf2] for p in (stuck, other)], took, state() == LOGGED_OUT])
""".replace("LOGGED_OUT", repr(LOGGED_OUT)))
    objects, took, logged_out = got
    # Nothing of the stuck player's objects is freed; the other player is released.
    assert objects == [[11, 21], [None, None]]
    assert 1.5 < took < 10 and logged_out


def test_close_sent_just_before_reset_reaches_the_server(workdir, host, records,
                                                         scripted_server):
    server = scripted_server([("expect", 0, "close"), ("expect_disconnect",)], time_limit=30)
    [got] = run(host, """
import network
import quorland as q
g.n = network.network()     # the real network client (the prelude's fakes stay for the rest)
g.n.setup_client(20, 500)
g.n.connect("127.0.0.1", %d)
end = time.monotonic() + 10
while time.monotonic() < end:
    e = g.n.request()
    if e.type == network.event_connect:
        break
    time.sleep(0.005)
else:
    raise SystemExit("no connection")
q.speak = __import__("speech").speak   # the speech module's own speak, as after the load
g.connected = False
g.n.send_reliable(0, "close", 0)
q.reset()
out([g.n.peer, g.n.host])
""" % server.port)
    assert got == [None, None]
    assert server.wait(20) == 0, server.reason()
    assert (0, "close") in server.received()
    assert records.spoken() == ["Trying to connect to the server, please wait..."]


def test_reset_stops_a_threaded_world_loop_and_waits_for_it(workdir, host):
    got = run(host, """
for name in ("netloop", "signloop", "textsquarecheckloop", "doorcheckloop", "sourcecheckloop",
             "positions", "szcheck", "escalatorcheckloop", "cdcheck", "crcheck", "fallloop",
             "fallcheck", "fallingloop"):
    setattr(q, name, lambda: time.sleep(0.001))
for field in ("signchecktimer", "textimer", "doorchecktimer", "szchecktimer", "escalatortimer",
              "cdchecktimer", "crchecktimer"):
    setattr(g, field, types.SimpleNamespace(elapsed=0, restart=int))
g.itembeep = 0
in_game()
q.stop_event = threading.Event()
q.loop_thread = threading.Thread(target=q.mainloop_thread, args=(q.stop_event,), daemon=True)
q.loop_thread.start()
time.sleep(0.05)
started = time.monotonic()
q.reset()
waited = time.monotonic() - started
out([q.stop_event.is_set(), q.loop_thread.is_alive(), waited < 2])
# A thread that is not the loop's and never started is left alone, and a reset made on the
# loop's own thread tells the loop and does not wait for itself.
q.stop_event = threading.Event()
q.loop_thread = threading.Thread(target=int)
q.reset()
out(q.stop_event.is_set())
q.stop_event = threading.Event()
inner = []
def loop_pass():
    inner.append(q.loop_thread is threading.current_thread())
    q.reset()
q.netloop = loop_pass
q.loop_thread = threading.Thread(target=q.mainloop_thread, args=(q.stop_event,), daemon=True)
q.loop_thread.start()
q.loop_thread.join(5)
out([inner, q.loop_thread.is_alive()])
""")
    assert got[0] == [True, False, True]
    assert got[1] is True
    assert got[2] == [[True], False]
