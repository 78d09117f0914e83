"""The player words of channel 0: presence, motion and death, tracking and latency, and the
local player's state.

Most cases run the client in this process with a stand-in network client and recorders for the
operations of other subsystems (as test_netloop.py does); the player module is the real one, so
the voice channel of each added player is really made and really stopped. The last case logs in
against a scripted server and sends a sequence of these words over the network.
"""
import json
import threading
import time
import types

import pytest

import network
from recorders import Net, Pool


def event(message, channel=0):
    return network.network_event(network.event_receive, channel, message)


@pytest.fixture(scope="module")
def q():
    import quorland
    return quorland


@pytest.fixture
def w(q, workdir, monkeypatch):
    import globals as g
    log = []
    net = Net()
    monkeypatch.setattr(g, "n", net)
    monkeypatch.setattr(g, "p", Pool(log, "p"))
    monkeypatch.setattr(g, "players", [])
    for field, value in (
            ("playing", True), ("name", "me"), ("mapname", "forest"), ("facing", 0),
            ("can_move", True), ("pinging", False), ("readonlinemsgs", 1), ("volumeg", 100),
            ("dmoving", False), ("inspaceship", False), ("kdsound", 1), ("thunder", 1),
            ("pkill", 1), ("levelsound", 1), ("trackplayer", ""), ("afk", False),
            ("jumping", False), ("shoes", False), ("walktime", 200), ("jumptime", 100),
            ("falltime", 100), ("sit", False), ("firing", True), ("frozen", False),
            ("died", False), ("nodied", True), ("faint", False), ("inve", False),
            ("space", False), ("admin", False), ("builder", False), ("vcdata2", None)):
        monkeypatch.setattr(g, field, value, raising=False)
    monkeypatch.setattr(g, "me", g.position(25, 5, 5))
    monkeypatch.setattr(g, "e", network.network_event())

    def rec(name, result=None):
        def f(*a, **k):
            log.append((name,) + a)
            return result
        monkeypatch.setattr(q, name, f, raising=False)

    take_voice = q.play_for_voicechat2     # the real reception, for the voice cases
    for name in ("positions", "play_for_voicechat2", "add_buffer_item", "log", "load_map",
                 "pause_all_sources", "resume_all_sources", "writeprefs", "reset",
                 "mainloop", "connectlobby", "create_buffer", "rembuf"):
        rec(name)
    monkeypatch.setattr(q, "speak", lambda text, *a: log.append(("speak", text)))
    monkeypatch.setattr(q, "calculate_theta", lambda f: "theta")
    served = q.handle_voicechat_data2      # the voice worker's own registration
    monkeypatch.delattr(q, "handle_voicechat_data2", raising=False)
    monkeypatch.delattr(q, "select_player", raising=False)
    monkeypatch.delattr(q, "rename", raising=False)
    yield types.SimpleNamespace(g=g, q=q, net=net, log=log, served=served, take_voice=take_voice,
                                set=lambda name, v: monkeypatch.setattr(q, name, v,
                                                                        raising=False))
    for p in g.players:   # the voice worker lets go of every player a case left served
        q.release_voice_playback(p)


def calls(log, *names):
    return [c for c in log if c[0] in names]


def pump(w, *messages):
    for m in messages:
        w.net.events.append(event(m))
        w.q.netloop()


def pump_to_screen(w, message):
    """Pumps one message whose handler hands over to the next screen for good."""
    w.net.events.append(event(message))
    w.q._run_screens(w.q.netloop)


# ---------------------------------------------------------------- presence

