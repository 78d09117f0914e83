"""The map model in the host: the map text, tile and zone boxes, safe and switch-off boxes,
zone-effect regions, signs, text squares, map-item beeps and the builder's input boxes.

The client runs in this process with the real companion modules (doors, sources, items,
escalators, timers). The sound pools, the network client and the map music are replaced by
recorders, time is driven by the timer module's manual clock, and the client's operations of
other subsystems (dlg, add_buffer_item, writeprefs, input_box, speak) are observed by
replacing their names.
"""
import sys
import types

import pytest

import timer
from recorders import Log, Recorder


class Music:
    """The map music: records loads, flag sets, volume and play calls."""

    def __init__(self, log, flags_fail=False):
        self.log, self.flags_fail = log, flags_fail
        outer = self

        class Player:
            def __setattr__(self, k, v):
                if outer.flags_fail:
                    raise RuntimeError("no source")
                outer.log.append(("music", "set", (k, v)))
        self.player = Player()

    def __setattr__(self, k, v):
        if k == "volume":
            self.log.append(("music", "volume", (v,)))
        object.__setattr__(self, k, v)

    def load(self, name):
        self.log.append(("music", "load", (name,)))

    def stop(self):
        self.log.append(("music", "stop", ()))

    def play_looped(self):
        self.log.append(("music", "play_looped", ()))


class Media:
    def __init__(self, log, address):
        self.log, self.address = log, address
        log.append(("vlc", "new", (address,)))

    def set_hwnd(self, h):
        self.log.append(("vlc", "set_hwnd", (self.address, h)))

    def play(self):
        self.log.append(("vlc", "play", (self.address,)))

    def stop(self):
        self.log.append(("vlc", "stop", (self.address,)))

    def release(self):
        self.log.append(("vlc", "release", (self.address,)))


@pytest.fixture(scope="module")
def q():
    import quorland
    return quorland


@pytest.fixture
def w(q, workdir, monkeypatch):
    """A fresh world: recorders in g, a manual clock, empty map state."""
    import globals as g
    import source
    clock = timer.use_manual_clock()
    log = Log()
    monkeypatch.setattr(g, "p", Recorder(log, "p"))
    monkeypatch.setattr(g, "itempool", Recorder(log, "itempool"))
    monkeypatch.setattr(g, "n", Recorder(log, "n"))
    monkeypatch.setattr(g, "mapmusic", Music(log))
    vlc = types.ModuleType("vlc")
    vlc.MediaPlayer = lambda address: Media(log, address)
    monkeypatch.setitem(sys.modules, "vlc", vlc)
    for field in ("map", "mapzones", "zones", "ztexts", "izones", "safezones", "coors", "camers",
                  "signs", "mapitems", "text_squares", "doors", "escalators", "reverbs", "echos",
                  "eaxreverbs"):
        monkeypatch.setattr(g, field, [])
    monkeypatch.setattr(source, "sources", [])
    monkeypatch.setattr(source, "ambiences", [])
    for field, value in (("media_player", None), ("stream", None), ("comurl", False),
                         ("safe", False), ("coor", False), ("camer", False), ("playing", True),
                         ("isaretbip", 1), ("itembeep", 1), ("facing", 90), ("mapname", ""),
                         ("tile_cache", {}), ("maploadtimer", timer.timer())):
        monkeypatch.setattr(g, field, value)
    monkeypatch.setattr(g, "me", g.position(0, 0, 0))
    monkeypatch.setattr(g, "mr", g.position(0, 0, 0))
    monkeypatch.setattr(g, "max", g.position(0, 0, 0))
    monkeypatch.setattr(q, "writeprefs", lambda: log.append(("q", "writeprefs", ())))
    monkeypatch.setattr(q, "dlg", lambda text: log.append(("q", "dlg", (text,))))
    monkeypatch.setattr(q, "add_buffer_item",
                        lambda name, item, *a: log.append(("q", "add_buffer_item", (name, item))))
    monkeypatch.setattr(q, "speak", lambda text, *a: log.append(("q", "speak", (text,))))
    yield types.SimpleNamespace(g=g, q=q, log=log, clock=clock, source=source)
    timer.reset_clock()


def calls(log, who=None, name=None):
    return [(n, a) if who else (w_, n, a) for (w_, n, a) in log
            if (who is None or w_ == who) and (name is None or n == name)]


def sent(log):
    return [a[1] for (_, n, a) in log if n == "send_reliable"]


# ------------------------------------------------------------------------ the map text

