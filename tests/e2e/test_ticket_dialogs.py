"""The ticket dialogs in the game window under Xvfb, driven with keys only, as a blind player
drives them: Tab, Shift+Tab, the arrows, Space, Enter, Escape and Alt+F4 typed by xdotool.

The client plays the real game against a scripted server that opens the dialogs ("viewticket",
"viewticket2" on channel 4, "ticketcreate" on channel 0), answers each date request and checks
every ticket message on channel 2. The client prints what a screen reader meets whenever it
changes: each open dialog's controls in Tab order with their accessible role and name, which
one has the focus, the texts of its boxes, and the game window's title; the dialog's tick
prints it while a dialog is open and the game's world tick once the dialogs are gone, so the
last print shows that the game goes on. The test waits on these prints before each key.
"""
import json
import os
import queue
import signal
import subprocess
import threading
import time

import pytest

from gamefixtures import PRELUDE
from xfixtures import ScreenReader, ask_to_close, ping
from xfixtures import accessibility_bus, window_manager, xvfb  # noqa: F401  (fixtures)

SEP = "{}[]"
PLACEHOLDER = "\ufffd"
WTITLE = "Quorland 1.0"
ENTRY = [("expect_any", 0, 6), ("expect_prefix", 0, "listen ")]

# What a screen reader meets, printed whenever it changes (the dialog's tick and the game's
# world tick call it).
REPORT = r"""
_shown = [None]
def _report(where):
    now = {"dialogs": q._ticket_controls(), "title": sdl.window_title()}
    if now != _shown[0]:
        _shown[0] = now
        print("SNAP " + json.dumps(dict(now, where=where)), flush=True)
"""

SETUP = r"""
import faulthandler; faulthandler.enable()
import sdl, Miscellaneous
assert sdl.init()
g.wtitle = WTITLE
Miscellaneous.show_game_window(g.wtitle)
g.name = NAME
menus = []
# Every dialog a server word opens, with how many frames of the interpreter's stack lie under it
# (a dialog opened inside another lies deeper).
opened = []
def _depth():
    f, n = sys._getframe(), 0
    while f is not None:
        n, f = n + 1, f.f_back
    return n
def _opening(name):
    real = getattr(q, name)
    def f(*a):
        opened.append([a[0] if a else "create", _depth()])
        return real(*a)
    setattr(q, name, f)
for _name in ("ticket_dialog", "ticket_dialog2", "create_ticket_dialog"):
    _opening(_name)
def serverside_menu(word, prompt, items, store, *rest):
    lengths = [len(getattr(g, n)) for n in ("p1", "p2", "p3", "p4", "p5")]
    menus.append([word, prompt, items, store, lengths])
    print("MENU " + json.dumps(menus[-1]), flush=True)
q.serverside_menu = serverside_menu
# The entry a server menu chosen just before the ticket view would have left on the back stack.
STACK = STACK_ENTRY
REPORT
_dialog_netloop = g.netloop
def _dialog_tick(*a, **k):
    global STACK
    if STACK and q._ticket_controls():
        for n, v in zip(("p1", "p2", "p3", "p4", "p5"), STACK):
            getattr(g, n).append(v)
        STACK = None
    _report("dialog")
    return _dialog_netloop(*a, **k)
g.netloop = _dialog_tick
_game_tick = q.mainloop
def _world_tick(*a):
    _report("game")
    return _game_tick(*a)
q.mainloop = _world_tick
def testlogin():
    # The reconnection after a lost connection hands over to the log-in.
    print("LOGIN " + json.dumps({"dialogs": q._ticket_controls(), "title": sdl.window_title(),
                                 "playing": g.playing}), flush=True)
q.testlogin = testlogin
EXTRA
print("ready", flush=True)
q._run_screens(q.game)
print("OUT " + json.dumps({"menus": menus, "opened": opened}), flush=True)
"""


# A client without the game: a network client that answers each date request at once and
# refuses the first REFUSE ticket messages, and one dialog opened by CALL.
ALONE = r"""
import faulthandler; faulthandler.enable()
import json
import globals as g
import quorland as q
import network, sdl, Miscellaneous
assert sdl.init()
g.wtitle = WTITLE
Miscellaneous.show_game_window(g.wtitle)
class Net:
    host = object()
    def __init__(self, refuse):
        self.refuse, self.sent, self.events = refuse, [], []
    def request(self):
        return self.events.pop(0) if self.events else network.network_event()
    def send_reliable(self, peer, text, channel):
        if channel == 2 and self.refuse:
            self.refuse -= 1
            return False
        self.sent.append([channel, text])
        if text == "getdate":
            self.events.append(network.network_event(network.event_receive, 0, "dateis D"))
        return True
g.n = Net(REFUSE)
g.playing = True
g.name = "ann"
REPORT
_dialog_netloop = g.netloop
def _dialog_tick(*a, **k):
    _report("dialog")
    return _dialog_netloop(*a, **k)
g.netloop = _dialog_tick
print("ready", flush=True)
CALL
_report("game")
print("OUT " + json.dumps({"sent": g.n.sent, "caption": g.shouldsetcaption2}), flush=True)
"""


# Prints "VIEWS TAKEN" once the client has taken as many messages of channel 4 as the number
# put in with %.
COUNT_VIEWS = r"""
_request = g.n.request
_views = [0]
def _counting_request():
    e = _request()
    if e.type == network.event_receive and e.channel == 4:
        _views[0] += 1
        if _views[0] == %d:
            print("VIEWS TAKEN", flush=True)
    return e
g.n.request = _counting_request
"""


