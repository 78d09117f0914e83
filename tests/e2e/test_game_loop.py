"""The play loop: its entry messages, the pass and its world tick, the ways out to the lobby,
and the checks every pass runs whatever keys are down."""
import os

import pytest

from gamefixtures import LEAVE, entry_and_play, play


def marker():
    import qlconfig
    qlconfig.reload()
    return qlconfig.get("game_entry_marker")


@pytest.mark.parametrize("beta, lobby, lang", [(True, "annlobby", "en"),
                                               (False, "", "../secret")])
def test_entry_sends_its_messages_in_order(workdir, host, scripted_server, records, beta, lobby,
                                           lang):
    os.makedirs("lang")
    with open("lang/en.lng", "w") as f:
        f.write("hello=merhaba\nbye=hoscakal")
    with open("secret.lng", "w") as f:
        f.write("not for the server")
    server = scripted_server([("expect_disconnect",)])
    out = play(host, server, LEAVE, setup="""
os.environ["username"], os.environ["computername"] = "ann user", "PC1"
g.me.x, g.me.y, g.me.z = 3, 4.5, 0
g.lobbyname, g.currentlangfile, g.beta = %r, %r, %r
g.svg, g.listen = "v3", 1
g.p1.append("left over")
""" % (lobby, lang, beta), after="state['p1'] = g.p1; state['ingame'] = q.ingame")
    entry, rest = entry_and_play(server.received())
    language = "hello=merhaba\nbye=hoscakal" if lang == "en" else ""
    expected = [(0, "offlinelobby " + lobby), (0, "spawn_player 3 4.5 0 town ann"),
                (0, "updatelangfile %s %s" % (lang, language)), (0, "svg v3"), (0, marker())]
    expected += [(0, "betaclient")] if beta else []
    assert entry[:len(expected)] == expected
    assert len(marker()) == 52
    compinfo, listen = entry[len(expected):]
    assert compinfo[1].startswith("compinfo ann user PC1 /") and listen == (0, "listen 1")
    # Alt+F4: "close" alone, then the reset, then the lobby.
    assert rest == [(0, "close")]
    assert out["calls"][-2:] == [["reset"], ["connectlobby"]]
    assert out["state"] == {"p1": [], "ingame": False}
    assert "exiting..." in records.spoken()


def test_only_the_left_alt_key_with_f4_leaves(workdir, host, scripted_server):
    server = scripted_server([("expect_disconnect",)])
    out = play(host, server, ["key RALT+F4", "frames 3", "key F7", "frames 3"] + LEAVE)
    assert entry_and_play(server.received())[1] == [(0, "uptime"), (0, "close")]
    assert out["calls"].count(["reset"]) == 1