EVERY_RECORD = "\n".join([
    "mapname:Old town:north", "x:5", "y: 7 ", "z:-1", "maxx:100", "maxy:200", "maxz:20",
    "camerawall:0",
    "platform:0:10:0:10:0:0:grass", "platform:0:10:0:10:1:stone",
    "zone:0:5:0:5:0:3:Main:hall", "zone:0:5:0:5:0:3:Upper:deck:important",
    "safezone:3:7:-2:4:0:0", "coor:0:1:0:1:0:1:ignored", "camer:1:2:3:4:5:6",
    "echo:0:10:0:10:0:5:0.2:0.3:0.4:0.6:-0.5",
    "reverb:0:10.5:0:10:0:5:1:0.9:0.3:0.8:1.5:0.7:0.06:0.008:1.2:0.012:0.99:0.1",
    "eaxreverb:-1:1:-1:1:-1:1:" + ":".join(str(i) for i in range(22)),
    "door:1:2:3:4:5:6:7:8:9:100:a.ogg:b.ogg:c.ogg:d.ogg:secret",
    "escalator:0:0:5:5:2:2:3:5:0:100",
    "src:0:1:0:1:0:1:river.ogg:-5", "src:0:1:0:1:0:1:brook.ogg",
    "amb:0:1:0:1:0:1:wind.ogg:3", "amb:0:1:0:1:0:1:rain.ogg",
    "music:theme.ogg", "url:http://127.0.0.1:8000/live",
    "text_square:1:2:3:hello there", "sign:4:5:6:read me:ignored", "newitem:1:2:3:town:17",
])


def test_every_record_kind_builds_its_state(w, capsys):
    g, log = w.g, w.log
    with open("musicvolume.txt", "w") as f:
        f.write("-12")
    w.q.load_map(EVERY_RECORD)
    assert capsys.readouterr().out == ""
    assert g.mapname == "Old town:north"
    assert (g.me.x, g.me.y, g.me.z) == (5, 7, -1) and type(g.me.y) is int
    assert (g.max.x, g.max.y, g.max.z) == (100, 200, 20) and g.camerawall == 0
    assert g.map == ["0:10:0:10:0:0:grass", "0:10:0:10:1:1:stone"]
    assert g.mapzones == ["0:5:0:5:0:3:Main hall ", "0:5:0:5:0:3:Upper deck important "]
    assert g.ztexts == ["Main hall ", "Upper deck important "] and g.zones == []
    assert g.izones == ["Upper deck important  at 0, 0, 0"]
    assert (g.safezones, g.coors, g.camers) == (["3 7 -2 4 0 0"], ["0 1 0 1 0 1"],
                                                ["1 2 3 4 5 6"])
    echo, = g.echos
    assert (echo._delay, echo._LRdelay, echo._damping, echo._feedback, echo._spread) == \
        (0.2, 0.3, 0.4, 0.6, -0.5)
    rev, = g.reverbs
    assert (rev.minx, rev.maxx, rev.maxz) == (0, 10.5, 5) and type(rev.minx) is int
    assert (rev._density, rev._diffusion, rev._room_rolloff_factor, rev._decay_hflimit) == \
        (1.0, 0.9, 0.1, True)
    eax, = g.eaxreverbs
    assert (eax.minx, eax._density, eax._decay_hfratio, eax._room_rolloff_factor) == \
        (-1, 0.0, 6.0, 21.0)
    door, = g.doors
    assert (door.dx, door.dmx, door.dy, door.dmy, door.dz, door.dmz) == (1, 2, 3, 4, 5, 6)
    assert (door.finishx, door.finishy, door.finishz, door.movetime) == (7, 8, 9, 100)
    assert (door.ds, door.ds2, door.ds3, door.ds4, door.password) == \
        ("a.ogg", "b.ogg", "c.ogg", "d.ogg", "secret")
    esc, = g.escalators
    assert (esc.dx, esc.dmy, esc.ds, esc.ds4) == (0, 5, "", "")
    src = w.source.sources
    assert [(s.sound, s.stationary, s.volume) for s in src] == [("river.ogg", False, -5),
                                                                ("brook.ogg", False, 0)]
    assert [(a.sound, a.volume) for a in w.source.ambiences] == [("wind.ogg", 3), ("rain.ogg", 0)]
    # The music, step by step: volume from the file, load, flags, volume, settings, play.
    music = [(n, a) for (who, n, a) in log if who in ("music", "q") and n != "stop"]
    assert music == [("load", ("theme.ogg",)), ("set", ("alhrtf", False)),
                     ("set", ("stationary", True)), ("volume", (-12,)),
                     ("writeprefs", ()), ("play_looped", ())]
    assert calls(log, "vlc") == [("new", ("http://127.0.0.1:8000/live",)),
                                 ("set_hwnd", ("http://127.0.0.1:8000/live", 0)),
                                 ("play", ("http://127.0.0.1:8000/live",))]
    assert g.comurl is True and g.stream.address == "http://127.0.0.1:8000/live"
    sq, = g.text_squares
    assert (sq.x, sq.y, sq.z, sq.text) == (1, 2, 3, "hello there")
    sign, = g.signs
    assert (sign.x, sign.y, sign.z, sign.text, sign.map, sign.beeptime, sign.readtime) == \
        (4, 5, 6, "read me", "", 800, 2000)
    item, = g.mapitems
    assert (item.x, item.y, item.z, item.map, item.itemid) == (1, 2, 3, "town", 17)
    assert g.maploadtimer.paused
    # Lookups answer from what the map made.
    assert w.q.get_tile_at(5, 5, 1) == "stone" and w.q.get_tile_at(5, 5, 0) == "grass"
    assert w.q.get_zone_at(1, 1, 1) == "Upper deck "


