"""The builder's round trips in the play loop, against the scripted server: the "build..." word,
the answers typed through the key queue, the one record sent on channel 0, and the map text the
server makes of that record, loaded into the object the answers described."""
import pytest

from buildfixtures import (answered, asked, checkpoint, chosen, map_lines, map_text, reached,
                           script)
from gamefixtures import LEAVE, play

BOX = ["enter the left x {0}", "enter the right x {0}", "enter the minimum y {0}",
       "enter the maximum y {0}", "enter the bottom z {0}", "enter the top z {0}"]


def box_form(of):
    return [p.format(of) for p in BOX]


SPEED = "enter the speed to move the player to the destination in Milliseconds (1000=1second)"
DOOR_FORM = ["enter the x of this door", "enter the mx of this door", "enter the y of this door",
             "enter the my of this door", "enter the z of this door", "enter the mz of this door",
             "enter the destination x of this door", "enter the y of the destination",
             "enter the z of the destination", SPEED]
PASSWORD_BOX = "Enter the password for this door. If you don't want a password, leave this blank"
DOOR_MENUS = ["Select the door sound, that when the player listen to it",
              "Select the door moving sound, that when the player moving to the destination",
              "Select the door open sound, that when the player click on it",
              "Select the door close sound, that when the player click on it"]


def sounds(out):
    return [c[1] for c in out["calls"] if c[0] == "sound"]


def test_a_built_door_opens_with_its_password_and_sounds(workdir, host, scripted_server,
                                                         records):
    record = ("adddoor door:1:3:1:3:0:0:8:2:0:50:door.ogg:doormoving.ogg:dooropen.ogg:"
              "doorclose.ogg:sesame")
    server = scripted_server(script(
        ("send", 0, "builddoor"),
        ("expect", 0, record),
        ("send", 0, "mapdata " + map_text(record, "x:2", "y:2", "z:0")),
        checkpoint("map loaded"),
        ("expect", 0, "enter"),                      # Shift+Enter at the door
        ("expect", 0, "playonmap dooropen.ogg"),
        ("expect", 0, "iamdmoving doormoving.ogg"),
        ("expect_any", 12, 5),
        ("expect", 12, "move_to 8 2 0"),
        checkpoint("arrived")))
    keys = (answered(DOOR_FORM, ["1", "3", "1", "3", "0", "0", "8", "2", "0", "50"]) +
            asked(PASSWORD_BOX, "sesame") +
            chosen(DOOR_MENUS[0], 1) + chosen(DOOR_MENUS[1], 1) + chosen(DOOR_MENUS[2], 1) +
            chosen(DOOR_MENUS[3], 1) +
            [reached("map loaded"), "key LSHIFT+RETURN"] +
            asked("Please enter the password for this door to go further in", "sesame") +
            [reached("arrived")] + LEAVE)
    out = play(host, server, keys, watch="[g.me.x, g.me.y, g.me.z, g.can_move]")
    assert out["state"]["watch"] == [8, 2, 0, True]
    heard = sounds(out)
    assert heard.index("dooropen.ogg") < heard.index("doormoving.ogg") < \
        heard.index("doorclose.ogg")


TRAVEL = ["enter the left x of this travelpoint", "enter the right x of this travelpoint",
          "enter the minimum y of this travelpoint", "enter the maximum y of this travelpoint",
          "enter the bottom z of this travelpoint", "enter the top z of this travelpoint",
          "enter the map this travelpoint should move you to", "enter the destination x",
          "enter the destination y", "enter the destination z",
          "enter the text this travelpoint should speak when moving the player"]
REWARD = [p.replace("travelpoint", "revard") for p in TRAVEL[:7]] + TRAVEL[7:10] + \
    ["itemname", "amount"]
REVERB = box_form("of reverb") + ["enter %s, default is" % n for n in (
    "density", "diffusion", "gain", "gainhf", "decay time", "hfratio", "reflections gain",
    "reflections delay", "late reverb gain", "late reverb delay", "air absorption gainhf",
    "room rolloff factor")]
