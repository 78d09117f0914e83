"""The start, lobby and log-in options screens under the key queue, against a scripted server.

Each case runs the client's screens in a real host under the screen dispatcher, with keys from
the platform's key queue; the update checks and the game log-in's far end are observed by
recorders where a case does not need them."""
import json
import os

import pytest

ID_WORD_KEY = "client_identification_word"

PRELUDE = r"""
import json, os, sys
import globals as g
import quorland as q
import events, speech, qlconfig

calls = []
def done(tag="end"):
    print("OUT " + json.dumps({"calls": calls, "tag": tag, "g": {
        "lobbyplayers": list(g.lobbyplayers), "motd": g.motd, "hist": list(g.hist),
        "lobbynumber": g.lobbynumber, "connected": g.connected, "lobbyname": g.lobbyname},
        "spoken": [t for t, _ in speech.transcript]}, default=repr))
    sys.stdout.flush()
    os._exit(0)

def rec(name, result=None):
    def f(*args):
        calls.append([name, *args])
        return result
    return f

q.cfu = rec("cfu")
# The world tick and the player positions belong to other parts of the client: the dialogs'
# frames here run without them.
q.mainloop = lambda *a: None
q.positions = lambda *a: None
q.cfus = rec("cfus")
q.checkclientupdate = rec("checkclientupdate")
g.menusesleri = 0
g.lobbyname = "ann"
g.surum = "1.0"
g.compid = "cid1"
g.netaddress = "127.0.0.1"
ID = qlconfig.get("client_identification_word")
"""


def run(host, body, env=None, timeout=60):
    proc = host(PRELUDE + body, env=env, timeout=timeout)
    lines = [l[4:] for l in proc.stdout.splitlines() if l.startswith("OUT ")]
    if not lines:
        crash = os.path.join(os.getcwd(), "errors.log")
        report = open(crash, encoding="utf-8").read() if os.path.exists(crash) else ""
        pytest.fail(proc.stdout[-3000:] + report + proc.stderr[-3000:])
    return json.loads(lines[-1])


def id_word():
    import qlconfig
    return qlconfig.get(ID_WORD_KEY)


def lobby_steps(extra_replies=()):
    word = id_word()
    return [("expect", 0, word), ("expect", 0, word),
            ("expect", 0, "lobbylogin 1.0 cid1 ann"),
            ("send", 0, "motd Welcome here"),
            ("send", 0, "addlobbyplayer ann"),
            ("send", 0, "addlobbyplayer bo"),
            ("send", 0, "lobbynumber 2"),
            *extra_replies,
            ("send", 0, "lobbyloggedin")]


# From the start dialog into the lobby, "hello there" sent and "bo: hi ann" heard, and back to
# the start dialog, with the server's port as %d.
LOBBY_CHAT = r"""
g.netport = %d
start = [0]
def anamenu_probe():
    start[0] += 1
    if start[0] == 2:
        done("back at the start")
    real_anamenu()
real_anamenu = q.anamenu
q.anamenu = anamenu_probe
events.push_keys([
    "wait_speech Connect to the lobby",
    "key RETURN",                      # the focus starts on Connect to the lobby
    "wait_speech Lobby players.",
    "key TAB", "key TAB", "key TAB",   # server message, Login Options, the message box
    "wait_speech Enter Your Message.",
    "text hello there",
    "key TAB", "key RETURN",           # Send
    "wait_speech bo: hi ann",
    "key LSHIFT+TAB", "text again", "key TAB", "key RETURN",
    "key TAB",                         # history
    "key TAB",                         # Leave
    "wait_speech Leave from the lobby",
    "key RETURN",
])
q._run_screens(q.anamenu)
"""


def test_start_dialog_to_lobby_chat_both_ways_and_back_to_the_start(workdir, host,
                                                                    scripted_server):
    server = scripted_server(lobby_steps() + [
        ("expect", 0, "lobbychat hello there"),
        ("send", 0, "chat bo: hi ann"),
        ("expect", 0, "lobbychat again"),             # Send emptied the message box
        ("expect", 0, "offlinelobby ann"),
        ("expect_disconnect",),
    ])
    out = run(host, LOBBY_CHAT % server.port)
    assert server.wait() == 0, server.reason()
    assert out["tag"] == "back at the start"
    spoken = out["spoken"]
    assert spoken.index("Connecting to the server, Please wait") < spoken.index(
        "Trying to join the lobby... Please wait ...") < spoken.index("Lobby")
    assert "ann and bo" in spoken or any("ann and bo" in s for s in spoken)
    assert "bo: hi ann" in out["g"]["hist"]
    assert "exiting from the lobby..." in spoken
    assert ["checkclientupdate", True] in out["calls"]
    assert out["g"]["motd"] == "Welcome here" and out["g"]["lobbynumber"] == 2
    # Leaving reset the client: the player list is gone, the chat history stays.
    assert out["g"]["lobbyplayers"] == []