def test_clearing_drops_the_former_map_and_keeps_what_only_records_set(w):
    g, log, q = w.g, w.log, w.q
    q.load_map("mapname:first\nx:3\nmaxx:9\nplatform:0:1:0:1:0:0:grass\nsign:0:0:0:s\n"
               "newitem:0:0:0:first:1\nurl:https://example.invalid/a\ncamerawall:5\n"
               "zone:0:1:0:1:0:0:hall:important\nsafezone:0:1:0:1:0:0\ncoor:0:1:0:1:0:0\n"
               "camer:0:1:0:1:0:0\necho:0:1:0:1:0:1:0.1:0.1:0.5:0.5:0\n"
               "reverb:0:1:0:1:0:1" + ":1" * 12 + "\neaxreverb:0:1:0:1:0:1" + ":1" * 22 + "\n"
               "door:0:1:0:1:0:0:1:1:0:100:a:b:c:d\nescalator:0:1:0:1:0:0:1:1:0:100\n"
               "text_square:0:0:0:hi\nsrc:0:1:0:1:0:0:river.ogg\namb:0:1:0:1:0:0:wind.ogg")
    g.media_player = Media(log, "video")
    assert q.get_tile_at(0, 0, 0) == "grass" and g.tile_cache
    regions = (g.reverbs, g.echos, g.eaxreverbs)
    made = (g.mapzones, g.izones, g.ztexts, g.safezones, g.coors, g.camers, g.echos,
            g.reverbs, g.eaxreverbs, g.doors, g.escalators, g.text_squares, w.source.sources,
            w.source.ambiences)
    assert all(len(l) == 1 for l in made), made
    g.trackx, g.tracky, g.trackz, g.tracked = 0, 1, 0, True
    del log[:]
    q.load_map("")
    assert (g.mapname, g.me.x, g.max.x) == ("first", 3, 9)
    assert g.map == [] and g.signs == [] and g.tile_cache == {} and g.camerawall == 1
    assert (g.trackx, g.tracky, g.trackz, g.tracked) == (-1, -1, -1, False)
    assert [g.zones, g.mapzones, g.izones, g.ztexts, g.safezones, g.coors, g.camers] == [[]] * 7
    assert (g.reverbs, g.echos, g.eaxreverbs) == ([], [], []) and all(
        now is before for now, before in zip((g.reverbs, g.echos, g.eaxreverbs), regions))
    assert (g.doors, g.escalators, g.text_squares) == ([], [], [])
    assert (w.source.sources, w.source.ambiences) == ([], [])
    assert q.get_zone_at(0, 0, 0) == ""
    assert len(g.mapitems) == 1                    # items are not cleared by a map load
    assert g.media_player is None and g.stream is None and g.comurl is False
    assert calls(log, "vlc") == [("stop", ("video",)), ("release", ("video",)),
                                 ("stop", ("https://example.invalid/a",)),
                                 ("release", ("https://example.invalid/a",))]
    assert ("p", "destroy_all", ()) in log and ("music", "stop", ()) in log
    assert q.get_tile_at(0, 0, 0) == ""
    # A stream that is not marked as the map's own stays where it is.
    g.stream = Media(log, "other")
    q.load_map("")
    assert g.stream.address == "other"


def test_a_second_stream_replaces_and_releases_the_first(w):
    w.q.load_map("url:http://a.invalid/1\nurl:http://a.invalid/2")
    assert calls(w.log, "vlc") == [
        ("new", ("http://a.invalid/1",)), ("set_hwnd", ("http://a.invalid/1", 0)),
        ("play", ("http://a.invalid/1",)), ("stop", ("http://a.invalid/1",)),
        ("release", ("http://a.invalid/1",)), ("new", ("http://a.invalid/2",)),
        ("set_hwnd", ("http://a.invalid/2", 0)), ("play", ("http://a.invalid/2",))]
    assert w.g.stream.address == "http://a.invalid/2"


BAD_LINES = [
    # (line, reported, what must stay unchanged)
    ("sign:1:2:3", True),
    ("x", True),
    ("x:5.5", True),
    ("x:", True),
    ("zone:0:5:0:5:0", True),
    ("echo:0:1:0:1:0:1:1:1:1:1", True),
    ("reverb:0:1:0:1:0:1:1:1:1:1:1:word:1:1:1:1:1:1", True),
    ("newitem:1:2:3:town", True),
    ("amb:0:1:0:1:0:1:wind.ogg:loud", True),
    ("url:file:///etc/passwd", True),
    ("door:1:2:3:4:5:6:7:8:9:10:a:b:c", False),
    ("safezone:1:2:3:4:5", False),
    ("platform:0:1:0:1:0:1:t:extra", False),
    ("Platform:0:1:0:1:0:1:t", False),
    ("camerawall:no", False),
    ("camerawall", False),
    ("nothing:at:all", False),
    ("", False),
]