def test_escape_leaves_vehicle_then_horse_then_asks(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    # In a vehicle and on a horse: Escape leaves the vehicle only. Alt+F4 then leaves the horse
    # and the game, and sends nothing about the vehicle.
    out = play(host, server, ["key ESCAPE", "frames 2"] + LEAVE,
               setup="g.inve = True; g.inhorse = True")
    assert entry_and_play(server.received())[1] == [(0, "outvehicle"), (0, "outhorse"),
                                                     (0, "close")]
    assert not [c for c in out["calls"] if c[0] == "open"]


def test_escape_answered_no_stays_and_yes_leaves(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    keys = ["key ESCAPE", "frames 2",                       # off the horse
            "key ESCAPE", "wait_speech Are you sure", "key DOWN", "key DOWN", "key RETURN",
            "wait_speech ok you stay here", "frames 2",
            "key ESCAPE", "wait_speech Are you sure", "key DOWN", "key RETURN"]
    out = play(host, server, keys, setup="g.inhorse = True")
    assert entry_and_play(server.received())[1] == [(0, "outhorse"), (0, "close")]
    calls = out["calls"]
    # The pass of the question answered "no" ends with its world tick; "Yes" leaves.
    first, second = [i for i, c in enumerate(calls) if c == ["closed", "yesno"]]
    assert calls[first + 1] == ["tick"]
    assert calls[second + 1:] == [["reset"], ["connectlobby"]]
    spoken = records.spoken()
    assert spoken.index("ok you stay here") < spoken.index("exiting...")


def test_a_yes_while_the_server_updates_stays(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    play(host, server, ["key ESCAPE", "wait_speech Are you sure", "key DOWN", "key RETURN",
                        "wait_speech the server is updating please wait!"] + LEAVE,
         setup="g.updating = True")
    assert entry_and_play(server.received())[1] == [(0, "close")]


def test_return_flag_leaves_after_2000_ms_and_saves_the_settings(workdir, host, scripted_server,
                                                                 records):
    server = scripted_server([("expect_disconnect",)])
    out = play(host, server, [], setup="""
import timer
clock = timer.use_manual_clock()
_inner = q.mainloop
count = [0]
def stepping(*a):
    count[0] += 1
    if count[0] == 2:
        g.x = True              # set after the entry, which clears it
    if count[0] >= 2:
        calls.append(["elapsed", g.xtimer.elapsed])
        clock.advance(1000)
    return _inner()
q.mainloop = stepping
_writeprefs = q.writeprefs
q.writeprefs = lambda: (calls.append(["writeprefs"]), _writeprefs())[1]
""")
    calls = out["calls"]
    # Acted on in the first pass after the timer passed 2000 ms; exactly 2000 is not enough.
    elapsed = [c[1] for c in calls if c[0] == "elapsed"]
    assert elapsed == [0, 1000, 2000]
    assert calls[-3:] == [["writeprefs"], ["reset"], ["connectlobby"]]
    assert entry_and_play(server.received())[1] == []
    # Only the reset speaks on this way out.
    assert records.spoken() == ["Trying to connect to the server, please wait..."]


# The frame pace of the platform: the long pace off, as in every other loop test, and on, soon
# after the last key, as a player meets it.
PACES = {"short": {"QL_IDLE_FRAME_MS": "0"},
         "long": {"QL_IDLE_FRAME_MS": "20", "QL_IDLE_AFTER_MS": "50"}}


@pytest.mark.parametrize("pace", sorted(PACES))
def test_per_pass_checks(workdir, host, scripted_server, records, monkeypatch, pace):
    for k, v in PACES[pace].items():
        monkeypatch.setenv(k, v)
    server = scripted_server([("expect_disconnect",)])
    keys = ["frames 3", "key a", "frames 3", "key b", "frames 3",
            "mouse_move 100 0", "frames 2", "mouse_move 300 0", "frames 2",
            "mouse_move 250 0", "frames 2"] + LEAVE
    out = play(host, server, keys, setup="""
import timer
clock = timer.use_manual_clock()
clock.advance(500000)
# A ping outstanding for 180000 ms, the away check due at once, mouse mode with the last
# reading 300 pixels right of the pointer.
g.pinging = True
g.pingtimer.restart()
clock.advance(180000)
g.afkmode, g.beafktime = 1, 0
g.farekullan = 1
g.facing = 10
g.mousex = 300
q.escalatorcheck = lambda: calls.append(["escalatorcheck"])
g.echecktimer.restart()
clock.advance(100)
class Player:
    def stop(self): calls.append(["player stop"])
    def release(self): calls.append(["player release"])
g.media_player = Player()
g.video_urls, g.video_index = ["first", "second"], 0
g.youtubeend = True
_inner = q.mainloop
def later(*a):
    clock.advance(250)
    return _inner()
q.mainloop = later
""", after="state.update(pinging=g.pinging, index=g.video_index, player=g.media_player, "
           "facing=g.facing)")
    got = entry_and_play(server.received())[1]
    words = [t for ch, t in got if ch == 0]
    # The playlist moved on: the worker announces the next address (then finds no resolver).
    assert "youtubeurl second" in words
    # Away at once (the idle time is 0) and back with each key; Alt+F4 leaves before the check.
    assert [w for w in words if w in ("afk", "unafk")] == ["afk", "unafk", "afk", "unafk", "afk"]
    # A tenth of a degree per pixel of change; below 0 gives 360, above 360 gives 0.
    assert [w for w in words if w.startswith("facing ")] == [
        "facing 360", "facing 0", "facing 20.0", "facing 15.0"]
    assert words[-1] == "close"
    assert out["state"] == {"pinging": False, "index": 1, "player": None, "facing": 15.0}
    assert ["player stop"] in out["calls"] and ["escalatorcheck"] in out["calls"]
    assert records.spoken().count("ping lost") == 1


def test_end_of_the_last_video_ends_the_playlist_even_without_a_player(workdir, host,
                                                                        scripted_server):
    server = scripted_server([("expect_disconnect",)])
    out = play(host, server, ["frames 3"] + LEAVE, setup="""
g.media_player = None
g.video_urls, g.video_index = ["only"], 0
g.youtubeend = True
""", watch="[g.youtubeend, g.video_index, g.media_player]")
    assert out["state"]["watch"] == [False, 1, None]
    assert entry_and_play(server.received())[1] == [(0, "close")]


RIDE = """
import speech
STEPS = 60
# An escalator of 20 ms a step whose box the player never stands in: the ride is started
# here, once the frames have been quiet for a while.
q.spawn_escalator(90, 90, 90, 90, 0, 0, 10 + STEPS, 5, 0, 20, "", "", "", "")
e = g.escalators[-1]
g.me.x, g.me.y, g.me.z = 10, 5, 0
ride = {"frames": []}
t0 = time.monotonic()
_ride_inner = q.mainloop
def riding(*a):
    r = _ride_inner()
    now = time.monotonic()
    if "start" not in ride:
        if now - t0 > 0.4:
            ride["start"] = now
            e.moving = True
            e.movetimer.restart()
        elif now - t0 > 0.2:
            ride["frames"].append(now)
    elif "end" not in ride and not e.moving:
        ride["end"] = now
        ride["x"] = g.me.x
        speech.speak("ride over")
    return r
q.mainloop = riding
"""


def test_a_ride_keeps_its_speed_under_the_long_pace(workdir, host, scripted_server,
                                                   monkeypatch):
    # Each pace twice, in turns, and the faster ride of each counts: a moment of load on a
    # shared machine slows one ride, not the pace.
    took, frame = {"short": [], "long": []}, {}
    for pace in ("short", "long", "short", "long"):
        for k in ("QL_IDLE_FRAME_MS", "QL_IDLE_AFTER_MS"):
            monkeypatch.delenv(k, raising=False)
        for k, v in PACES[pace].items():
            monkeypatch.setenv(k, v)
        server = scripted_server([("expect_disconnect",)])
        out = play(host, server, ["wait_speech ride over"] + LEAVE, setup=RIDE,
                   after="state['ride'] = ride")
        ride = out["state"]["ride"]
        assert ride["x"] == 70
        took[pace].append(ride["end"] - ride["start"])
        f = ride["frames"]
        frame[pace] = (f[-1] - f[0]) / (len(f) - 1)
    # The long pace was in force before the ride (frames a quarter as often), and the ride
    # was not slowed by it. A ride under the long pace may come out a little faster (the
    # short pace's frames are the same during the ride, so that is the machine's load on the
    # short rides): the fault would be a slower one. No ride beats its 60 steps of 20 ms.
    assert frame["long"] > 15e-3 > 8e-3 > frame["short"], frame
    short, long_ = min(took["short"]), min(took["long"])
    assert long_ - short <= 0.05 * short, took
    assert min(short, long_) >= 60 * 0.020, took


VOICE_UNDER_THE_LONG_PACE = """
import speech, sound
sound.audio_ready()     # the voices' sources need the sound device, open from the first sound
ticks, taken = [], []
_voice_inner = q.mainloop
def ticking(*a):
    ticks.append(time.monotonic())
    return _voice_inner()
q.mainloop = ticking
_take = q.play_for_voicechat2
def taking():
    if g.vcdata2 is not None:
        taken.append(time.monotonic())
    r = _take()
    if len(taken) == PACKETS:
        taken.append(None)
        speech.speak("all voice taken")
    return r
q.play_for_voicechat2 = taking
"""


def test_voice_reaches_its_queue_between_the_frames_of_the_long_pace(workdir, host,
                                                                     scripted_server):
    import quorland as q
    enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
    packets = 30
    voice = enc.encode(bytes(2 * 1920), 1920)
    # Bob arrives once the frames have been quiet for a while, then talks: a packet every 40 ms.
    steps = [("sleep_ms", 400), ("send", 0, "online 1 1 0 bob town"), ("sleep_ms", 200)]
    for _ in range(packets):
        steps += [("send", 8, b"bob " + voice), ("sleep_ms", 40)]
    server = scripted_server(steps + [("expect_disconnect",)])
    out = play(host, server, ["wait_speech all voice taken", "frames 2"] + LEAVE,
               setup=VOICE_UNDER_THE_LONG_PACE.replace("PACKETS", str(packets)),
               after="import _qlnet\n"
                     "state.update(waits=_qlnet.waits(8), ticks=ticks, taken=taken[:-1])",
               watch="[p.alplayed2 for p in g.players if p.name == 'bob']",
               env=dict(PACES["long"], QL_NET_TIMINGS="1"))
    st = out["state"]
    waits = sorted(st["waits"])
    assert len(waits) == packets and st["watch"] == [True], st   # and bob was heard
    # Each packet was taken from the network client as it came (at most 5 ms after the one
    # before), not at the next 20 ms frame (that would be 10 ms in the middle)...
    assert waits[packets // 2] < 6.0, waits
    # ...while the play loop kept the long pace.
    first, last = st["taken"][0], st["taken"][-1]
    during = [b - a for a, b in zip(st["ticks"], st["ticks"][1:]) if first <= a and b <= last]
    assert sorted(during)[len(during) // 2] > 15e-3, during


@pytest.mark.parametrize("state, busy", [
    ({}, False),
    ({"jumping": True}, True), ({"falling": True}, True), ({"dmoving": True}, True),
    ({"escalators": [False, True]}, True), ({"escalators": [False]}, False),
    # Voice on its way is served between frames, not by whole passes.
    ({"vcdata2": b"ann \x01"}, False), ({"players": [[], [b"\x01"]]}, False),
])
def test_timed_world_activity_keeps_the_frames_short(workdir, monkeypatch, state, busy):
    import types
    import events
    import globals as g
    import quorland as q
    fields = {"jumping": False, "falling": False, "dmoving": False, "escalators": [],
              "vcdata2": None, "players": []}
    fields.update(state)
    fields["escalators"] = [types.SimpleNamespace(moving=m) for m in fields["escalators"]]
    fields["players"] = [types.SimpleNamespace(audio_buffer2=list(b)) for b in fields["players"]]
    for k, v in fields.items():
        monkeypatch.setattr(g, k, v)
    assert events.keep_short_pace is q.keep_short_pace
    assert q.keep_short_pace() is busy
    # Nothing touched for long: the long pace, unless the world is busy.
    monkeypatch.setattr(events, "FRAME_MS", 5.0)
    monkeypatch.setattr(events, "IDLE_FRAME_MS", 20.0)
    monkeypatch.setattr(events, "IDLE_AFTER_MS", 100.0)
    monkeypatch.setattr(events, "_last_activity", 0.0)
    assert events._frame_period(1000.0) == (0.005 if busy else 0.020)