EAXREVERB = box_form("of eaxreverb") + ["enter %s, default is" % n for n in (
    "density", "diffusion", "gain", "gainhf", "gainlf", "decay time", "decay hfratio",
    "decay lfratio", "reflections gain", "reflections delay", "reflections pan",
    "late eaxreverb gain", "late eaxreverb delay", "late eaxreverb pan", "echo time",
    "echo depth", "modulation time", "modulation depth", "air absorption gainhf", "hfreference",
    "lfreference", "room rolloff factor")]
AMBIENCES = "Select an ambience"
TYPES = "select platform type."
BOB = "import player\ng.players = [player.player_record(6, 6, 0, 'town', 'bob')]\n"
MUSIC = "_load = g.mapmusic.load\ng.mapmusic.load = lambda n: calls.append(['music', n]) or _load(n)\n"
HERE = ("x:5", "y:5", "z:0")
STEP = ["sleep_ms 300", "key UP", "sleep_ms 300"]    # a step north, once the map is in


def case(word, keys, record, watch, expected, *, at=HERE, then=(), keys_after=("sleep_ms 300",),
         setup="", heard=None):
    return (word, keys, record, list(at), list(then), list(keys_after), setup, watch, expected,
            heard)


CASES = [
    case("buildsafezone", answered(box_form("of safe zone"), ["1", "10", "2", "20", "0", "5"]),
         "addsafezone safezone:1:10:2:20:0:5", "g.safe", True,
         then=[("expect", 0, "playonmap playersafe.ogg"), ("expect", 0, "iamsafe")]),
    case("buildcoor", answered(box_form("to disable the coordinates")[:3] +
                               ["enter the maximum y to disable the coordinate"] +
                               box_form("to disable the coordinates")[4:],
                               ["1", "10", "2", "20", "0", "5"]),
         "addcoor coor:1:10:2:20:0:5", "g.coor", True),
    case("buildcamer", answered(box_form("to disable the camera"), ["1", "10", "2", "20", "0", "5"]),
         "addcamer camer:1:10:2:20:0:5", "g.camer", True),
    case("buildmapmusic", asked("type music name with format", "forest.ogg"),
         "mapmus music:forest.ogg", "[c for c in calls if c[0] == 'music']", [["music", "forest.ogg"]],
         setup=MUSIC),
    case("buildzone", answered(box_form("of your zone") + ["enter the text of your zone"],
                               ["1", "10", "2", "20", "0", "5", "Market hall"]),
         "addzone zone:1:10:2:20:0:5:Market hall", "q.get_zone_at(5, 5, 0)", "Market hall ",
         then=[("expect", 0, "update_zone Market hall ")]),
    case("buildsrc", answered(box_form("of this source"), ["1", "10", "2", "20", "0", "5"]) +
         chosen(AMBIENCES, 2), "addinmap src:1:10:2:20:0:5:rain.ogg:0",
         "[(s.minx, s.maxy, s.sound, s.volume) for s in __import__('source').sources]",
         [[1, 20, "rain.ogg", 0]], heard="rain.ogg"),
    case("buildamb", answered(box_form("of this ambience"), ["1", "10", "2", "20", "0", "5"]) +
         chosen(AMBIENCES, 1), "addsrc amb:1:10:2:20:0:5:wind.ogg:0.0",
         "[(a.maxx, a.sound) for a in __import__('source').ambiences]", [[10, "wind.ogg"]],
         heard="wind.ogg"),
    case("buildsign", answered(["enter the x of your sign", "enter the y of your sign",
                                "enter the z of your sign", "enter the text of your sign."],
                               ["3", "4", "0", "Shop here"]),
         "addsign sign:3:4:0:Shop here", "[(s.x, s.y, s.z, s.text) for s in g.signs]",
         [[3, 4, 0, "Shop here"]]),
    # Stepping onto a text square shows its text once (and the square goes); Return closes the
    # box. The square is a step away, so its box never opens before "map loaded" is heard.
    case("buildtext_square", answered(["enter the x of this text square",
                                       "enter the y of this text square",
                                       "enter the z of this text square",
                                       "enter the text of this text square"],
                                      ["5", "6", "0", "Mind the step"]),
         "addtext_square text_square:5:6:0:Mind the step", "len(g.text_squares)", 0,
         keys_after=["sleep_ms 300", "key UP", "wait_speech Mind the step", "key RETURN"], heard="person.ogg"),
    case("buildtile", answered(box_form("of this tile"), ["1", "10", "2", "20", "0", "5"]) +
         chosen(TYPES, 3), "addtile platform:1:10:2:20:0:5:wood", "q.get_tile_at(5, 6, 0)",
         "wood", keys_after=STEP, heard="woodstep"),
    case("buildhazard", answered(box_form("of this tile"), ["1", "10", "2", "20", "0", "0"]),
         "addhazard platform:1:10:2:20:0:0:hazard", "q.get_tile_at(5, 6, 0)", "hazard",
         keys_after=STEP, heard="hazardstep"),
    case("buildbreakable_wall",
         answered(box_form("of this breakable_wall") +
                  ["enter after how many milliseconds", "enter health"],
                  ["1", "10", "2", "20", "0", "0", "9000", "100"]) + chosen(TYPES, 4),
         "addinmap breakable_wall:1:10:2:20:0:0:sand:9000:100", "q.get_tile_at(5, 6, 0)",
         "sand", keys_after=STEP, heard="sandstep"),
    case("buildreverb", answered(REVERB, ["0", "10", "0", "10", "0", "5", "1.0", "1.0", "0.32",
                                          "0.89", "1.49", "0.83", "0.05", "0.007", "1.26",
                                          "0.011", "0.994", "0.0"]),
         "addinmap reverb:0:10:0:10:0:5:1.0:1.0:0.32:0.89:1.49:0.83:0.05:0.007:1.26:0.011:"
         "0.994:0.0", "[(p.reverb2, p.slot2 is not None) for p in g.players]", [[True, True]],
         setup=BOB),
    case("buildeaxreverb", answered(EAXREVERB, ["0", "10", "0", "10", "0", "5"] + ["1"] * 22),
         "addinmap eaxreverb:0:10:0:10:0:5" + ":1" * 22,
         "[(p.eaxreverb2, p.slot2 is not None) for p in g.players] + "
         "[[r._gainlf, r._hfreference] for r in g.eaxreverbs]", [[True, True], [1.0, 1.0]],
         setup=BOB),
    case("buildcamera", asked("type 1 if you want the camera to pass through walls", "0"),
         "addinmap camerawall:0", "g.camerawall", 0),
    # Travel points and the reward: the server takes the player to the destination; where a
    # coordinate is "auto", this server leaves it as it was.
    case("buildtpoint", answered(TRAVEL, ["1", "5", "1", "5", "0", "0", "cave", "7", "8", "",
                                          "Welcome"]),
         "addtpoint travelpoint:1:5:1:5:0:0:cave:7:8:auto:Welcome",
         "[g.mapname, g.me.x, g.me.y, g.me.z]", ["cave", 7, 8, 0], at=()),
    case("buildatpoint", answered(TRAVEL, ["1", "5", "1", "5", "0", "0", "cave", "07", "08",
                                           "0", "Welcome"]) +
         chosen("Select the sound that should play after this travelpoint", 2),
         "addatpoint autotravelpoint:1:5:1:5:0:0:cave:7:8:0:Welcome:portal",
         "[g.mapname, g.me.x, g.me.y, g.me.z]", ["cave", 7, 8, 0], at=()),
    case("buildrevard", answered(REWARD, ["1", "5", "1", "5", "0", "0", "cave", "3", "", "",
                                          "sword", "2"]),
         "revard revard:1:5:1:5:0:0:cave:3:auto:auto:sword:2",
         "[g.mapname, g.me.x, g.me.y, g.me.z]", ["cave", 3, 0, 0], at=()),
]


