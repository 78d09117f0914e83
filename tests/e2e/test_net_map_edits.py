"""The server's edits of the current map, in process: tile boxes added, removed and replaced
(with the tile lookups that follow them), map items, and one door or escalator added by the
server; the real client, dispatch and companion door, item and escalator modules."""
import pytest

from netstandins import w  # noqa: F401  (fixture)


@pytest.fixture
def m(w):
    for field in ("map", "mapitems", "doors", "escalators"):
        w.monkeypatch.setattr(w.g, field, [])
    w.monkeypatch.setattr(w.g, "tile_cache", {})
    return w


GRASS = "0:10:0:10:0:0:grass"


@pytest.mark.parametrize("messages, tiles", [
    (["addplatform 0 10 0 10 0 0 grass"], [GRASS]),
    (["addplatform 0 10 0 10 0 0 grass"] * 2, [GRASS, GRASS]),
    # The first of two equal boxes goes; the second still answers.
    (["addplatform 0 10 0 10 0 0 grass"] * 2 + ["removeplatform 0 10 0 10 0 0 grass"], [GRASS]),
    # With another box between the two, the one that goes, and the one replaced, is the first.
    (["addplatform 0 10 0 10 0 0 grass", "addplatform 2 3 2 3 0 0 wood",
      "addplatform 0 10 0 10 0 0 grass", "removeplatform 0 10 0 10 0 0 grass"],
     ["2:3:2:3:0:0:wood", GRASS]),
    (["addplatform 0 10 0 10 0 0 grass", "addplatform 2 3 2 3 0 0 wood",
      "addplatform 0 10 0 10 0 0 grass", "updateplatform 0 10 0 10 0 0 grass 0 5 0 5 0 0 sand"],
     ["0:5:0:5:0:0:sand", "2:3:2:3:0:0:wood", GRASS]),
    (["addplatform 0 10 0 10 0 0 grass", "removeplatform 0 10 0 10 0 0 stone"], [GRASS]),
    # A number written otherwise is the same number: the box is found by its text.
    (["addplatform 0 10 0 10 0 0 grass", "removeplatform 00 10.0 +0 10 0 0 grass"], []),
    (["addplatform 0 10 0 10 0 0 grass extra"], [GRASS]),
    (["addplatform -5 -1 0 3 2 2 grass"], ["-5:-1:0:3:2:2:grass"]),
    (["addplatform 0 1.5 0 1 0 0 sand"], ["0:1.5:0:1:0:0:sand"]),
    # Replaced in place; an old box the list does not hold makes the new one an addition.
    (["addplatform 0 10 0 10 0 0 grass", "addplatform 2 3 2 3 0 0 wood",
      "updateplatform 0 10 0 10 0 0 grass 0 5 0 5 0 0 sand"],
     ["0:5:0:5:0:0:sand", "2:3:2:3:0:0:wood"]),
    (["addplatform 2 3 2 3 0 0 wood", "updateplatform 0 10 0 10 0 0 grass 0 5 0 5 0 0 sand"],
     ["2:3:2:3:0:0:wood", "0:5:0:5:0:0:sand"]),
    # Malformed: a field missing, or a number no double holds; nothing changes.
    (["addplatform 0 10 0 10 0 0"], []),
    (["addplatform 0 1e400 0 10 0 0 grass"], []),
    (["addplatform 0 10 0 10 0 0 grass", "removeplatform 0 10 0"], [GRASS]),
    (["addplatform 0 10 0 10 0 0 grass",
      "updateplatform 0 10 0 10 0 0 grass 0 5 0 5 0 0"], [GRASS]),
])
def test_tile_boxes(m, messages, tiles):
    m.pump(*messages)
    assert m.g.map == tiles
    assert m.net.sent == [] and m.log == []


def test_an_edited_box_answers_at_once_also_where_the_tile_was_cached(m):
    q = m.q
    q.load_map("platform:0:10:0:10:0:0:grass")
    assert q.get_tile_at(5, 5, 0) == "grass" and (5, 5, 0) in m.g.tile_cache
    assert q.get_tile_at(20, 20, 0) == ""                # in no box: not cached
    m.pump("addplatform 4 6 4 6 0 0 stone", "addplatform 20 20 20 20 0 0 sand")
    assert q.get_tile_at(5, 5, 0) == "stone" and q.get_tile_at(20, 20, 0) == "sand"
    m.pump("updateplatform 4 6 4 6 0 0 stone 4 6 4 6 0 0 wood")
    assert q.get_tile_at(5, 5, 0) == "wood"
    # The replaced box keeps its place: a later box still wins where they overlap.
    m.pump("addplatform 5 5 5 5 0 0 metal", "updateplatform 4 6 4 6 0 0 wood 4 6 4 6 0 0 sand")
    assert q.get_tile_at(5, 5, 0) == "metal" and q.get_tile_at(4, 4, 0) == "sand"
    m.pump("removeplatform 5 5 5 5 0 0 metal", "removeplatform 4 6 4 6 0 0 sand")
    assert q.get_tile_at(5, 5, 0) == "grass"


