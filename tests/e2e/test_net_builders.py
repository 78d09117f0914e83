"""The builder words of channel 0, in process: the real client, dispatch, input boxes and list
menus, the answers typed through the key queue, the network client and sound pools recorded.

Each word asks its prompts in order and sends one record on channel 0, or nothing when the
builder cancels; an answer that would shift the record's fields is refused."""
import pytest

import events
from netstandins import event, w  # noqa: F401  (fixture)

ESC = object()    # Escape in an input box

# The pickers' lists, as the companion modules would give them.
LISTS = {"doorsound": "hum\nbell", "doormovingsnd": "lift\nslide", "dooropen": "creak\nbang",
         "doorclose": "thud\nclick", "atpointsounds": "teleport\nportal",
         "srctypes": "wind\nrain\nbirds", "tiletypes": "grass\nstone\nsand"}


def typed(*answers):
    keys = []
    for a in answers:
        if a is ESC:
            keys.append("key ESCAPE")
        elif a == "":
            keys.append("key RETURN")
        else:
            keys += ["text " + a, "key RETURN"]
    return keys


def picked(n):
    """The n-th entry of a list menu; 0 leaves it."""
    return ["key ESCAPE"] if n == 0 else ["key DOWN"] * n + ["key RETURN"]


@pytest.fixture
def b(w):
    """`w` with every input-box prompt and menu prompt recorded, the pickers' lists in place,
    and `answer(message, keys)` that queues the keys, pumps the message and checks every key
    was taken."""
    q = w.q
    w.prompts, w.menus = [], []
    real_box = q.input_box

    def box(prompt):
        w.prompts.append(prompt)
        return real_box(prompt)
    w.monkeypatch.setattr(q, "input_box", box)
    real_run = q.m.run

    def run(prompt, *rest):
        w.menus.append((prompt, [(i.sound_file or i.text, i.name) for i in q.m.items]) + rest)
        return real_run(prompt, *rest)
    w.monkeypatch.setattr(q.m, "run", run)
    for name, text in LISTS.items():
        w.monkeypatch.setattr(q, name, text, raising=False)
    w.monkeypatch.setattr(w.g, "srcvol", -4, raising=False)

    def answer(message, keys):
        events.clear()
        events.push_keys(keys)
        w.pump(message)
        assert events.pending_steps() == 0, "keys left over: the word asked fewer questions"
        return [t for t, ch in w.net.sent if ch == 0]
    w.answer = answer
    yield w
    events.clear()


def spoken(w):
    return [e[1] for e in w.log if e[0] == "speak"]


BOX = ("1", "10", "2", "20", "0", "5")
DOOR = ("1", "3", "1", "3", "0", "0", "10", "10", "0", "500")
REVERB_DEFAULTS = ("1.0", "1.0", "0.32", "0.89", "1.49", "0.83", "0.05", "0.007", "1.26",
                   "0.011", "0.994", "0.0")
EAX_DEFAULTS = ("1.0", "1.0", "0.32", "0.89", "1.0", "1.49", "0.83", "1.0", "0.05", "0.007",
                "0.0", "1.26", "0.011", "0.0", "0.25", "0.0", "0.25", "0.0", "0.994", "5000.0",
                "250.0", "0.0")