@pytest.mark.parametrize("word, keys, record, at, then, keys_after, setup, watch, expected, "
                         "heard", CASES, ids=[c[0] for c in CASES])
def test_each_record_kind_comes_back_as_its_object(workdir, host, scripted_server, records, word,
                                                   keys, record, at, then, keys_after, setup,
                                                   watch, expected, heard):
    server = scripted_server(script(
        ("send", 0, word), ("expect", 0, record), ("send", 0, "mapdata " + map_text(record, *at)),
        *then, checkpoint("map loaded")))
    out = play(host, server, keys + [reached("map loaded")] + keys_after + LEAVE, setup=setup,
               watch=watch)
    assert out["state"]["watch"] == expected
    if heard:
        assert any(heard in s for s in sounds(out)), sounds(out)


def test_a_built_escalator_rides_from_its_box_to_its_end(workdir, host, scripted_server):
    record = "addescalator escalator:5:6:5:6:0:0:9:5:0:40"
    form = [p.replace("door", "escalator") for p in DOOR_FORM[:7]] + [
        "enter the y of the destination for this door",
        "enter the z of the destination for this door", SPEED]
    server = scripted_server(script(
        ("send", 0, "buildescalator"), ("expect", 0, record),
        ("send", 0, "mapdata " + map_text(record, *HERE)),
        ("expect", 0, "playonmap "),                 # the escalator has no sound of its own
        ("expect_any", 12, 3), ("expect", 12, "move_to 9 5 0"),
        ("expect", 0, "xplay "), ("expect", 0, "playonmap "), ("expect", 0, "iamnotemoving"),
        checkpoint("arrived")))
    out = play(host, server, answered(form, ["5", "6", "5", "6", "0", "0", "9", "5", "0", "40"]) +
               [reached("arrived")] + LEAVE, watch="[g.me.x, g.me.y, g.me.z, g.can_move]")
    assert out["state"]["watch"] == [9, 5, 0, True]