@pytest.mark.parametrize("me, readonline, name, map_, sound", [
    ((25, 5, 5), 1, "anna", "forest",
     ("p.play_3d", "online.ogg", 25, 5, 5, 10, 20, 0, "theta", False)),
    ((30, 20, 0), 1, "anna", "forest",
     ("p.play_stationary", "online.ogg", False)),                          # x exactly 20 off
    ((25, 5, 5), 1, "anna", "desert",
     ("p.play_stationary", "online.ogg", False)),                          # another map
    ((25, 5, 5), 0, "anna", "forest", None),
    ((25, 5, 5), 1, "me", "forest", None),                                 # the local player
])
def test_online_announces_and_adds_the_player_with_a_voice(w, me, readonline, name, map_,
                                                           sound):
    w.g.me = w.g.position(*me)
    w.g.readonlinemsgs = readonline
    w.set("handle_voicechat_data2", w.served)
    pump(w, "online 10 20 0 %s %s" % (name, map_))
    assert calls(w.log, "p.play_3d", "p.play_stationary") == ([sound] if sound else [])
    assert calls(w.log, "add_buffer_item") == (
        [("add_buffer_item", "online and offline notifications", name + " came online")]
        if sound else [])
    p = w.g.players[-1]
    assert (p.name, p.map, p.x, p.y, p.z) == (name, map_, 10, 20, 0)
    assert isinstance(p.albuf2, int) and isinstance(p.alsrc2, int)
    assert type(p.opus_decoder2).__name__ == "OpusDecoder"
    assert p in w.q._voice_players()        # the voice worker serves its queue


def test_forcespawn_adds_in_silence_map_before_name(w):
    pump(w, "forcespawn 3 4.5 5 forest anna", "forcespawn 3 4 5 forest")
    assert [(p.name, p.map, p.x, p.y, p.z) for p in w.g.players] == [("anna", "forest", 3, 4.5, 5)]
    assert w.g.players[0].opus_decoder2 is not None
    # Without a voice playback in this build the player's queue is served by nothing.
    assert w.g.players[0] not in w.q._voice_players()
    # Five fields: the word's condition fails, and the fallback speaks the message.
    assert calls(w.log, "speak") == [("speak", "forcespawn 3 4 5 forest")]
    assert calls(w.log, "p.play_3d", "p.play_stationary", "add_buffer_item") == []


def test_offline_announces_removes_and_stops_the_voice_before_freeing_it(w):
    w.set("handle_voicechat_data2", w.served)
    pump(w, "forcespawn 10 20 0 forest anna", "forcespawn 1 1 1 forest bob")
    anna, bob = w.g.players
    pump(w, "offline 10 20 0 anna forest")
    assert calls(w.log, "p.play_3d") == [
        ("p.play_3d", "offline.ogg", 25, 5, 5, 10, 20, 0, "theta", False),
        ("p.play_3d", "doorclose.ogg", 25, 5, 5, 10, 20, 0, "theta", False)]
    assert calls(w.log, "add_buffer_item") == [
        ("add_buffer_item", "online and offline notifications", "anna went offline")]
    assert [p.name for p in w.g.players] == ["bob"]
    # The worker no longer serves her, and only then were her objects freed.
    assert (anna in w.q._voice_players(), bob in w.q._voice_players()) == (False, True)
    assert (anna.alsrc2, anna.albuf2, anna.opus_decoder2) == (None, None, None)


class StuckTimer:
    """A voice timer whose restart (the worker's, as it takes a batch) waits for an event."""

    def __init__(self):
        self.entered, self.hold = threading.Event(), threading.Event()

    def restart(self):
        self.entered.set()
        self.hold.wait(30)

    @property
    def elapsed(self):
        return 0


def test_a_voice_the_worker_does_not_let_go_keeps_its_objects(w):
    w.set("handle_voicechat_data2", w.served)
    w.g.voicechat2 = 1
    pump(w, "forcespawn 10 20 0 forest anna")
    anna = w.g.players[0]
    anna.clearbuffertimer2 = timer = StuckTimer()
    for i in range(20):
        w.g.vcdata2 = b"anna \x01" + bytes([i])
        w.take_voice()
    assert timer.entered.wait(5)          # the worker is in the middle of her batch
    src = anna.alsrc2
    began = time.monotonic()
    pump(w, "offline 10 20 0 anna forest")
    waited = time.monotonic() - began
    timer.hold.set()
    assert 1.5 < waited < 10              # the wait is bounded
    assert w.g.players == [] and anna.alsrc2 == src and anna.opus_decoder2 is not None
    assert anna not in w.q._voice_players()