def test_bad_lines_are_reported_skipped_and_change_nothing(w, capsys):
    g = w.g
    text = "\n".join([line for line, _ in BAD_LINES] + ["x:8", "platform:0:0:0:0:0:0:ok"])
    w.q.load_map(text)
    out = capsys.readouterr().out.splitlines()
    expected = []
    for n, (line, reported) in enumerate(BAD_LINES, 1):
        if reported:
            expected.append("Error parsing line %d: %s" % (n, line))
    assert out[0::2] == expected
    assert all(line.startswith("  Exception: ") and len(line) > 13 for line in out[1::2])
    assert g.me.x == 8 and g.map == ["0:0:0:0:0:0:ok"] and g.camerawall == 1
    assert g.signs == [] and g.mapzones == [] and g.echos == [] and g.reverbs == []
    assert g.mapitems == [] and w.source.ambiences == [] and g.doors == []
    assert g.safezones == [] and g.comurl is False and calls(w.log, "vlc") == []


def test_a_failing_operation_is_reported_without_the_door_password(w, capsys, monkeypatch):
    def refuse(*args):
        raise ValueError("no door with password %s" % args[-1])
    monkeypatch.setattr(w.q, "spawn_door", refuse)
    w.q.load_map("door:1:2:3:4:5:6:7:8:9:10:a:b:c:d:hunter2\nx:4\n"
                 "door:1:2:3:4:5:6:7:8:9:y:a:b:c:d:hunter2")
    out = capsys.readouterr().out
    assert "hunter2" not in out
    assert out.splitlines() == [
        "Error parsing line 1: door:1:2:3:4:5:6:7:8:9:10:a:b:c:d:***",
        "  Exception: ValueError: no door with password ***",
        "Error parsing line 3: door:1:2:3:4:5:6:7:8:9:y:a:b:c:d:***",
        "  Exception: field 10 is not a whole number"]
    assert w.g.me.x == 4


def test_music_and_url_keep_the_steps_done_before_a_failure(w, capsys, monkeypatch):
    w.g.mapmusic = Music(w.log, flags_fail=True)
    w.q.load_map("music:theme.ogg")
    assert [n for (who, n, _) in w.log if who in ("music", "q") and n != "stop"] == \
        ["load", "volume", "writeprefs", "play_looped"]
    assert capsys.readouterr().out == ""          # the flags are best effort
    del sys.modules["vlc"].MediaPlayer
    w.q.load_map("url:http://a.invalid/x")
    assert "Error parsing line 1: url:http://a.invalid/x" in capsys.readouterr().out
    assert w.g.comurl is True and w.g.stream is None


def test_line_ends_and_sound_names_from_the_map(w, capsys, monkeypatch):
    import sound
    g = w.g
    w.q.load_map("x:5\r\nplatform:0:10:0:10:0:0:grass\r\nzone:0:1:0:1:0:1:Hall\r\n")
    assert g.me.x == 5 and g.map == ["0:10:0:10:0:0:grass\r"]
    assert g.mapzones == ["0:1:0:1:0:1:Hall\r "]
    # A music name that leaves the sound folder is refused by the sound layer: nothing loads.
    g.mapmusic = sound.sound()
    w.q.load_map("music:../../etc/passwd")
    assert g.mapmusic.source is None and g.mapmusic.name == ""


# ------------------------------------------------------------------------ tiles and zones

def test_tile_lookups_follow_the_last_box_and_the_cache_rules(w):
    q, g = w.q, w.g
    assert q.get_tile_at(1, 1, 1) == "" and g.tile_cache == {}
    q.spawn_platform(0, 10, 0, 10, 0, 0, "grass")
    assert q.get_tile_at(10, 0, 0) == "grass" and g.tile_cache == {(10, 0, 0): "grass"}
    assert q.get_tile_at(10.0, 0.0, 0) == "grass" and len(g.tile_cache) == 1
    assert q.get_tile_at(10.5, 0, 0) == "" and (10.5, 0, 0) not in g.tile_cache
    q.spawn_platform(5, 10, 0, 10, 0, 0, "stone")       # covers a cached point
    assert g.tile_cache == {} and q.get_tile_at(10, 0, 0) == "stone"
    q.remove_platform(5, 10, 0, 10, 0, 0, "Stone")       # not the same text: nothing
    assert q.get_tile_at(10, 0, 0) == "stone"
    q.spawn_platform(5, 10, 0, 10, 0, 0, "stone")
    q.remove_platform(5, 10, 0, 10, 0, 0, "stone")       # one entry only
    assert g.map == ["0:10:0:10:0:0:grass", "5:10:0:10:0:0:stone"]
    assert q.get_tile_at(10, 0, 0) == "stone"
    q.remove_platform(5, 10, 0, 10, 0, 0, "stone")
    assert q.get_tile_at(10, 0, 0) == "grass"
    q.spawn_platform(-5, -1, 0, 3, 2, 2, "grass")
    assert g.map[-1] == "-5:-1:0:3:2:2:grass" and q.get_tile_at(-3, 1, 2) == "grass"
    q.spawn_platform(3, 2, 0, 9, 0, 0, "reversed")
    assert q.get_tile_at(2.5, 1, 0) == "grass"
    with pytest.raises(TypeError):
        q.get_tile_at("1", 1, 1)


