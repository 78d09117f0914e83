"""Player tracking (W, Shift+W, Up in mouse mode, the automatic beacon) and zone tracking (J,
the tracked point's beacon, tick and arrival, Shift+N)."""
import pytest

from gamefixtures import LEAVE, entry_and_play, play

OWN = ("exiting...", "Trying to connect to the server, please wait...")

SETUP = """
import player
bob = player.player_record(5, 0, 0, "town", "bob")
g.players = [bob]
"""


def spoken_in_play(records):
    return [t for t in records.spoken() if t not in OWN]


def sound_names(calls):
    return [c[1] for c in calls if c[0] == "sound"]


@pytest.mark.parametrize("setup, keys, said, state", [
    # Keyboard mode: W tells where; Shift+W switches automatic tracking on and off.
    ("g.trackplayer = 'bob'",
     ["key w", "frames 2", "key LSHIFT+w", "sleep_ms 350", "key LSHIFT+w", "frames 2"],
     ["@5 tiles away) at 5, 0, 0", "autotracking enabled", "autotracking disabled"],
     {"trackplayer": "bob", "autotracking": False}),
    # Nobody tracked; the key refuses while the player cannot act; Up is for mouse mode.
    ("g.trackplayer = ''",
     ["key LSHIFT+w", "frames 2", "key UP", "frames 2"],
     ["You not tracking anyone"], {"trackplayer": "", "autotracking": False}),
    ("g.trackplayer = 'bob'; g.can_move = False", ["key w", "frames 2"], [],
     {"trackplayer": "bob", "autotracking": False}),
    # A tracked player who left: the key clears the name and leaves automatic tracking on.
    ("g.trackplayer = 'carl'; g.autotracking = True;"
     " g.autotracktimer.restart(); g.autotracktimer.pause()",
     ["key w", "frames 2"], ["the tracked player is no longer online"],
     {"trackplayer": "", "autotracking": True}),
    # Mouse mode: Up tells where, with its own wordings; Shift+Up is not the tracking key but
    # looks up (the look keys).
    ("g.trackplayer = 'carl'; g.farekullan = 1",
     ["key LSHIFT+UP", "frames 2", "key UP", "frames 2", "key UP", "frames 2"],
     ["you are looking streight_up", "the tracked player carl is no longer online",
      "You're not tracking anyone"],
     {"trackplayer": "", "autotracking": False}),
    # The automatic tick: a dead player is announced on every tick, a gone player ends it.
    ("g.trackplayer = 'bob'; g.autotracking = True; bob.died = True",
     ["sleep_ms 350"], ["bob is died!", "bob is died!", "bob is died!"],
     {"trackplayer": "bob", "autotracking": True}),
    ("g.trackplayer = 'carl'; g.autotracking = True", ["frames 3"],
     ["The tracked player has disconnected"], {"trackplayer": "", "autotracking": False}),
    ("g.trackplayer = 'bob'; g.autotracking = True; bob.map = 'cave'", ["frames 3"],
     ["this player's on an other map"], {"trackplayer": "", "autotracking": False}),
])
def test_player_tracking(workdir, host, scripted_server, records, setup, keys, said, state):
    server = scripted_server([("expect_disconnect",)])
    out = play(host, server, keys + LEAVE, setup=SETUP + setup,
               watch="{'trackplayer': g.trackplayer, 'autotracking': g.autotracking}")
    spoken = spoken_in_play(records)
    if said and said[0].startswith("@"):
        assert said[0][1:] in spoken[0]
        spoken, said = spoken[1:], said[1:]
    if said[:1] == ["bob is died!"]:
        assert spoken[:3] == said and set(spoken) == {"bob is died!"}
    else:
        assert spoken == said
    assert out["state"]["watch"] == state
    beacons = [c for c in out["calls"] if c[:2] == ["sound", "beacon.ogg"]]
    if "autotracking enabled" in said:
        # From the tracked player, every 100 ms or more while automatic tracking is on.
        assert 1 <= len(beacons) <= 4
        assert beacons[0][2:] == [[5, 0, 0], 70.0]
    else:
        assert beacons == []
    # Nothing of tracking goes to the server (Shift+Up's look goes, from the look keys; Up may
    # take a step once the walk timer has run, which on a slow machine it has).
    sent = [m for m in entry_and_play(server.received())[1]
            if not m[1].startswith("lookto ") and m[0] != 12]
    assert sent == [(0, "close")]