class Loop:
    def __init__(self, log, name, fails=False):
        self.log, self.sndname, self.fails = log, name, fails

    def close(self):
        self.log.append(("close", self.sndname))
        if self.fails:
            raise RuntimeError("already closed")


def test_offline_of_the_local_player_resets_and_goes_to_the_lobby(w):
    w.set("loopsounds", [Loop(w.log, "rain", fails=True), Loop(w.log, "wind")])
    pump_to_screen(w, "offline 25 5 5 me forest")
    # The named loops do not outlive leaving the game.
    assert calls(w.log, "close") == [("close", "rain"), ("close", "wind")]
    assert w.q.loopsounds == []
    assert [c[0] for c in calls(w.log, "p.play_3d", "p.play_stationary", "add_buffer_item",
                                "reset", "connectlobby")] == [
        "p.play_stationary", "add_buffer_item", "reset", "connectlobby"]
    assert calls(w.log, "p.play_stationary") == [("p.play_stationary", "offline.ogg", False)]


# ---------------------------------------------------------------- malformed messages

@pytest.mark.parametrize("message, spoken", [
    ("online 10 20 0 anna", []),            # no map
    ("online 10 20", []),
    ("online 1e999 20 0 anna forest", []),  # not a finite number
    ("offline 10 20 -1e999 anna forest", []),
    ("online 10 20 0  forest", []),         # an empty name
    ("offline 10 20 0  forest", []),
    ("forcespawn 1 2 3 forest ", []),
    ("tracknow ", []),
    ("forcespawn 1 2 3 forest", ["forcespawn 1 2 3 forest"]),
    ("move 1 2", ["move 1 2"]),
    ("move 1 2 1e400", []),
    ("jump anna 1 2 3", []),
    ("land anna 1 2", []),
    ("fall anna", []),
    ("jump anna 1e999 2 3 forest", []),
    ("trackl 1 2 3", []),
    ("trackl 1 2 1e999 forest", []),
    ("tracknow", ["tracknow"]),
    ("ping", ["ping"]),
    ("mapdata", []),
    ("level", []),
    ("playerdeath", []),
    ("cancopylink", ["cancopylink"]),
])
def test_malformed_messages_are_dropped(w, monkeypatch, message, spoken):
    monkeypatch.setattr(w.q, "tell_where", lambda *a: w.log.append(("tell_where",) + a))
    me = (w.g.me.x, w.g.me.y, w.g.me.z)
    pump(w, message)
    assert [c[1] for c in calls(w.log, "speak")] == spoken
    assert w.g.players == [] and w.net.sent == []
    assert (w.g.me.x, w.g.me.y, w.g.me.z) == me
    assert calls(w.log, "p.play_3d", "p.play_stationary", "add_buffer_item", "tell_where",
                 "load_map", "log") == []
    assert len(calls(w.log, "positions")) == 1   # the pump's own, for the received event


# ---------------------------------------------------------------- motion

@pytest.mark.parametrize("message, state, sound", [
    ("jump anna 5 5 0 forest", {}, "jump.ogg"),
    ("jump me 5 5 0 forest", {}, None),
    ("jump anna 5 5 0 town", {}, None),
    ("land anna 5 5 0 forest", {}, "grassland.ogg"),
    ("land anna 50 5 0 forest", {}, None),                # no tile there
    ("land anna 5 5 0 forest", {"dmoving": True}, None),
    ("land anna 5 5 0 forest", {"inspaceship": True}, None),
    ("fall anna 5 5 0 forest", {}, "fall.ogg"),
    ("fall anna 5 5 0 forest", {"playing": False}, None),  # not dispatched at all then
    ("fall me 5 5 0 forest", {}, None),
    ("fall anna 5 5 0 forest", {"inspaceship": True}, None),
])
def test_other_players_jumps_landings_and_falls(w, message, state, sound):
    w.set("get_tile_at", lambda x, y, z: "grass" if x < 10 else "")
    for k, v in state.items():
        setattr(w.g, k, v)
    pump(w, message)
    assert calls(w.log, "p.play_3d") == (
        [("p.play_3d", sound, 25, 5, 5, 5, 5, 0, "theta", False)] if sound else [])