@pytest.mark.parametrize("message, keys, record, first_prompt, menu", [
    ("buildsafezone 3 4", typed(*BOX), "addsafezone safezone:1:10:2:20:0:5",
     "enter the left x of safe zone", None),
    ("builddontuse", typed("0", "4", "0", "4", "0", "0"), "adddontuse notuse:0:4:0:4:0:0",
     "enter the left x", None),
    ("buildcoor", typed("a", "b", "c", "d", "e", "f"), "addcoor coor:a:b:c:d:e:f",
     "enter the left x to disable the coordinates", None),
    ("buildcamer", typed(*BOX), "addcamer camer:1:10:2:20:0:5",
     "enter the left x to disable the camera", None),
    ("buildmapmusic", typed("forest.ogg"), "mapmus music:forest.ogg",
     "type music name with format", None),
    ("buildescalator", typed("5", "6", "5", "6", "0", "0", "20", "5", "0", "150"),
     "addescalator escalator:5:6:5:6:0:0:20:5:0:150", "enter the x of this escalator", None),
    ("buildzone 4 5", typed(*BOX, "Market hall"), "addzone zone:1:10:2:20:0:5:Market hall",
     "enter the left x of your zone", None),
    ("buildanimalspawn", typed(*["1"] * 36), "spawnanimal animal:" + ":".join(["1"] * 36),
     "enter voice max amount", None),
    ("buildsign 3 4", typed("3", "4", "0", "Shop here"), "addsign sign:3:4:0:Shop here",
     "enter the x of your sign", None),
    ("buildtext_square", typed("3", "4", "0", "Mind the step"),
     "addtext_square text_square:3:4:0:Mind the step", "enter the x of this text square", None),
    ("buildni", typed(*BOX, "sword"), "addni disableitems:1:10:2:20:0:5:sword", "min x", None),
    ("buildhazard", typed("1", "10", "2", "20", "0", "0"),
     "addhazard platform:1:10:2:20:0:0:hazard", "enter the left x of this tile", None),
    ("itemspawninput", typed(*BOX, "3000", "2", "apple:pear"),
     "additem ispawn:1:10:2:20:0:5:3000:2:apple:pear", "enter the left x of item spawning", None),
    ("additem", typed(*BOX, "500", "3", "apple:pear"),
     "additem ispawn:1:10:2:20:0:5:500:3:apple:pear", "minx", None),
    ("buildtile 7 8", typed(*BOX) + picked(2), "addtile platform:1:10:2:20:0:5:stone",
     "enter the left x of this tile", "select platform type."),
    ("buildbreakable_wall", typed("1", "2", "3", "4", "5", "6", "9000", "100") + picked(3),
     "addinmap breakable_wall:1:2:3:4:5:6:sand:9000:100",
     "enter the left x of this breakable_wall", "select platform type."),
    ("buildsrc", typed(*BOX) + picked(1), "addinmap src:1:10:2:20:0:5:wind.ogg:-4",
     "enter the left x of this source", "Select an ambience"),
    ("buildamb", typed(*BOX) + picked(2), "addsrc amb:1:10:2:20:0:5:rain.ogg:0.0",
     "enter the left x of this ambience", "Select an ambience"),
    ("buildreverb x", typed("0", "10", "0", "10", "0", "5", *REVERB_DEFAULTS),
     "addinmap reverb:0:10:0:10:0:5:1.0:1.0:0.32:0.89:1.49:0.83:0.05:0.007:1.26:0.011:0.994:0.0",
     "enter the left x of reverb", None),
    ("buildeaxreverb", typed("0", "10", "0", "10", "0", "5", *EAX_DEFAULTS),
     "addinmap eaxreverb:0:10:0:10:0:5:" + ":".join(EAX_DEFAULTS),
     "enter the left x of eaxreverb", None),
    ("buildcamera", typed("yes"), "addinmap camerawall:yes",
     "type 1 if you want the camera to pass through walls, 0 otherwise", None),
    # Travel points and rewards: plain boxes; an empty coordinate is "auto".
    ("buildtpoint 1 2", typed("1", "5", "1", "5", "0", "0", "town", "07", "", "", "Welcome"),
     "addtpoint travelpoint:1:5:1:5:0:0:town:07:auto:auto:Welcome",
     "enter the left x of this travelpoint", None),
    ("buildatpoint", typed("1", "5", "1", "5", "0", "0", "town", "07", "", "", "Welcome") +
     picked(2), "addatpoint autotravelpoint:1:5:1:5:0:0:town:7:auto:auto:Welcome:portal",
     "enter the left x of this travelpoint",
     "Select the sound that should play after this travelpoint moves the user"),
    # A sound menu left without a choice: the record ends in an empty field.
    ("buildatpoint", typed("1", "5", "1", "5", "0", "0", "town", "", "", "", "Off") + picked(0),
     "addatpoint autotravelpoint:1:5:1:5:0:0:town:auto:auto:auto:Off:",
     "enter the left x of this travelpoint",
     "Select the sound that should play after this travelpoint moves the user"),
    ("buildrevard", typed("1", "5", "1", "5", "0", "0", "town", "07", "", "", "sword",
                          "3 coins"),
     "revard revard:1:5:1:5:0:0:town:07:auto:auto:sword:3 coins",
     "enter the left x of this revard", None),
    # Bounds go out as the number the client reads from them.
    ("buildrevard", typed("01", "2.50", "x", "5", "0", "0", "town", "", "", "", "", ""),
     "revard revard:1:2.5:0:5:0:0:town:auto:auto:auto::",
     "enter the left x of this revard", None),
])
def test_each_word_sends_its_record(b, message, keys, record, first_prompt, menu):
    assert b.answer(message, keys) == [record]
    assert b.prompts[0] == first_prompt
    assert [m[0] for m in b.menus] == ([menu] if menu else [])
    assert all(m[2:] == (True,) for m in b.menus)
    assert spoken(b) == []


def test_the_door_asks_its_form_password_and_four_sounds(b):
    sent = b.answer("builddoor", typed(*DOOR, "") + picked(1) + picked(2) + picked(1) +
                    picked(2))
    assert sent == ["adddoor door:1:3:1:3:0:0:10:10:0:500:hum.ogg:slide.ogg:creak.ogg:click.ogg"]
    assert b.prompts[-1] == ("Enter the password for this door. If you don't want a password, "
                             "leave this blank")
    assert b.prompts[9] == ("enter the speed to move the player to the destination in "
                            "Milliseconds (1000=1second)")
    assert [m[0] for m in b.menus] == [
        "Select the door sound, that when the player listen to it",
        "Select the door moving sound, that when the player moving to the destination coords",
        "Select the door open sound, that when the player click on it",
        "Select the door close sound, that when the player click on it"]
    # Each sound heard as its file, the name handed back without ".ogg".
    assert b.menus[0][1] == [("hum.ogg", "hum"), ("bell.ogg", "bell")]
    b.net.sent.clear()
    sent = b.answer("builddoor", typed(*DOOR, "open sesame") + picked(2) * 4)
    assert sent == ["adddoor door:1:3:1:3:0:0:10:10:0:500:bell.ogg:slide.ogg:bang.ogg:click.ogg:"
                    "open sesame"]