def test_server_edits_find_the_platforms_the_map_made(w):
    q, g = w.q, w.g
    q.load_map("platform:0:10:0:10:0:0:grass\nplatform:2:4:2:4:0:0:wood")
    # "updateplatform" fields come through stn: whole numbers, or fractions as given.
    num = [q.stn(t) for t in "0 10 0 10 0 0".split()]
    q.update_platform(*[float(v) for v in num], "grass", 0, 10, 0, 10, 0, 0, "ice")
    assert g.map == ["0:10:0:10:0:0:ice", "2:4:2:4:0:0:wood"]
    assert q.get_tile_at(3, 3, 0) == "wood"              # the later box still wins
    assert q.get_tile_at(1, 1, 0) == "ice"
    q.update_platform(50, 60, 0, 1, 0, 0, "none", 2.5, 4, 2, 4, 0, 0, "glass")
    assert g.map[-1] == "2.5:4:2:4:0:0:glass" and q.get_tile_at(3, 3, 0) == "glass"
    q.remove_platform(2.5, 4.0, 2, 4, 0.0, 0, "glass")
    assert q.get_tile_at(3, 3, 0) == "wood"
    q.spawn_platform(0, 0.00001, 0, 1, 0, 0, "thin")
    assert g.map[-1] == "0:1e-05:0:1:0:0:thin" and q.get_tile_at(0.000005, 0, 0) == "thin"
    q.clear_map()
    assert g.map == [] and q.get_tile_at(1, 1, 0) == "" and g.tile_cache == {}


def test_lists_changed_by_other_code_are_read_again(w):
    q, g = w.q, w.g
    q.load_map("platform:0:10:0:10:0:0:grass")
    assert q.get_tile_at(1, 1, 0) == "grass"
    g.map = []                                 # as reset does
    g.tile_cache.clear()
    assert q.get_tile_at(1, 1, 0) == ""
    g.map.append("0:3:0:3:0:0:sand")           # appended by other code
    g.map.append("0:1:0:1:0:0")                # no seventh field: the empty type
    assert q.get_tile_at(2, 2, 0) == "sand"
    assert q.get_tile_at(1, 1, 0) == "" and g.tile_cache[(1, 1, 0)] == ""
    g.mapzones = ["0:9:0:9:0:9:Yard"]
    assert q.get_zone_at(5, 5, 5) == "Yard"
    # An entry changed in place inside the list keeps its box, and the lookup answers the type
    # the entry holds now.
    q.load_map("platform:0:1:0:1:0:0:a\nplatform:5:6:5:6:0:0:wood\nplatform:8:9:8:9:0:0:c")
    g.map[1] = "5:6:5:6:0:0:stone:old wood"
    assert q.get_tile_at(5.5, 5.5, 0) == "stone"


def test_zone_lookups(w):
    q, g = w.q, w.g
    assert q.get_zone_at(0, 0, 0) == ""
    q.spawn_zone(0, 10, 0, 10, 0, 3, "Upper deck important")
    zones = g.zones
    q.spawn_zone(0, 5, 0, 5, 0, 3, "important")
    assert g.zones is not zones and g.zones == []
    assert g.mapzones == ["0:10:0:10:0:3:Upper deck important", "0:5:0:5:0:3:important"]
    assert g.ztexts == ["Upper deck important", "important"]
    assert q.get_zone_at(5, 5, 3) == "important"
    assert q.get_zone_at(6, 5, 3) == "Upper deck"
    assert q.get_zone_at(6, 5, 3.5) == ""
    q.clear_zones()
    assert g.mapzones and g.zones == []


# ------------------------------------------------------------------------ boxes

