"""netloop: the event pump, reconnection, the data channels and the command word dispatch.

The client runs in this process. The network client is a stand-in that hands out queued events;
the operations of other subsystems that netloop calls (positions, add_buffer_item, the sound
pool, the player and moving-sound modules, speak) are replaced by recorders.
"""
import inspect
import json
import types

import pytest

import network
from netstandins import Net

SEP = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"


def action_separator():
    """The buffer-action separator of the configuration file, as the client reads it."""
    import configparser
    import os
    from conftest import ROOT
    parser = configparser.ConfigParser(interpolation=None)
    parser.read(os.path.join(ROOT, "config", "quorland.ini"))
    return [parser.get(s, "buffer_action_separator") for s in parser.sections()
            if parser.has_option(s, "buffer_action_separator")][0]


ACTION = action_separator()


def event(channel, message, type=None):
    return network.network_event(network.event_receive if type is None else type, channel,
                                 message)


class Recorder:
    """Any attribute is a call that is logged (the sound pool)."""

    def __init__(self, log, name):
        self._log, self._name = log, name

    def __getattr__(self, attr):
        if attr.startswith("_"):
            raise AttributeError(attr)
        return lambda *a: self._log.append((self._name + "." + attr,) + a)


@pytest.fixture(scope="module")
def q():
    import quorland
    return quorland


@pytest.fixture
def w(q, workdir, monkeypatch):
    import globals as g
    log = []
    net = Net()
    monkeypatch.setattr(g, "n", net)
    monkeypatch.setattr(g, "p", Recorder(log, "p"))
    for field, value in (("playing", True), ("mapname", "main"), ("sleepmode", -1),
                         ("facing", 0), ("can_move", True), ("pinging", False),
                         ("inv", ""), ("vcdata2", None)):
        monkeypatch.setattr(g, field, value, raising=False)
    monkeypatch.setattr(g, "me", g.position(1, 2, 3))
    monkeypatch.setattr(g, "e", network.network_event())

    def rec(name, result=None):
        def f(*a, **k):
            log.append((name,) + a + tuple(sorted(k.items())))
            return result
        monkeypatch.setattr(q, name, f, raising=False)

    for name in ("positions", "play_for_voicechat2", "add_buffer_item", "log",
                 "update_player_coordinates", "createmsound", "updatemsound", "destroymsound",
                 "buffer_audio", "writeprefs", "reset", "delay", "testlogin"):
        rec(name)
    monkeypatch.setattr(q, "speak", lambda text, *a: log.append(("speak", text) + a))
    monkeypatch.setattr(q, "calculate_theta", lambda f: "theta")
    yield types.SimpleNamespace(g=g, q=q, net=net, log=log)


def calls(log, name):
    return [c[1:] for c in log if c[0] == name]


def pump(w, *events):
    w.net.events.extend(events)
    for _ in events:
        w.q.netloop()


def test_outside_the_game_events_stay_unhandled_but_the_poll_happens(w):
    w.g.playing = False
    pump(w, event(1, "hi" + SEP + "ann"), event(0, "", network.event_disconnect),
         event(19, '{"apple": 3}'))
    assert w.net.polls == 3
    assert len(calls(w.log, "play_for_voicechat2")) == 3
    assert [c[0] for c in w.log if c[0] != "play_for_voicechat2"] == []
    assert w.g.inv == ""


def test_each_poll_leaves_its_event_in_g_e(w):
    first, second = event(9, "a"), network.network_event(network.event_connect)
    w.net.events.extend([first, second])
    w.q.netloop()
    assert w.g.e is first
    w.q.netloop()
    assert w.g.e is second
    w.g.playing = False                   # outside the game the poll still keeps its event
    w.q.netloop()
    assert w.g.e is not second and w.g.e.type == network.event_none


def test_other_channels_and_events_place_the_listener_only(w):
    pump(w, event(9, "whatever"), network.network_event(network.event_connect),
         network.network_event())
    assert [c[0] for c in w.log if c[0] != "play_for_voicechat2"] == ["positions"]


def test_an_event_type_is_the_one_the_host_compares_it_equal_to(w):
    # Not only the network module's own constants: a type of another kind equal to one is it,
    # and a number that is none of them is no received message.
    pump(w, event(0, "hello there", float(network.event_receive)),
         event(0, "not spoken", network.event_receive + 10))
    assert calls(w.log, "speak") == [("hello there",)]
    assert len(calls(w.log, "positions")) == 1