def test_wait_loop_replies_and_the_lobby_box_contents(workdir, host, scripted_server):
    server = scripted_server([
        ("expect", 0, id_word()), ("expect", 0, id_word()), ("expect_prefix", 0, "lobbylogin "),
        ("send", 0, "lobbynumber"),                     # no second word: ignored
        ("send", 3, "motd from another channel"),
        ("send", 0, "relobby ann, bo and cy"),
        ("sleep_ms", 300),
    ])
    out = run(host, r"""
g.netport = %d
g.hist = ["old line"]
def probe():
    f = q.audio_form()
    calls.append(["lobby", list(g.lobbyplayers), g.motd, q.chathistoryy])
    done("lobby")
q.lobbymenu = probe
q._run_screens(q.connectlobby)
""" % server.port)
    assert out["tag"] == "lobby"
    assert ["lobby", ["ann, bo and cy"], "from another channel", -1] in out["calls"]


def test_lobby_dialog_controls_and_empty_send(workdir, host):
    out = run(host, r"""
g.lobbyplayers = ["ann", "bo", "cy"]
g.motd = "be kind"
g.hist = ["a: hi", "b: yo"]
sent = []
real_n = g.n
g.n.send_reliable = lambda peer, text, channel: sent.append([peer, text, channel])
forms = []
real_form = q.audio_form
def form_probe():
    f = real_form()
    forms.append(f)
    return f
q.audio_form = form_probe
q.hesapmenu = lambda: (calls.append(["controls", [[c.caption, c.text, c.read_only, c.multiline]
                       for c in forms[-1].c_form[:7]], q.chathistoryy, sent]), done("options"))
events.push_keys([
    "wait_speech Lobby players.",
    "key TAB", "key TAB", "key TAB", "key TAB",   # Send, with an empty message box
    "key RETURN",
    "wait_speech you can't  leave blank",
    "key TAB", "key TAB", "key TAB", "key TAB", "key TAB",   # round to Login Options
    "key RETURN",
])
q._run_screens(q.lobbymenu)
""")
    assert out["tag"] == "options"
    controls, history_index, sent = out["calls"][-1][1:]
    assert controls == [
        ["Lobby players.", "ann, bo and cy", True, True],
        ["Server message.", "be kind", True, True],
        ["Login Options", "", False, False],
        ["Enter Your Message.", "", False, True],
        ["Send", "", False, False],
        ["history", "a: hi\nb: yo\n", True, True],
        ["Leave from the lobby and return to the main menu", "", False, False],
    ]
    assert history_index == 5 and sent == []
    assert "Success" in out["spoken"]


def test_ten_thousand_joins_leave_the_stack_as_it_was(workdir, host):
    out = run(host, r"""
import inspect
import events
events.FRAME_MS = 0     # the frames follow each other without the 5 ms pace of play
joins = 10000
class Ev:
    def __init__(self, message):
        self.type, self.channel, self.message, self.peer_id = q.event_receive, 0, message, 0
class Net:
    host = object()
    peer = object()
    def request(self):
        return Ev("join someone has joined")
    def send_reliable(self, *a):
        pass
g.n = Net()
q.mainloop = lambda *a: None
q.positions = lambda *a: None
q.speak = lambda *a: None
depths = []
def depth():
    n, f = 0, inspect.currentframe()
    while f is not None:
        n, f = n + 1, f.f_back
    return n
real_lobby = q.lobbymenu
def lobby():
    depths.append(depth())
    if len(depths) == joins:
        calls.append([min(depths), max(depths)])
        done("joined")
    real_lobby()
q.lobbymenu = lobby
q._run_screens(q.lobbymenu)
""", timeout=240)
    assert out["tag"] == "joined"
    low, high = out["calls"][-1]
    assert low == high