def test_platform_edits_change_the_footstep_at_once_where_it_was_heard(workdir, host,
                                                                       scripted_server):
    # The player walks north onto (5, 6) and back, once before the edits and once after each:
    # the point's tile was looked up (and kept) at the first step.
    there, back = ("expect", 12, "move_to 5 6 0"), ("expect", 12, "move_to 5 5 0")
    server = scripted_server(script(
        there, back, ("send", 0, "addplatform 5 5 6 6 0 0 stone"), checkpoint("stone laid"),
        there, back, ("send", 0, "updateplatform 5 5 6 6 0 0 stone 5 5 6 6 0 0 wood"),
        checkpoint("wood laid"),
        there, back, ("send", 0, "removeplatform 5 5 6 6 0 0 wood"), checkpoint("wood gone"),
        there, back, checkpoint("done")))
    walk = ["sleep_ms 300", "key UP", "sleep_ms 300", "key DOWN"]
    out = play(host, server, walk + [reached("stone laid")] + walk + [reached("wood laid")] +
               walk + [reached("wood gone")] + walk + [reached("done")] + LEAVE,
               setup="g.me.x, g.me.y, g.me.z = 5, 5, 0\ng.facing = 0\ng.autowalk = 0\n")
    steps = [s for s in sounds(out) if "step" in s]
    assert [s.split("step")[0] for s in steps] == ["grass", "grass", "stone", "grass", "wood",
                                                  "grass", "grass", "grass"]


BOX_ANSWERS = ["1", "10", "2", "20", "0", "5"]


# The kinds the server keeps to itself: the record is all there is.
@pytest.mark.parametrize("word, keys, record", [
    ("builddontuse", answered([p.replace(" of", "").strip() for p in box_form("")], BOX_ANSWERS),
     "adddontuse notuse:1:10:2:20:0:5"),
    ("buildni", answered(["min x", "enter maxx", "enter miny", "enter maxy", "enter minz",
                          "enter maxz", "itemname"], BOX_ANSWERS + ["sword"]),
     "addni disableitems:1:10:2:20:0:5:sword"),
    ("itemspawninput", answered(box_form("of item spawning")[:4] +
                                box_form("of this item spawning")[4:] +
                                ["Enter millysecond of item spawning", "Enter ENter obj amount",
                                 "Enter item names"], BOX_ANSWERS + ["3000", "2", "apple:pear"]),
     "additem ispawn:1:10:2:20:0:5:3000:2:apple:pear"),
    ("buildanimalspawn", answered(["enter voice max amount", "enter voice min amount"] +
                                  ["enter"] * 34, [str(n) for n in range(36)]),
     "spawnanimal animal:" + ":".join(str(n) for n in range(36))),
])
def test_records_the_server_keeps(workdir, host, scripted_server, word, keys, record):
    assert map_lines(record) == []
    server = scripted_server(script(("send", 0, word), ("expect", 0, record), checkpoint("kept")))
    play(host, server, keys + [reached("kept")] + LEAVE)