def game_code(port, name="ann", stack=None, extra=""):
    return (PRELUDE.replace("PORT", str(port)) + SETUP.replace("REPORT", REPORT)
            .replace("WTITLE", repr(WTITLE)).replace("NAME", repr(name))
            .replace("STACK_ENTRY", repr(stack)).replace("EXTRA", extra))


def alone_code(call, refuse=0):
    return (ALONE.replace("REPORT", REPORT).replace("WTITLE", repr(WTITLE))
            .replace("REFUSE", str(refuse)).replace("CALL", call))


class Session:
    """One client in the game window, and the keys typed into it. With `focus` the game window
    is given the keyboard focus once it is on the display (a dialog shown before takes it back
    within a tenth of a second)."""

    def __init__(self, code, env, focus=True):
        self.env = env
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", code], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.snap = None
        self.history = []
        self.menus, self.logins, self.out = [], [], None
        threading.Thread(target=self._read, daemon=True).start()
        self._next("ready")
        win = subprocess.run(["xdotool", "search", "--sync", "--pid", str(self.proc.pid)],
                             env=env, capture_output=True, text=True, timeout=15).stdout.split()
        assert win, "the game window is not on the display"
        self.window = int(win[0])
        if focus:
            self.xdo("windowfocus", "--sync", win[0])

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _take(self, timeout):
        line = self.lines.get(timeout=timeout)
        if line is None:
            raise AssertionError("the client ended: %s; last: %r" % (self.errors(),
                                                                    self.history[-6:]))
        if line.startswith("SNAP "):
            self.snap = json.loads(line[5:])
            self.history.append(self.snap)
        elif line.startswith("MENU "):
            self.menus.append(json.loads(line[5:]))
        elif line.startswith("LOGIN "):
            self.logins.append(json.loads(line[6:]))
        elif line.startswith("OUT "):
            self.out = json.loads(line[4:])
        return line

    def _next(self, word, timeout=20):
        end = time.monotonic() + timeout
        while not self._take(max(0.01, end - time.monotonic())).startswith(word):
            pass

    def wait(self, check, what, timeout=20):
        """Waits until check(latest print) is true; gives that print."""
        end = time.monotonic() + timeout
        while self.snap is None or not check(self.snap):
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no %s; last: %r" % (what, self.history[-6:]))
            try:
                self._take(left)
            except queue.Empty:
                pass
        return self.snap

    def errors(self):
        """The client's standard error without the sound libraries' complaints."""
        lines = self.proc.stderr.read().splitlines()
        return "\n".join(l for l in lines if not l.startswith(("ALSA lib", "Jack", "jack",
                                                               "Cannot connect")))[-4000:]

    def xdo(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True, timeout=10,
                       capture_output=True)

    def key(self, *keys):
        for k in keys:
            self.xdo("key", k)

    def type(self, text):
        self.xdo("type", "--delay", "15", text)

    def click(self, control):
        """A click of the mouse in the middle of a control of the snapshot."""
        x, y, w, h = control[4]
        self.xdo("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        self.xdo("click", "1")

    def finish(self, leave=True):
        """Leaves the game with Alt+F4 (`leave`) and waits for the client's end."""
        if leave:
            self.key("alt+F4")
        try:
            while self.out is None:
                try:
                    self._take(30)
                except queue.Empty:
                    # Where the client stands: faulthandler prints every thread's stack.
                    os.kill(self.proc.pid, signal.SIGABRT)
                    self.proc.wait(10)
                    raise AssertionError("the client did not end: %s; last: %r"
                                         % (self.errors(), self.history[-3:]))
            self.proc.wait(30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
        assert self.proc.returncode == 0, self.errors()
        return self.out


# ---- what the prints say --------------------------------------------------------------------

def top(snap):
    return snap["dialogs"][-1] if snap["dialogs"] else None


def controls(snap):
    """The innermost dialog's controls as (role, name), in Tab order."""
    return [(c[0], c[1]) for c in top(snap)["controls"]]


def focused(snap):
    d = top(snap)
    hits = [c[1] for c in d["controls"] if c[2]] if d else []
    return hits[0] if hits else None


def value(snap, role, name):
    return [c[3] for c in top(snap)["controls"] if (c[0], c[1]) == (role, name)][0]


def has_focus(name):
    return lambda s: top(s) is not None and focused(s) == name


def back_in_game(s):
    return s["where"] == "game" and not s["dialogs"]


TRANSCRIPT = ("text", "Ticket messages")
REPLY_LABEL, REPLY = ("label", "Send new message"), ("text", "Send new message")
LABEL = ("label", "Ticket messages")


def button(name):
    return ("push button", name)


BACK = button("Return to previous menu")
CONSENT = ("By checking this box, I understand that this ticket I am making is for serious "
           "inquiries only, doesn't violate the games rules and that misuse of the ticket system "
           "in any way including but not limited to spam or misinformation of any kind could "
           "result in severe punishments to my account")


def dates(*numbers):
    steps = []
    for n in numbers:
        steps += [("expect", 0, "getdate"), ("send", 0, "dateis D%d" % n)]
    return steps


# The frame pace a player has (the other end-to-end tests turn its long pace off): the dialog's
# tick keeps it too.
PLAYERS_PACE = {"QL_FRAME_MS": "5", "QL_IDLE_FRAME_MS": "20", "QL_IDLE_AFTER_MS": "1000"}


@pytest.fixture
def window_env(workdir, xvfb):
    return dict(os.environ, DISPLAY=xvfb, SDL_VIDEODRIVER="x11", NO_AT_BRIDGE="1",
                **PLAYERS_PACE)


def channel(received, number):
    return [t for c, t in received if c == number]


# ---- the staff view -------------------------------------------------------------------------

@pytest.mark.slow
def test_staff_answer_and_every_status_change_by_keys(scripted_server, window_env):
    view = SEP.join(["viewticket2", "Lost sword", "ann: I lost it\nnear the gate", "false",
                     "false"])
    server = scripted_server(
        [("send", 4, view)] + ENTRY +
        [("expect", 2, "answerticket{}[]Lost sword{}[]we found it")] + dates(1, 2) +
        [("expect", 2, "closeticket{}[]Lost sword")] + dates(3, 4) +
        [("expect", 2, "openticket{}[]Lost sword")] + dates(5) +
        [("expect", 2, "maketicketpending{}[]Lost sword")] + dates(6, 7) +
        [("expect", 2, "maketicketnotpending{}[]Lost sword")] + dates(8, 9) +
        [("expect_disconnect",)], time_limit=90)
    s = Session(game_code(server.port, name="bob"), window_env)

    first = s.wait(has_focus("Ticket messages"), "staff dialog with the transcript focused")
    assert top(first)["title"] == "Lost sword" and top(first)["kind"] == "staff"
    assert first["title"] == PLACEHOLDER
    assert controls(first) == [LABEL, TRANSCRIPT, REPLY_LABEL, REPLY, button("Send message"),
                               button("Close ticket"), button("Add pending status"), BACK]
    assert value(first, *TRANSCRIPT) == "ann: I lost it\nnear the gate"

    s.key("Tab")   # the first key puts the game window's title back
    s.wait(lambda x: focused(x) == "Send new message" and x["title"] == WTITLE,
           "the reply box focused and the title back")
    s.type("we found it")
    s.key("Tab")
    s.wait(has_focus("Send message"), "Send message focused")
    s.key("Return")
    snap = s.wait(lambda x: value(x, *TRANSCRIPT).endswith("\nbob: we found itD2"),
                  "the answer line with the second date")
    assert value(snap, *REPLY) == ""
    assert focused(snap) == "Send message"

    s.key("Tab", "Return")   # Close ticket
    snap = s.wait(lambda x: controls(x)[0] == button("Open ticket"), "the closed layout")
    assert controls(snap) == [button("Open ticket"), BACK, LABEL, TRANSCRIPT]
    assert value(snap, *TRANSCRIPT) == ("ann: I lost it\nnear the gate\nbob: we found itD1"
                                        "\nthis ticket was closed by bob in D4")
    s.wait(has_focus("Open ticket"), "Open ticket focused")

    s.key("Return")   # Open ticket
    snap = s.wait(lambda x: controls(x)[0] == button("Close ticket"), "the reopened layout")
    assert controls(snap) == [button("Close ticket"), button("Add pending status"), BACK, LABEL,
                              TRANSCRIPT, REPLY_LABEL, REPLY, button("Send message")]
    assert value(snap, *TRANSCRIPT).endswith("\nthis ticket was reopened by bob in D5")

    s.wait(has_focus("Close ticket"), "Close ticket focused")
    s.key("Tab")
    s.wait(has_focus("Add pending status"), "Add pending status focused")
    s.key("Return")
    snap = s.wait(lambda x: controls(x)[0] == button("Remove pending status"), "pending layout")
    assert controls(snap) == [button("Remove pending status"), BACK, LABEL, TRANSCRIPT,
                              REPLY_LABEL, REPLY, button("Send message")]
    s.wait(has_focus("Remove pending status"), "Remove pending status focused")

    s.key("Return")
    snap = s.wait(lambda x: controls(x)[0] == button("Close ticket") and
                  focused(x) == "Add pending status", "not pending, Add pending status focused")
    assert value(snap, *TRANSCRIPT).endswith("\nthis ticket was marked as not pending by bob "
                                             "in D9")

    s.key("Escape")
    snap = s.wait(back_in_game, "the game again")
    assert snap["title"] == WTITLE
    out = s.finish()
    assert server.wait(30) == 0, server.reason()
    assert out["menus"] == []   # an empty back stack reopens nothing
    assert channel(server.received(), 0)[-1] == "close"   # the game's own way out


# ---- the player's view ----------------------------------------------------------------------

@pytest.mark.slow
def test_player_answer_then_alt_f4_reopens_the_previous_server_menu(scripted_server,
                                                                     window_env):
    view = SEP.join(["viewticket", "Broken door", "staff: what happened?", "false", "false"])
    server = scripted_server(
        [("send", 4, view)] + ENTRY +
        [("expect", 2, "answerticket{}[]Broken door{}[]line one\nline {} [] two")] + dates(1) +
        [("expect", 0, "mpacket shop"), ("expect", 0, "mitems Apple<1\tPear<2"),
         ("expect_disconnect",)], time_limit=90)
    s = Session(game_code(server.port, name="ann",
                          stack=["shop", "Shop menu", "Apple<1\tPear<2", False, 3]), window_env)
    first = s.wait(has_focus("Ticket messages"), "player dialog")
    assert top(first)["kind"] == "player"
    assert controls(first) == [LABEL, TRANSCRIPT, REPLY_LABEL, REPLY, button("Send message"),
                               BACK]

    s.key("Tab")
    s.wait(has_focus("Send new message"), "the reply box focused")
    s.type("line one")
    s.key("Return")   # a line feed in the reply
    s.type("line {}[] two")
    s.key("Tab", "Return")
    snap = s.wait(lambda x: value(x, *TRANSCRIPT).endswith("\nann, D1\nline one\n"
                                                           "line {} [] two\n"),
                  "the answer block")
    assert value(snap, *REPLY) == ""

    s.key("alt+F4")
    snap = s.wait(back_in_game, "the game again")
    assert snap["title"] == WTITLE
    out = s.finish()
    assert server.wait(30) == 0, server.reason()
    # The menu came off all five lists of the back stack before it opened again.
    assert out["menus"] == [["shop", "Shop menu", "Apple<1\tPear<2", False, [0, 0, 0, 0, 0]]]


@pytest.mark.slow
def test_rating_a_closed_ticket_by_tabbing_and_with_the_arrow_keys(scripted_server, window_env):
    view = SEP.join(["viewticket", "Broken door", "staff: fixed", "true", "false"])
    server = scripted_server(
        [("send", 4, view)] + ENTRY +
        [("expect", 2, "pointticket{}[]Broken door{}[]7"), ("expect_disconnect",)],
        time_limit=90)
    s = Session(game_code(server.port), window_env)
    first = s.wait(has_focus("Ticket messages"), "player dialog of a closed ticket")
    assert [c[1] for c in top(first)["controls"]] == [
        "Ticket messages", "Ticket messages", "rate the ticket", "rate the ticket", "rate",
        "Return to previous menu"]

    assert value(first, *controls(first)[3]) == ""   # nothing chosen at first
    # The focus alone chooses no rating, so "rate" pressed after tabbing past the list sends
    # nothing and the dialog stays.
    s.key("Tab")
    s.wait(lambda x: focused(x) == "rate the ticket", "the rating list focused")
    s.key("Tab")
    s.wait(has_focus("rate"), "rate focused")
    s.key("Return", "shift+Tab")
    snap = s.wait(has_focus("rate the ticket"), "the rating list focused again")
    assert value(snap, *controls(snap)[3]) == ""
    s.key("Down")   # the first arrow chooses the item the list shows first
    s.wait(lambda x: value(x, *controls(x)[3]) == "1", "1 chosen")
    s.key(*["Down"] * 6)
    s.wait(lambda x: value(x, *controls(x)[3]) == "7", "7 chosen")
    s.key("Tab", "Return")
    snap = s.wait(back_in_game, "the game again after the rating")
    assert snap["title"] == WTITLE
    assert s.finish()["menus"] == []
    assert server.wait(30) == 0, server.reason()
    assert channel(server.received(), 2) == ["pointticket{}[]Broken door{}[]7"]


# ---- a new ticket ---------------------------------------------------------------------------

@pytest.mark.slow
def test_a_new_ticket_from_ticketcreate(scripted_server, window_env, records):
    server = scripted_server(
        ENTRY + [("send", 0, "ticketcreate"),
                 ("expect", 2, "newticket{}[]Bug {} [] here{}[]It broke\nbadly{}[]report a bug"),
                 ("expect_disconnect",)], time_limit=90)
    s = Session(game_code(server.port), window_env)
    first = s.wait(has_focus("Title"), "the new-ticket form with the title focused")
    assert top(first)["kind"] == "create" and top(first)["title"] == "Create ticket"
    assert [c[1] for c in top(first)["controls"]] == [
        "Title", "Title", "Message", "Message", "Department", "Department", CONSENT,
        "submit ticket", "Return to previous menu"]
    assert controls(first)[6] == ("check box", CONSENT)
    assert value(first, *controls(first)[5]) == "support"

    s.type("Bug {}[] here")
    s.key("Tab")
    s.type("It broke")
    s.key("Return")
    s.type("badly")
    s.key("Tab", "Down")
    s.wait(lambda x: value(x, *controls(x)[5]) == "report a bug", "the second department")
    s.key("Tab", "Tab", "Return")   # submit without the consent box: a spoken reminder
    s.key("shift+Tab", "space")
    s.wait(lambda x: value(x, *controls(x)[6]) == "checked", "the consent box ticked")
    s.key("Tab", "Return")
    snap = s.wait(back_in_game, "the game again after the ticket")
    assert snap["title"] == WTITLE
    s.finish()
    assert server.wait(30) == 0, server.reason()
    assert records.spoken().count("Please check the above checkbox to continue") == 1


# ---- several dialogs, and a lost connection --------------------------------------------------

def one_at_most(session):
    return all(len(x["dialogs"]) <= 1 for x in session.history)


def answer(s, text, ending):
    """Sends `text` from the reply box of the dialog on top, its transcript focused, and waits
    until the transcript ends with `ending`."""
    s.key("Tab")
    s.wait(has_focus("Send new message"), "the reply box focused")
    s.type(text)
    s.key("Tab", "Return")
    s.wait(lambda x: value(x, *TRANSCRIPT).endswith(ending), "the answer %r" % text)


@pytest.mark.slow
def test_a_second_ticket_view_waits_until_the_first_is_closed(scripted_server, window_env):
    outer = SEP.join(["viewticket2", "Outer", "o", "false", "false"])
    inner = SEP.join(["viewticket", "Inner", "i", "false", "true"])
    server = scripted_server(
        [("send", 4, outer), ("send", 4, inner)] + ENTRY +
        [("expect", 2, "answerticket{}[]Outer{}[]still here")] + dates(1, 2) +
        [("expect_disconnect",)], time_limit=90)
    s = Session(game_code(server.port, name="bob", extra=COUNT_VIEWS % 2), window_env)
    s._next("VIEWS TAKEN")
    snap = s.wait(has_focus("Ticket messages"), "the first dialog")
    # The second view has come and waits: the first is the only dialog, and the player's.
    assert [d["title"] for d in snap["dialogs"]] == ["Outer"]
    answer(s, "still here", "\nbob: still hereD2")
    s.key("Escape")
    snap = s.wait(lambda x: top(x) is not None and top(x)["title"] == "Inner" and
                  focused(x) == "Ticket messages", "the second dialog, once the first closed")
    assert controls(snap) == [LABEL, TRANSCRIPT, BACK]   # open and pending: no reply box
    s.key("alt+F4")
    s.wait(back_in_game, "the game again")
    out = s.finish()
    assert server.wait(30) == 0, server.reason()
    assert one_at_most(s)
    assert [t for t, _ in out["opened"]] == ["Outer", "Inner"]
    assert out["opened"][0][1] == out["opened"][1][1]   # the second opened where the first did


@pytest.mark.slow
def test_300_ticket_views_open_one_after_another_and_a_key_still_answers(scripted_server,
                                                                        window_env):
    # The first dialog is open while the rest come: 32 wait, the others are dropped.
    views = [("send", 4, SEP.join(["viewticket2", "T%d" % i, "m", "false", "false"]))
             for i in range(300)]
    server = scripted_server(
        views + ENTRY + [("expect", 2, "answerticket{}[]T1{}[]hello")] + dates(1, 2) +
        [("expect_disconnect",)], time_limit=180)
    s = Session(game_code(server.port, name="bob", extra=COUNT_VIEWS % 300), window_env)
    s._next("VIEWS TAKEN", timeout=60)
    s.wait(lambda x: top(x) is not None and top(x)["title"] == "T0", "the first dialog")
    s.key("Escape")
    s.wait(lambda x: top(x) is not None and top(x)["title"] == "T1" and
           focused(x) == "Ticket messages", "the second dialog")
    answer(s, "hello", "\nbob: helloD2")
    for i in range(1, 33):
        s.wait(lambda x: top(x) is not None and top(x)["title"] == "T%d" % i and
               focused(x) is not None, "dialog T%d" % i, timeout=30)
        s.key("Escape")
    s.wait(back_in_game, "the game again")
    out = s.finish()   # Alt+F4 reaches the game: it leaves, telling the server "close"
    assert server.wait(30) == 0, server.reason()
    assert one_at_most(s)
    assert [t for t, _ in out["opened"]] == ["T%d" % i for i in range(33)]
    assert len({d for _, d in out["opened"]}) == 1, out["opened"]


# The dialog's ticks (its calls of g.fallloop) and whether a jump was under way at each; printed
# once the jump has landed and the dialog has stood open for 30 ticks after it.
TICKS = r"""
_fall = g.fallloop
_ticks = []
def _timed_fall():
    _ticks.append([time.monotonic(), bool(g.jumping)])
    r = _fall()
    if sum(1 for _, jumping in _ticks if not jumping) == 30:
        print("TICKS " + json.dumps(_ticks), flush=True)
    return r
g.fallloop = _timed_fall
"""


def gaps(ticks, jumping):
    """The times between one tick and the next, in ms, after the ticks of that state."""
    return sorted((b[0] - a[0]) * 1000 for a, b in zip(ticks, ticks[1:])
                  if a[1] == b[1] == jumping)


@pytest.mark.slow
def test_a_jump_goes_on_and_lands_at_its_pace_while_a_dialog_is_open(scripted_server,
                                                                     window_env):
    view = SEP.join(["viewticket2", "Mid-air", "m", "false", "false"])
    server = scripted_server(
        ENTRY + [("expect", 0, "jump"), ("send", 4, view), ("expect", 0, "land"),
                 ("expect_disconnect",)], time_limit=90)
    s = Session(game_code(server.port, name="bob", extra=TICKS), window_env)
    s.wait(back_in_game, "the game")
    s.key("space")
    s.wait(lambda x: top(x) is not None and top(x)["title"] == "Mid-air", "the dialog")
    shown = time.monotonic()
    # Six levels up and six down, one a jump period (100 ms): 1.2 s when the dialog's tick
    # serves the game at its own pace; a tick of a second would take more than ten.
    end = shown + 5
    while (0, "land") not in server.received():
        assert time.monotonic() < end, server.received()[-4:]
        time.sleep(0.02)
    took = time.monotonic() - shown
    steps = [t for c, t in server.received() if c == 12 and t.startswith("move_to_a ")]
    assert len(steps) >= 10, steps
    assert s.snap is not None and top(s.snap) is not None   # still open when it landed
    line = s._take(20)
    while not line.startswith("TICKS "):
        line = s._take(20)
    ticks = json.loads(line[6:])
    # The tick keeps the play loop's pace: the short one (5 ms) while the jump is under way, as
    # the game's frames do, and the long one (20 ms) while the dialog only stands open.
    during, after = gaps(ticks, True), gaps(ticks, False)
    assert len(during) >= 50 and len(after) >= 25, (during, after)
    assert during[len(during) // 2] < 12, during
    assert after[len(after) // 2] > 15, after
    s.key("Escape")
    s.wait(back_in_game, "the game again")
    s.finish()
    assert server.wait(30) == 0, server.reason()
    assert took < 5


# The client tells the server once the first ticket dialog is open; from then on the dialog calls
# the command handler itself, without the prints of what a screen reader meets.
TELL_OPEN = r"""
q.create_all_buffers()
_tick_then_tell = g.netloop
def _telling_tick(*a, **k):
    if q._ticket_controls():
        g.netloop = _dialog_netloop
        g.n.send_reliable(0, "dialog open", 0)
    return _tick_then_tell(*a, **k)
g.netloop = _telling_tick
"""


@pytest.mark.slow
def test_a_busy_server_is_worked_off_and_a_chat_line_heard_while_a_dialog_is_open(
        scripted_server, window_env, records):
    # 3,000 positions of another player in a burst, then a chat line: the dialog's tick takes
    # every pending message between two ticks, as the world tick does; one message a tick would
    # take a minute.
    view = SEP.join(["viewticket", "Busy", "m", "false", "false"])
    owner = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"
    server = scripted_server(
        [("send", 4, view)] + ENTRY +
        [("expect", 0, "dialog open"),
         {"op": "flood", "channel": 5, "text": "update_player 12 12 0 main Robin",
          "numbered": True, "size": 0, "count": 3000},
         ("send", 1, "Robin: still there?" + owner + "Robin"), ("expect_disconnect",)],
        time_limit=90)
    s = Session(game_code(server.port, extra=TELL_OPEN), window_env)
    s.wait(has_focus("Ticket messages"), "the player dialog")
    end = time.monotonic() + 5
    while (0, "dialog open") not in server.received():
        assert time.monotonic() < end, "the client did not tell that the dialog is open"
        time.sleep(0.01)
    told = time.monotonic()
    while not any("still there?" in t for t in records.spoken()):
        assert time.monotonic() < told + 20, records.spoken()[-4:]
        time.sleep(0.02)
    print("TOOK", time.monotonic() - told)
    assert s.snap is not None and top(s.snap) is not None   # heard with the dialog open
    s.key("Escape")
    s.wait(back_in_game, "the game again")
    s.finish()
    assert server.wait(30) == 0, server.reason()


def test_a_dialog_opened_inside_another_holds_the_keys_until_it_closes(window_env):
    # A runner called from inside a dialog's tick (no server word does so any more) nests:
    # the first dialog takes no key and no focus until the second has closed.
    call = """
_inner = [False]
_tick = g.netloop
def _nesting_tick(*a, **k):
    if not _inner[0]:
        _inner[0] = True
        q.ticket_dialog("Inner", "i", False, True)
    return _tick(*a, **k)
g.netloop = _nesting_tick
q.ticket_dialog2("Outer", "o", False, False)
"""
    s = Session(alone_code(call), window_env)
    snap = s.wait(lambda x: len(x["dialogs"]) == 2 and focused(x) is not None,
                  "the inner dialog on top of the outer one")
    assert [d["title"] for d in snap["dialogs"]] == ["Outer", "Inner"]
    s.key("Tab")
    s.type("x")
    s.wait(lambda x: focused(x) == "Return to previous menu", "the inner button focused")
    time.sleep(0.5)   # the outer dialog's tick would take the focus back within this
    both = [x for x in s.history if len(x["dialogs"]) == 2]
    assert not any(c[2] for x in both for c in x["dialogs"][0]["controls"])
    outer = {(c[0], c[1]): c[3] for c in both[-1]["dialogs"][0]["controls"]}
    assert (outer[TRANSCRIPT], outer[REPLY]) == ("o", "")   # nothing typed reached it
    s.key("Escape")   # ends the inner dialog's run only
    snap = s.wait(lambda x: len(x["dialogs"]) == 1 and focused(x) is not None,
                  "the outer dialog alone, with the focus")
    assert top(snap)["title"] == "Outer"
    answer(s, "now", "\nann: nowD")
    s.key("Escape")
    s.wait(lambda x: x["where"] == "game", "both closed")
    out = s.finish(leave=False)
    assert out["sent"] == [[2, "answerticket{}[]Outer{}[]now"], [0, "getdate"], [0, "getdate"]]


@pytest.mark.slow
def test_a_connection_lost_while_waiting_for_the_date_closes_the_dialog_and_logs_in_again(
        scripted_server, window_env, records):
    view = SEP.join(["viewticket2", "Lost sword", "m", "false", "false"])
    server = scripted_server(
        [("send", 4, view)] + ENTRY +
        [("expect", 2, "answerticket{}[]Lost sword{}[]bye"), ("expect", 0, "getdate"),
         ("disconnect",)], time_limit=90)
    s = Session(game_code(server.port, name="bob"), window_env)
    s.wait(has_focus("Ticket messages"), "staff dialog")
    s.key("Tab")
    s.wait(has_focus("Send new message"), "the reply box focused")
    s.type("bye")
    s.key("Tab", "Return")
    s.finish(leave=False)
    # The reconnection handed over to the log-in with the dialog closed and the title back.
    assert s.logins == [{"dialogs": [], "title": WTITLE, "playing": False}]
    assert server.wait(30) == 0, server.reason()
    assert any(t.startswith("your connection is dropped") for t in records.spoken())


# ---- without a server -----------------------------------------------------------------------

def test_a_refused_send_keeps_the_form_and_what_was_typed(window_env, records):
    s = Session(alone_code("q.create_ticket_dialog()", refuse=1), window_env)
    s.wait(has_focus("Title"), "the new-ticket form")
    s.type("Bug")
    s.key("Tab")
    s.type("It broke")
    s.key("Tab", "Tab", "space", "Tab")
    s.wait(lambda x: focused(x) == "submit ticket" and value(x, *controls(x)[6]) == "checked",
           "submit focused, the consent box ticked")
    s.key("Return")   # refused by the network client: the form stays with its text
    s.key("Return")   # taken
    snap = s.wait(lambda x: x["where"] == "game", "the form closed")
    assert snap["title"] == WTITLE
    out = s.finish(leave=False)
    assert out["sent"] == [[2, "newticket{}[]Bug{}[]It broke{}[]support"]]
    assert out["caption"] is False   # the first key put the title back, once
    notice = [t for t in records.spoken() if "could not be sent" in t]
    assert len(notice) == 1


@pytest.mark.parametrize("way", ["the mouse", "the window's close request"])
def test_a_dialog_closed_without_a_key_puts_the_title_back(window_env, way):
    s = Session(alone_code("q.ticket_dialog('Closing one', 'm', False, True)"), window_env)
    first = s.wait(lambda x: top(x) is not None and focused(x) is not None, "the dialog")
    assert controls(first) == [LABEL, TRANSCRIPT, BACK]
    assert first["title"] == PLACEHOLDER
    if way == "the mouse":
        s.click(top(first)["controls"][2])
    else:
        # What a window manager sends the dialog's own window when asked to close it.
        dialog = subprocess.run(["xdotool", "search", "--name", "^Closing one$"], env=s.env,
                                capture_output=True, text=True, timeout=10).stdout.split()
        assert len(dialog) == 1, dialog
        ask_to_close(s.env["DISPLAY"], int(dialog[0]))
    snap = s.wait(lambda x: x["where"] == "game", "the dialog closed")
    assert snap["title"] == WTITLE
    out = s.finish(leave=False)
    assert out == {"sent": [], "caption": True}   # no key came: the flag stays set


# ---- on a desktop: a window manager, and a screen reader on the accessibility bus ----------

@pytest.mark.slow
def test_with_a_window_manager_the_game_window_answers_it_and_alt_f4_closes_the_dialog(
        scripted_server, window_manager, workdir):
    # The manager takes Alt+F4 for itself and asks the game window to close; a window that
    # does not answer its ping is offered to be ended.
    env = dict(os.environ, DISPLAY=window_manager, SDL_VIDEODRIVER="x11", NO_AT_BRIDGE="1",
               **PLAYERS_PACE)
    view = SEP.join(["viewticket", "Broken door", "staff: what happened?", "false", "false"])
    server = scripted_server(
        [("send", 4, view)] + ENTRY +
        [("expect", 2, "answerticket{}[]Broken door{}[]it broke"), ("expect", 0, "getdate"),
         # The date comes late: the wait for it serves the game window meanwhile.
         ("sleep_ms", 4000), ("send", 0, "dateis D1"),
         ("expect", 0, "mpacket shop"), ("expect", 0, "mitems Apple<1"),
         ("expect_disconnect",)], time_limit=90)
    s = Session(game_code(server.port, stack=["shop", "Shop menu", "Apple<1", False, 0]), env)
    s.wait(has_focus("Ticket messages"), "the player dialog")
    assert ping(window_manager, s.window), "no answer to the ping while the dialog is open"

    s.key("Tab")
    s.wait(has_focus("Send new message"), "the reply box focused")
    s.type("it broke")
    s.key("Tab", "Return")
    end = time.monotonic() + 20
    while "getdate" not in channel(server.received(), 0):
        assert time.monotonic() < end, "no date request"
        time.sleep(0.01)
    assert ping(window_manager, s.window, limit_s=1.5), "no answer while the date is awaited"
    s.wait(lambda x: value(x, *TRANSCRIPT).endswith("\nann, D1\nit broke\n"), "the answer")

    s.key("alt+F4")   # a close request of the game window: the dialog closes as Return does
    snap = s.wait(back_in_game, "the game again")
    assert snap["title"] == WTITLE
    out = s.finish()   # Alt+F4 in the game, a close request too: the game is left
    assert server.wait(30) == 0, server.reason()
    assert out["menus"] == [["shop", "Shop menu", "Apple<1", False, [0, 0, 0, 0, 0]]]
    assert channel(server.received(), 0)[-1] == "close"


def heard(reader, title):
    """The names of the controls of the window `title` whose focus the reader was told of."""
    return [name for _, name, window in reader.focused if window == title]


def tab_round(s, reader, title, steps):
    """Types the keys of `steps` ((key, name) pairs) into the dialog `title`, each once the
    focus has come to the control before it and the screen reader has heard of it, as a player
    waits to hear where the focus went; the focus comes first to the dialog's first control.
    Every control of the dialog as it opened is among them. Gives the names of the controls
    the focus went to, in order."""
    snap = s.wait(lambda x: top(x) is not None and top(x)["title"] == title and
                  focused(x) is not None, "the dialog " + title)
    names = [c[1] for c in top(snap)["controls"] if c[0] != "label"]
    assert all(names), names
    went = []
    for key, name in [(None, names[0])] + steps:
        if key:
            s.key(key)
        s.wait(has_focus(name), "%s focused after %s" % (name, key or "the opening"))
        went.append(name)
        reader.wait_for(lambda met: len(heard(reader, title)) >= len(went),
                        "the focus on %s in %s" % (name, title))
    assert set(names) <= set(went), (names, went)
    return went


CREATE_ROUND = [("Tab", "Message"), ("Tab", "Department"), ("Tab", CONSENT),
                ("Tab", "submit ticket"), ("Tab", "Return to previous menu"), ("Tab", "Title"),
                ("shift+Tab", "Return to previous menu")]

# Each dialog once round with Tab and one step back; in the staff view a press that puts the
# focus on a control of the new layout ("Close ticket" gives "Open ticket" the focus).
BACK_NAME = "Return to previous menu"
DIALOGS = [
    ("q.ticket_dialog('Open one', 'm', False, False)", "Open one",
     [("Tab", "Send new message"), ("Tab", "Send message"), ("Tab", BACK_NAME),
      ("Tab", "Ticket messages"), ("shift+Tab", BACK_NAME)]),
    ("q.ticket_dialog('Closed one', 'm', True, False)", "Closed one",
     [("Tab", "rate the ticket"), ("Tab", "rate"), ("Tab", BACK_NAME), ("Tab", "Ticket messages"),
      ("shift+Tab", BACK_NAME)]),
    ("q.ticket_dialog2('Staff one', 'm', False, False)", "Staff one",
     [("Tab", "Send new message"), ("Tab", "Send message"), ("Tab", "Close ticket"),
      ("Tab", "Add pending status"), ("Tab", BACK_NAME), ("Tab", "Ticket messages"),
      ("shift+Tab", BACK_NAME), ("shift+Tab", "Add pending status"),
      ("shift+Tab", "Close ticket"), ("Return", "Open ticket"), ("Tab", BACK_NAME)]),
    ("q.create_ticket_dialog()", "Create ticket", CREATE_ROUND),
]


def test_a_screen_reader_on_the_accessibility_bus_hears_each_focus_change_once_by_name(
        window_env, accessibility_bus):
    env = dict(window_env, **accessibility_bus)
    env.pop("NO_AT_BRIDGE")
    reader = ScreenReader(env)
    try:
        # The dialogs take the keyboard focus themselves: the game window is not focused
        # meanwhile, which would take it from the first dialog for a moment.
        s = Session(alone_code("\n".join(call for call, _, _ in DIALOGS)), env, focus=False)
        went = {}
        for _, title, steps in DIALOGS:
            went[title] = tab_round(s, reader, title, steps)
            s.key("Escape")
        s.wait(lambda x: x["where"] == "game", "the dialogs closed")
        out = s.finish(leave=False)
        assert [c for c, _ in out["sent"]] == [2, 0, 0]   # the ticket closed, with its dates
        # Each focus change was heard once, with the name of the control that took the focus.
        assert {title: heard(reader, title) for title in went} == went
    finally:
        reader.stop()


@pytest.mark.slow
def test_on_a_desktop_a_dialog_of_the_game_is_heard_once_a_focus_change_and_the_game_goes_on(
        scripted_server, window_manager, accessibility_bus, workdir):
    # The game under openbox with a screen reader on the accessibility bus, as a player has it;
    # the server asks for the new-ticket form once the player has jumped.
    env = dict(os.environ, SDL_VIDEODRIVER="x11", **PLAYERS_PACE, **accessibility_bus)
    env["DISPLAY"] = window_manager
    env.pop("NO_AT_BRIDGE", None)
    server = scripted_server(
        ENTRY + [("expect", 0, "jump"), ("send", 0, "ticketcreate"), ("expect", 0, "land"),
                 ("expect", 0, "jump"), ("expect_disconnect",)], time_limit=90)
    reader = ScreenReader(env)
    try:
        s = Session(game_code(server.port), env)
        s.wait(back_in_game, "the game")
        s.key("space")
        went = tab_round(s, reader, "Create ticket", CREATE_ROUND)
        assert ping(window_manager, s.window), "no answer to the ping while the dialog is open"
        s.key("Return")   # on "Return to previous menu"
        snap = s.wait(back_in_game, "the game again")
        assert snap["title"] == WTITLE
        end = time.monotonic() + 20
        while (0, "land") not in server.received():
            assert time.monotonic() < end, "the jump did not land"
            time.sleep(0.02)
        s.key("space")   # the game takes its keys again
        while channel(server.received(), 0).count("jump") < 2:
            assert time.monotonic() < end, "no second jump"
            time.sleep(0.02)
        s.finish()   # Alt+F4, the manager's close request: the game is left
        assert server.wait(30) == 0, server.reason()
        assert channel(server.received(), 0)[-1] == "close"
        assert channel(server.received(), 2) == []   # the form was left without a ticket
        # Each focus change in the form was heard once, by the name of the control.
        assert heard(reader, "Create ticket") == went
    finally:
        reader.stop()
