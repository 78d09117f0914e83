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


def test_per_pass_checks(workdir, host, scripted_server, records):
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