def test_refused_answers_send_nothing(workdir, host, scripted_server, records):
    # After each refusal the next message the server gets is the next record: nothing between.
    server = scripted_server(script(
        ("send", 0, "buildzone"), ("send", 0, "buildtpoint"), ("send", 0, "buildsafezone"),
        ("expect", 0, "addsafezone safezone:1:10:2:20:0:5")))
    keys = (answered(box_form("of your zone") + ["enter the text of your zone"],
                     BOX_ANSWERS + ["Market:north"]) +
            answered(TRAVEL[:3], ["1", "5", ""]) +
            answered(box_form("of safe zone"), BOX_ANSWERS) + ["sleep_ms 200"] + LEAVE)
    play(host, server, keys)
    assert records.spoken().count("canceled") == 2


def test_the_servers_edits_over_the_connection(workdir, host, scripted_server):
    server = scripted_server(script(
        ("send", 0, "door_at 1 3 1 3 0 0 8 2 0 50 door.ogg doormoving.ogg dooropen.ogg "
                    "doorclose.ogg sesame"),
        ("send", 0, "escalator_at 5 6 5 6 0 0 9 5 0 40"), ("expect", 0, "playonmap "),
        ("send", 0, "newitem 4 5 0 town 17"), ("send", 0, "newitem 6 5 0 town 18"),
        ("send", 0, "remitem 17"), ("send", 0, "addplatform 0 10 0 10 0 0 stone"),
        checkpoint("edited")))
    out = play(host, server, [reached("edited")] + LEAVE, watch=(
        "[[d.dx, d.finishx, d.movetime, d.ds3, d.password] for d in g.doors] + "
        "[[e.dmx, e.finishx, e.movetime] for e in g.escalators] + "
        "[[i.itemid for i in g.mapitems], g.map[-1], q.get_tile_at(3, 3, 0)]"))
    assert out["state"]["watch"] == [[1, 8, 50, "dooropen.ogg", "sesame"], [6, 9, 40],
                                     [18], "0:10:0:10:0:0:stone", "stone"]


# Every builder word's questions, exactly and in order, with the record its answers make. Each
# box is answered with a text of its own (mostly its place in the form), so a question renamed,
# skipped, doubled or moved, or an answer put in the wrong field, shows in the questions asked
# or in the record. ("box", prompt, answer) is an input box, ("menu", prompt, n) a picker and
# the n-th entry chosen in it.
def boxes(prompts, first=1):
    return [("box", p, str(n)) for n, p in enumerate(prompts, first)]


def six(of):
    return boxes(box_form(of))


DOOR_MENU_PROMPTS = [
    "Select the door sound, that when the player listen to it",
    "Select the door moving sound, that when the player moving to the destination coords",
    "Select the door open sound, that when the player click on it",
    "Select the door close sound, that when the player click on it"]
ATPOINT_MENU = "Select the sound that should play after this travelpoint moves the user"
TRAVEL_SERIES = boxes(TRAVEL[:6]) + [("box", TRAVEL[6], "cave")] + boxes(TRAVEL[7:10], 8) + [
    ("box", TRAVEL[10], "Welcome")]
ONES = ":".join(str(n) for n in range(1, 7))     # the six box answers of six()

ANIMAL_FORM = [
    "enter voice max amount", "enter voice min amount", "enter min xp", "enter maxxp",
    "enter name", "enter map", "enter voice sound", "enter walk time in ms",
    "enter attack, enter 1 to make the animal be attackable, 0 to not",
    "enter 1 if you wand the animal to be hittable, 0 if not", "enter mindamage",
    "enter maxdammage", "enter pain sound", "enter pain sound amount", "enter targethit sound",
    "enter targethitsoundamount", "enter death time", "enter stuntime", "enter hitrange",
    "enter maxhealth", "enter mintl", "enter maxtl", "enter itemspawnname", "enter deathsound",
    "enter deathsoundamount", "enter shoottime", "enter max obj spawn amount", "enter minx",
    "enter maxx", "enter miny", "enter maxy", "enter z", "enter voice time in milyseconds",
    "enter maximum spawning of this animal", "enter max walk time of this animal",
    "enter spawn time of this animal in milyseconds, for example, if you write 10000 the animal "
    "will spawn in 10 second"]