def test_die_regenerates_and_leaves_movement_locked_until_startmoving(w):
    seen = []
    w.set("mainloop", lambda: seen.append((w.g.died, w.g.frozen, w.g.nodied, w.g.can_move)))
    w.g.jumping = True
    pump(w, "die")
    assert seen == [(True, True, False, False)]
    assert (w.g.can_move, w.g.firing, w.g.died, w.g.nodied, w.g.frozen, w.g.jumping) == (
        False, False, False, True, False, False)
    assert [c[0] for c in calls(w.log, "pause_all_sources", "resume_all_sources")] == [
        "pause_all_sources", "resume_all_sources"]
    assert w.net.sent == [("regenerate", 0)]
    pump(w, "startmoving")
    assert w.g.can_move is True


def test_the_numbers_of_a_message_read_as_the_text_utilities_read_them(w):
    import functions
    fields = ["0", "007", "42", "-3", "+5", "3.50", "-0", "999999999999999999",
              "1234567890123456789", "99999999999999999999", "12abc", "x", "1e3"]
    for a, b, c in zip(fields, fields[1:] + fields[:1], fields[2:] + fields[:2]):
        pump(w, "move %s %s %s" % (a, b, c))
        want = [functions.string_to_number(f) for f in (a, b, c)]
        got = [w.g.me.x, w.g.me.y, w.g.me.z]
        assert got == want and [type(v) for v in got] == [type(v) for v in want], (a, b, c)


def test_move_and_stopmoving(w):
    pump(w, "move 12 7.5 3 extra")
    assert (w.g.me.x, w.g.me.y, w.g.me.z) == (12, 7.5, 3)
    # One positions() for the received event and one from the handler.
    assert len(calls(w.log, "positions")) == 2
    pump(w, "stopmoving")
    assert (w.g.can_move, w.g.firing) == (False, False)
    assert w.net.sent == [("firestop", 11)]


@pytest.mark.parametrize("settings, sounds, text", [
    ({}, ["killg.thunder.ogg", "kill.ogg"], "anna was killed by bob"),
    ({"thunder": 0}, ["kill.ogg"], "anna was killed by bob"),
    ({"pkill": 0, "thunder": 0}, [], "anna was killed by bob"),
    ({"kdsound": 0}, [], None),
])
def test_playerdeath(w, settings, sounds, text):
    for k, v in settings.items():
        setattr(w.g, k, v)
    pump(w, "playerdeath anna was killed by bob")
    assert [c[1] for c in calls(w.log, "p.play_stationary")] == sounds
    assert calls(w.log, "add_buffer_item", "log") == ([
        ("add_buffer_item", "deaths_and_kills", text),
        ("log", text, False, False, False, False, True, False)] if text else [])


def test_level_removes_the_word_everywhere_and_is_silent_when_off(w):
    pump(w, "level you reached level 5")
    assert calls(w.log, "p.play_stationary") == [("p.play_stationary", "level.ogg", False)]
    assert calls(w.log, "add_buffer_item", "log") == [
        ("add_buffer_item", "notifications", "you reached 5"),
        ("log", "you reached 5", False, False, False, True, False, False)]
    w.log.clear()
    w.g.levelsound = 0
    pump(w, "level 6")
    assert calls(w.log, "p.play_stationary", "add_buffer_item", "log", "speak") == []


# ---------------------------------------------------------------- tracking and latency

def test_tracking_words(w, monkeypatch):
    pump(w, "tracknow anna", "tracknow anna", "tracknow bob")
    assert [c[1] for c in calls(w.log, "speak")] == [
        "Tracking anna", "you already tracking anna", "Tracking bob"]
    assert w.g.trackplayer == "bob"
    w.log.clear()
    pump(w, "trackl 10 20 0 town")          # the real report: another map
    assert [c[1] for c in calls(w.log, "speak")] == ["This player is on a different map"]
    assert calls(w.log, "p.play_3d") == []
    monkeypatch.setattr(w.q, "tell_where", lambda *a: w.log.append(("tell_where",) + a))
    pump(w, "trackl 10 20.5 0 forest more")
    assert calls(w.log, "tell_where") == [("tell_where", 10, 20.5, 0, "forest")]