def test_safe_zone_check_is_heard_and_told(w):
    q, g, log = w.q, w.g, w.log
    q.spawn_safezone(3, 7, -2, 4, 0, 0)
    q.spawn_safezone(7, 9, -2, 4, 0, 0)
    assert g.safezones == ["3 7 -2 4 0 0", "7 9 -2 4 0 0"]
    assert [q.is_safe(x, 0, 0) for x in (2, 3, 7.0, 7.5, 9, 9.5)] == \
        [False, True, True, True, True, False]
    g.playing = False
    g.me = g.position(3, -2, 0)
    q.szcheck()
    assert g.safe is True
    assert calls(log, "p") == [("play_stationary", ("playersafe.ogg", False))]
    assert sent(log) == ["playonmap playersafe.ogg", "iamsafe"]
    del log[:]
    g.me.x = 8                                 # into the overlapping box: nothing
    q.szcheck()
    g.me.x = 20                                # leaving while not playing: silent
    q.szcheck()
    assert g.safe is False and log == []
    g.me.x, g.playing = 5, True
    q.szcheck()
    del log[:]
    q.load_map("")                             # a new map without a safe box here
    del log[:]
    q.szcheck()
    assert g.safe is False
    assert calls(log, "p") == [("play_stationary", ("playerunsafe.ogg", False))]
    assert [(a[1], a[2]) for (_, n, a) in log if n == "send_reliable"] == \
        [("playonmap playerunsafe.ogg", 0), ("iamnotsafe", 0)]


def test_coordinate_and_camera_boxes_only_keep_their_flags(w):
    q, g, log = w.q, w.g, w.log
    q.spawn_coor(-5, -1, 0, 0, 0, 0)
    q.spawn_camer(0, 1, 0, 1, 0, 1)
    assert g.coors == ["-5 -1 0 0 0 0"] and q.is_coor(-3, 0, 0) and not q.is_camer(2, 0, 0)
    g.me = g.position(-3, 0, 0)
    q.cdcheck()
    q.crcheck()
    assert (g.coor, g.camer) == (True, False)
    g.me = g.position(1, 1, 1)
    q.cdcheck()
    q.crcheck()
    assert (g.coor, g.camer) == (False, True) and log == []
    g.camers.append("garbage")                 # an entry that does not read back holds nothing
    assert q.is_camer(1, 1, 1) and not q.is_camer(5, 5, 5)


# ------------------------------------------------------------------------ regions

def test_region_lookups_and_defaults(w):
    q, g = w.q, w.g
    assert g.get_reverb_at is q.get_reverb_at and g.get_echo_at is q.get_echo_at
    assert g.get_eaxreverb_at is q.get_eaxreverb_at
    fresh = q.mapreverb()
    assert (fresh.minx, fresh.maxz, fresh._gain, fresh._reflections_delay,
            fresh._decay_hflimit) == (0, 0, 0.32, 0.007, True)
    e = q.mapeaxreverb()
    assert (e._hfreference, e._lfreference, e._echo_time, e._reflections_pan) == \
        (5000.0, 250.0, 0.25, 0.0)
    echo = q.mapecho()
    assert (echo._delay, echo._LRdelay, echo._spread) == (0.1, 0.1, -1.0)
    g.reverbs.append(fresh)
    assert q.get_reverb_at(0, 0, 0) is fresh and q.get_reverb_at(0, 0, 0.5) is None
    q.load_map("reverb:0:10:0:10:0:5" + ":1" * 12 + "\nreverb:5:7:0:10:0:5" + ":1" * 12 +
               "\necho:0:10:0:10:0:5:1:1:1:1:1\nreverb:9:8:0:10:0:5" + ":1" * 12)
    first, second, _ = g.reverbs
    assert q.get_reverb_at(x=6, y=0, z=5) is second and q.get_reverb_at(2, 10, 0) is first
    assert q.get_reverb_at(7.5, 0, 0) is first and q.get_reverb_at(7.0, 0, 0) is second
    assert q.get_reverb_at(8.5, 0, 0) is first  # the reversed region holds nothing
    assert q.get_echo_at(6, 0, 0) is g.echos[0] and q.get_eaxreverb_at(6, 0, 0) is None
    q.load_map("")
    assert q.get_reverb_at(6, 0, 0) is None


