"""The in-game menus: the inventory (channel 19, the I key, Tab and Enter, the item actions),
the players menu and the tracking menu against a scripted server, and the menus that hand a
choice back (the zone menu, the teleporter menu, the server menu's back path) over a scripted
list menu in this process."""
import threading
import types

import pytest

from gamefixtures import LEAVE, entry_and_play, play
from netstandins import calls, w  # noqa: F401  (fixture)

ENTRY = ("expect_any", 0, 7)


def test_inventory_from_the_server_to_the_menu_and_the_keys(workdir, host, scripted_server,
                                                            records):
    server = scripted_server([
        ENTRY,
        ("send", 19, '{"Gold": 5, "Wood": 12, "Stone": 3, "Bad": 1.5}'),
        ("send", 0, "inventory here"),       # no word: spoken as it stands
        ("expect", 0, "xplay invopen"),
        ("expect", 0, "invdata Wood=12\nGold=5\nStone=3\n"),
        ("expect", 0, "storecoinamount Wood"),
        ("expect", 0, "xplay invopen"),
        ("expect", 0, "useitem Stone"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech inventory here", "key i",
        "wait_speech Inventory menu. You have 3 items.", "key DOWN", "key DOWN",
        "key LALT+UP", "frames 2", "key SPACE", "key LALT+UP",
        "wait_speech this item is already in the top", "key ESCAPE", "frames 2",
        # The reviewed line steps over the new order, counted without an empty last line.
        "key TAB", "wait_speech Gold: 5. 2/3", "key LSHIFT+TAB", "wait_speech Wood: 12. 1/3",
        "key i", "wait_speech Inventory menu.", "key END", "key RETURN", "frames 3",
        "key RETURN", "sleep_ms 300",
    ]
    out = play(host, server, keys + LEAVE, watch="(g.inv, g.invpos)")
    assert out["state"]["watch"] == ["Wood=12\nGold=5\nStone=3", 2]
    spoken = records.spoken()
    assert spoken[spoken.index("Inventory menu. You have 3 items.") + 1:][:2] == [
        "Gold: You have 5.", "Wood: You have 12."]
    sounds = [c[1] for c in out["calls"] if c[0] == "sound"]
    assert sounds.count("inventory12.ogg") == 1   # one accepted move; the refusal plays none


def test_players_menu_and_tracking_menu(workdir, host, scripted_server, records):
    server = scripted_server([
        ENTRY,
        ("send", 0, "plmenu alice\n\nbob carol"),
        ("expect", 0, "whichmap alice"),
        ("expect", 0, "statsinfo bob"),
        ("expect", 4, "pm bob hi there"),
        ("expect", 3, "admreply bob ok"),
        ("expect", 0, "requestplayerlist"),          # the player left the menu, pressed T
        ("send", 0, "playerdata ann\n\nbob\n"),
        ("expect", 0, "track bob"),
        ("send", 0, "playerdata ann"),
        ("expect", 0, "lchannel"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Players menu.", "key F1",            # nothing focused: nothing sent
        "key DOWN", "key F1", "key DOWN", "key LCTRL+c", "wait_speech bob Copied.",
        "key LSHIFT+RETURN", "key RETURN",
        "wait_speech Type the private message you want to send to bob and press enter",
        "text hi there", "key RETURN", "frames 2", "key LCTRL+r",
        "wait_speech Enter message to bob", "text ok", "key RETURN", "frames 2", "key ESCAPE",
        "frames 2", "key t",
        "wait_speech Who do you want to track?", "key DOWN", "key DOWN", "key RETURN",
        "wait_speech Who do you want to track?", "key END", "key RETURN",
        "wait_speech you stopped tracking carl", "frames 2", "key F5", "sleep_ms 300",
    ]
    out = play(host, server, keys + LEAVE, setup="""
g.trackplayer = "carl"
g.should_translate = True
q.google_translate = lambda source, target, text: None    # no language: sent as typed
""", watch="g.trackplayer")
    assert out["state"]["watch"] == ""
    spoken = records.spoken()
    assert "stop tracking to carl" in spoken
    got = entry_and_play(server.received())[1]
    assert (0, "track ann") not in got and got.count((0, "whichmap alice")) == 1


class ScriptedMenu:
    """The shared list menu with its `run` answered from a list of results; each run records
    its prompt, its start and the items it offered."""

    def __init__(self, results, on_run=None):
        self.results = list(results)
        self.runs = []
        self.on_run = on_run
        self.reset()

    def reset(self, everything=True):
        self.items, self.position = [], -1
        self.storeitems, self.storeamounts = [], []
        self.callback = self.callback2 = None
        return True

    def add_item_tts(self, text, name=None, *rest):
        self.items.append((text, name))

    def add_item(self, sound, name=None, *rest):
        self.items.append((sound, name))

    def get_item_name(self, position):
        return self.items[position - 1][1] if 0 < position <= len(self.items) else ""

    def run(self, prompt, flag=True, start=0):
        self.runs.append((prompt, start, list(self.items)))
        if self.on_run:
            self.on_run(self)
        result = self.results.pop(0)
        self.position = result - 1
        return result

    def play(self, sound):
        pass


def test_zone_menu_announces_the_chosen_zone_on_this_map(w):
    # Too few fields, or a point that is no number: left out.
    w.monkeypatch.setattr(w.g, "mapzones", ["0:10:0:20:0:4:Hall", "1:2:3", "a:1:0:1:0:1:Bad",
                                            "5:6:7:8:9:9:Yard"])
    w.rec("tell_where")
    for result in (2, 0, 1, 3):
        w.monkeypatch.setattr(w.q, "m", ScriptedMenu([result]))
        w.q.checkzones()
    offered = w.q.m.runs[0][2]
    assert offered == [("Stop tracking", "stoptrack"), ("Hall", "Hall"), ("Yard", "Yard")]
    assert calls(w.log, "tell_where") == [(0, 0, 0, "main"), (5, 7, 9, "main")]
    assert calls(w.log, "speak") == [("Canceled",), ("the track you'r tracked is stopped",)]


def test_teleporter_menu_answers_and_keeps_the_world_going(w):
    for result, sent in ((2, "tp 2"), (0, "tp back")):
        menu = ScriptedMenu([result])
        w.monkeypatch.setattr(w.q, "m", menu)
        w.q.teleporterserverside_menu("tp", "Where to?", "A:1[]nothing[]B:2:x")
        assert menu.runs[0][:1] == ("Where to?",) and menu.runs[0][2] == [("A", "1"), ("B", "2")]
        assert menu.callback is w.q.mainloop
        assert w.net.sent[-1] == (sent, 0)
    w.net.sent.clear()
    w.q.teleporterserverside_menu("tp", "Where to?", "")
    assert w.net.sent == []


def test_going_back_and_forth_ten_thousand_times_keeps_the_stacks_flat(w):
    """Each round: a menu is chosen in, the next one is opened and left, and the first is
    reopened; the reopening runs in the same call, on a thread with a small stack."""
    for n in ("p1", "p2", "p3", "p4", "p5"):
        w.monkeypatch.setattr(w.g, n, [])
    w.monkeypatch.setattr(w.q, "process_events", lambda: None)
    rounds = 10000
    depth = []

    def on_run(menu):
        depth.append(len(w.g.p1))

    menu = ScriptedMenu([2] + [0, 2] * rounds, on_run)
    w.monkeypatch.setattr(w.q, "m", menu)
    failure = []

    def server():
        try:
            w.q.serverside_menu("buy", "Shop", "A<a\tB<b")
            for _ in range(rounds):
                w.q.serverside_menu("size", "Sizes", "Big<big\tSmall<small")
        except BaseException as e:   # noqa: B902 (reported below)
            failure.append(e)

    threading.stack_size(256 * 1024)
    try:
        t = threading.Thread(target=server)
        t.start()
        t.join()
    finally:
        threading.stack_size(0)
    assert not failure, failure
    assert max(depth) <= 1 and len(w.g.p1) == 1 and all(len(getattr(w.g, n)) == 1
                                                         for n in ("p2", "p3", "p4", "p5"))
    assert w.net.sent[-3:] == [("mpacket buy", 0), ("mitems A<a\tB<b", 0), ("buy b", 0)]
    # The reopened menu starts on the item chosen before.
    assert menu.runs[-1][:2] == ("Shop", 1)


def test_inventory_operations_and_the_stack_bound(w):
    w.monkeypatch.setattr(w.g, "inv", "a=1\nb=2")
    w.monkeypatch.setattr(w.g, "invpos", 7)
    w.q.useitem()
    w.q.give("c", 2)
    w.q.give("a", -1)
    assert w.g.inv == "b=2\nc=2" and w.q.count_total_items() == 4
    assert w.q.get_inv_item_count() == 2
    w.q.cycle_inv(0)
    assert w.g.invpos == 0
    w.g.inv = "a=x"
    try:
        w.q.count_total_items()
        raise AssertionError("a broken amount was counted")
    except ValueError:
        pass
    assert calls(w.log, "speak") == [("CRITICAL ERROR!",), ("b: 2. 1/2",)]
    # A long chain of choices keeps the newest entries only.
    for n in ("p1", "p2", "p3", "p4", "p5"):
        w.monkeypatch.setattr(w.g, n, [])
    w.monkeypatch.setattr(w.q, "m", ScriptedMenu([1] * 300))
    for i in range(300):
        w.q.serverside_menu("w%d" % i, "T", "A<a\t")
    assert len(w.g.p1) == 256 and w.g.p1[-1] == "w299" and len(w.g.p5) == 256


def test_inventory_moves_to_either_end_and_the_refusals(workdir, host, scripted_server, records):
    server = scripted_server([
        ENTRY,
        ("send", 19, '{"Gold": 5, "Wood": 12, "Stone": 3}'),
        ("send", 0, "inventory here"),
        ("expect", 0, "xplay invopen"),
        # Nothing focused: Space and the Alt keys send nothing and say nothing.
        ("expect", 0, "invdata Wood=12\nGold=5\nStone=3\n"),      # Alt+Down on Gold
        ("expect", 0, "invdata Wood=12\nStone=3\nGold=5\n"),      # Alt+End
        ("expect", 0, "invdata Gold=5\nWood=12\nStone=3\n"),      # Alt+Home
        ("expect", 0, "storecoinamount Gold"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech inventory here", "key i", "wait_speech Inventory menu. You have 3 items.",
        "key SPACE", "key LALT+UP", "key LALT+DOWN", "key LALT+HOME", "key LALT+END",
        "frames 3", "key DOWN", "wait_speech Gold: You have 5.",
        "key LALT+DOWN", "frames 2", "key LALT+END", "frames 2",
        "key LALT+DOWN", "wait_speech this item is already in the bottom",
        "key LALT+END", "wait_speech this item is already in the bottom",
        "key LALT+HOME", "frames 2", "key SPACE", "frames 2", "key ESCAPE", "frames 3",
    ]
    out = play(host, server, keys + LEAVE, setup="g.invpos = 1", watch="(g.inv, g.invpos)")
    # Cancelled: the reviewed line stays.
    assert out["state"]["watch"] == ["Gold=5\nWood=12\nStone=3", 1]
    spoken = records.spoken()
    opened = spoken.index("Inventory menu. You have 3 items.")
    assert spoken[opened + 1:opened + 2] == ["Gold: You have 5."]
    assert spoken.count("this item is already in the bottom") == 2
    assert "this item is already in the top" not in spoken
    sounds = [c[1] for c in out["calls"] if c[0] == "sound"]
    assert sounds.count("inventory12.ogg") == 3
    loaded = [r["args"][0] for r in records.read("sound") if r["call"] == "load"]
    assert loaded.count("invopen.ogg") == 1 and loaded.count("invclose.ogg") == 1


def test_players_menu_queries_and_a_translated_private_message(workdir, host, scripted_server,
                                                               records):
    server = scripted_server([
        ENTRY,
        ("send", 0, "plmenu alice\nbob carol\nowner:z"),
        # F4, F2 and F3 in one pass go out in the menu's own order.
        ("expect", 0, "whatlevel alice"),
        ("expect", 0, "rank alice"),
        ("expect", 0, "whichchannel alice"),
        ("expect", 0, "rank bob"),
        ("expect", 4, "pm bob [en>es] hello there"),
        ("expect", 3, "admreply bob as typed"),
        ("expect", 0, "whatlevel owner:z"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Players menu.", "key DOWN", "key F4 F2 F3", "frames 2",
        "key DOWN", "key F3", "key RETURN",
        "wait_speech Type the private message you want to send to bob and press enter",
        "text hello there", "key RETURN", "frames 2", "key LCTRL+r",
        "wait_speech Enter message to bob", "text as typed", "key RETURN", "frames 2",
        "key DOWN", "key F2", "frames 2", "key ESCAPE", "sleep_ms 300",
    ]
    play(host, server, keys + LEAVE, setup="""
g.should_translate = True
g.sendsourcelang, g.sendtargetlang = "en", "es"
q.google_translate = lambda source, target, text: "[%s>%s] %s" % (source, target, text)
""")
    assert entry_and_play(server.received())[1] == [
        (0, "whatlevel alice"), (0, "rank alice"), (0, "whichchannel alice"), (0, "rank bob"),
        (4, "pm bob [en>es] hello there"), (3, "admreply bob as typed"),
        (0, "whatlevel owner:z"), (0, "close")]


@pytest.mark.parametrize("rights, replies", [
    ("", False),
    ("g.admin = True", True),
    ("g.builder = True", True),
])
def test_staff_reply_in_a_packaged_client_needs_staff_or_builder_rights(
        workdir, host, scripted_server, records, rights, replies):
    reply = [("expect", 3, "admreply alice ok")] if replies else []
    server = scripted_server([
        ENTRY,
        ("send", 0, "plmenu alice\nbob"),
        *reply,
        ("expect", 0, "whatlevel alice"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    answer = ["wait_speech Enter message to alice", "text ok", "key RETURN"] if replies else []
    keys = ["wait_speech Players menu.", "key DOWN", "key LCTRL+r", *answer, "frames 2",
            "key F2", "frames 2", "key ESCAPE", "sleep_ms 300"]
    out = play(host, server, keys + LEAVE, setup=rights + "\nstate['packaged'] = q.SCRIPT_COMPILED",
               packaged=True)
    assert out["state"]["packaged"] is True
    opened = [c[2] for c in out["calls"] if c[:2] == ["open", "input_box"]]
    assert opened == (["Enter message to alice"] if replies else [])
    assert entry_and_play(server.received())[1] == [
        *[(3, "admreply alice ok")] * replies, (0, "whatlevel alice"), (0, "close")]


def test_all_players_list_stands_up_searches_and_sends_a_message(workdir, host, scripted_server,
                                                                 records):
    server = scripted_server([
        ENTRY,
        ("send", 0, "playerallmenu ann\nbob\ncat"),
        ("expect", 13, "sitFalse"),
        ("expect", 0, "playonmap unduck.ogg"),
        ("expect", 0, "whichmap ann"),
        # F4, F2 and F3 in one pass go out in the list's own order.
        ("expect", 0, "whatlevel ann"),
        ("expect", 0, "rank ann"),
        ("expect", 0, "whichchannel ann"),
        ("expect", 4, "pm ann hi there"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Players menu. Please select", "key DOWN", "key DOWN", "wait_speech cat",
        "text z", "frames 3", "key F1", "frames 2", "key F4 F2 F3", "frames 2", "key RETURN",
        "wait_speech Type the private message you want to send to ann and press enter",
        "text hi there", "key RETURN", "frames 3", "key RETURN",
        "wait_speech Type the private message you want to send to ann", "key RETURN",
        "wait_speech the message can't leave blank", "frames 2", "key ESCAPE", "sleep_ms 300",
    ]
    # The player has been ducking for 2500 ms when the list opens; the private message goes
    # out as typed although translation is on.
    out = play(host, server, keys + LEAVE, setup="""
g.should_translate = True
q.google_translate = lambda source, target, text: "translated"
class _Ducked:
    elapsed = 2500
    def restart(self):
        self.elapsed = 0
_list = q.playerallmenu
def _playerallmenu(users):
    g.sit, g.shoes, g.sitdo, g.walktime = True, False, True, 500
    g.sittimer = _Ducked()
    return _list(users)
q.playerallmenu = _playerallmenu
""", watch="[g.sit, g.sitdo, g.walktime, g.sittimer.elapsed]")
    assert out["state"]["watch"] == [False, False, 200, 0]
    assert ["sound", "unduck.ogg"] in out["calls"]
    play_part = entry_and_play(server.received())[1]
    assert play_part[:7] == [(13, "sitFalse"), (0, "playonmap unduck.ogg"), (0, "whichmap ann"),
                             (0, "whatlevel ann"), (0, "rank ann"), (0, "whichchannel ann"),
                             (4, "pm ann hi there")]
    spoken = records.spoken()
    # The letter that no entry starts with moved to the first entry and said nothing.
    assert spoken[spoken.index("cat") + 1] == (
        "Type the private message you want to send to ann and press enter")


def test_wand_callback_asks_about_the_focused_magic(w):
    import events
    import menu_system
    w.monkeypatch.setattr(w.q, "fallcheck", lambda: None)   # no floor here: no fall
    menu = menu_system.menu()
    menu.add_item_tts("fire ball", "fire ball")
    menu.add_item_tts("Ice", "ice")
    # The whole name goes out, blanks included; nothing while no magic is focused.
    for position, key, sent in ((0, "SPACE", [("manainfo fire ball", 0)]),
                                (1, "F1", [("magicinfo ice", 0)]),
                                (1, "SPACE F1", [("manainfo ice", 0), ("magicinfo ice", 0)]),
                                (1, "RETURN", []), (-1, "SPACE", [])):
        events.clear()
        events.push_keys(["key " + key])
        events.process_events()
        menu.position = position
        w.net.sent.clear()
        assert w.q.wandclb(menu, "not read") == 0
        assert w.net.sent == sent, key
    events.clear()


def stack(*entries):
    """The server-menu back stack as five lists, from (answer, title, items, store, focus)."""
    return {"p%d" % (i + 1): [e[i] for e in entries] for i in range(5)}


SIZES = ("size", "Sizes", "Big<big\tSmall<small", False, 1)
SHOP = ("buy", "Shop", "A<a\tB<b", False, 0)
OTHER = ("other", "Other", "X<x\tY<y", False, 0)


@pytest.mark.parametrize("leave_by, entries, sent, reopened, left", [
    # The server opened the menu chosen in again: leaving it takes its entry off and goes back
    # to the one below, which is chosen in again.
    (0, (SIZES, SHOP), ["mpacket size", "mitems Big<big\tSmall<small", "size small"],
     ("Sizes", 1), ["size"]),
    # Entries of this answer word below the top go as well; the others stay.
    (0, (OTHER, SHOP, SIZES, SHOP),
     ["mpacket size", "mitems Big<big\tSmall<small", "size small"], ("Sizes", 1),
     ["other", "size"]),
    (0, (SHOP,), ["buy back"], None, []),
    # Choosing the item whose id is "back" leaves the menu the same way: nothing is pushed.
    (3, (SIZES,), ["mpacket size", "mitems Big<big\tSmall<small", "size small"],
     ("Sizes", 1), ["size"]),
    (3, (), ["buy back"], None, []),
])
def test_leaving_a_menu_prunes_its_own_entries_from_the_back_stack(w, leave_by, entries, sent,
                                                                   reopened, left):
    for name, values in stack(*entries).items():
        w.monkeypatch.setattr(w.g, name, values)
    w.monkeypatch.setattr(w.q, "process_events", lambda: None)
    menu = ScriptedMenu([leave_by, 2])
    w.monkeypatch.setattr(w.q, "m", menu)
    w.q.serverside_menu("buy", "Shop", "A<a\tB<b\tGo back<back")
    assert [t for t, _ in w.net.sent] == sent
    assert [r[:2] for r in menu.runs[1:]] == ([reopened] if reopened else [])
    assert w.g.p1 == left and all(len(getattr(w.g, "p%d" % i)) == len(left) for i in range(2, 6))


def test_prompt_answers_or_goes_back_and_restarts_the_clear_timer(w):
    restarts = []
    w.monkeypatch.setattr(w.g, "pcleartimer",
                          types.SimpleNamespace(elapsed=0, restart=lambda: restarts.append(1)))
    for name, values in stack(SHOP, SIZES).items():
        w.monkeypatch.setattr(w.g, name, values)
    w.monkeypatch.setattr(w.q, "process_events", lambda: None)
    answers = []
    w.monkeypatch.setattr(w.q, "get_input", lambda prompt, *rest: answers.pop(0))
    depth = []
    menu = ScriptedMenu([2], lambda m: depth.append(len(w.g.p1)))
    w.monkeypatch.setattr(w.q, "m", menu)

    def prompt(answer):
        answers.append(answer)
        restarts.clear()
        w.net.sent.clear()
        w.q.serverbox(0, 100, 0, 0, "say", "Type it")

    # An answer goes out; the stack stays.
    prompt(" hi ")
    assert w.net.sent == [("say  hi ", 0)] and restarts == [1] and w.g.p1 == ["buy", "size"]
    # No answer: the newest menu opens again at its start, its entry off the stack while it
    # runs, and nothing is said to the server but that menu's own answer.
    prompt("")
    assert menu.runs == [("Sizes", 0, [("Big", "big"), ("Small", "small")])] and depth == [1]
    assert w.net.sent == [("size small", 0)]
    # With nothing to go back to, nothing happens, but the timer starts again.
    for name in ("p1", "p2", "p3", "p4", "p5"):
        setattr(w.g, name, [])
    prompt("")
    assert w.net.sent == [] and restarts == [1] and len(menu.runs) == 1


@pytest.mark.parametrize("tracked, result, said, sent", [
    ("", 0, "you are not tracking anyone", []),
    # A player called "back" is taken for the stop entry.
    ("", 2, "you are not tracking anyone", []),
    ("bob", 3, "you stopped tracking bob", []),
    ("bob", 0, "you stopped tracking bob", []),
    ("bob", 1, None, [("track ann", 0)]),
])
def test_tracking_menu_choices_and_what_they_say(w, tracked, result, said, sent):
    w.monkeypatch.setattr(w.g, "trackplayer", tracked)
    menu = ScriptedMenu([result])
    w.monkeypatch.setattr(w.q, "m", menu)
    w.pump("playerdata ann\nback\n")
    offered = [("ann", "ann"), ("back", "back")]
    if tracked:
        offered.append(("stop tracking to " + tracked, "back"))
    assert menu.runs == [("Who do you want to track?", 0, offered)]
    assert calls(w.log, "speak") == ([(said,)] if said else [])
    assert w.net.sent == sent
    assert w.g.trackplayer == (tracked if sent else "")


def test_teleporter_back_item_answers_back(w):
    menu = ScriptedMenu([2])
    w.monkeypatch.setattr(w.q, "m", menu)
    w.q.teleporterserverside_menu("tp", "Where to?", "Hall:1[]Go back:back:x")
    assert menu.runs[0][2] == [("Hall", "1"), ("Go back", "back")]
    assert w.net.sent == [("tp back", 0)]


@pytest.mark.parametrize("packaged, said", [(False, [("That zone could not be found",)]),
                                            (True, [])])
def test_zone_menu_when_the_chosen_zone_is_gone(w, packaged, said):
    w.monkeypatch.setattr(w.q, "SCRIPT_COMPILED", packaged)
    w.monkeypatch.setattr(w.g, "mapzones", ["0:10:0:20:0:4:Hall"])
    w.rec("tell_where")

    def new_map(menu):   # a new map came while the menu was open
        w.g.mapzones = ["1:2:1:2:0:0:Yard"]

    w.monkeypatch.setattr(w.q, "m", ScriptedMenu([2], new_map))
    w.q.checkzones()
    assert calls(w.log, "speak") == said and calls(w.log, "tell_where") == []