def test_playerdata_asks_and_sends_the_choice(w):
    asked = []
    answers = ["bob", ""]
    w.set("select_player", lambda prompt, data: asked.append((prompt, data)) or answers.pop(0))
    # Only the word at the head goes: a line that holds it again keeps it.
    pump(w, "playerdata anna\nbob", "playerdata anna\nplayerdata bob")
    assert asked == [("Who do you want to track?", "anna\nbob"),
                     ("Who do you want to track?", "anna\nplayerdata bob")]
    assert w.net.sent == [("track bob", 0)]
    assert w.g.trackplayer == ""           # set only by the server's "tracknow"


def test_ping_is_answered_and_pong_reports_once(w):
    pump(w, "ping a:b-12")
    assert w.net.sent == [("pingr a:b-12", 0)]
    w.g.pingtimer = types.SimpleNamespace(elapsed=250)
    w.g.pinging = True
    pump(w, "pong", "pong")
    text = "The ping took 250 milliseconds."
    assert calls(w.log, "p.play_stationary_extended") == [
        ("p.play_stationary_extended", "pingstop.ogg", False, 0, 0, 0, 150, False, False)]
    assert [c[1] for c in calls(w.log, "speak")] == [text, "pong"]   # the second: fallback
    assert calls(w.log, "add_buffer_item") == [("add_buffer_item", "all", text)]
    assert w.g.pinging is False


def test_mapdata_removes_only_the_word_at_its_head(w):
    pump(w, "mapdata 0:5:0:5:0:0:grass\nsign:mapdata here", "mapdata ")
    assert calls(w.log, "load_map") == [("load_map", "0:5:0:5:0:0:grass\nsign:mapdata here"),
                                        ("load_map", "")]


# ---------------------------------------------------------------- the local player's state

STATE_FIELDS = ("walktime", "jumptime", "falltime", "sit", "inhorse", "playing", "admin",
                "builder", "haveslot", "parachute", "jumping", "inve", "faint", "frozen",
                "firing", "can_move", "space", "cvc", "inspaceship", "shoes", "jshoes",
                "draw_weapon", "inclan", "cancopylink")


