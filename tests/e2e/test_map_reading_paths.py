"""The map reader's one-pass readings of the common lines (floors, walls, zones) against the
full reading, and what Python code run by a record in the middle of the text gets to see."""
from test_map import q, w  # noqa: F401  (the client and world fixtures)


def _state(g):
    return {f: list(getattr(g, f)) for f in ("map", "mapzones", "ztexts", "safezones", "coors",
                                             "camers")}


def test_common_and_unusual_spellings_give_the_same_map(w):
    g, q = w.g, w.q
    common = ["platform:0:10:-5:5:0:2:grass", "platform:3:4:5:6:7:wall", "zone:0:5:-3:5:0:3:Main:hall",
              "zone:1:2:3:4:5:6", "safezone:0:1:0:1:0:1", "platform:12345678:12345679:0:1:0:0:far"]
    # Signs, blanks and leading zeros are read by the full reading; the values are the same.
    unusual = ["platform:+0:10:-5:05:0: 2:grass", "platform:3:4:5:6: 7:wall",
               "zone:0:+5:-3:5:0:3:Main:hall", "zone:1:2:3:4:5:06", "safezone:0:1:0:1:0:+1",
               "platform:012345678:12345679:0:1:0:0:far"]
    q.load_map("\n".join(common))
    first = _state(g)
    tiles = [q.get_tile_at(x, y, z) for x, y, z in ((1, 0, 1), (3.5, 5.5, 7), (12345678.5, 0, 0))]
    q.load_map("\n".join(unusual))
    assert _state(g) == first
    assert [q.get_tile_at(x, y, z) for x, y, z in ((1, 0, 1), (3.5, 5.5, 7), (12345678.5, 0, 0))] == tiles
    assert first["map"] == ["0:10:-5:5:0:2:grass", "3:4:5:6:7:7:wall", "12345678:12345679:0:1:0:0:far"]
    assert first["mapzones"] == ["0:5:-3:5:0:3:Main hall ", "1:2:3:4:5:6:"]
    assert first["ztexts"] == ["Main hall ", ""]
    assert tiles == ["grass", "wall", "far"]


def test_texts_of_every_short_length_arrive_whole(w):
    g, q = w.g, w.q
    # Entries and zone texts from empty to past the longest that is copied in two pieces.
    names = ["abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH"[:k] for k in range(45)]
    lines = ["platform:0:1:0:1:0:0:" + n for n in names] + ["zone:0:1:0:1:0:1:" + n for n in names]
    q.load_map("\n".join(lines))
    assert g.map == ["0:1:0:1:0:0:" + n for n in names]
    assert g.ztexts == [n + " " for n in names]
    assert g.mapzones == ["0:1:0:1:0:1:" + t for t in g.ztexts]


def test_text_beyond_ascii(w):
    g, q = w.g, w.q
    q.load_map("platform:0:1:0:1:0:0:grün\nplatform:0:1:0:1:0:eau\u0301\nzone:0:1:0:1:0:1:Straße:important")
    assert g.map == ["0:1:0:1:0:0:grün", "0:1:0:1:0:0:eau\u0301"]
    assert g.ztexts == ["Straße important "] and g.izones == ["Straße important  at 0, 0, 0"]
    assert q.get_tile_at(0, 0, 0) == "eau\u0301"


def test_region_bounds_come_from_the_string_to_number_in_force(w, monkeypatch):
    g, q = w.g, w.q
    seen = []
    monkeypatch.setattr(q, "string_to_number", lambda t: seen.append(t) or 7)
    q.load_map("reverb:0:10:0:10:0:5" + ":1" * 12)
    r, = g.reverbs
    assert seen == ["0", "10", "0", "10", "0", "5"]
    assert (r.minx, r.maxx, r.miny, r.maxy, r.minz, r.maxz) == (7,) * 6
    monkeypatch.undo()
    q.load_map("echo:-3:+4:0:10.5:x:5:0.2:0.3:0.4:0.5:0.6")
    e, = g.echos
    assert (e.minx, e.maxx, e.miny, e.maxy, e.minz, e.maxz) == (-3, 4, 0, 10.5, 0, 5)
    assert type(e.minx) is int and type(e.maxy) is float
    assert (e._delay, e._spread) == (0.2, 0.6)