def test_without_a_host_nothing_is_polled_or_dispatched(w):
    w.net.host = None
    w.g.e = event(0, "hello there")
    w.q.netloop()
    assert w.net.polls == 0 and calls(w.log, "speak") == []


def test_request_false_dispatches_the_event_standing_in_g_e(w):
    w.g.e = event(0, "hello there")
    w.q.netloop(request=False)
    w.q.netloop("foo", False, False)
    assert w.net.polls == 0
    assert calls(w.log, "speak") == [("hello there",), ("hello there",)]


def test_a_lost_connection_saves_resets_speaks_waits_and_hands_over_to_the_log_in(w):
    order = []
    w.q.writeprefs = lambda: order.append("writeprefs")
    w.q.reset = lambda: order.append(("reset", w.g.n.peer))
    w.q.delay = lambda ms: order.append(("delay", ms, w.g.playing))
    w.q.speak = lambda text, *a: order.append(("speak", text))

    def login():
        order.append(("testlogin", w.g.playing))
    w.q.testlogin = login
    w.net.events.append(event(0, "", network.event_disconnect))
    w.q._run_screens(w.q.netloop)
    assert order == [
        "writeprefs", ("reset", None),
        ("speak", "your connection is dropped. Attempting to reconnect automatically. Please "
                  "do not close the game"),
        ("delay", 2500, True), ("testlogin", False)]


@pytest.mark.parametrize("error", [ConnectionResetError("gone"), OSError("broken pipe")])
def test_a_failing_poll_reconnects_and_other_failures_pass_through(w, error):
    def broken():
        raise error
    w.net.request = broken
    w.q._run_screens(w.q.netloop)
    assert calls(w.log, "testlogin") == [()]

    def wrong():
        raise KeyError("not the network")
    w.net.request = wrong
    with pytest.raises(KeyError):
        w.q.netloop()


def test_a_thousand_reconnections_leave_the_stack_as_one_does(w):
    depths = []

    def login():
        # What a log-in does when it succeeds: back in the game, whose tick pumps the network,
        # which finds the connection lost again.
        depths.append(len(inspect.stack()))
        if len(depths) == 1000:
            return
        w.g.playing = True
        w.net.events.append(event(0, "", network.event_disconnect))
        w.q.netloop()
    w.q.testlogin = login
    w.net.events.append(event(0, "", network.event_disconnect))
    w.q._run_screens(w.q.netloop)
    assert len(depths) == 1000 and min(depths) == max(depths)


def test_inventory_chat_misc_clan_and_voice_channels(w):
    # An item whose amount is no whole number is left out; the order is the object's.
    pump(w, event(19, '{"key": 1, "apple": "3", "name": "torch"}'))
    assert w.g.inv == "key=1\napple=3"
    pump(w, event(19, "[1, 2]"), event(19, "not json"))   # malformed: the inventory stays
    assert w.g.inv == "key=1\napple=3"
    pump(w, event(19, "{}"))
    assert w.g.inv == ""

    pump(w, event(1, "hello there" + SEP + "ann"))
    assert calls(w.log, "p.play_stationary") == [("chat2.ogg", False)]
    assert calls(w.log, "add_buffer_item") == [("chats", "hello there", "", "ann")]
    assert calls(w.log, "log") == [("hello there" + SEP + "ann", False, True)]
    # A separator typed into the text cannot show another sender; the separators left in the
    # text are markers, kept and spoken as blanks. The log keeps the line as it came.
    pump(w, event(1, "fake" + SEP + "admin said" + SEP + "bob"), event(1, "no owner"),
         event(1, "a" + ACTION + "b" + SEP + "cy"))
    assert calls(w.log, "add_buffer_item")[1:] == [
        ("chats", "fake admin said", "", "bob"), ("chats", "no owner", "", ""),
        ("chats", "a b", "", "cy")]
    assert calls(w.log, "log")[1] == ("fake" + SEP + "admin said" + SEP + "bob", False, True)

    pump(w, event(2, "misc text"), event(6, "clan text"))
    assert calls(w.log, "add_buffer_item")[4:] == [("misc", "misc text"),
                                                   ("clan_messages", "clan text")]
    pump(w, event(8, b"ann \x01\x02"), event(8, b"bob \x03"), event(7, b"\x05\x06"))
    assert w.g.vcdata2 == b"bob \x03"
    assert calls(w.log, "buffer_audio") == [(b"\x05\x06",)]
    # One positions() for every received event.
    assert len(calls(w.log, "positions")) == 13