REVERB_FORM = box_form("of reverb") + [
    "enter density, default is 1.0", "enter diffusion, default is 1.0",
    "enter gain, default is 0.32", "enter gainhf, default is 0.89",
    "enter decay time, default is 1.49", "enter hfratio, default is 0.83",
    "enter reflections gain, default is 0.05", "enter reflections delay, default is 0.007",
    "enter late reverb gain, default is 1.26", "enter late reverb delay, default is 0.011",
    "enter air absorption gainhf, default is 0.994", "enter room rolloff factor, default is 0.0"]
EAXREVERB_FORM = box_form("of eaxreverb") + [
    "enter density, default is 1.0", "enter diffusion, default is 1.0",
    "enter gain, default is 0.32", "enter gainhf, default is 0.89",
    "enter gainlf, default is 1.0", "enter decay time, default is 1.49",
    "enter decay hfratio, default is 0.83", "enter decay lfratio, default is 1.0",
    "enter reflections gain, default is 0.05", "enter reflections delay, default is 0.007",
    "enter reflections pan, default is 0.0", "enter late eaxreverb gain, default is 1.26",
    "enter late eaxreverb delay, default is 0.011", "enter late eaxreverb pan, default is 0.0",
    "enter echo time, default is 0.25", "enter echo depth, default is 0.0",
    "enter modulation time, default is 0.25", "enter modulation depth, default is 0.0",
    "enter air absorption gainhf, default is 0.994", "enter hfreference, default is 5000.0",
    "enter lfreference, default is 250.0", "enter room rolloff factor, default is 0.0"]


def numbered(n):
    return ":".join(str(i) for i in range(1, n + 1))


