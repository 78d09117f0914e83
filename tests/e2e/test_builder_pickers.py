"""The builder pickers, in process: each lists the names of its list text on the shared menu
and hands back the chosen name; the platform-type picker speaks its entries, installs its
callbacks and serves one network event before its menu opens."""
import pytest

import events
from netstandins import w  # noqa: F401  (fixture)

SOUND_PICKERS = [
    ("dloop", "doorsound", "Select the door sound, that when the player listen to it"),
    ("dropen", "dooropen", "Select the door open sound, that when the player click on it"),
    ("drclose", "doorclose", "Select the door close sound, that when the player click on it"),
    ("drmoving", "doormovingsnd",
     "Select the door moving sound, that when the player moving to the destination coords"),
    ("atpointsoundmenu", "atpointsounds",
     "Select the sound that should play after this travelpoint moves the user"),
    ("list_ambiences", "srctypes", "Select an ambience"),
]


@pytest.fixture
def p(w):
    """`w` with the shared menu's run replaced: it records what the menu holds when it runs
    and answers with `w.choice`."""
    q = w.q
    w.runs, w.choice = [], 0

    def run(prompt, *rest):
        m = q.m
        w.runs.append({"prompt": prompt, "rest": rest, "polls": w.net.polls,
                       "items": [(i.is_tts, i.sound_file or i.text, i.name) for i in m.items],
                       "callback": m.callback, "callback2": m.callback2,
                       "positions": m.speak_position_information})
        return w.choice
    w.monkeypatch.setattr(q.m, "run", run)
    return w


@pytest.mark.parametrize("picker, list_name, prompt", SOUND_PICKERS)
def test_sound_pickers(p, picker, list_name, prompt):
    q = p.q
    p.monkeypatch.setattr(q, list_name, "first one\nsecond\nthird", raising=False)
    p.choice = 2
    polls = p.net.polls
    assert getattr(q, picker)() == "second"
    run, = p.runs
    assert run["prompt"] == prompt and run["rest"] == (True,)
    # Heard as sound files; named by the line, without ".ogg".
    assert run["items"] == [(False, "first one.ogg", "first one"), (False, "second.ogg", "second"),
                            (False, "third.ogg", "third")]
    assert run["callback"] is q.mainloop and run["callback2"] is None
    assert run["polls"] == polls                         # no network event of its own
    p.choice = 0
    assert getattr(q, picker)() == ""
    # Each opening reads the list anew; an empty part is an entry with an empty name.
    p.monkeypatch.setattr(q, list_name, "new\n\nlast", raising=False)
    p.choice = 2
    assert getattr(q, picker)() == ""
    assert p.runs[-1]["items"] == [(False, "new.ogg", "new"), (False, ".ogg", ""),
                                   (False, "last.ogg", "last")]


def test_platform_type_picker(p):
    q = p.q
    p.monkeypatch.setattr(q, "tiletypes", "grass\nstone wall\nsand", raising=False)
    p.choice = 2
    polls = p.net.polls
    assert q.plattypemenu() == "stone wall"
    run, = p.runs
    assert run["prompt"] == "select platform type." and run["rest"] == (True,)
    assert run["items"] == [(True, "grass", "grass"), (True, "stone wall", "stone wall"),
                            (True, "sand", "sand")]
    assert run["positions"] is True
    assert run["callback"] is q.plm and run["callback2"] is q.mainloop
    assert run["polls"] == polls + 1                     # one event served before the menu
    # The menu keeps the picker's callback until the next menu is prepared.
    assert q.m.callback is q.plm
    q.setupmenu()
    assert q.m.callback is q.mainloop
    p.choice = 0
    assert q.plattypemenu() == ""


def test_platform_types_are_added_after_what_the_menu_holds(p):
    q = p.q
    p.monkeypatch.setattr(q, "tiletypes", "grass\nsand", raising=False)
    q.setupmenu()
    q.m.add_item_tts("first", "first")
    q.addplattypes()
    assert [(i.text, i.name) for i in q.m.items] == [("first", "first"), ("grass", "grass"),
                                                     ("sand", "sand")]


def test_a_picker_chosen_with_the_keys(w):
    # The real menu: Down twice and Return choose the second entry; Escape leaves.
    q = w.q
    w.monkeypatch.setattr(q, "srctypes", "wind\nrain", raising=False)
    w.monkeypatch.setattr(q, "tiletypes", "grass\nsand", raising=False)
    for keys, picker, chosen in ((["key DOWN", "key DOWN", "key RETURN"], "list_ambiences", "rain"),
                                 (["key DOWN", "key RETURN"], "plattypemenu", "grass"),
                                 (["key DOWN", "key ESCAPE"], "plattypemenu", "")):
        events.clear()
        events.push_keys(keys)
        assert getattr(q, picker)() == chosen
        assert events.pending_steps() == 0
    events.clear()



# ---- what the builder words do with a picker's choice ----------------------------------------

from test_net_builders import BOX, DOOR, b, picked, spoken, typed  # noqa: E402,F401  (fixture)

BAD_NAMES = ["../up", "a:b", "s" * 256]


@pytest.mark.parametrize("bad", BAD_NAMES, ids=lambda n: n[:8])
@pytest.mark.parametrize("message, before, list_name, menus", [
    # Each of the door's four pickers, the ambience of a source and of an ambience box, and
    # the sound of a travel point.
    ("builddoor", typed(*DOOR, ""), "doorsound", 1),
    ("builddoor", typed(*DOOR, "") + picked(1), "doormovingsnd", 2),
    ("builddoor", typed(*DOOR, "") + picked(1) * 2, "dooropen", 3),
    ("builddoor", typed(*DOOR, "") + picked(1) * 3, "doorclose", 4),
    ("buildsrc", typed(*BOX), "srctypes", 1),
    ("buildamb", typed(*BOX), "srctypes", 1),
    ("buildatpoint", typed("1", "5", "1", "5", "0", "0", "town", "", "", "", "Off"),
     "atpointsounds", 1),
])
def test_a_picked_entry_that_is_no_plain_sound_name_cancels(b, message, before, list_name,
                                                            menus, bad):
    b.monkeypatch.setattr(b.q, list_name, "fine\n" + bad, raising=False)
    # The door's later pickers would be answered: a door that went on would send its record.
    later = picked(1) * (4 - menus) if message == "builddoor" else []
    events.clear()
    events.push_keys(before + picked(2) + later)
    b.pump(message)
    assert b.net.sent == []
    assert len(b.menus) == menus and b.menus[-1][1][1][1] == bad
    assert spoken(b) == ["canceled"]
    assert events.pending_steps() == len(later)


@pytest.mark.parametrize("message, before", [
    ("buildtile", typed(*BOX)), ("buildbreakable_wall", typed(*BOX, "9000", "100"))])
def test_a_picked_tile_type_that_would_shift_the_record_cancels(b, message, before):
    b.monkeypatch.setattr(b.q, "tiletypes", "grass\nstone:wall\nmud\rpit", raising=False)
    for n in (2, 3):
        b.log.clear()
        assert b.answer(message, before + picked(n)) == []
        assert spoken(b) == ["canceled"]
    assert b.answer(message, before + picked(1))[0].split(":")[7] == "grass"