@pytest.mark.parametrize("message, sleepmode, played", [
    ("bell 10 20 0 main", -1, ("bell.ogg", 1, 2, 3, 10, 20, 0, "theta", False)),
    ("bell -5.5 20 0 main", -1, ("bell.ogg", 1, 2, 3, -5.5, 20, 0, "theta", False)),
    ("bell 10 20 0 main", 0, None),
    ("bell 10 20 0 main extra", -1, None),
    ("bell 10 20 0 other", -1, None),
    ("air 10 20 0 main", -1, None),
    ("hazard 10 20 0 main", -1, None),
    ("bell 1e3 20 0 main", -1, None),
    ("bell 10 20", -1, None),
])
def test_one_shot_sounds(w, message, sleepmode, played):
    w.g.sleepmode = sleepmode
    w.q.is_sound_number = lambda t: (w.g.sleepmode == -1 and
                                     t.replace(".", "").replace("-", "").isdigit())
    pump(w, event(3, message))
    assert calls(w.log, "p.play_3d") == ([played] if played else [])


def test_moving_sounds_and_player_positions(w):
    pump(w, event(4, "createmsound a b 1 2 3 c 7"), event(4, "createmsound2 a b 1 2 3 c 7"),
         event(4, "createmsound a b 1 2 3 c"), event(4, "updatemsound a 1 2 3 4"),
         event(4, "destroymsound a"), event(4, "destroymsound"),
         event(4, "createmsound a b 1e999 2 3 c 7"))
    assert calls(w.log, "createmsound") == [("a", "b", 1, 2, 3, "c", 7, True),
                                            ("a", "b", 1, 2, 3, "c", 7, False)]
    assert calls(w.log, "updatemsound") == [("a", 1, 2, 3, 4)]
    assert calls(w.log, "destroymsound") == [("a",)]
    pump(w, event(5, "update_player 4 5.5 6 main ann"), event(5, "update_player 4 5 6 main"),
         event(5, "update_player 4 5 %s main ann" % ("9" * 400)))
    assert calls(w.log, "update_player_coordinates") == [("ann", 4, 5.5, 6, "main")]


@pytest.mark.parametrize("message, spoken", [
    ("hello there, player", ["hello there, player"]),
    ("a ql_voice marked line", []),
    ("a line that ends in ql_voice", []),
    ("ql_voice", []),
    # The server's separators are markers: a message that falls through is heard with a blank
    # for each.
    ("news" + SEP + "from" + ACTION + "afar", ["news from afar"]),
    (ACTION + "x" + ACTION, [" x "]),
    ("remitem", ["remitem"]),            # the word alone: its condition fails
    ("Setfacing 90", ["Setfacing 90"]),
    ("setfacing", ["setfacing"]),
    ("join", []), ("play_s2 x y", []), ("addlobbyplayer ann", []),
    ("relobby ab", []), ("relobby a", ["relobby a"]), ("relobby", []),
    ("pong", ["pong"]),                  # no ping outstanding: the condition fails
    ("sitTrue", []),                     # g.can_move is true: the word is taken
    ("", [""]),
    ("bufferdelete", []),                # a deletion that is not well formed: dropped
])
def test_words_conditions_and_the_fallback(w, message, spoken):
    pump(w, event(0, message))
    assert [c[0] for c in calls(w.log, "speak")] == spoken


def test_setfacing_and_a_word_whose_condition_needs_the_host(w):
    pump(w, event(0, "setfacing 90"))
    assert w.g.facing == 90 and isinstance(w.g.facing, int)
    for bad in ("1e999", "inf", "NaN", "9" * 400, "-" + "9" * 5000):   # not finite: dropped
        pump(w, event(0, "setfacing " + bad))
    assert w.g.facing == 90
    pump(w, event(0, "setfacing north"))   # no number: read as 0, as the text utilities do
    assert w.g.facing == 0
    w.g.can_move = False
    pump(w, event(0, "sitTrue"))
    assert calls(w.log, "speak") == [("sitTrue",)]