def test_a_region_name_holding_another_class_gets_its_fields_set_by_name(w, monkeypatch):
    g, q = w.g, w.q

    class Echo:
        made = 0

        def __init__(self):
            Echo.made += 1

    class Room(q.mapreverb):
        pass
    monkeypatch.setattr(q, "mapecho", Echo)
    monkeypatch.setattr(q, "mapreverb", Room)
    q.load_map("echo:-3:4:0:10.5:0:5:0.2:0.3:0.4:0.5:0.6\nreverb:0:1:0:1:0:1" + ":2" * 12)
    e, = g.echos
    assert type(e) is Echo and Echo.made == 1
    assert (e.minx, e.maxy, e._delay, e._LRdelay, e._spread) == (-3, 10.5, 0.2, 0.3, 0.6)
    r, = g.reverbs
    assert type(r) is Room and (r.maxz, r._gain, r._room_rolloff_factor) == (1, 2.0, 2.0)
    assert r._decay_hflimit is True            # from the class, as the map does not set it


def test_python_code_of_a_later_record_sees_the_earlier_floors_and_zones(w, monkeypatch):
    g, q = w.g, w.q
    seen = []

    def door(*args):
        seen.append((len(g.map), len(g.mapzones), dict(g.tile_cache), list(g.zones)))
        g.tile_cache[(1, 1, 1)] = "stale"   # a lookup made by the record's own code
        g.zones.append("a zone spoken")

    monkeypatch.setattr(q, "spawn_door", door)
    monkeypatch.setattr(q, "destroy_all_doors", lambda: None)
    d = "door:1:2:3:4:5:6:7:8:9:10:a:b:c:d:pw"
    q.load_map("\n".join([d, "platform:0:2:0:2:0:2:stone", "zone:0:1:0:1:0:1:Hall", d]))
    # The platform emptied the cache and the zone made g.zones anew before the second door ran.
    assert seen == [(0, 0, {}, []), (1, 1, {}, [])]
    assert g.zones == ["a zone spoken"] and g.tile_cache == {(1, 1, 1): "stale"}
    g.tile_cache.clear()
    assert q.get_tile_at(1, 1, 1) == "stone"


def _big_map(n, bad_every=None):
    """A map text of n lines, far longer than one run of the reader, with the entries it must
    give and the lines that must be reported."""
    lines, tiles, ztexts, safes, bad = [], [], [], [], []
    for i in range(n):
        k = i % 7
        if bad_every and i % bad_every == bad_every - 1:
            lines.append("platform:%d:x:0:1:0:0:broken" % i)
            bad.append((i + 1, lines[-1]))
        elif k < 4:
            lines.append("platform:%d:%d:%d:%d:0:%d:t%d" % (i, i + 3, -i, i, i % 5, i % 3))
            tiles.append(lines[-1][len("platform:"):])
        elif k == 4:
            lines.append("platform:%d:%d:0:9:%d:wall" % (i, i + 1, i % 4))
            tiles.append("%d:%d:0:9:%d:%d:wall" % (i, i + 1, i % 4, i % 4))
        elif k == 5:
            lines.append("zone:%d:%d:0:5:0:3:Room:%d" % (i, i + 9, i))
            ztexts.append("Room %d " % i)
        else:
            lines.append("safezone:%d:%d:0:1:0:+1" % (i, i + 1))
            safes.append("%d %d 0 1 0 1" % (i, i + 1))
    return "\n".join(lines), tiles, ztexts, safes, bad


def test_a_large_map_read_in_runs_is_the_map_of_its_lines_in_order(w, capsys):
    g, q = w.g, w.q
    text, tiles, ztexts, safes, bad = _big_map(30000, bad_every=997)
    assert len(text) > 500000
    q.load_map(text)
    assert g.map == tiles and g.ztexts == ztexts and g.safezones == safes
    out = capsys.readouterr().out.splitlines()
    assert out[0::2] == ["Error parsing line %d: %s" % b for b in bad]
    assert q.get_tile_at(4.5, 9, 0) == "wall" and q.get_tile_at(29996, 0, 0) == "t2"
    # A text of a str subclass is made text after the clearing; the result is the same.
    class Text(str):
        pass
    q.load_map(Text(text))
    assert g.map == tiles and g.ztexts == ztexts
    capsys.readouterr()