@pytest.mark.parametrize("start, messages, changed, sent, effects", [
    ({}, ["inhorse"], {"inhorse": True}, [], []),
    ({"inhorse": True}, ["outhorse2"], {"inhorse": False}, [("outhorse2", 0)], []),
    ({}, ["sitTrue"], {"sit": True, "walktime": 500}, [("sitTrue", 13)], []),
    ({"jumping": True}, ["sitTrue"], {}, [], []),
    ({"shoes": True}, ["sitFalse"], {"walktime": 100}, [("sitFalse", 13)], []),
    ({"sit": True}, ["sitFalse"], {"sit": False}, [("sitFalse", 13)], []),
    ({}, ["playingTrue"], {}, [], []),
    ({}, ["isbuilder", "slotTrue"], {"builder": True, "haveslot": True}, [], []),
    ({"haveslot": True}, ["slotFalse"], {"haveslot": False}, [], []),
    ({"shoes": True, "walktime": 100, "jumping": True}, ["parachute_start"],
     {"parachute": True, "walktime": 200, "jumping": False}, [], []),
    ({"shoes": True, "walktime": 140}, ["parachute_start", "parachute_stop"],
     {"walktime": 100}, [], []),
    ({}, ["vehiclespawn", "vehiclespawn"], {"inve": True}, [], ["pause_all_sources"]),
    ({}, ["vehicleunspawn"], {}, [], ["resume_all_sources"]),
    ({}, ["faintstart", "faintstart"], {"faint": True, "firing": False, "can_move": False,
                                        "frozen": True}, [], ["pause_all_sources"]),
    ({"firing": False}, ["faintstop"], {}, [], []),
    ({}, ["faintstart", "faintstop"], {}, [], ["pause_all_sources", "resume_all_sources"]),
    ({}, ["spaceTrue", "cvcTrue"], {"space": True, "cvc": True}, [], []),
    ({"space": True, "cvc": True}, ["spaceFalse", "cvcFalse"], {"space": False, "cvc": False},
     [], []),
    ({}, ["spaceshipTrue"], {"inspaceship": True, "can_move": False}, [], []),
    ({"can_move": False}, ["spaceshipTrue", "spaceshipFalse"], {"can_move": True}, [], []),
    ({}, ["cancopylink 1 2 3"], {"cancopylink": "1"}, [], []),
    ({}, ["running_shoes_on"], {"shoes": True, "walktime": 100}, [], []),
    ({"shoes": True, "walktime": 100}, ["running_shoes_off"], {"shoes": False, "walktime": 200},
     [], []),
    ({}, ["jumping_shoes_on"], {"jshoes": True, "jumptime": 200}, [], []),
    ({"jshoes": True, "jumptime": 200}, ["jumping_shoes_off"], {"jshoes": False, "jumptime": 100},
     [], []),
    ({"draw_weapon": True}, ["not_draw"], {"draw_weapon": False}, [], []),
    ({"draw_weapon": False}, ["now_draw"], {"draw_weapon": True}, [], []),
    ({}, ["iaminclan"], {"inclan": True}, [], []),
    ({"inclan": True}, ["iamnotinclan"], {"inclan": False}, [], []),
    ({"walktime": 140}, ["resetwalktime"], {"walktime": 200}, [], []),
    ({"walktime": 140, "shoes": True}, ["resetwalktime"], {}, [], []),
])
def test_state_words(w, start, messages, changed, sent, effects):
    base = {"draw_weapon": True, "inclan": False, "haveslot": False, "parachute": False,
            "inhorse": False, "jshoes": False, "cvc": False, "cancopylink": ""}
    base.update(start)
    for k, v in base.items():
        setattr(w.g, k, v)
    before = {f: getattr(w.g, f) for f in STATE_FIELDS}
    pump(w, *messages)
    after = {f: getattr(w.g, f) for f in STATE_FIELDS}
    assert {f: v for f, v in after.items() if before[f] != v} == changed
    assert w.net.sent == sent
    assert [c[0] for c in calls(w.log, "pause_all_sources", "resume_all_sources")] == effects
    assert calls(w.log, "speak") == []


def test_sitting_restarts_its_timer(w, monkeypatch):
    restarts = []
    monkeypatch.setattr(w.g, "sittimer", types.SimpleNamespace(
        restart=lambda: restarts.append(w.g.sit)), raising=False)
    pump(w, "sitTrue", "sitFalse")
    assert restarts == [False, True]      # restarted before the flag changes
    w.g.can_move = False
    pump(w, "sitTrue")                    # the condition fails: spoken, nothing changes
    assert restarts == [False, True] and w.g.sit is False
    assert calls(w.log, "speak") == [("speak", "sitTrue")]


def test_speedup_keeps_a_positive_walk_interval_and_walkmod_slows(w):
    draws = iter([60, 100, 100, 100, 70, 50, 50])
    w.set("random", lambda low, high: (low, high) == (50, 100) and next(draws))
    pump(w, "speedup")
    assert w.g.walktime == 140
    pump(w, "speedup", "speedup", "speedup")
    assert w.g.walktime == 10
    pump(w, "walkmod")
    assert w.g.walktime == 80
    w.g.walktime = None                   # no number to change: left as it is
    pump(w, "speedup", "walkmod")
    assert w.g.walktime is None


