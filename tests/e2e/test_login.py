"""The game log-in exchange: testlogin (and the older login).

The exchange runs in a real host under the screen dispatcher. The screens and operations it
hands over to or calls (hesapmenu, anamenu, game, positions, sourcecheckloop, load_map, dlg,
the update checks) are observed by recorders set on the client module. Most cases feed the
exchange a scripted list of network events through a stand-in network client, which shows
what each pass does; the main path, the device verification and the repeated time-out run
against a real scripted server (and a local web server for the reason text).
"""
import json

import pytest

from netfixtures import unused_port
from webfixtures import web_server  # noqa: F401  (fixture)

ID_WORD_KEY = "client_identification_word"

# Recorders and helpers shared by every case. `calls` is one trace of everything observed, in
# order; the trace is printed as the last line.
PRELUDE = r"""
import json, os, sys
import globals as g
import quorland as q
import network, qlconfig, timer, events

calls = []
def done(tag="end"):
    print("OUT " + json.dumps({"calls": calls, "tag": tag}, default=repr))
    sys.stdout.flush()

def rec(name, result=None):
    def f(*args):
        calls.append([name, *args])
        return result
    return f

def finish():
    pass

def screen(name):
    # A screen the exchange hands over to: it returns, which ends the dispatcher.
    def f(*args):
        calls.append([name])
    return f

from recorders import Net, PlayRecorder

REAL_P = g.p
g.p = PlayRecorder(calls)
q.cfu = rec("cfu")
q.cfus = rec("cfus")
q.dlg = lambda text, *rest: calls.append(["dlg", text, g.cangetlink])
q.hesapmenu = screen("hesapmenu")
q.anamenu = screen("anamenu")
q.sourcecheckloop = rec("sourcecheckloop")
q.positions = rec("positions")
q.load_map = rec("load_map")
q.netloop = rec("netloop")
q.speak = lambda text, *rest: calls.append(["speak", text])
q.url_get = lambda url: calls.append(["url_get", url]) or "the server is resting"
q.delay = rec("delay")
q.reset = rec("reset")

def game():
    calls.append(["game", [g.me.x, g.me.y, g.me.z, g.facing, g.motd]])
    q._hand_over(finish)
q.game = game

g.name, g.password, g.surum, g.compid = "ann", "pw", "1.0", "cid1"
g.netaddress, g.netport = "127.0.0.1", 1
g.timeouttime = 10 ** 9
g.menusesleri = 0
ID = qlconfig.get("client_identification_word")

def ev(kind, message="", channel=0, peer_id=0):
    return network.network_event(kind, channel, message, peer_id)
def recv(message, channel=0):
    return ev(network.event_receive, message, channel)
CONNECT = ev(network.event_connect, peer_id=7)
DISCONNECT = ev(network.event_disconnect)

class FakeNet(Net):
    # The scripted events one per poll, then nothing, on a client not connected yet. A run
    # that keeps polling long after its events ends the process, so a test never hangs.
    def __init__(self, evs):
        super().__init__(evs, calls=calls, connected=False)
        self.idle_polls = 0
    def idle(self):
        self.idle_polls += 1
        if self.idle_polls > 20000:
            done("stuck")
            os._exit(3)
        return super().idle()

def sends():
    return [c[2] for c in calls if c[0] == "send"]
"""


def run(host, body, timeout=60):
    r = host(PRELUDE + body, timeout=timeout)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    lines = [l for l in r.stdout.splitlines() if l.startswith("OUT ")]
    assert lines, r.stdout + r.stderr
    out = json.loads(lines[-1][4:])
    assert out["tag"] == "end", out
    return out


def names(calls, *wanted):
    return [c for c in calls if c[0] in wanted]


def config_id_word():
    import qlconfig
    qlconfig.reload()
    return qlconfig.get(ID_WORD_KEY)


def test_connect_event_identifies_twice_then_logs_in(workdir, host):
    out = run(host, """
g.peer_id = 0
def check_peer():
    calls.append(["peer_id", g.peer_id])
    return recv("loggedin")
g.n = FakeNet([CONNECT, check_peer])
q._run_screens(q.testlogin)
done()
""")
    calls = out["calls"]
    word = config_id_word()
    assert len(word) == 43
    assert calls[:4] == [["cfu"], ["cfus"], ["setup_client", 20, 500],
                         ["connect", "127.0.0.1", 1]]
    assert names(calls, "send", "play", "speak", "peer_id")[:6] == [
        ["send", 0, word, 0], ["play", "login.ogg", False], ["speak", "logging in"],
        ["send", 0, word, 0], ["send", 0, "login ann pw 1.0 cid1", 0], ["peer_id", 7]]