def test_deletion_replaces_the_deleted_texts_in_every_buffer(w, q):
    sep = ACTION
    chats = types.SimpleNamespace(items=["ann: hello world", "bob: something else",
                                         "PM from ann: hello world", "PM to carl: other"])
    misc = types.SimpleNamespace(items=["the hello world notice"])
    w.q.buffers = [chats, misc]
    pump(w, event(0, "bufferdelete" + sep + "hello world" + sep + "12" + sep + "admin"))
    notice = "This message was deleted by admin"
    # A private message is compared on the text after its first ": ", which a target without
    # one does not have.
    assert chats.items == [notice, "bob: something else", "PM from ann: hello world",
                           "PM to carl: other"]
    assert misc.items == [notice]
    pump(w, event(0, "bufferdelete" + sep + "PM to carl: other" + sep + "3" + sep + "admin"))
    assert chats.items[2:] == ["PM from ann: hello world", notice]
    # A blank target deletes nothing; the word elsewhere in a message is no deletion.
    pump(w, event(0, "bufferdelete" + sep + "  " + sep + "1" + sep + "admin"),
         event(0, "the word bufferdelete in a notice"))
    assert chats.items[1] == "bob: something else"
    assert calls(w.log, "speak") == [("the word bufferdelete in a notice",)]


def test_the_tick_drains_what_is_pending_within_its_budget(w, q, monkeypatch):
    # Every other step of the tick is replaced; netloop is the real one.
    for name in ("signloop", "textsquarecheckloop", "itembeeploop", "doorcheckloop",
                 "sourcecheckloop", "szcheck", "escalatorcheckloop", "cdcheck", "crcheck",
                 "fallloop", "fallingloop"):
        monkeypatch.setattr(q, name, lambda: None)
    monkeypatch.setattr(w.g, "players", [])
    monkeypatch.setattr(w.g, "mpool", Recorder([], "mpool"))
    w.net.events.extend(event(5, "update_player %d 1 0 main p%d" % (i, i % 50))
                        for i in range(600))
    q.mainloop()
    first = len(calls(w.log, "update_player_coordinates"))
    # One pass takes many, within its budget of 256 events after its own (fewer when the
    # machine is so busy that the 4 ms run out first), never all 600.
    assert 10 < first <= 257
    passes = 1
    while w.net.events and passes < 60:
        q.mainloop()
        passes += 1
    assert len(calls(w.log, "update_player_coordinates")) == 600 and w.net.events == []
    assert passes <= 600 // 10


@pytest.mark.slow
def test_a_busy_server_never_leaves_the_tick_behind(workdir, q, monkeypatch, scripted_server):
    # 2,000 positions a second for ten seconds on the real network client; the play loop's
    # passes (a tick and a 5 ms frame each) keep up with them: the received queue stays short
    # and every message is handled by the time the last one has come.
    import time
    import globals as g
    from netfixtures import add_module_path
    add_module_path()
    count = 20000
    server = scripted_server([
        {"op": "flood", "channel": 5, "size": 0, "count": count, "per_second": 2000,
         "numbered": True, "text": "update_player {n} 1 0 main p{n}"},
        ("send", 5, "update_player 0 0 0 main done"),
        ("sleep_ms", 500),
    ], time_limit=60)
    n = network.network()
    n.setup_client(20, 500)
    n.connect("127.0.0.1", server.port)
    deadline = time.monotonic() + 10
    while n.request().type != network.event_connect:
        assert time.monotonic() < deadline
        time.sleep(0.001)
    handled = []
    for name in ("signloop", "textsquarecheckloop", "itembeeploop", "doorcheckloop",
                 "sourcecheckloop", "szcheck", "escalatorcheckloop", "cdcheck", "crcheck",
                 "fallloop", "fallingloop", "positions", "play_for_voicechat2"):
        monkeypatch.setattr(q, name, lambda: None, raising=False)
    monkeypatch.setattr(q, "update_player_coordinates",
                        lambda name, x, y, z, m: handled.append(name))
    monkeypatch.setattr(g, "n", n)
    monkeypatch.setattr(g, "playing", True)
    monkeypatch.setattr(g, "players", [])
    most_queued, passes = 0, 0
    end = time.monotonic() + 40
    while "done" not in handled:
        assert time.monotonic() < end, (len(handled), most_queued)
        q.mainloop()
        passes += 1
        most_queued = max(most_queued, n._native.queued_bytes)
        time.sleep(0.005)
    assert handled.index("done") == count and len(handled) == count + 1
    # A pass or two of the flood's pace at most: 2,000 a second is 20 in 10 ms.
    assert most_queued < 200 * 40, most_queued
    n.disconnect_peer_softly(n.peer)
    n.destroy()