def test_region_lookups_follow_every_change_since_the_last(w):
    # Each look-up is asked first, so that what it read is kept, then the regions are changed
    # and the next answer must follow the change.
    q, g = w.q, w.g
    q.load_map("echo:0:10:0:10:0:5:1:1:1:1:1\necho:20:30:0:10:0:5:1:1:1:1:1")
    near, far = g.echos
    assert q.get_echo_at(25, 5, 1) is far and q.get_echo_at(5, 5, 1) is near
    steps = [
        (lambda: setattr(far, "minx", 26), (25, 5, 1), None),          # a bound set in place
        (lambda: setattr(far, "minx", 25.0), (25, 5, 1), "far"),       # the same value, a float
        (lambda: setattr(near, "maxx", 10 ** 30), (25, 5, 1), "far"),  # a later region wins
        (lambda: g.echos.reverse(), (25, 5, 1), "near"),               # the order changed
        (lambda: g.echos.__setitem__(1, q.mapecho()), (0, 0, 0), "new"),   # replaces near
        (lambda: setattr(g.echos[1], "maxx", "word"), (0, 0, 0), "error"),
        (lambda: delattr(g.echos[1], "maxx"), (0, 0, 0), "error"),
        (lambda: g.echos.pop(1), (0, 0, 0), None),
        (lambda: setattr(g, "echos", [near]), (0, 0, 0), "near"),
    ]
    for change, spot, want in steps:
        try:
            before = q.get_echo_at(*spot)
        except (TypeError, AttributeError):   # the last step left a bound that is no number
            before = "error"
        change()
        if want == "error":
            with pytest.raises((TypeError, AttributeError)):
                q.get_echo_at(*spot)
            continue
        now = q.get_echo_at(*spot)
        expected = {None: None, "near": near, "far": far, "new": g.echos[-1]}[want]
        assert now is expected, (steps.index((change, spot, want)), before, now)
    # A new map's region at a spot the last map's region held is the new one.
    q.load_map("echo:0:10:0:10:0:5:1:1:1:1:1")
    assert q.get_echo_at(5, 5, 1) is g.echos[0] is not near
    g.echos[0].maxz = 0
    assert q.get_echo_at(5, 5, 1) is None


# ------------------------------------------------------------------------ signs

def test_signs_are_read_on_their_spot_under_their_own_timers(w):
    q, g, log, clock = w.q, w.g, w.log, w.clock
    q.load_map("sign:4:5:6:Welcome\nsign:4:5:6:Second\nsign:9:9:6:Far")
    del log[:]
    g.mr, g.me = g.position(4, 5, 0), g.position(4, 5, 5)
    clock.advance(2001)
    q.signcheck()                              # another height
    assert log == []
    g.me.z = 6.0
    q.signcheck()
    assert calls(log, "q") == [("add_buffer_item", ("signs", "Welcome")),
                               ("add_buffer_item", ("signs", "Second"))]
    assert sent(log) == ["playonmap signpress"] * 2
    assert calls(log, "p") == [("play_stationary", ("signpress.ogg", False))] * 2
    del log[:]
    clock.advance(1500)
    q.signcheck()
    assert log == []
    g.mr = g.position(9, 9, 0)
    q.signcheck()                              # the far sign has its own read timer
    assert calls(log, "q") == [("add_buffer_item", ("signs", "Far"))]
    del log[:]
    g.mr = g.position(4, 5, 0)
    clock.advance(500)                         # exactly 2000 ms since the reading
    q.signcheck()
    assert log == []
    clock.advance(1)
    q.signcheck()
    assert len(calls(log, "q")) == 2


def test_sign_beacons(w):
    q, g, log, clock = w.q, w.g, w.log, w.clock
    q.load_map("sign:4:5:6:a\nsign:-1:2:3:b")
    del log[:]
    g.me = g.position(1, 1, 1)
    clock.advance(800)
    q.signloop()
    assert log == []
    clock.advance(1)
    g.isaretbip = 0
    q.signloop()
    g.isaretbip, g.playing = 1, False
    q.signloop()
    assert log == []
    g.playing = True
    q.signloop()
    import rotation
    theta = rotation.calculate_theta(90)
    assert calls(log, "p") == [("play_3d", ("sign.ogg", 1, 1, 1, 4, 5, 6, theta, False)),
                               ("play_3d", ("sign.ogg", 1, 1, 1, -1, 2, 3, theta, False))]
    del log[:]
    q.signloop()
    assert log == []


def test_signs_and_squares_behave_as_python_classes(w):
    import gc
    import weakref
    q = w.q
    s = q.sign(sx=1, sy=2, sz=3, stext="hi")
    assert (s.x, s.y, s.z, s.map, s.text, s.beeptime, s.readtime) == (1, 2, 3, "", "hi", 800, 2000)
    assert s.beeptimer is not s.readtimer and s.beeptimer.elapsed == 0
    s.x, s.note = 7.5, "mine"                   # fields take any value; other names go to __dict__
    assert s.x == 7.5 and vars(s) == {"note": "mine"}
    del s.text
    with pytest.raises(AttributeError):
        s.text
    for args, kwargs in (((1, 2, 3), {}), ((1, 2, 3, "t", 5), {}), ((1, 2, 3), {"mtext": 1, "x": 2}),
                         ((1, 2, 3, "t"), {"mx": 1})):
        with pytest.raises(TypeError):
            q.text_square(*args, **kwargs)

    class Marked(q.text_square):
        __slots__ = ("mark",)

        def __init__(self, *a):
            super().__init__(*a)
            self.mark = "m"
    m = Marked(1, 2, 3, "t")
    assert isinstance(m, q.text_square) and (m.x, m.text, m.mark) == (1, "t", "m")
    # A square that holds itself is found and freed by the collector.
    freed = []
    m.me = m
    ref = weakref.ref(m, lambda _: freed.append(True))
    del m
    gc.collect()
    assert freed == [True] and ref() is None
    # A long chain of squares, each holding the next, is let go without exhausting the stack.
    chain = q.text_square(0, 0, 0, "")
    for _ in range(300000):
        chain = q.text_square(chain, 0, 0, "")
    del chain