def test_a_map_loaded_by_python_code_of_a_record_in_another_load(w, monkeypatch):
    g, q = w.g, w.q
    inner, inner_tiles, _, _, _ = _big_map(12000)
    monkeypatch.setattr(q, "destroy_all_doors", lambda: None)
    monkeypatch.setattr(q, "spawn_door", lambda *a: q.load_map(inner))
    outer, outer_tiles, _, _, _ = _big_map(12000)
    d = "door:1:2:3:4:5:6:7:8:9:10:a:b:c:d:pw"
    later = ["platform:0:1:0:1:0:0:after", "platform:5:6:5:6:5:6:last"]
    q.load_map("\n".join([outer, d] + later))
    # The inner load cleared the map and read its own text; the outer one went on from there.
    assert g.map == inner_tiles + ["0:1:0:1:0:0:after", "5:6:5:6:5:6:last"]
    assert q.get_tile_at(5, 5, 5) == "last" and q.get_tile_at(0, 0, 0) == "after"
    assert len(outer_tiles) == len(inner_tiles)


def test_g_map_gets_the_room_its_floors_need_and_no_more(w):
    """The floors of a long text all in its first part, or all in its last: every entry arrives
    in order, and g.map holds little room beyond its entries, as a list grown by append would."""
    import sys
    g, q = w.g, w.q
    floors = ["platform:%d:%d:0:1:0:0:t%d" % (i, i + 1, i % 4) for i in range(9000)]
    others = ["safezone:%d:%d:0:1:0:1" % (i, i + 1) for i in range(27000)]
    for lines in (floors + others, others + floors, floors):
        q.load_map("\n".join(lines))
        assert g.map == [f[len("platform:"):] for f in floors]
        assert sys.getsizeof(g.map) <= sys.getsizeof([]) + 8 * (len(g.map) * 5 // 4 + 16)
        # Still a plain list to other code.
        g.map.append("0:0:0:0:0:0:extra")
        del g.map[0]
        assert len(g.map) == 9000 and g.map[-1] == "0:0:0:0:0:0:extra"
        g.tile_cache.clear()
        assert q.get_tile_at(0, 0, 0) == "extra" and q.get_tile_at(1.5, 0, 0) == "t1"


def test_a_floor_that_fails_among_others_is_reported_and_the_next_ones_are_read(w, monkeypatch,
                                                                                 capsys):
    g, q = w.g, w.q

    class Picky(list):
        def append(self, entry):
            if entry.endswith(":bad"):
                raise ValueError("no bad floors")
            super().append(entry)

    # A record's own code puts a list of another kind in g.map; the floors after it go through
    # that list's append, which refuses one of them.
    monkeypatch.setattr(q, "spawn_door", lambda *a: setattr(g, "map", Picky()))
    monkeypatch.setattr(q, "destroy_all_doors", lambda: None)
    q.load_map("\n".join(["door:1:2:3:4:5:6:7:8:9:10:a:b:c:d:pw", "platform:0:1:0:1:0:0:a",
                          "platform:0:1:0:1:0:0:bad", "platform:0:1:0:1:0:0:c",
                          "platform:2:3:2:3:0:d"]))
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "Error parsing line 3: platform:0:1:0:1:0:0:bad" and len(out) == 2
    assert "no bad floors" in out[1]
    assert list(g.map) == ["0:1:0:1:0:0:a", "0:1:0:1:0:0:c", "2:3:2:3:0:0:d"]
    assert q.get_tile_at(2.5, 2.5, 0) == "d" and q.get_tile_at(0.5, 0.5, 0) == "c"


def test_the_former_lists_are_let_go_unless_other_code_still_holds_them(w):
    import sys
    g, q = w.g, w.q
    let_go = []

    class Entry(str):
        def __del__(self):
            let_go.append((str(self), list(g.map)))

    q.load_map("platform:0:1:0:1:0:0:grass\nzone:0:1:0:1:0:1:Hall")
    held_map, held_zones = g.map, g.mapzones
    q.load_map("platform:5:6:5:6:0:0:sand")
    # Lists that other code still holds keep every entry.
    assert held_map == ["0:1:0:1:0:0:grass"] and held_zones == ["0:1:0:1:0:1:Hall "]
    assert g.map == ["5:6:5:6:0:0:sand"]
    del held_map, held_zones
    # Lists no one else holds go with their entries; entries held elsewhere stay. A list with
    # entries other than texts (whose deallocation may run Python code) goes once the new map
    # is read.
    plain = ["plain text %d" % i for i in range(6)]
    g.map.extend([Entry("first"), Entry("second"), Entry("third")] + plain)
    kept = g.map[2]
    counts = [sys.getrefcount(t) for t in plain]
    new_floors = ["platform:%d:%d:7:8:0:0:wood" % (i, i + 1) for i in range(5)]
    q.load_map("\n".join(new_floors))
    new_map = [f[len("platform:"):] for f in new_floors]
    assert sorted(let_go) == [("first", new_map), ("third", new_map)]
    assert [sys.getrefcount(t) for t in plain] == [c - 1 for c in counts]
    assert plain == ["plain text %d" % i for i in range(6)]
    assert kept == "second" and g.map == new_map
    assert q.get_tile_at(0.5, 7.5, 0) == "wood" and q.get_tile_at(0.5, 0.5, 0) == ""


def test_former_texts_hashed_interned_or_held_elsewhere_see_no_change(w, monkeypatch):
    import sys
    g, q = w.g, w.q
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    old = ["platform:%d:%d:%d:%d:0:0:%s" % (i, i + 1, i, i + 1, "grass" * (i % 4)) for i in range(400)]
    new = ["platform:%d:%d:%d:%d:0:0:%s" % (i * 7, i * 7 + 1, i, i + 1, "stone"[: i % 6])
           for i in range(400)]
    q.load_map("\n".join(old))
    # Former texts that were hashed, interned (held by g.map and the table of interned texts
    # only) or are still held elsewhere.
    hashed = {t: None for t in g.map[:50]}
    del hashed
    g.map[60] = sys.intern(g.map[60] + "!!!!")   # room for the new text 60
    name = "".join(g.map[60])             # an equal text that is not the interned one
    held = g.map[100:110]
    q.load_map("\n".join(new))
    expected = [line[len("platform:"):] for line in new]
    assert g.map == expected
    # Every new text hashes as a fresh equal text does, and finds itself in a dict.
    assert all(hash(t) == hash("".join(t)) for t in g.map)
    assert {t: i for i, t in enumerate(g.map)}["".join(expected[7])] == 7
    assert sys.intern(name) == name
    assert held == [line[len("platform:"):] for line in old[100:110]]
    assert q.get_tile_at(7 * 5 + 0.5, 5.5, 0) == "stone"[:5]
    # Letting go of the new texts finds the table of interned texts as it should be.
    q.load_map("")
    assert unraisable == []


def test_a_field_missing_from_g_comes_from_its_module_getattr(w, monkeypatch):
    g, q = w.g, w.q
    cache = {(0.5, 0.5, 0): "stale"}
    asked = []

    def module_getattr(name):
        asked.append(name)
        if name == "tile_cache":
            return cache
        raise AttributeError(name)

    monkeypatch.delattr(g, "tile_cache")
    monkeypatch.setattr(g, "__getattr__", module_getattr, raising=False)
    q.load_map("platform:0:1:0:1:0:0:grass")
    assert "tile_cache" in asked and cache == {}
    assert g.map == ["0:1:0:1:0:0:grass"]


def test_a_large_map_leaves_little_behind_and_its_load_peaks_near_its_own_size(workdir, host):
    # In a process of its own, so that the figures are its heap's alone: resident memory from
    # /proc, the peak through the high-water mark, reset just before the large load.
    done = host("""
        import gc, sys
        import globals as g, quorland as q

        class Quiet:
            def __getattr__(self, name):
                return lambda *a, **k: None
        g.p = g.mapmusic = Quiet()
        q.destroy_all_doors = q.destroy_all_escalators = q.destroy_all_sources = lambda: None

        def status(field):
            with open("/proc/self/status") as f:
                return next(int(l.split()[1]) * 1024 for l in f if l.startswith(field + ":"))

        small = "\\n".join("platform:%d:%d:0:5:0:0:grass" % (i, i + 1) for i in range(100))
        q.load_map(small)
        gc.collect()
        start = status("VmRSS")
        text = "\\n".join("platform:%d:%d:%d:%d:%d:%d:stone" % (i % 997, i % 997 + 3, i % 991,
                          i % 991 + 4, i % 13, i % 13 + 1) if i % 9 else
                          "zone:%d:%d:0:9:0:2:Hall %d" % (i % 500, i % 500 + 9, i)
                          for i in range(400000))
        before = status("VmRSS")
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        q.load_map(text)
        peak = status("VmHWM")
        made = sum(sys.getsizeof(l) + sum(map(sys.getsizeof, l))
                   for l in (g.map, g.mapzones, g.ztexts))
        assert len(g.map) == 400000 - 44445
        del text
        q.load_map(small)
        gc.collect()
        print(before - start, peak - before - made, status("VmRSS") - start)
    """, timeout=120)
    assert done.returncode == 0, done.stderr
    size, extra, held = map(int, done.stdout.split()[-3:])
    # What the load took beyond the map it made (its box index, 48 bytes a box, included)
    # stays within a small multiple of the text; a small map read after it leaves little of it.
    assert extra < 3 * size, (size, extra)
    assert held < size, (size, held)