@pytest.mark.parametrize("reply, box, screen", [
    ("wrongpass", "this password is not correct", "hesapmenu"),
    ("alreadyin", "ann account is already logged in", "hesapmenu"),
    ("doesnotexist", "No such account found", "hesapmenu"),
    ("verifyincorrect", "Invalid code", "hesapmenu"),
    ("hata", "hata test", "hesapmenu"),
    ("hata Server full", "Server full", "hesapmenu"),
    ("hata ", "", "hesapmenu"),
    ("hatalar", "hatalar test", "hesapmenu"),
    ("banned", "Error, You are banned from the Game. Please try again as soon as possible.",
     "anamenu"),
])
def test_each_refusal_shows_its_text_and_goes_to_its_screen(workdir, host, reply, box, screen):
    out = run(host, """
g.n = FakeNet([CONNECT, recv(%r, 4), recv("loggedin")])
q._run_screens(q.testlogin)
calls.append(["cangetlink after", g.cangetlink])
done()
""" % reply)
    calls = out["calls"]
    boxes = names(calls, "dlg")
    assert [b[1] for b in boxes] == [box]
    # Only "hatalar" holds the link flag, and only while its box is shown.
    assert boxes[0][2] is (reply == "hatalar")
    assert calls[-1] == ["cangetlink after", False]
    assert names(calls, "hesapmenu", "anamenu", "game") == [[screen]]
    assert names(calls, "reset") == []


@pytest.mark.parametrize("field, box", [("name", "the name is empty"),
                                        ("password", "the password is empty")])
def test_an_empty_account_field_opens_the_options_without_connecting(workdir, host, field, box):
    out = run(host, """
g.%s = ""
g.n = FakeNet([CONNECT])
q._run_screens(q.testlogin)
done()
""" % field)
    calls = out["calls"]
    assert calls == [["cfu"], ["cfus"], ["dlg", box, False], ["hesapmenu"]]


def test_replies_set_position_heading_motd_and_map_and_odd_ones_are_ignored(workdir, host):
    out = run(host, """
g.me.x = g.me.y = g.me.z = -1
g.facing = -1
g.n = FakeNet([CONNECT,
    recv("x 5 and more"), recv("y 7", 3), recv("z 0"), recv("facing 12.5"),
    recv("motd Hello  there"), recv("mapdata x 9"), recv("mapdata a:b\\nc d"),
    recv("LoggedIn"), recv("loggedin "), recv("x"), recv(""), recv(b"loggedin", 7),
    ev(network.event_none), DISCONNECT, recv("chat hi"),
    recv("loggedin", 9)])
q._run_screens(q.testlogin)
calls.append(["types", [type(g.me.x).__name__, type(g.facing).__name__]])
done()
""")
    calls = out["calls"]
    assert names(calls, "load_map") == [["load_map", "x 9"], ["load_map", "a:b\nc d"]]
    # One game entry, from the reply that arrived on channel 9; the position taken from the
    # replies (a "mapdata" line never sets a coordinate), the heading fractional as sent.
    assert names(calls, "game") == [["game", [5, 7, 0, 12.5, "Hello  there"]]]
    assert calls[-1] == ["types", ["int", "float"]]
    assert names(calls, "sourcecheckloop", "positions", "game")[:2] == [
        ["sourcecheckloop"], ["positions"]]
    assert names(calls, "dlg", "hesapmenu", "anamenu", "url_get") == []


def test_escape_plays_the_menu_effects_when_on_and_opens_the_options(workdir, host):
    out = run(host, """
results = []
for effects in (1, 0):
    calls.clear()
    events.clear()
    g.menusesleri = effects
    g.n = FakeNet([CONNECT])
    events.push_keys([events.K_ESCAPE])
    q._run_screens(q.testlogin)
    results.append(list(calls))
calls[:] = results
done()
""")
    with_effects, without = out["calls"]
    assert names(with_effects, "play", "hesapmenu")[-3:] == [
        ["play", "efekt12.ogg", False], ["play", "efekt16.ogg", False], ["hesapmenu"]]
    assert names(without, "play", "hesapmenu")[-1:] == [["hesapmenu"]]
    assert ["play", "efekt12.ogg", False] not in without