def test_login_options_without_and_with_an_account(workdir, host):
    out = run(host, r"""
q.testlogin = lambda: (calls.append(["testlogin", g.name, list(played)]), done("login"))
g.name = ""
g.menusesleri = 1
played = []
class Pool:
    def play_stationary(self, name, looping=False, *rest):
        played.append(name)
g.p = Pool()
real_speak = q.speak
def speak(text, *rest):
    if text.startswith("No account set up was found."):
        g.name = "ann"   # an account set up meanwhile is read at the next press
    return real_speak(text, *rest)
q.speak = speak
events.push_keys([
    "wait_speech Login to the game as",
    "key RETURN",
    "wait_speech No account set up was found.",
    "key RETURN",
])
q._run_screens(q.hesapmenu)
""")
    assert out["tag"] == "login"
    assert out["calls"][-1] == ["testlogin", "ann", [
        "login.ogg", "efekt15.ogg", "favor.ogg",
        "connecting.ogg", "efekt18.ogg", "menuenter3.ogg"]]
    spoken = out["spoken"]
    assert spoken.index("connecting to the server...") < spoken.index(
        "You are about to log in as an ann account. Please wait a few seconds.")


@pytest.mark.parametrize("tabs, screen, sounds", [
    (1, "setupaccount", ["efekt18.ogg", "menuenter.ogg"]),
    (2, "createaccount", ["efekt18.ogg", "menuenter.ogg"]),
    (3, "pr", ["efekt18.ogg", "menuenter.ogg"]),
    (4, "lobbymenu", []),                  # the way back plays nothing
])
def test_login_options_buttons_hand_over_to_their_screens(workdir, host, tabs, screen, sounds):
    # Escape first: no button has the cancel role, so it leaves nothing.
    out = run(host, r"""
played = []
class Pool:
    def play_stationary(self, name, looping=False, *rest):
        played.append(name)
g.p = Pool()
g.name = "ann"
g.menusesleri = 1
for _name in ("testlogin", "setupaccount", "createaccount", "pr", "lobbymenu", "anamenu"):
    setattr(q, _name, lambda _n=_name: (calls.append([_n, list(played)]), done(_n)))
events.push_keys(["wait_speech Login to the game as ann", "key ESCAPE", "frames 3"] +
                 ["key TAB"] * TABS + ["key RETURN"])
q._run_screens(q.hesapmenu)
""".replace("TABS", str(tabs)))
    assert out["tag"] == screen
    assert out["calls"] == [[screen, ["login.ogg", "efekt15.ogg"] + sounds]]


def test_start_dialog_sounds_captions_and_its_update_and_settings_buttons(workdir, host):
    out = run(host, r"""
g.menusesleri = 1
g.runs = "There is a problem right now"
class Pool:
    def play_stationary(self, name, looping=False, *rest):
        calls.append(["play", name, looping])
    def play_stationary_extended(self, name, *rest):
        calls.append(["extended", name, *rest])
g.p = Pool()
q.reset = rec("reset")
forms = []
real_form = q.audio_form
q.audio_form = lambda: forms.append(real_form()) or forms[-1]
q.optionsmenu2 = lambda: (calls.append(["captions", [c.caption for c in forms[-1].c_form]]),
                          done("settings"))
events.push_keys([
    "wait_speech Connect to the lobby",
    "key ESCAPE",                                   # no cancel button: nothing happens
    "key TAB", "key TAB", "key TAB", "key RETURN",  # Check for updates
    "wait_speech Checking for updates... Please wait.",
    "key LSHIFT+TAB", "key LSHIFT+TAB", "key RETURN",
])
q._run_screens(q.anamenu)
""")
    assert out["tag"] == "settings"
    calls = out["calls"]
    assert calls[0] == ["reset"]
    assert calls[-1][1] == ["Connect to the lobby", "settings", "Restart the client",
                            "Check for updates",
                            "Quorland Has Been Ran a total of There is a problem right now Times!",
                            "Exit the game"]
    played = [c[1] if c[0] == "play" else c for c in calls
              if c[0] in ("play", "extended", "checkclientupdate")]
    assert played == ["Menu.ogg", "efekt12.ogg", "menuopen3.ogg",
                      "efekt19.ogg", "efekt13.ogg", ["checkclientupdate", False],
                      ["extended", "menuenter2.ogg", False, 0, 0, 0, 50, False, False],
                      "efekt19.ogg", "efekt8.ogg"]