def test_admin_rights_and_their_loss(w):
    exists = {"administration": False}
    w.set("buffer_exists", lambda name: exists.get(name, False))

    def create(name, *a):
        w.log.append(("create_buffer", name) + a)
        exists[name] = True
    w.set("create_buffer", create)
    pump(w, "isadmin", "isadmin")
    assert w.g.admin is True
    assert calls(w.log, "create_buffer") == [("create_buffer", "administration")]
    pump_to_screen(w, "isnotadmin")
    assert w.g.admin is False
    assert w.net.sent == [("close", 0)]
    assert [c[0] for c in calls(w.log, "rembuf", "writeprefs", "reset", "connectlobby")] == [
        "rembuf", "writeprefs", "reset", "connectlobby"]
    w.log.clear()
    w.g.builder = True
    pump_to_screen(w, "isnotbuilder")
    assert w.g.builder is False and w.net.sent[-1] == ("close", 0)
    assert [c[0] for c in calls(w.log, "rembuf", "writeprefs", "reset", "connectlobby")] == [
        "writeprefs", "reset", "connectlobby"]


def test_rename_opens_the_form_when_there_is_one(w):
    pump(w, "rename")                      # no form in this build: nothing happens
    w.set("rename", lambda: w.log.append(("rename",)))
    pump(w, "rename")
    assert calls(w.log, "rename", "speak") == [("rename",)]


# ---------------------------------------------------------------- against a scripted server

SERVER_RUN = r"""
import json, os, sys, time
import globals as g
import quorland as q
import network, qlconfig
import faulthandler; faulthandler.dump_traceback_later(40, exit=True)   # a hang shows where

out = {"voices": []}
g.n = network.network()
g.netport = %(port)d
g.netaddress = "127.0.0.1"
g.timeouttime = 20000
g.name, g.password, g.surum, g.compid = "ann", "pw", "1.0", "cid1"
g.readonlinemsgs = 1
for name in ("all", "online and offline notifications", "deaths_and_kills", "notifications"):
    q.create_buffer(name)
q.cfu = q.cfus = lambda: None
# The screens and menus of other subsystems that these words reach.
q.select_player = lambda prompt, data: out.setdefault("asked", [prompt, data]) and "bob"
q.mainloop = lambda: q.netloop()
q.fallcheck = lambda: None      # the world's own falls are not under test here

_serve = q.handle_voicechat_data2
def serve(p):
    out["voices"].append(p.name)
    _serve(p)
q.handle_voicechat_data2 = serve

def game():
    g.playing = g.can_move = True
    end = time.monotonic() + 30
    while time.monotonic() < end:
        q.netloop()
        if len(out.get("seen", [])) < 1 and len(g.players) == 2 and g.walktime == 10:
            out["seen"] = [[p.name, p.map, p.x, p.y, p.z, p.alsrc2 > 0, p.albuf2 > 0,
                            p in q._voice_players()] for p in g.players]
            out["me"] = [g.me.x, g.me.y, g.me.z, g.trackplayer, g.sit, g.can_move]
        time.sleep(0.001)
    out["stuck"] = True
q.game = game

def lobby():
    out["lobby"] = [len(g.players), g.playing, g.n.peer is None]
    out["anna"] = anna_state()
q.connectlobby = lobby

def anna_state():
    return [[p not in q._voice_players(), p.opus_decoder2 is None, p.alsrc2] for p in gone]
gone = []
_remove = q.remove_player
def remove_player(name):
    gone.extend(p for p in g.players if p.name == name)
    return _remove(name)
q.remove_player = remove_player

q._run_screens(q.testlogin)
out["buffers"] = {b.name: list(b.items) for b in q.buffers}
print("OUT " + json.dumps(out, default=repr))
"""


