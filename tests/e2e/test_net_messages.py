"""The message and weapon command words of channel 0.

In-process, with the stand-in network client and the recorders of test_netloop; one run against
the scripted server logs in and receives a few of these words for real.
"""
import json

import pytest

from test_netloop import ACTION, SEP, Net, Recorder, calls, event, pump, q, w  # noqa: F401 (fixtures)
from test_login import PRELUDE, SERVER_PRELUDE, config_id_word

IGNORED = ("positions", "play_for_voicechat2")


@pytest.fixture
def m(w, monkeypatch):
    monkeypatch.setattr(w.g, "itempool", Recorder(w.log, "itempool"))
    monkeypatch.setattr(w.q, "SCRIPT_COMPILED", False)
    for field, value in (("admin", False), ("name", "ann"), ("weapons", []), ("w", -1),
                         ("uweapon", ""), ("firetime", 100), ("weaponauto", False),
                         ("canuseweapon", 1), ("weaponping", 1)):
        monkeypatch.setattr(w.g, field, value, raising=False)
    return w


def trace(w):
    return [c for c in w.log if c[0] not in IGNORED]


ADMIN_LOG = (False, False, False, False, False, True)


@pytest.mark.parametrize("message, packaged, admin, name, want", [
    ("map_message two  blanks ", True, False, "ann", [
        ("p.play_stationary", "localchat4.ogg", False),
        ("add_buffer_item", "map_messages", "two  blanks "),
        ("log", "two  blanks ", False, True)]),
    ("administration server restarts", True, False, "ann", [
        ("add_buffer_item", "administration", "server restarts"),
        ("log", "server restarts") + ADMIN_LOG]),
    ("botbuffer bot: hi", True, False, "ann", [
        ("p.play_stationary_extended", "chat.ogg", False, 0, 0, 0, 50, False, False),
        ("add_buffer_item", "chats", "bot: hi"), ("log", "bot: hi", False, True)]),
    ("notify you levelled up", True, False, "ann", [
        ("p.play_stationary", "notify.ogg", False),
        ("add_buffer_item", "notifications", "you levelled up")]),
    # The word alone: the removal finds nothing, the word is the text.
    ("notify", True, False, "ann", [
        ("p.play_stationary", "notify.ogg", False), ("add_buffer_item", "notifications", "notify")]),
    ("pm hello" + SEP + "bob", True, False, "ann", [
        ("itempool.play_stationary", "pm2.ogg", False),
        ("add_buffer_item", "private messages", "hello", "", "bob"),
        ("log", "hello" + SEP + "bob", False, False, True)]),
    # Two separators: the sender is the last piece, the one left in the text is a blank; the
    # log keeps everything.
    ("pm hi" + SEP + "admin" + SEP + "bob", True, False, "ann", [
        ("itempool.play_stationary", "pm2.ogg", False),
        ("add_buffer_item", "private messages", "hi admin", "", "bob"),
        ("log", "hi" + SEP + "admin" + SEP + "bob", False, False, True)]),
    ("pm a" + ACTION + "b" + SEP + "bob", True, False, "ann", [
        ("itempool.play_stationary", "pm2.ogg", False),
        ("add_buffer_item", "private messages", "a b", "", "bob"),
        ("log", "a" + ACTION + "b" + SEP + "bob", False, False, True)]),
    # No separator: no sender (owner none).
    ("pm no sender here", True, False, "ann", [
        ("itempool.play_stationary", "pm2.ogg", False),
        ("add_buffer_item", "private messages", "no sender here", "", ""),
        ("log", "no sender here", False, False, True)]),
    # Staff messages: a developer client or administrator rights.
    ("adminsend kick ann", False, False, "ann", [
        ("add_buffer_item", "administration", "kick ann"), ("log", "kick ann") + ADMIN_LOG]),
    ("adminsend kick ann", True, True, "ann", [
        ("add_buffer_item", "administration", "kick ann"), ("log", "kick ann") + ADMIN_LOG]),
    ("adminsend kick ann", True, False, "ann", []),
    # Feedback: a developer client or the developer account.
    ("feedback it crashed", True, True, "ann", []),
    ("feedback it crashed", True, False, "dervanholt", [
        ("add_buffer_item", "feedback", "it crashed"), ("log", "it crashed") + ADMIN_LOG]),
    ("feedback it crashed", False, False, "ann", [
        ("add_buffer_item", "feedback", "it crashed"), ("log", "it crashed") + ADMIN_LOG]),
])
def test_buffer_words(m, message, packaged, admin, name, want):
    m.q.SCRIPT_COMPILED, m.g.admin, m.g.name = packaged, admin, name
    pump(m, event(0, message))
    assert trace(m) == want
    assert m.net.sent == []


def test_sendcommand_sends_the_rest_on_the_staff_channel_and_nothing_else(m):
    pump(m, event(0, "sendcommand kick  bob now"))
    assert m.net.sent == [("kick  bob now", 3)]
    assert trace(m) == []
    pump(m, event(0, "sendcommand"))   # nothing to send: the fallback speaks it
    assert m.net.sent == [("kick  bob now", 3)]
    assert trace(m) == [("speak", "sendcommand")]


