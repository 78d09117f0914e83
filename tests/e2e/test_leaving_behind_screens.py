"""A word that leaves the game while the server's screens wait: the screens that came before it
are shown first, the game is left once they have closed, and what came after it is let go.

The in-process cases run the client with the stand-in network client, a message box that keeps
the world running (the words it takes are handled inside it) and recorders for the screens the
client hands over to; the game cases play against a scripted server."""
import os

import pytest

from gamefixtures import PRELUDE, EPILOGUE, play
from netstandins import event, w  # noqa: F401  (fixture)

ENTRY = ("expect_any", 0, 7)
WAND = "wand menu. You can"
MAINTENANCE = "the server will be shut down for maintenance: we will be back as soon as possible"
REMOVED = "You were removed from the game"
UPDATING = "The server is updating, Please reconnect in about 10 to 20 seconds."
LOBBY = [("close_named_loops",), ("connectlobby",)]

# Each leaving word with what its handler does, in order, once it runs.
LEAVING = [
    ("exiting", [("speak", MAINTENANCE), ("reset",), ("connectlobby",)]),
    ("updating", [("box", UPDATING), ("closed", UPDATING), ("reset",), ("connectlobby",)]),
    ("rebooting", [("speak", "The server is rebooting."), ("reset",), ("delay", 5000),
                   ("testlogin",)]),
    ("accountlogin zoe pw z@x.example", [("send", "close", 0), ("writeprefs",), ("reset",),
                                         ("delay", 1000), ("testlogin",)]),
    ("isnotadmin", [("send", "close", 0), ("writeprefs",), ("reset",)] + LOBBY),
    ("isnotbuilder", [("send", "close", 0), ("writeprefs",), ("reset",)] + LOBBY),
    ("offline 1 2 3 ann main", [("remove_player", "ann"), ("reset",)] + LOBBY),
    # These two end the process; the stand-ins of the end return, so nothing is handed over.
    ("killclient", [("writeprefs",), ("exit",)]),
    ("killupdate", [("lets_reboot",), ("exit",)]),
]


@pytest.fixture
def leaving(w):
    """The world `w` with every call of the leaving handlers recorded in `w.order`, and a message
    box `dlg` that records its text and handles, while it is open, the words `inside[text]`."""
    order = []
    inside = {}
    for name in ("reset", "delay", "writeprefs", "connectlobby", "testlogin", "exit",
                 "lets_reboot", "close_named_loops", "remove_player", "rembuf"):
        w.monkeypatch.setattr(w.q, name, lambda *a, n=name: order.append((n,) + a),
                              raising=False)
    w.monkeypatch.setattr(w.q, "speak", lambda text, *a: order.append(("speak", text)))
    w.monkeypatch.setattr(w.q, "buffer_exists", lambda name: False, raising=False)
    for field, value in (("name", "ann"), ("updating", False), ("readonlinemsgs", 0),
                         ("players", []), ("password", ""), ("savemail", "")):
        w.monkeypatch.setattr(w.g, field, value, raising=False)
    w.net.log = order

    def dlg(text):
        order.append(("box", text))
        w.pump(*inside.get(text, []))
        order.append(("closed", text))
    w.monkeypatch.setattr(w.q, "dlg", dlg)
    w.order, w.inside = order, inside
    yield w
    # What still waits is let go with the game, so that no later test meets it.
    w.g.playing = False
    w.q.netloop()


def turn(w):
    """One netloop of the game under the screen dispatcher (a hand-over runs its recorder)."""
    w.q._run_screens(w.q.netloop)


@pytest.mark.parametrize("message, done", LEAVING, ids=[m.split()[0] for m, _ in LEAVING])
def test_a_leaving_word_waits_behind_the_waiting_box_and_then_acts(leaving, message, done):
    w = leaving
    # With nothing open and nothing waiting, the word acts at once, in the call that took it.
    w.net.events.append(event(0, message))
    turn(w)
    assert w.order == done
    del w.order[:]

    # Behind a box that waits: the box is heard first, outside the one that was open; the word
    # acts once it has closed; what came after it goes with the game.
    w.inside["open"] = ["dlg " + REMOVED, message, "dlg after"]
    w.net.events.append(event(0, "dlg open"))
    turn(w)
    assert w.order == [("box", "open"), ("closed", "open")]
    turn(w)
    assert w.order[2:] == [("box", REMOVED), ("closed", REMOVED)]
    turn(w)
    assert w.order[4:] == done
    if done[-1][0] in ("connectlobby", "testlogin"):
        turn(w)   # still playing for the stand-ins: nothing is left to open
        assert w.order[4:] == done