def test_map_items(m):
    m.pump("newitem 4 5 0 town 17", "newitem 1.5 2 3 cave 18")
    assert [(i.x, i.y, i.z, i.map, i.itemid) for i in m.g.mapitems] == [
        (4, 5, 0, "town", 17), (1.5, 2, 3, "cave", 18)]
    m.pump("remitem 17", "newitem 1 2 3 town", "newitem 1 2 inf town 9", "remitem 1e999")
    assert [i.itemid for i in m.g.mapitems] == [18]
    # "remitem" alone is no edit: it is spoken as a notice.
    m.pump("remitem")
    assert [i.itemid for i in m.g.mapitems] == [18] and m.log == [("speak", "remitem")]


DOOR = "door_at 1 3 1 3 0 0 10 12 0 500 hum.ogg slide.ogg creak.ogg click.ogg"


def test_door_at(m):
    m.pump(DOOR, DOOR + " sesame extra")
    plain, locked = m.g.doors
    assert (plain.dx, plain.dmx, plain.dy, plain.dmy, plain.dz, plain.dmz) == (1, 3, 1, 3, 0, 0)
    assert (plain.finishx, plain.finishy, plain.finishz, plain.movetime) == (10, 12, 0, 500)
    assert (plain.ds, plain.ds2, plain.ds3, plain.ds4) == ("hum.ogg", "slide.ogg", "creak.ogg",
                                                           "click.ogg")
    assert plain.password == "" and locked.password == "sesame"
    # Fourteen fields are no door: the message is spoken. A sound outside the sound folder, or
    # a number no double holds, drops the message.
    m.pump(DOOR.rsplit(" ", 1)[0], DOOR.replace("creak.ogg", "../../x"),
           DOOR.replace("500", "1e400"))
    assert len(m.g.doors) == 2
    assert m.log == [("speak", DOOR.rsplit(" ", 1)[0])] and m.net.sent == []


@pytest.mark.parametrize("sound", ["hum.ogg", "slide.ogg", "creak.ogg", "click.ogg"])
def test_a_door_sound_longer_than_a_file_name_makes_no_door(m, capsys, sound):
    """Neither from "door_at" nor from the map text: nothing is kept, so nothing is played or
    sent back when the player walks in; the map's report shows the line's start only."""
    long = "s" * (1 << 20)
    m.pump(DOOR.replace(sound, long), DOOR.replace(sound, "x" * 256))
    assert m.g.doors == [] and m.log == [] and m.net.sent == []
    line = "door:1:3:1:3:0:0:10:12:0:500:" + DOOR.split(" ", 11)[-1].replace(" ", ":")
    m.q.load_map(line.replace(sound, long))
    assert m.g.doors == []
    printed = capsys.readouterr().out
    assert "no sound name" in printed and len(printed) < 4096
    m.q.load_map(line)
    assert [d.ds for d in m.g.doors] == ["hum.ogg"]


def test_a_tile_type_longer_than_a_sound_name_makes_no_box(m, capsys):
    """A box's footsteps, landings and wall sounds are named by its type: a longer type than a
    sound name may be is refused from the map text, "addplatform" and "updateplatform", and the
    boxes already there stay as they were; a type of exactly 255 bytes is taken."""
    huge, over, longest = "t" * (1 << 20), "t" * 256, "t" * 255
    m.q.load_map("\n".join([
        "platform:0:10:0:10:0:0:grass",
        "platform:0:10:0:10:0:0:" + huge, "platform:0:10:0:10:0:" + huge,   # both forms
        "platform:0:10:0:10:0:0:" + over, "platform:0:10:0:10:0:" + over,
        "platform:20:20:20:20:0:0:" + longest]))
    assert m.g.map == [GRASS, "20:20:20:20:0:0:" + longest]
    del m.log[:]                                   # the load's clearing
    printed = capsys.readouterr().out
    assert printed.count("too long for a tile type") == 4 and len(printed) < 8192
    m.pump("addplatform 0 10 0 10 0 0 " + huge,
           "updateplatform 0 10 0 10 0 0 grass 0 10 0 10 0 0 " + huge,
           # An old box of such a type is none the list holds: no addition either.
           "updateplatform 0 10 0 10 0 0 %s 0 5 0 5 0 0 sand" % huge,
           "addplatform 30 30 30 30 0 0 " + longest)
    assert m.g.map == [GRASS, "20:20:20:20:0:0:" + longest, "30:30:30:30:0:0:" + longest]
    assert m.q.get_tile_at(5, 5, 0) == "grass" and m.q.get_tile_at(30, 30, 0) == longest
    assert m.log == [] and m.net.sent == []


def test_escalator_at_adds_a_silent_escalator(m):
    m.pump("escalator_at 5 6 5 6 0 0 20 5 0 150", "escalator_at 5 6 5 6 0 0 20 5 0 150 x")
    first, second = m.g.escalators
    assert (first.dx, first.dmx, first.dy, first.dmy, first.dz, first.dmz) == (5, 6, 5, 6, 0, 0)
    assert (first.finishx, first.finishy, first.finishz, first.movetime) == (20, 5, 0, 150)
    assert (first.ds, first.ds2, first.ds3, first.ds4, first.password) == ("", "", "", "", "")
    assert first.moving is False and second is not first
    m.pump("escalator_at 5 6 5 6 0 0 20 5 0", "escalator_at 5 6 5 6 0 0 20 nan 0 150")
    assert len(m.g.escalators) == 2
    assert m.log == [("speak", "escalator_at 5 6 5 6 0 0 20 5 0")]
    # The escalator module asks the server for its (empty) sound on the map, once each.
    assert m.net.sent == [("playonmap ", 0)] * 2