ZONES = """
g.mapzones = ["0:5:1:5:0:0:important gate important", "1:2:1:2:0:0:plain hall",
              "x:1:2:3:4:5:important broken", "9:9:9:9:0:0:", "3:4:3:4:0:0:important tower"]
"""


def test_zone_menu_tracks_a_corner_with_beacon_tick_and_position(workdir, host, scripted_server,
                                                                  records):
    server = scripted_server([("expect_disconnect",)])
    keys = ["key j", "wait_speech important zones menu", "key DOWN", "key RETURN",
            "wait_speech Tracking", "sleep_ms 300", "key LSHIFT+n", "frames 2"]
    out = play(host, server, keys + LEAVE, setup=ZONES + "g.me.x, g.me.y = 0, 0",
               watch="[g.tracked, g.trackx, g.tracky, g.trackz]")
    spoken = spoken_in_play(records)
    # "important" is left out of the spoken item, kept in what is tracked.
    assert spoken[:3] == ["important zones menu", " gate ", "Tracking important gate important"]
    assert "1 tiles away) at 0, 1, 0" in spoken[3]
    assert out["state"]["watch"] == [True, 0, 1, 0]
    sounds = [c for c in out["calls"] if c[0] == "sound"]
    beacons = [c for c in sounds if c[1] == "track.ogg.ogg"]
    assert beacons and beacons[0][2:] == [[0, 1, 0], 100.0]
    # The player's x is the point's: the tick plays too.
    assert ["sound", "cap.ogg"] in sounds


def test_zone_arrival_and_stop_and_the_offered_items(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    keys = ["key j", "wait_speech important zones menu", "key END", "key UP", "key RETURN",
            "wait_speech Tracking", "frames 2",
            "key j", "wait_speech important zones menu", "key END", "key RETURN",
            "wait_speech Stopped tracking", "frames 2", "key LSHIFT+n", "frames 2"]
    out = play(host, server, keys + LEAVE, setup=ZONES + """
g.me.x, g.me.y = 3, 3
# Mouse mode, so that each pass's mouse reading, right after its event pump, marks a new pass.
g.farekullan = 1
_mouse = q.mouse_update
q.mouse_update = lambda: (calls.append(["mouse"]), _mouse())[1]
_m = q.m
class Menu:
    def __getattr__(self, attr):
        return getattr(_m, attr)
    def __setattr__(self, attr, value):
        setattr(_m, attr, value)
    def add_item_tts(self, text, name):
        calls.append(["item", text, name])
        return _m.add_item_tts(text, name)
    def run(self, *a):
        calls.append(["open", "menu", a[0]])
        try:
            return _m.run(*a)
        finally:
            calls.append(["closed", "menu"])
q.m = Menu()
""", watch="[g.tracked, g.trackx, g.tracky, g.trackz]")
    spoken = spoken_in_play(records)
    assert "Tracking important tower" in spoken
    assert spoken[-2:] == ["Stopped tracking", "you are not tracking anything"]
    calls = out["calls"]
    items = [c[1:] for c in calls if c[0] == "item"]
    assert items[:4] == [[" gate ", "important gate important"], [" tower", "important tower"],
                         ["stop tracking", "stop"], [" gate ", "important gate important"]]
    # Standing on the corner: the alert comes in the pass of the choice, from the point.
    # (The block pumps the events once after the menu, so the pass runs on to its tick.)
    closed = calls.index(["closed", "menu"])
    chosen = calls[closed:calls.index(["tick"], closed)]
    alert = [c for c in chosen if c[:2] == ["sound", "trackalert.ogg"]]
    assert alert == [["sound", "trackalert.ogg", [3, 3, 0], 30.0]]
    assert out["state"]["watch"] == [False, -1, -1, -1]
    # The stop item ends its pass without the world tick.
    assert calls[closed + 1:closed + 3] == [["frame"], ["sound", "trackalert.ogg", [3, 3, 0], 30.0]]
    second = calls.index(["closed", "menu"], closed + 1)
    assert calls[second + 1:second + 3] == [["frame"], ["mouse"]]