def test_a_leaving_word_with_nothing_waiting_closes_the_open_screen(leaving):
    w = leaving
    # The game is left from inside the box, which the hand-over closes.
    w.inside["open"] = ["exiting"]
    w.net.events.append(event(0, "dlg open"))
    turn(w)
    assert w.order == [("box", "open"), ("speak", MAINTENANCE), ("reset",), ("connectlobby",)]

    # Past the line's bounds a leaving word is not dropped: it acts at once, and the boxes that
    # waited go with the game.
    del w.order[:]
    w.inside["open"] = ["dlg f%d" % i for i in range(40)] + ["exiting"]
    w.net.events.append(event(0, "dlg open"))
    turn(w)
    turn(w)
    assert w.order == [("box", "open"), ("speak", MAINTENANCE), ("reset",), ("connectlobby",)]


def test_another_players_departure_and_a_word_that_leaves_nothing_do_not_wait(leaving):
    w = leaving
    # An "offline" of another player is no leave: it is handled while the box is open. An
    # "accountlogin" without its three fields waits its turn, does nothing, and leaves the line
    # as it was: the box behind it still opens.
    w.inside["open"] = ["dlg next", "offline 1 2 3 bob main", "accountlogin zoe", "dlg last"]
    w.net.events.append(event(0, "dlg open"))
    turn(w)
    assert w.order == [("box", "open"), ("remove_player", "bob"), ("closed", "open")]
    for _ in range(3):
        turn(w)
    assert w.order[3:] == [("box", "next"), ("closed", "next"), ("box", "last"),
                           ("closed", "last")]
    assert w.g.name == "ann"


# ---- as the player meets it ------------------------------------------------------------------

def behind_a_menu(leaving):
    """The server's steps: a menu, the box that tells why, the word that leaves the game, and a
    line spoken at once while the menu is still open."""
    return [ENTRY,
            ("send", 0, "menuwand fire\nice"),
            ("send", 0, "dlg " + REMOVED),
            ("send", 0, leaving),
            ("send", 0, "all sent")]


# The player closes the menu once the last line is heard, then the box once it is.
BEHIND_A_MENU_KEYS = ["wait_speech " + WAND, "wait_speech all sent", "key ESCAPE",
                      "wait_speech " + REMOVED, "key RETURN"]


def test_the_box_that_tells_why_is_heard_before_the_lobby(workdir, host, scripted_server,
                                                          records):
    server = scripted_server(behind_a_menu("exiting") + [("expect_disconnect",)])
    out = play(host, server, BEHIND_A_MENU_KEYS)
    spoken = records.spoken()
    assert spoken.index("all sent") < spoken.index(REMOVED) < spoken.index(MAINTENANCE)
    assert out["calls"].count(["connectlobby"]) == 1


def test_an_end_of_the_client_waits_until_the_box_was_heard(workdir, host, scripted_server,
                                                            records):
    # "killclient" ends the process: what was recorded before the end tells the order.
    server = scripted_server(behind_a_menu("killclient"))
    code = (PRELUDE.replace("PORT", str(server.port)) + "\nWATCH = None\n" +
            EPILOGUE.replace("KEYS", repr(BEHIND_A_MENU_KEYS)).replace("AFTER", ""))
    r = host(code, timeout=60)
    assert server.wait(20) == 0, server.reason()
    assert r.returncode == 0 and "OUT " not in r.stdout, r.stdout[-2000:] + r.stderr[-2000:]
    assert not os.path.exists("errors.log")
    spoken = records.spoken()
    assert spoken.index("all sent") < spoken.index(REMOVED)
    assert records.read("exit") == [{"code": 0}]