def test_time_out_and_error_start_a_new_attempt_error_after_a_pause(workdir, host):
    out = run(host, """
clock = timer.use_manual_clock()
g.timeouttime = 5000
attempts = []
def cfu():
    attempts.append(1)
    calls.append(["cfu"])
    if len(attempts) == 3:
        q._hand_over(finish)
q.cfu = cfu
def later():
    clock.advance(5000)
    return ev(network.event_none)
# Attempt 1: a disconnect is not acted on; the time-out gives the attempt up.
# Attempt 2: "error" gives it up at once.
g.n = FakeNet([CONNECT, DISCONNECT, ev(network.event_none), later,
               CONNECT, recv("error")])
q._run_screens(q.testlogin)
calls.append(["reasonurl", g.reasonurl])
done()
""")
    calls = out["calls"]
    address = calls[-1][1] + "serverreason.txt"
    reason = [c for c in calls if c[0] in ("url_get", "speak", "delay", "cfu", "destroy")
              and c[1:] != ["logging in"]]
    # The abandoned host is freed before anything else, and its peer dropped.
    assert reason == [
        ["cfu"],
        ["destroy"],
        ["url_get", address],
        ["speak", "the server is resting"],
        ["cfu"],
        ["destroy"],
        ["url_get", address],
        ["speak", "the server is resting"],
        ["delay", 2500],
        ["cfu"]]
    # Each attempt that got past its checks set the client up anew (the third ends in cfu).
    assert len(names(calls, "setup_client")) == 2


def test_a_late_loggedin_is_taken_even_when_the_time_is_up(workdir, host):
    out = run(host, """
clock = timer.use_manual_clock()
g.timeouttime = 5000
def late():
    clock.advance(60000)
    return recv("loggedin")
g.n = FakeNet([CONNECT, late])
q._run_screens(q.testlogin)
done()
""")
    calls = out["calls"]
    assert names(calls, "game")
    assert names(calls, "url_get") == []



def test_a_game_that_comes_back_leaves_the_exchange_polling(workdir, host):
    out = run(host, """
q.game = rec("game")
g.n = FakeNet([CONNECT, recv("loggedin"), ev(network.event_none), recv("wrongpass")])
q._run_screens(q.testlogin)
done()
""")
    assert names(out["calls"], "game", "dlg", "hesapmenu") == [
        ["game"], ["dlg", "this password is not correct", False], ["hesapmenu"]]

VERIFY_BODY = """
clock = timer.use_manual_clock()
g.timeouttime = 5000
class Menu:
    def reset(self, flag):
        calls.append(["m.reset", flag])
    def add_item_tts(self, text, name):
        calls.append(["m.add", text, name])
        self.items = getattr(self, "items", []) + [name]
    def run(self, prompt):
        calls.append(["m.run", prompt, self.callback2 is q.netloop])
        clock.advance(4000)       # the question takes its time; the time-out keeps running
        return %(choice)d
    def get_item_name(self, n):
        return self.items[n - 1] if 0 < n <= len(self.items) else ""
q.m = Menu()
q.setupmenu = rec("setupmenu")
def get_input(prompt):
    calls.append(["get_input", prompt])
    clock.advance(2000)           # past the time-out of the attempt, unless the code restarts it
    return %(code)r
q.get_input = get_input
g.n = FakeNet([CONNECT, recv("verify"), ev(network.event_none), recv("verifycorrect"),
               recv("loggedin")])
q._run_screens(q.testlogin)
done()
"""


def test_device_verification_sends_the_code_and_logs_in_again(workdir, host):
    out = run(host, VERIFY_BODY % {"choice": 1, "code": "1234"})
    calls = out["calls"]
    word = config_id_word()
    assert names(calls, "m.reset", "setupmenu", "m.add")[:4] == [
        ["m.reset", True], ["setupmenu"], ["m.add", "Yes", "yes"], ["m.add", "No", "no"]]
    run_call = names(calls, "m.run")[0]
    assert run_call[1].startswith("You have tried to log into this account from an unverified")
    assert run_call[1].endswith("Do you want to authorize this device?") and run_call[2]
    assert names(calls, "get_input") == [["get_input", "Please enter the code sent to your mail."]]
    # The code restarted the time-out: the 6 s spent in the dialogue do not end the attempt.
    assert [c[2] for c in names(calls, "send")] == [
        word, word, "login ann pw 1.0 cid1", "sendverify ann", "verifycode ann 1234 cid1",
        "login ann pw 1.0 cid1"]
    spoken = [c[1] for c in names(calls, "speak")]
    assert spoken == ["logging in", "Verifying code ...", "Logging in ..."]
    assert names(calls, "game") and names(calls, "url_get") == []