# ------------------------------------------------------------------------ text squares

def test_text_squares_show_once_each(w):
    q, g, log = w.q, w.g, w.log
    q.load_map("text_square:1:2:3:first\ntext_square:1:2:3:second\ntext_square:5:5:5:other")
    del log[:]
    other = g.text_squares[2]
    g.me = g.position(1, 2, 4)
    q.textsquarecheckloop()
    assert log == []
    g.me.z = 3.0
    q.textsquarecheckloop()
    assert log == [("p", "play_stationary", ("person.ogg", False)), ("q", "dlg", ("first",))]
    q.textsquarecheckloop()
    assert calls(log, "q") == [("dlg", ("first",)), ("dlg", ("second",))]
    q.textsquarecheckloop()
    assert len(calls(log, "q")) == 2 and g.text_squares == [other]
    g.me = g.position(5.5, 5, 5)
    q.textsquarecheckloop()
    assert g.text_squares == [other]
    assert q.is_same_number(5, 5.0) and not q.is_same_number(5, 5.5)
    for n in (0, 1, 3):
        for i in range(n):
            q.spawn_text_square(i, 0, 0, "t")
        q.destroy_all_text_squares()
        assert g.text_squares == []


def test_a_square_is_removed_even_if_the_list_moved_while_its_box_was_open(w, monkeypatch):
    q, g = w.q, w.g
    q.spawn_text_square(0, 0, 0, "a")
    q.spawn_text_square(0, 0, 0, "b")
    a, b = g.text_squares
    monkeypatch.setattr(q, "dlg", lambda text: g.text_squares.insert(0, b))
    q.textsquarecheckloop()
    assert g.text_squares == [b, b]


# ------------------------------------------------------------------------ item beeps

def test_item_beeps(w):
    import item
    q, g, log, clock = w.q, w.g, w.log, w.clock
    g.mapname = "town"
    for args in ((1, 2, 3, "town", 1), (1.0, 2, 3, "town", 2), (1, 2, 3, "cave", 3),
                 (9, 9, 9, "town", 4)):
        item.spawn_mapitem(*args)
    first, second, cave, far = g.mapitems
    clock.advance(1499)
    q.itembeeploop()
    assert log == []
    clock.advance(1)
    g.itembeep = 0
    q.itembeeploop()
    assert log == []
    g.itembeep = 1
    g.me = g.position(0, 0, 0)
    q.itembeeploop()
    import rotation
    theta = rotation.calculate_theta(90)
    assert calls(log, "itempool") == [("play_3d", ("npc.ogg", 0, 0, 0, 1, 2, 3, theta, False)),
                                      ("play_3d", ("npc.ogg", 0, 0, 0, 9, 9, 9, theta, False))]
    assert first.beeptimer.elapsed == 0 and second.beeptimer.elapsed == 1500
    assert cave.beeptimer.elapsed == 1500
    del log[:]
    clock.advance(100)
    q.itembeeploop()                           # the second item of the spot is due now
    assert calls(log, "itempool") == [("play_3d", ("npc.ogg", 0, 0, 0, 1.0, 2, 3, theta, False))]


# ------------------------------------------------------------------------ builder forms

def test_builder_input_box(w, monkeypatch):
    q, log = w.q, w.log
    answers = []
    prompts = []

    def ask(prompt):
        prompts.append(prompt)
        return answers.pop(0)
    monkeypatch.setattr(q, "input_box", ask)
    assert q.builder_input_box("") is None and prompts == [] and log == []
    answers[:] = ["12", " abc ", "5"]
    box = q.builder_input_box("x=enter the x\nna\tme=enter\tthe name\n"
                              "speed=speed (1000=1second)")
    assert prompts == ["enter the x", "enterthe name", "speed (1000=1second)"]
    assert box.innames == ["x", "name", "speed"] and box.indata == ["12", " abc ", "5"]
    assert box.num("x") == 12 and box.numstr("x") == "12" and box.str("name") == " abc "
    assert box.num("y") == -1 and box.numstr("y") == -1 and box.str("y") == ""
    with pytest.raises(ValueError):
        box.num("name")
    for bad in ("", "a:b", "two\nlines", "cr\r"):
        prompts.clear()
        answers[:] = ["1", bad, "never asked"]
        del log[:]
        assert q.builder_input_box("x=x\ny=y\nz=z") is None
        assert prompts == ["x", "y"] and calls(log, "q") == [("speak", ("canceled",))]
    names, data = ["a"], ["b"]
    kept = q.binput_box(names, data)
    assert kept.innames is names and kept.indata is data
