"""The server's menus, boxes, forms and message box during play: a scripted server sends the
words, the player answers through the key queue, and the server checks every reply in order.

Each game case waits for the seven entry messages of play first, then sends its words; a
reply the server expects holds its next word until the reply has come."""
import os

import pytest

from gamefixtures import LEAVE, entry_and_play, play
from netstandins import calls, event, w  # noqa: F401  (fixture)

ENTRY = ("expect_any", 0, 7)
SEP = "SPLITS_THE_PARTS_OF_EDITLINE"


def said(records):
    return records.spoken()


def test_line_menus_and_boxes_answer_on_channel_0(workdir, host, scripted_server, records):
    server = scripted_server([
        ENTRY,
        ("send", 0, "menueditline a\nowner: x\nb"),
        ("expect", 0, "editlinemenu b"),
        ("send", 0, "menudeleteline a\n\nb"),
        ("expect", 0, "requestplayerlist"),        # the player left that menu, then pressed T
        ("send", 0, "editline back"),
        ("send", 0, "editline 3 hello"),
        ("expect", 0, "editline" + SEP + " 3 hello" + SEP + "bye"),
        ("send", 0, "transferbalance"),
        ("expect", 0, "transferbalance bob abc"),
        ("send", 0, "addline"),
        ("expect", 0, "addline new  line "),
        ("send", 0, "admtopic"),
        ("send", 0, "input +=10+=1100+=10+=10+=1say+=1Type it"),
        ("expect", 0, "say hi"),
        ("send", 0, "menuwand fire\nice"),
        ("expect", 0, "wanduse ice"),
        ("send", 0, "atm 500 coins"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Select a line", "key DOWN", "key DOWN", "key RETURN",
        "wait_speech Select a line", "key DOWN", "key DOWN", "key DOWN", "key ESCAPE",
        "frames 2", "key t",
        "wait_speech Enter the new value for this line", "text bye", "key RETURN",
        "wait_speech type player name", "text bob", "key RETURN",
        "wait_speech type amount", "text abc", "key RETURN",
        "wait_speech Enter the new LINE", "text new  line ", "key RETURN",
        "wait_speech Please specify a topic", "key RETURN",
        "wait_speech Type it", "text hi", "key RETURN",
        "wait_speech wand menu", "key DOWN", "key DOWN", "key RETURN",
        "sleep_ms 300",
    ]
    out = play(host, server, keys + LEAVE, watch="g.tdata")
    spoken = said(records)
    # The edit menu leaves out the owner's line; the delete menu keeps the empty one.
    first = spoken.index("Select a line")
    second = spoken.index("Select a line", first + 1)
    assert spoken[first + 1:second] == ["a", "b"]
    assert "You cannot leave this field blank" in spoken
    assert spoken.count("You cannot leave this field blank") == 1
    prompts = [c[2] for c in out["calls"] if c[:2] == ["open", "input_box"]]
    # "editline back" opened nothing; an empty topic asked for no message.
    assert prompts == ["Enter the new value for this line", "type player name", "type amount",
                       "Enter the new LINE", "Please specify a topic"]
    assert out["state"]["watch"] == "500 coins"
    # Nothing but the replies and the keys' own words went out.
    assert entry_and_play(server.received())[1] == [
        (0, "editlinemenu b"), (0, "requestplayerlist"),
        (0, "editline" + SEP + " 3 hello" + SEP + "bye"), (0, "transferbalance bob abc"),
        (0, "addline new  line "), (0, "say hi"), (0, "wanduse ice"), (0, "close")]


def test_server_menus_back_stack_store_and_prompt(workdir, host, scripted_server, records):
    # The store flag is the last blank-separated field; standing in a field of its own, it makes
    # no item.
    shop = "Apple<a\tPear<p\t 0"
    server = scripted_server([
        ENTRY,
        ("send", 0, "launchmenu Shop[SPCE]menu buy " + shop),
        ("expect", 0, "buy p"),
        ("send", 0, "launchmenu Sizes size Big<big\tSmall<small\t 0"),
        # Left: the server hears which menu is open again, and the player is back in it, on
        # the item chosen before.
        ("expect", 0, "mpacket buy"),
        ("expect", 0, "mitems " + shop),
        ("expect", 0, "buy p"),
        ("send", 0, "launchmenu Store store Sword<s\tShield<h\t 1"),
        ("expect", 0, "purchase s 2"),
        ("expect", 0, "purchase h 1"),
        # An empty answer to the prompt goes back to the last menu chosen in, telling nothing.
        ("send", 0, "input +=10+=10+=10+=10+=1name+=1Your name"),
        ("expect", 0, "buy back"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Shop menu", "key DOWN", "key DOWN", "key RETURN",
        "wait_speech Sizes", "key ESCAPE",
        "wait_speech Shop menu", "key RETURN",
        "wait_speech Store", "key DOWN", "key RIGHT", "key RIGHT", "key DOWN", "key RIGHT",
        "key RETURN",
        "wait_speech Your name", "key RETURN",
        "wait_speech Shop menu", "key ESCAPE",
        "sleep_ms 300",
    ]
    play(host, server, keys + LEAVE)
    spoken = said(records)
    reopened = [i for i, t in enumerate(spoken) if t == "Shop menu"]
    assert len(reopened) == 3
    assert spoken[reopened[1] + 1] == "Pear"   # the saved position
    assert spoken[reopened[2] + 1:reopened[2] + 2] != ["Pear"]   # the prompt's reopen: at 0
    assert "Sword, 0" in spoken and "Shield, 0" in spoken   # a store speaks the amounts
    assert entry_and_play(server.received())[1][-1] == (0, "close")


def test_forms_and_a_message_box_that_keeps_the_connection(workdir, host, scripted_server,
                                                           records):
    server = scripted_server([
        ENTRY,
        ("send", 0, "bankaccountcreate now"),
        ("expect", 0, "createbankaccount  Ann Lee"),
        ("send", 0, "selectpersonalinformations"),
        ("expect", 0, "personinfo male Atlantis 1 january 2023 police"),
        # The box runs no tick: what comes meanwhile waits and is handled once it closes.
        ("send", 0, "dlg A long text to read"),
        ("send", 0, "atm after the box"),
        ("send", 0, "menueditline x\ny"),
        ("expect", 0, "editlinemenu x"),
        ("send", 0, "playerallmenu ann\nbob"),
        ("expect", 0, "whichmap bob"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Fill in your details for the bank form",
        "key TAB", "key TAB", "key RETURN",                 # both names empty
        "wait_speech your name should not be blank",
        "key TAB", "key TAB", "text  Ann", "key TAB", "text Lee\\t", "key TAB", "key RETURN",
        "wait_speech your lastname should not hold",
        "key LSHIFT+TAB", "key BACKSPACE", "key TAB", "key RETURN",
        "wait_speech Select Your Gender", "key DOWN", "key TAB", "key DOWN", "key TAB",
        "key DOWN", "key TAB", "key DOWN", "key TAB", "key DOWN", "key TAB", "key DOWN",
        "key TAB", "key TAB", "key RETURN",
        "wait_speech A long text to read", "sleep_ms 1000", "key DOWN",
        "wait_speech A long text to read", "key RETURN",
        "wait_speech Select a line", "key DOWN", "key RETURN",
        "wait_speech Players menu.", "key DOWN", "key F1", "key ESCAPE",
        "sleep_ms 300",
    ]
    out = play(host, server, keys + LEAVE, setup="""
q.countrytest = "Atlantis\\n"
g.inmenu = False
""", watch="(g.inmenu, g.tdata)")
    assert out["state"]["watch"] == [False, "after the box"]
    spoken = said(records)
    assert spoken.count("your name should not be blank") == 1


def test_guards_and_malformed_words(w):
    w.rec("bankmenu")
    w.rec("serverbox")
    w.rec("serverside_menu")
    w.rec("input_box", "")
    w.monkeypatch.setattr(w.g, "jumping", True)
    w.monkeypatch.setattr(w.g, "tdata", "")
    w.pump("bankaccountcreate")
    w.g.jumping = False
    w.pump("bankaccountcreate x y")
    assert calls(w.log, "bankmenu") == [()]
    # Fewer than six prompt fields take the prompt's defaults; a message that is no prompt,
    # or a number no double holds, is dropped.
    w.pump("input +=11+=12", "input hello", "input +=11e400+=12")
    assert calls(w.log, "serverbox") == [(1, 2, 0, -1, "server_box", "enter text")]
    w.pump("launchmenu shop buy x 1", "launchmenu shop buy", "launchmenu a b c nan")
    assert calls(w.log, "serverside_menu") == [("buy", "shop", "x 1", True)]
    w.pump("editline", "editline back", "atm")
    assert calls(w.log, "input_box") == []
    assert w.g.tdata == "atm"   # the word alone keeps itself, as only "atm " is removed
    # A transfer with no player name asks for no amount.
    w.pump("transferbalance")
    assert calls(w.log, "input_box") == [("type player name",)]
    assert w.net.sent == []


# ---- the server's screens, one at a time ------------------------------------------------------

# Every screen the server can open, recorded as ["screen", what, depth] when it opens: `depth`
# is how many frames of the interpreter's stack lie under it, so a screen opened inside another
# shows a deeper one.
SCREENS = r"""
import sys, menu_system
def _depth():
    f, n = sys._getframe(), 0
    while f is not None:
        n, f = n + 1, f.f_back
    return n
def _recording(owner, name, what):
    real = getattr(owner, name)
    def f(*a, **k):
        calls.append(["screen", what(a), _depth()])
        return real(*a, **k)
    setattr(owner, name, f)
_recording(menu_system.menu, "run", lambda a: str(a[1])[:20])
for _name in ("dlg", "input_box"):
    _recording(q, _name, lambda a: str(a[0])[:20])
for _name in ("playerallmenu", "bankmenu", "serverbox"):
    _recording(q, _name, lambda a, n=_name: n)
"""


def screens(out):
    return [c[1:] for c in out["calls"] if c[0] == "screen"]


def notes():
    with open(os.path.join(os.environ["XDG_DATA_HOME"], "kestrow", "quorland_python",
                           "client.log"), encoding="utf-8") as f:
        return f.read()


WAND = "wand menu. You can"


def test_300_wand_menus_open_one_after_another_at_the_same_depth(workdir, host,
                                                                 scripted_server, records):
    # The first menu is open while the rest arrive: 32 wait, the others are dropped.
    server = scripted_server(
        [ENTRY] + [("send", 0, "menuwand fire\nice")] * 300 + [
            ("send", 0, "all sent"),
            ("expect", 0, "wanduse ice"),          # chosen in a menu that waited
            ("expect", 0, "requestplayerlist"),    # the game's own key once they are gone
            ("expect", 0, "close"),
            ("expect_disconnect",)], time_limit=120)
    keys = ["wait_speech " + WAND, "wait_speech all sent", "key ESCAPE",
            "wait_speech " + WAND, "key DOWN", "key DOWN", "key RETURN"]
    keys += ["wait_speech " + WAND, "key ESCAPE"] * 31
    keys += ["frames 3", "key t", "sleep_ms 300"]
    out = play(host, server, keys + LEAVE, setup=SCREENS, timeout=120)
    opened = screens(out)
    assert [w for w, _ in opened] == ["wand menu. You can n"] * 33
    assert len({d for _, d in opened}) == 1, opened
    assert records.spoken().count("all sent") == 1
    assert entry_and_play(server.received())[1] == [
        (0, "wanduse ice"), (0, "requestplayerlist"), (0, "close")]
    assert notes().count("the newest were dropped") == 1


def test_screens_that_come_together_open_in_their_order_and_answer_right(
        workdir, host, scripted_server, records):
    words = [
        "menuwand fire\nice",
        "dlg the box",
        "menueditline a\nb",
        "playerallmenu ann\nbob",
        "bankaccountcreate",
        "input +=10+=10+=10+=10+=1say+=1Type it",
        "launchmenu Shop shop Apple<a\tPear<p\t 0",
        "plmenu carl\ndan",
        "addline",
    ]
    server = scripted_server(
        [ENTRY] + [("send", 0, w) for w in words] + [
            ("send", 0, "atm meanwhile"),           # no screen: handled at once
            ("send", 0, "all sent"),
            ("expect", 0, "editlinemenu a"),
            ("expect", 0, "whichmap ann"),
            ("expect", 0, "say hi"),
            ("expect", 0, "shop p"),
            ("expect", 0, "whatlevel carl"),
            ("expect", 0, "addline x"),
            ("expect", 0, "requestplayerlist"),
            ("expect", 0, "close"),
            ("expect_disconnect",)], time_limit=90)
    keys = [
        "wait_speech " + WAND, "wait_speech all sent", "key ESCAPE",
        "wait_speech the box", "key RETURN",
        "wait_speech Select a line", "key DOWN", "key RETURN",
        "wait_speech Players menu.", "key F1", "key ESCAPE",
        "wait_speech Fill in your details", "key TAB", "key TAB", "key TAB", "key RETURN",
        "wait_speech Type it", "text hi", "key RETURN",
        "wait_speech Shop", "key DOWN", "key DOWN", "key RETURN",
        "wait_speech Players menu.", "key DOWN", "key F2", "key ESCAPE",
        "wait_speech Enter the new LINE", "text x", "key RETURN",
        "frames 3", "key t", "sleep_ms 300",
    ]
    out = play(host, server, keys + LEAVE, setup=SCREENS, watch="g.tdata", timeout=90)
    opened = screens(out)
    assert [w for w, _ in opened] == [
        "wand menu. You can n", "the box", "Select a line", "playerallmenu", "bankmenu",
        "serverbox", "Shop", "Players menu. Please", "Enter the new LINE"]
    assert len({d for _, d in opened}) == 1, opened
    assert out["state"]["watch"] == "meanwhile"
    assert entry_and_play(server.received())[1] == [
        (0, "editlinemenu a"), (0, "whichmap ann"), (0, "say hi"), (0, "shop p"),
        (0, "whatlevel carl"), (0, "addline x"), (0, "requestplayerlist"), (0, "close")]


def test_waiting_screens_keep_their_order_and_go_with_the_game_or_the_connection(w):
    import diagnostics
    notes = []
    w.monkeypatch.setattr(diagnostics, "note", lambda text: notes.append(str(text)))
    shown = []
    inside = {"first": ["dlg second", (4, "viewticket{}[]T{}[]m{}[]false{}[]false"),
                        "dlg third", "atm at once"],
              "flood": ["dlg f%d" % i for i in range(40)]}

    def dlg(text):
        # A screen that keeps the world running: the words it takes are handled inside it.
        shown.append(text)
        if text == "boom":
            raise ValueError("the screen failed")
        w.pump(*inside.get(text, []))
    w.monkeypatch.setattr(w.q, "dlg", dlg)
    w.q.ticket_dialog = lambda *a: shown.append("ticket " + a[0])
    try:
        w.pump("dlg first")
        assert shown == ["first"] and w.g.tdata == "at once"
        # Each later call takes the oldest waiting word before the next network event.
        w.net.events.append(event(0, "atm later"))
        w.q.netloop()
        w.q.netloop()
        assert shown == ["first", "second", "ticket T"] and w.g.tdata == "at once"
        w.q.netloop()
        w.q.netloop()
        assert shown[-1] == "third" and w.g.tdata == "later"

        # 32 wait and the rest are dropped, noted once.
        w.pump("dlg flood")
        for _ in range(40):
            w.q.netloop()
        assert shown[5:] == ["f%d" % i for i in range(32)]
        assert len(notes) == 1 and "dropped" in notes[0]

        # A screen that fails lets the next one open at once.
        with pytest.raises(ValueError):
            w.pump("dlg boom")
        w.pump("dlg after")
        assert shown[-2:] == ["boom", "after"]

        # Leaving the game, or a new connection, lets the waiting words go.
        inside["first"] = ["dlg stale"]
        for change in ("playing", "connection"):
            w.pump("dlg first")
            if change == "playing":
                w.g.playing = False
                w.q.netloop()
                w.g.playing = True
            else:
                w.net.host = object()
            had = len(shown)
            w.q.netloop()
            assert shown[had:] == []
    finally:
        w.g.playing = False
        w.q.netloop()
    assert "stale" not in shown


WAND_INTRO = ("wand menu. You can navigate with the up or down arrows to see the magics, you can "
              "press the f1 key to learn the feature of the magic you are on, you can press the "
              "enter key to activate the magic you are on, and you can press the spacebar to see "
              "how much mana the magic you are on will spend.")


def test_delete_wand_and_topic_replies_and_the_owner_filter(workdir, host, scripted_server,
                                                            records):
    # Only the edit menu leaves out a line that holds "owner:", wherever it stands in the line.
    topic = ("admtopic There is a new message! The owner of the subject is ann, topic title "
             "Lost key, topic content: by the  gate ")
    server = scripted_server([
        ENTRY,
        ("send", 0, "menudeleteline a\nowner: x\n\nb"),
        ("expect", 0, "deleteline owner: x"),
        ("send", 0, "menudeleteline a\n\nb"),
        ("expect", 0, "deleteline "),
        ("send", 0, "menuwand fire\nthe owner: y"),
        ("expect", 0, "wanduse the owner: y"),
        # "owner" without its colon is not the owner's mark: that line is offered.
        ("send", 0, "menueditline c owner: z\nthe owner z\nd"),
        ("expect", 0, "editlinemenu the owner z"),
        ("send", 0, "admtopic"),
        ("expect", 0, topic),
        ("send", 0, "admtopic"),                   # a topic, then no message: refused
        ("send", 0, "atm after the topic"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Select a line", "key DOWN", "key DOWN", "key RETURN",
        "wait_speech Select a line", "key DOWN", "key DOWN", "key RETURN",
        "wait_speech wand menu", "key DOWN", "key DOWN", "key RETURN",
        "wait_speech Select a line", "key DOWN", "key RETURN",
        "wait_speech Please specify a topic", "text Lost key", "key RETURN",
        "wait_speech Please write your message", "text by the  gate ", "key RETURN",
        "wait_speech Please specify a topic", "text Lost key", "key RETURN",
        "wait_speech Please write your message", "key RETURN",
        "wait_speech You cannot leave this field blank", "sleep_ms 300",
    ]
    out = play(host, server, keys + LEAVE, watch="g.tdata")
    spoken = said(records)
    menus = [i for i, t in enumerate(spoken) if t in ("Select a line", WAND_INTRO)]
    assert [spoken[i] for i in menus] == ["Select a line", "Select a line", WAND_INTRO,
                                          "Select a line"]
    assert spoken[menus[0] + 1:menus[0] + 3] == ["a", "owner: x"]
    assert spoken[menus[2] + 1:menus[2] + 3] == ["fire", "the owner: y"]
    assert spoken[menus[3] + 1] == "the owner z"
    assert spoken.count("You cannot leave this field blank") == 1
    prompts = [c[2] for c in out["calls"] if c[:2] == ["open", "input_box"]]
    assert prompts == ["Please specify a topic", "Please write your message"] * 2
    assert out["state"]["watch"] == "after the topic"
    assert entry_and_play(server.received())[1] == [
        (0, "deleteline owner: x"), (0, "deleteline "), (0, "wanduse the owner: y"),
        (0, "editlinemenu the owner z"), (0, topic), (0, "close")]


def test_bank_form_refuses_an_empty_last_name(workdir, host, scripted_server, records):
    server = scripted_server([
        ENTRY,
        ("send", 0, "bankaccountcreate"),
        ("expect", 0, "createbankaccount Ann Lee"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Fill in your details for the bank form",
        "text Ann", "key TAB", "key TAB", "key RETURN",
        "wait_speech your lastname should not be blank", "key RETURN",
        "wait_speech your lastname should not be blank",
        "key LSHIFT+TAB", "text Lee", "key TAB", "key RETURN",
        "sleep_ms 300",
    ]
    # g.inmenu as the world ticks saw it, each change once: the form holds the flag while open.
    out = play(host, server, keys + LEAVE, setup="""
g.inmenu = False
state["inmenu"] = []
_ticking = q.mainloop
def _seeing(*a):
    if state["inmenu"][-1:] != [g.inmenu]:
        state["inmenu"].append(g.inmenu)
    return _ticking(*a)
q.mainloop = _seeing
""")
    assert out["state"]["inmenu"] == [False, True, False]
    spoken = said(records)
    assert spoken.count("your lastname should not be blank") == 2
    assert "your name should not be blank" not in spoken


def test_a_menu_titled_prevmenu_opens_on_the_focus_before_it(workdir, host, scripted_server,
                                                             records):
    server = scripted_server([
        ENTRY,
        ("send", 0, "launchmenu Pick pick A<a\tB<b\tC<c\t 0"),
        ("expect", 0, "pick b"),
        ("send", 0, "launchmenu prevmenu next X<x\tY<y\tZ<z\t 0"),
        ("expect", 0, "next y"),
        # Any other title opens with nothing focused: Return alone chooses nothing.
        ("send", 0, "launchmenu Again again X<x\tY<y\tZ<z\t 0"),
        ("expect", 0, "again x"),
        ("expect", 0, "close"),
        ("expect_disconnect",),
    ])
    keys = [
        "wait_speech Pick", "key DOWN", "key DOWN", "key RETURN",
        "wait_speech prevmenu", "key RETURN",
        "wait_speech Again", "key RETURN", "frames 3", "key DOWN", "key RETURN",
        "sleep_ms 300",
    ]
    play(host, server, keys + LEAVE)
    spoken = said(records)
    assert spoken[spoken.index("prevmenu") + 1] == "Y"
    assert spoken[spoken.index("Again") + 1] == "X"