@pytest.mark.parametrize("choice, code, box", [(2, "1234", None), (0, "1234", None),
                                               (1, "", "Code cannot be blank")])
def test_declined_or_blank_verification_opens_the_options(workdir, host, choice, code, box):
    out = run(host, VERIFY_BODY % {"choice": choice, "code": code})
    calls = out["calls"]
    sent = [c[2] for c in names(calls, "send")]
    assert not any(s.startswith("verifycode") for s in sent)
    assert any(s.startswith("sendverify") for s in sent) is (choice == 1)
    assert [c[1] for c in names(calls, "dlg")] == ([box] if box else [])
    assert names(calls, "hesapmenu", "game") == [["hesapmenu"]]


def test_the_older_login_sends_at_once_and_knows_no_verification(workdir, host):
    out = run(host, """
g.connected = False
q.SCRIPT_COMPILED = False
g.n = FakeNet([CONNECT, recv("verify"), recv("verifycorrect"), recv("hata no room")])
q._run_screens(q.login)
calls.append(["connected", g.connected])
done()
""")
    calls = out["calls"]
    assert names(calls, "cfu", "cfus") == []
    assert [c[1] for c in names(calls, "speak")] == ["Connecting to 127.0.0.1", "Logging in ..."]
    assert [c[2] for c in names(calls, "send")] == ["login ann pw 1.0 cid1"]
    assert names(calls, "dlg", "reset", "hesapmenu") == [
        ["dlg", "no room", False], ["reset"], ["hesapmenu"]]
    assert calls[-1] == ["connected", True]


@pytest.mark.parametrize("value, text", [("12.3", "12.3"), ("90", "90"), ("90.0", "90.0"),
                                         ("0.00001", "1e-05"), ("1.5e16", "1.5e+16"),
                                         ("'1.0'", "1.0")])
def test_numbers_in_the_log_in_line_are_written_as_held(workdir, host, value, text):
    out = run(host, """
g.surum = %s
g.n = FakeNet([CONNECT, recv("wrongpass")])
q._run_screens(q.testlogin)
done()
""" % value)
    assert names(out["calls"], "send")[2][2] == "login ann pw %s cid1" % text


# ---------------------------------------------------------------- against a real server

SERVER_PRELUDE = """
g.n = network.network()
g.netport = %d
g.timeouttime = 20000
"""


def test_log_in_against_a_scripted_server(workdir, host, records, scripted_server):
    word = config_id_word()
    map_text = "0:20:0:20:0:0:grass\nzone:0:5:0:5:0:0:the yard"
    server = scripted_server([
        ("expect", 0, word), ("expect", 0, word), ("expect", 0, "login ann pw 1.0 cid1"),
        ("send", 0, "x 5"), ("send", 0, "y 7"), ("send", 0, "z 0"), ("send", 0, "facing 90"),
        ("send", 0, "motd Hello"), ("send", 0, "mapdata " + map_text), ("send", 0, "loggedin"),
        ("expect_disconnect",)], time_limit=30)
    out = run(host, SERVER_PRELUDE % server.port + """
q.speak = __import__("speech").speak
g.p = REAL_P
q._run_screens(q.testlogin)
g.n.disconnect_peer_softly(g.n.peer)
g.n.destroy()
done()
""")
    assert server.wait() == 0, server.reason()
    assert server.received() == [(0, word), (0, word), (0, "login ann pw 1.0 cid1")]
    calls = out["calls"]
    assert names(calls, "load_map") == [["load_map", map_text]]
    assert names(calls, "sourcecheckloop", "positions", "game") == [
        ["sourcecheckloop"], ["positions"], ["game", [5, 7, 0, 90, "Hello"]]]
    assert "logging in" in records.spoken()
    assert any(r.get("call") == "play_stationary" and r.get("args", [None])[0] == "login.ogg"
               for r in records.read("sound"))


