"""Support tickets without a display: the ticket views and "ticketcreate" reaching the dialogs,
and the request for the server's date that dates every transcript line.

The client runs in this process with the stand-in network client of netstandins; the dialogs
themselves are recorders here (test_ticket_dialogs.py drives the real ones under Xvfb).
"""
import re
import time

import pytest

import network
from netstandins import event, w  # noqa: F401  (fixture)

SEP = "{}[]"


@pytest.fixture
def notes(w):
    import diagnostics
    out = []
    w.monkeypatch.setattr(diagnostics, "note", lambda text: out.append(str(text)))
    return out


def test_ticket_views_open_the_dialogs_with_the_flags_of_the_last_two_fields(w, notes):
    w.rec("ticket_dialog")
    w.rec("ticket_dialog2")
    w.pump((4, SEP.join(["viewticket", "Lost sword", "ann: help", "false", "true"])),
           # A transcript holding the separator keeps it; the flags stay the flags.
           (4, SEP.join(["viewticket2", "T", "a", "b", "TRUE", "False"])),
           (4, SEP.join(["viewticket", "T", "m", "maybe", "false"])),
           # Without the separator the fields are cut at blanks.
           (4, "viewticket Help me now true false"))
    assert w.log == [("ticket_dialog", "Lost sword", "ann: help", False, True),
                     ("ticket_dialog2", "T", "a" + SEP + "b", True, False),
                     ("ticket_dialog", "T", "m", None, False),
                     ("ticket_dialog", "Help", "me now", True, False)]
    assert notes == []


def test_a_ticket_view_without_its_five_fields_is_dropped_and_noted(w, notes):
    w.rec("ticket_dialog")
    w.rec("ticket_dialog2")
    w.pump((4, SEP.join(["viewticket", "T", "m", "true"])), (4, "viewticket2 T m true"))
    assert w.log == []
    assert len(notes) == 2 and all("ticket view" in n for n in notes)


def test_the_clients_strtobool_reads_the_flags_when_it_is_defined(w):
    w.rec("ticket_dialog")
    w.q.strtobool = lambda text: "flag:" + text
    try:
        w.pump((4, SEP.join(["viewticket", "T", "m", "x", "y"])))
    finally:
        del w.q.strtobool
    assert w.log == [("ticket_dialog", "T", "m", "flag:x", "flag:y")]


def test_ticketcreate_opens_the_form(w):
    w.rec("create_ticket_dialog")
    w.pump("ticketcreate", "ticketcreate with words")
    assert w.log == [("create_ticket_dialog",), ("create_ticket_dialog",)]


# ---- the server's date ----------------------------------------------------------------------

@pytest.fixture
def handled(w):
    """What the command handler was given during a wait: (channel, message, request) for each
    received message, ("disconnect", request) for a lost connection."""
    out = []

    def netloop(*a, **k):
        if w.g.e.type == network.event_disconnect:
            out.append(("disconnect", k.get("request", True)))
            return
        out.append((w.g.e.channel, w.g.e.message, k.get("request", True)))
        if w.g.e.message == "boom":
            raise ValueError("a handler failed")
    w.monkeypatch.setattr(w.g, "netloop", netloop)
    return out


def test_the_date_comes_after_every_other_message_has_been_handled(w, handled):
    w.net.events += [event(0, "notify one"), event(2, "bufferline"), event(7, b"dateis x"),
                     event(0, "dateisnot"), event(0, "Dateis no"), event(0, " dateis no"),
                     event(0, "boom"), event(0, "notify two"), event(0, "dateis 1 May dateis x"),
                     event(0, "after")]
    assert w.q.send_wait("getdate") == "1 May dateis x"
    assert w.net.sent == [("getdate", 0)]
    assert handled == [(0, "notify one", False), (2, "bufferline", False),
                       (7, b"dateis x", False),   # voice bytes, whatever they begin with
                       (0, "dateisnot", False), (0, "Dateis no", False),
                       (0, " dateis no", False), (0, "boom", False), (0, "notify two", False)]
    assert w.g.e.message == "dateis 1 May dateis x"   # the answer is not handed on
    assert [e.message for e in w.net.events] == ["after"]


@pytest.mark.parametrize("channel", [2, 4, 13])
def test_the_date_is_taken_from_whichever_channel_it_comes_on(w, handled, channel):
    w.net.events += [event(0, "notify one"), event(channel, "dateis 2 May"), event(0, "after")]
    assert w.q.send_wait("getdate") == "2 May"
    assert handled == [(0, "notify one", False)]
    assert [e.message for e in w.net.events] == ["after"]


def test_empty_polls_and_connects_change_only_g_e_and_a_disconnect_goes_to_the_handler(
        w, handled, notes):
    w.net.events += [network.network_event(), network.network_event(network.event_connect),
                     network.network_event(network.event_disconnect), event(0, "dateis ")]
    assert w.q.send_wait("getdate") == ""
    assert handled == [("disconnect", False)]
    assert len(notes) == 2   # the connect passed over, the lost connection told


def test_a_server_that_never_answers_gets_the_local_date(w, handled, notes):
    import qlconfig
    real = qlconfig.get
    w.monkeypatch.setattr(qlconfig, "get", lambda key, default=None: "0.3"
                          if key == "ticket_date_wait_seconds" else real(key, default))
    start = time.monotonic()
    date = w.q.send_wait("getdate")
    took = time.monotonic() - start
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", date), date
    assert 0.25 < took < 3
    # The empty polls slept between them: far fewer than one per microsecond.
    assert w.net.polls < 2000
    assert len(notes) == 1 and "date" in notes[0]


def test_a_failing_poll_ends_the_wait_and_a_hand_over_goes_through(w, handled):
    def broken():
        raise OSError("the connection broke")
    w.monkeypatch.setattr(w.net, "request", broken)
    with pytest.raises(OSError):
        w.q.send_wait("getdate")

    # A screen hand-over from the handler (the reconnection) is not swallowed by the wait.
    w.monkeypatch.setattr(w.net, "request", lambda: event(0, "relogin"))
    w.monkeypatch.setattr(w.g, "netloop", lambda **k: w.q._hand_over("testlogin"))
    with pytest.raises(BaseException) as caught:
        w.q.send_wait("getdate")
    assert type(caught.value).__name__ == "ScreenHandover"


def test_without_a_display_a_ticket_view_is_noted_and_nothing_is_sent(host, workdir):
    r = host(r"""
import os
os.environ.pop("DISPLAY", None)
os.environ.pop("WAYLAND_DISPLAY", None)
import diagnostics
notes = []
diagnostics.note = notes.append
import globals as g
import quorland as q
class Net:
    host = object()
    def __init__(self): self.sent = []
    def send_reliable(self, peer, text, channel): self.sent.append((channel, text))
    def request(self): raise AssertionError("no poll")
g.n = Net()
g.p1.append("shop")
q.ticket_dialog("T", "m", False, False)
q.create_ticket_dialog()
print("OUT", g.n.sent, len(notes), list(g.p1))
""")
    assert r.returncode == 0, r.stderr[-2000:]
    assert "OUT [] 2 ['shop']" in r.stdout