FORMS = [
    ("buildsafezone", six("of safe zone"), "addsafezone safezone:" + ONES),
    ("builddontuse", boxes(["enter the left x", "enter the right x", "enter the minimum y",
                            "enter the maximum y", "enter the bottom z", "enter the top z"]),
     "adddontuse notuse:" + ONES),
    ("buildcoor", boxes(["enter the left x to disable the coordinates",
                         "enter the right x to disable the coordinates",
                         "enter the minimum y to disable the coordinates",
                         "enter the maximum y to disable the coordinate",
                         "enter the bottom z to disable the coordinates",
                         "enter the top z to disable the coordinates"]), "addcoor coor:" + ONES),
    ("buildcamer", six("to disable the camera"), "addcamer camer:" + ONES),
    ("buildmapmusic", [("box", "type music name with format", "forest.ogg")],
     "mapmus music:forest.ogg"),
    ("builddoor", boxes(DOOR_FORM) + [("box", PASSWORD_BOX, "sesame")] +
     [("menu", p, 2) for p in DOOR_MENU_PROMPTS],
     "adddoor door:" + numbered(10) + ":gate.ogg:lift.ogg:gateopen.ogg:gateclose.ogg:sesame"),
    ("buildescalator", boxes(["enter the x of this escalator", "enter the mx of this escalator",
                              "enter the y of this escalator", "enter the my of this escalator",
                              "enter the z of this escalator", "enter the mz of this escalator",
                              "enter the destination x of this escalator",
                              "enter the y of the destination for this door",
                              "enter the z of the destination for this door", SPEED]),
     "addescalator escalator:" + numbered(10)),
    ("buildzone", six("of your zone") + [("box", "enter the text of your zone", "Market")],
     "addzone zone:" + ONES + ":Market"),
    ("buildanimalspawn", boxes(ANIMAL_FORM), "spawnanimal animal:" + numbered(36)),
    ("buildatpoint", TRAVEL_SERIES + [("menu", ATPOINT_MENU, 2)],
     "addatpoint autotravelpoint:" + ONES + ":cave:8:9:10:Welcome:portal"),
    ("buildtpoint", TRAVEL_SERIES, "addtpoint travelpoint:" + ONES + ":cave:8:9:10:Welcome"),
    ("buildrevard", boxes(REWARD[:6]) + [("box", REWARD[6], "cave")] + boxes(REWARD[7:10], 8) +
     [("box", "itemname", "sword"), ("box", "amount", "3")],
     "revard revard:" + ONES + ":cave:8:9:10:sword:3"),
    ("buildsrc", six("of this source") + [("menu", AMBIENCES, 3)],
     "addinmap src:" + ONES + ":birds.ogg:0"),
    ("buildsign", boxes(["enter the x of your sign", "enter the y of your sign",
                         "enter the z of your sign"]) +
     [("box", "enter the text of your sign. It will read when players pressed to it.",
       "Shop here")], "addsign sign:1:2:3:Shop here"),
    ("buildtext_square", boxes(["enter the x of this text square",
                                "enter the y of this text square",
                                "enter the z of this text square"]) +
     [("box", "enter the text of this text square", "Mind the step")],
     "addtext_square text_square:1:2:3:Mind the step"),
    ("buildni", boxes(["min x", "enter maxx", "enter miny", "enter maxy", "enter minz",
                       "enter maxz"]) + [("box", "itemname", "sword")],
     "addni disableitems:" + ONES + ":sword"),
    ("buildhazard", six("of this tile"), "addhazard platform:" + ONES + ":hazard"),
    ("itemspawninput", boxes(box_form("of item spawning")[:4] +
                             box_form("of this item spawning")[4:] +
                             ["Enter millysecond of item spawning. 1000 is 1 second, note.",
                              "Enter ENter obj amount should be spawned"]) +
     [("box", "Enter item names. To seperate items, use colon", "apple:pear")],
     "additem ispawn:" + numbered(8) + ":apple:pear"),
    ("buildtile", six("of this tile") + [("menu", TYPES, 5)], "addtile platform:" + ONES + ":stone"),
    ("buildbreakable_wall", boxes(box_form("of this breakable_wall") + [
        "enter after how many milliseconds the wall should respawn after destroyed",
        "enter health"]) + [("menu", TYPES, 4)],
     "addinmap breakable_wall:" + ONES + ":sand:7:8"),
    ("additem", boxes(["minx", "enter maxx", "miny", "enter maxy", "enter minz", "enter maxz",
                       "spawntime",
                       "enter amount. Note. Try to set normal, if there's have error, example if "
                       "you wrote 3 if it'll spawn 4 write 2 for spawn 3"]) +
     [("box", "itemname", "apple:pear")], "additem ispawn:" + numbered(8) + ":apple:pear"),
    ("buildamb", six("of this ambience") + [("menu", AMBIENCES, 2)],
     "addsrc amb:" + ONES + ":rain.ogg:0.0"),
    ("buildreverb", boxes(REVERB_FORM), "addinmap reverb:" + numbered(18)),
    ("buildeaxreverb", boxes(EAXREVERB_FORM), "addinmap eaxreverb:" + numbered(28)),
    ("buildcamera", [("box", "type 1 if you want the camera to pass through walls, 0 otherwise",
                      "1")], "addinmap camerawall:1"),
]

# The list menus of play, recorded beside the input boxes as they open.
MENUS_OPENED = ("_run = q.m.run\n"
                "def _menu(prompt, *rest):\n"
                "    calls.append(['open', 'menu', prompt])\n"
                "    return _run(prompt, *rest)\n"
                "q.m.run = _menu\n")


@pytest.mark.parametrize("word, steps, record", FORMS, ids=[f[0] for f in FORMS])
def test_each_builder_asks_its_questions_in_order_and_sends_their_record(
        workdir, host, scripted_server, word, steps, record):
    keys = [k for kind, prompt, answer in steps
            for k in (asked(prompt, answer) if kind == "box" else chosen(prompt, answer))]
    server = scripted_server(script(("send", 0, word), ("expect", 0, record), checkpoint("sent")))
    out = play(host, server, keys + [reached("sent")] + LEAVE, setup=MENUS_OPENED)
    opened = [(c[1], c[2]) for c in out["calls"] if c[0] == "open" and c[1] != "yesno"]
    assert opened == [("input_box" if kind == "box" else "menu", prompt)
                      for kind, prompt, _ in steps]