def test_weapon_list_data_and_permission(m):
    m.g.can_move, m.g.uweapon = False, "fists"
    pump(m, event(0, "weaponlist knife"))
    assert (m.g.weapons, m.g.w, m.g.can_move, m.g.uweapon) == (["knife"], 0, True, "fists")
    pump(m, event(0, "weaponlist pistol  rifle"), event(0, "weaponlist  "))
    assert m.g.weapons == ["pistol", "rifle"]   # blanks name no weapon; nothing replaced
    pump(m, event(0, "weaponlist"))             # the word alone is spoken
    assert m.g.weapons == ["pistol", "rifle"]

    pump(m, event(0, "weapondata 250 auto"))
    assert (m.g.firetime, m.g.weaponauto) == (250, True)
    pump(m, event(0, "weapondata 80.5 Auto"))
    assert (m.g.firetime, m.g.weaponauto) == (80.5, False)
    pump(m, event(0, "weapondata 1e999 auto"), event(0, "weapondata 90"))   # dropped, spoken
    assert (m.g.firetime, m.g.weaponauto) == (80.5, False)

    pump(m, event(0, "canuseweaponfalse"))
    assert m.g.canuseweapon == 0 and type(m.g.canuseweapon) is int
    pump(m, event(0, "canuseweapontrue"))
    assert m.g.canuseweapon == 1 and type(m.g.canuseweapon) is int
    assert calls(m.log, "speak") == [("weaponlist",), ("weapondata 90",)]
    assert m.net.sent == []


def test_weaponping_follows_the_setting(m):
    pump(m, event(0, "weaponping"))
    m.g.weaponping = 0
    pump(m, event(0, "weaponping"))
    assert trace(m) == [("p.play_stationary", "weaponping.ogg", False)]


def test_resetweaponnumber_clears_and_saves_every_binding_but_keeps_the_weapon(m, monkeypatch):
    keys = ["focus%d" % k for k in (2, 3, 4, 5, 6, 7, 8, 9, 0)]
    for k in keys:
        monkeypatch.setattr(m.g, k, "gun " + k)
    m.g.weapons, m.g.uweapon = ["gun"], "gun"
    saved = []
    m.q.writeprefs = lambda: saved.append([getattr(m.g, k) for k in keys])
    pump(m, event(0, "resetweaponnumber"))
    # One binding cleared before each save, in key order.
    assert saved == [[""] * (i + 1) + ["gun " + k for k in keys[i + 1:]] for i in range(9)]
    assert (m.g.weapons, m.g.uweapon) == (["gun"], "gun")


@pytest.mark.parametrize("mapname, sent", [
    ("main", [("draw pistol", 11)]),
    ("mafia_tasks", [("mafiafuck", 0), ("draw pistol", 11)]),
    ("Mafia_tasks", [("draw pistol", 11)]),
])
def test_a_server_draw_appends_draws_speaks_and_announces(m, mapname, sent):
    m.g.mapname, m.g.weapons, m.g.can_move, m.g.canuseweapon = mapname, ["knife", "pistol"], \
        False, 0
    m.g.draw_weapon = False
    pump(m, event(0, "draw pistol"))
    assert m.g.weapons == ["knife", "pistol", "pistol"]
    # The index names the appended weapon, the one in use.
    assert (m.g.uweapon, m.g.w) == ("pistol", 2)
    assert m.g.weapons[m.g.w] == m.g.uweapon
    assert calls(m.log, "speak") == [("pistol",)]
    assert m.net.sent == sent


def test_a_draw_without_a_name_is_dropped(m):
    pump(m, event(0, "draw "), event(0, "draw"))
    assert m.g.weapons == [] and m.g.uweapon == "" and m.net.sent == []
    assert calls(m.log, "speak") == [("draw",)]


def test_words_from_a_scripted_server_reach_the_buffers_and_the_replies(workdir, host, records,
                                                                        scripted_server):
    word = config_id_word()
    words = ["map_message meet  at the gate", "pm see you" + SEP + "bob", "notify level 2",
             "weaponlist knife", "sendcommand ban carl", "draw pistol"]
    server = scripted_server(
        [("expect", 0, word), ("expect", 0, word), ("expect", 0, "login ann pw 1.0 cid1"),
         ("send", 0, "loggedin")] + [("send", 0, t) for t in words] +
        [("expect", 3, "ban carl"), ("expect", 11, "draw pistol"), ("expect_disconnect",)],
        time_limit=30)
    # The prelude replaces netloop by a recorder; this run keeps the real one.
    prelude = PRELUDE.replace('q.netloop = rec("netloop")',
                              'REAL_NETLOOP = q.netloop\nq.netloop = rec("netloop")')
    assert "REAL_NETLOOP" in prelude
    r = host(prelude + SERVER_PRELUDE % server.port + """
import time
q.speak = __import__("speech").speak
q.netloop = REAL_NETLOOP
g.p = REAL_P
q.create_all_buffers()
def game():
    g.playing = True   # what the in-game loop sets as it starts
    end = time.monotonic() + 15
    while g.uweapon != "pistol" and time.monotonic() < end:
        q.netloop()
        time.sleep(0.002)
    calls.append(["state", g.weapons, g.w, g.uweapon])
    calls.append(["buffers", {b.name: [list(b.items), list(b.owners)] for b in q.buffers}])
    q._hand_over(finish)
q.game = game
q._run_screens(q.testlogin)
g.n.disconnect_peer_softly(g.n.peer)
g.n.destroy()
done()
""")
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    out = json.loads([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])
    assert server.wait() == 0, server.reason()
    assert server.received()[3:] == [(3, "ban carl"), (11, "draw pistol")]
    state = [c for c in out["calls"] if c[0] == "state"][0]
    assert state[1:] == [["knife", "pistol"], 1, "pistol"]
    buffers = [c for c in out["calls"] if c[0] == "buffers"][0][1]
    assert buffers["map_messages"] == [["meet  at the gate"], ["none"]]
    assert buffers["private messages"] == [["see you"], ["bob"]]
    assert buffers["notifications"] == [["level 2"], ["none"]]
    spoken = records.spoken()
    for text in ("meet  at the gate", "see you", "level 2", "pistol"):
        assert any(text in s for s in spoken), (text, spoken)
    assert not any("ban carl" in s for s in spoken)