def test_the_player_words_from_a_scripted_server(workdir, host, records, scripted_server):
    import qlconfig
    qlconfig.reload()
    word = qlconfig.get("client_identification_word")
    send = lambda text: ("send", 0, text)
    server = scripted_server([
        ("expect", 0, word), ("expect", 0, word), ("expect", 0, "login ann pw 1.0 cid1"),
        send("x 25"), send("y 5"), send("z 0"), send("facing 0"),
        send("mapdata mapname:forest\nplatform:0:30:0:30:0:0:grass"), send("loggedin"),
        send("online 10 20 0 anna forest"), send("forcespawn 3 4 0 forest bob"),
        send("online 10 20"),                            # malformed: dropped
        send("jump anna 5 5 0 forest"), send("land anna 5 5 0 forest"),
        send("land anna 50 5 0 forest"), send("fall anna 5 5 0 forest"),
        send("move 12 7 0"), send("ping tok-1"), ("expect", 0, "pingr tok-1"),
        send("tracknow anna"), send("trackl 12 17 0 forest"),
        send("playerdata anna\nbob"), ("expect", 0, "track bob"),
        send("playerdeath anna was killed by bob"), send("level you reached level 5"),
        send("sitTrue"), ("expect", 13, "sitTrue"),
        send("running_shoes_on"), send("speedup"), send("speedup"), send("speedup"),
        send("speedup"),
        send("stopmoving"), ("expect", 11, "firestop"),
        send("die"), ("expect", 0, "regenerate"), send("startmoving"),
        send("inhorse"), send("outhorse2"), ("expect", 0, "outhorse2"),
        send("offline 10 20 0 anna forest"),
        send("offline 12 7 0 ann forest"),
        ("expect_disconnect",)], time_limit=40)
    r = host(SERVER_RUN % {"port": server.port}, timeout=60)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    assert server.wait() == 0, server.reason()
    out = json.loads([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])
    assert "stuck" not in out

    # What the server received after the log-in: the replies, in order.
    assert server.received()[3:] == [(0, "pingr tok-1"), (0, "track bob"), (13, "sitTrue"),
                                     (11, "firestop"), (0, "regenerate"), (0, "outhorse2")]
    assert out["asked"] == ["Who do you want to track?", "anna\nbob"]

    # Both players were added with a voice channel, and the local player's state moved.
    assert out["seen"] == [["anna", "forest", 10, 20, 0, True, True, True],
                           ["bob", "forest", 3, 4, 0, True, True, True]]
    assert out["voices"] == ["anna", "bob"]
    assert out["me"] == [12, 7, 0, "anna", True, True]
    # anna's voice was stopped and freed when she left; the local player's departure reset
    # the client (its peer dropped) and handed over to the lobby.
    assert out["anna"] == [[True, True, None]]
    assert out["lobby"] == [0, False, True]

    plays = [(s["call"], s["args"]) for s in records.read("sound")
             if s.get("call") in ("play_3d", "play_stationary")]
    wanted = [
        ("play_3d", ["online.ogg", 25, 5, 0, 10, 20, 0]),
        ("play_3d", ["jump.ogg", 25, 5, 0, 5, 5, 0]),
        ("play_3d", ["grassland.ogg", 25, 5, 0, 5, 5, 0]),
        ("play_3d", ["fall.ogg", 25, 5, 0, 5, 5, 0]),
        ("play_3d", ["track.ogg", 12, 7, 0, 12, 17, 0]),
        ("play_stationary", ["killg.thunder.ogg", False]),
        ("play_stationary", ["kill.ogg", False]),
        ("play_stationary", ["level.ogg", False]),
        ("play_3d", ["offline.ogg", 12, 7, 0, 10, 20, 0]),
        ("play_3d", ["doorclose.ogg", 12, 7, 0, 10, 20, 0]),
        ("play_stationary", ["offline.ogg", False]),
    ]
    mine = [(c, a[:7] if c == "play_3d" else a[:2]) for c, a in plays
            if a and a[0] in {w_[1][0] for w_ in wanted}]
    assert mine == wanted

    spoken = records.spoken()
    for text in ("anna came online", "Tracking anna", "anna was killed by bob",
                 "you reached 5", "anna went offline", "ann went offline"):
        assert text in spoken, text
    assert any(t.endswith(" (10 tiles away) at 12, 17, 0") for t in spoken), spoken
    assert out["buffers"]["online and offline notifications"] == [
        "anna came online", "anna went offline", "ann went offline"]
    assert out["buffers"]["deaths_and_kills"] == ["anna was killed by bob"]
    assert out["buffers"]["notifications"] == ["you reached 5"]