@pytest.mark.parametrize("message, keys, prompts, menus, said", [
    # The first empty answer ends a form: "canceled" once, no further prompt.
    ("buildcamer", typed("1", "10", ""), 3, 0, ["canceled"]),
    ("buildsafezone", typed("1", ESC), 2, 0, ["canceled"]),
    ("buildeaxreverb", typed(*["1"] * 19, ""), 20, 0, ["canceled"]),
    ("buildanimalspawn", typed(*["1"] * 35, ""), 36, 0, ["canceled"]),
    ("buildmapmusic", typed(""), 1, 0, ["canceled"]),
    # A cancelled form opens no picker.
    ("buildtile", typed("1", "2", ""), 3, 0, ["canceled"]),
    ("buildsrc", typed(""), 1, 0, ["canceled"]),
    # A picker left without a choice: the tile says nothing, the ambiences say "canceled".
    ("buildtile", typed(*BOX) + picked(0), 6, 1, []),
    ("buildbreakable_wall", typed(*BOX, "9000", "100") + picked(0), 8, 1, []),
    ("buildsrc", typed(*BOX) + picked(0), 6, 1, ["canceled"]),
    ("buildamb", typed(*BOX) + picked(0), 6, 1, ["canceled"]),
    # The door's password box comes after a cancelled form too, and then nothing more.
    ("builddoor", typed("", "whatever"), 2, 0, ["canceled"]),
    # Leaving any of the door's sound pickers cancels the door.
    ("builddoor", typed(*DOOR, "") + picked(1) * 3 + picked(0), 11, 4, ["canceled"]),
    ("builddoor", typed(*DOOR, "") + picked(0), 11, 1, ["canceled"]),
    # The item names are asked after a cancelled form as well; empty names say nothing.
    ("itemspawninput", typed("", "a:b"), 2, 0, ["canceled"]),
    ("itemspawninput", typed(*BOX, "1", "2", ""), 9, 0, []),
    # ":" in an answer would shift the record's fields: refused.
    ("buildsafezone", typed("1:2"), 1, 0, ["canceled"]),
    ("buildzone", typed(*BOX, "Market:north"), 7, 0, ["canceled"]),
    ("buildsign", typed("3", "4", "0", "a:b"), 4, 0, ["canceled"]),
    ("buildmapmusic", typed("a:b.ogg"), 1, 0, ["canceled"]),
    ("builddoor", typed(*DOOR, "pass:word"), 11, 0, ["canceled"]),
    ("buildtpoint", typed("1", "5", "1", "5", "0", "0", "old:town"), 7, 0, ["canceled"]),
    ("buildrevard", typed(*["1"] * 6, "town", "", "", "", "a:b"), 11, 0, ["canceled"]),
    # An empty bound or destination map leaves the point nowhere: refused at that box.
    ("buildtpoint", typed("1", "5", ESC), 3, 0, ["canceled"]),
    ("buildatpoint", typed(*["1"] * 6, ""), 7, 0, ["canceled"]),
    ("buildrevard", typed(""), 1, 0, ["canceled"]),
])
def test_cancelled_and_refused_answers_send_nothing(b, message, keys, prompts, menus, said):
    assert b.answer(message, keys) == []
    assert len(b.prompts) == prompts and len(b.menus) == menus
    assert spoken(b) == said


def test_the_reverb_builders_serve_the_window_once_after_a_cancel(b):
    frames = []
    real = b.q.process_events
    b.monkeypatch.setattr(b.q, "process_events", lambda *a: frames.append(1) or real(*a))
    for word in ("buildreverb", "buildeaxreverb", "buildcamera", "buildsafezone"):
        frames.clear()
        assert b.answer(word, typed("")) == []
        assert len(frames) == (1 if word != "buildsafezone" else 0), word


def test_a_word_written_otherwise_is_no_builder_word(b):
    assert b.answer("BuildSafeZone", []) == []
    assert b.prompts == [] and spoken(b) == ["BuildSafeZone"]


def test_the_record_is_built_from_the_answers_alone(b):
    # While the picker is open the world tick serves the server's next message; it changes
    # nothing of the record.
    events.push_keys(typed(*BOX) + ["frames 3"] + picked(1))
    b.net.events += [event(0, "buildtile"), event(0, "play_s bell.ogg")]
    b.q.netloop()
    assert events.pending_steps() == 0
    assert b.net.sent == [("addtile platform:1:10:2:20:0:5:grass", 0)]
    assert ("p.play_stationary", "bell.ogg", False) in b.log