def test_device_verification_against_a_scripted_server(workdir, host, scripted_server):
    word = config_id_word()
    login = "login ann pw 1.0 cid1"
    server = scripted_server([
        ("expect", 0, word), ("expect", 0, word), ("expect", 0, login), ("send", 0, "verify"),
        ("expect", 0, "sendverify ann"), ("expect", 0, "verifycode ann 9876 cid1"),
        ("send", 0, "verifycorrect"), ("expect", 0, login), ("send", 0, "loggedin"),
        ("expect_disconnect",)], time_limit=30)
    out = run(host, SERVER_PRELUDE % server.port + """
class Menu:
    def reset(self, flag): pass
    def add_item_tts(self, text, name): pass
    def run(self, prompt): return 1
    def get_item_name(self, n): return "yes"
q.m = Menu()
q.setupmenu = rec("setupmenu")
q.get_input = lambda prompt: "9876"
q._run_screens(q.testlogin)
g.n.disconnect_peer_softly(g.n.peer)
g.n.destroy()
done()
""")
    assert server.wait() == 0, server.reason()
    assert server.received() == [(0, word), (0, word), (0, login), (0, "sendverify ann"),
                                 (0, "verifycode ann 9876 cid1"), (0, login)]
    assert names(out["calls"], "game")


def free_udp_port():
    return unused_port(udp=True)


def test_two_hundred_time_outs_keep_the_stack_flat_and_one_host_alive(workdir, host, records,
                                                                      web_server):
    web_server.put("/serverreason.txt", "The server is down for maintenance.")
    out = run(host, SERVER_PRELUDE % free_udp_port() + """
q.url_get = __import__("internet").url_get
q.speak = __import__("speech").speak
g.timeouttime = 0
def room():
    # How much deeper the interpreter lets this point call: less room, a deeper stack.
    depth = [0]
    def dive():
        depth[0] += 1
        dive()
    try:
        dive()
    except RecursionError:
        pass
    return depth[0]
def threads():
    return len(os.listdir("/proc/self/task"))
seen = []
def cfu():
    seen.append((room(), threads(), g.n.host is None and g.n.peer is None))
    if len(seen) == 200:
        q._hand_over(finish)
q.cfu = cfu
q._run_screens(q.testlogin)
calls.append(["seen", seen[1], seen[-1], len(seen)])
done()
""", timeout=120)
    second, last, count = out["calls"][-1][1:]
    assert count == 200
    assert last[0] == second[0], "the stack grew from attempt to attempt"
    assert last[1] == second[1], "former hosts are still alive"
    assert last[2] and second[2], "the abandoned host was not freed"
    reasons = [p for p in web_server.paths() if p == "/serverreason.txt"]
    assert len(reasons) == 199
    assert records.spoken().count("The server is down for maintenance.") == 199


def test_numbers_past_what_a_double_holds_are_dropped_and_the_log_in_goes_on(
        workdir, host, scripted_server):
    # Past the interpreter's digit limit, past the double range in exponent form, past it as a
    # whole number: each reads as a text that is no number (0). A whole number that a double
    # holds stays whole, however long. The client's own listener update runs on "loggedin" and
    # on the next tick, so a value it cannot turn into a float would end the run.
    word = config_id_word()
    big = "1" + "0" * 300
    server = scripted_server([
        ("expect", 0, word), ("expect", 0, word), ("expect", 0, "login ann pw 1.0 cid1"),
        ("send", 0, "x " + "9" * 5000), ("send", 0, "y -1e400"),
        ("send", 0, "z " + big), ("send", 0, "facing " + "7" * 310),
        ("send", 0, "mapdata 0:20:0:20:0:0:grass"), ("send", 0, "loggedin"),
        ("expect_disconnect",)], time_limit=30)
    # The prelude replaces the listener update with a recorder: the real one is kept first.
    r = host("import quorland as q\nREAL = (q.positions, q.sourcecheckloop)\n" + PRELUDE +
             SERVER_PRELUDE % server.port + """
q.positions, q.sourcecheckloop = REAL
g.p = REAL_P
g.me.x = g.me.y = g.me.z = 1
g.facing = 5
def game():
    calls.append(["game", [g.me.x, g.me.y, repr(g.me.z), g.facing]])
    q.positions()
    q._hand_over(finish)
q.game = game
q._run_screens(q.testlogin)
g.n.disconnect_peer_softly(g.n.peer)
g.n.destroy()
done()
""")
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    calls = json.loads([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])["calls"]
    assert server.wait() == 0, server.reason()
    assert names(calls, "game") == [["game", [0, 0, big, 0]]]
