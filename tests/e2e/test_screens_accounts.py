"""The account screens: setting up an existing account and creating a new one on the server."""
import json
import os

import pytest

from test_screens_road import id_word, run


def test_set_up_account_refusals_then_save(workdir, host):
    out = run(host, r"""
q.writeprefs = lambda: calls.append(["writeprefs", g.name, g.password])
q.hesapmenu = lambda: (calls.append(["hesapmenu", g.name, g.password]), done("options"))
g.name, g.password = "old", "oldpw"
events.push_keys([
    "wait_speech enter your username",
    "key TAB", "key TAB", "key RETURN",           # save, both boxes empty
    "wait_speech your username should not be blank",
    "key TAB", "key TAB", "text two words", "key TAB", "key TAB", "key RETURN",
    "wait_speech your Password should not be blank",
    "key TAB", "key TAB", "key TAB", "text \\spassword", "key TAB", "key RETURN",
    "wait_speech No spaces are allowed in a username!",
    "key TAB", "key TAB", "key LCTRL+a", "key BACKSPACE", "text ann",
    "key TAB", "key TAB", "key RETURN",
    "wait_speech No spaces are allowed in a Password!",   # a blank first counts too
    "key TAB", "key TAB", "key TAB", *["key BACKSPACE"] * 9, "text pw1",
    "key TAB", "key RETURN",
])
q._run_screens(q.setupaccount)
""")
    assert out["tag"] == "options", out["spoken"][-10:]
    assert out["calls"][-2:] == [["writeprefs", "ann", "pw1"], ["hesapmenu", "ann", "pw1"]]
    assert "Account Setting Saved" in out["spoken"]


def test_set_up_account_cancel_keeps_the_stored_account(workdir, host):
    out = run(host, r"""
q.hesapmenu = lambda: (calls.append(["hesapmenu", g.name, g.password]), done("options"))
g.name, g.password = "old", "oldpw"
events.push_keys(["wait_speech enter your username", "text new", "key TAB", "text pw",
                  "key TAB", "key TAB", "key RETURN"])
q._run_screens(q.setupaccount)
""")
    assert out["calls"][-1] == ["hesapmenu", "old", "oldpw"] and "Canceled" in out["spoken"]


# Creation form: user 0, mail 1, password 2, again 3, rules 4, accept 5, create 6, cancel 7.
FILL = [
    "wait_speech type your new username",
    "text newbie", "key TAB", "text me@example.org", "key TAB", "text s3cret", "key TAB",
    "text s3cret", "key TAB", "key TAB", "key SPACE",   # tick the rules box
    "key TAB", "key RETURN",
]


@pytest.mark.parametrize("reply,ending", [
    ("created", "testlogin"), ("alreadyexists", "hesapmenu"), ("multiaccount", "hesapmenu")])
def test_create_account_sends_the_request_and_follows_the_reply(workdir, host, scripted_server,
                                                                reply, ending):
    steps = [("expect", 0, id_word()),
             ("expect", 0, "create newbie s3cret cid1 me@example.org")]
    if reply == "created":
        steps.append(("send", 0, "created "))     # only the whole word counts
        steps.append(("send", 0, "mail"))         # shown, and the wait goes on
    steps.append(("send", 0, reply))
    server = scripted_server(steps)
    out = run(host, r"""
g.netport = %d
g.name, g.password = "", ""
shown = []
q.dlg = lambda text, *rest: (shown.append(text), calls.append(["dlg", text]))
q.writeprefs = lambda: calls.append(["writeprefs", g.name, g.password])
q.testlogin = lambda: (calls.append(["testlogin", g.name, g.password]), done("testlogin"))
q.hesapmenu = lambda: (calls.append(["hesapmenu", g.name]), done("hesapmenu"))
class Pool:
    def play_stationary(self, name, looping=False, *rest):
        calls.append(["play", name])
g.p = Pool()
events.push_keys(%r)
q._run_screens(q.createaccount)
""" % (server.port, FILL))
    assert server.wait() == 0, server.reason()
    assert out["tag"] == ending
    # Menu effects are off (g.menusesleri 0): the connection's own sound still plays.
    assert [c[1] for c in out["calls"] if c[0] == "play" and "keyboard" not in c[1]] == [
        "connecting.ogg"]
    dlgs = [c[1] for c in out["calls"] if c[0] == "dlg"]
    if reply == "created":
        assert dlgs == ["mail",
                        "Your account has been successfully created! please press enter to login"]
        assert out["calls"][-2:] == [["writeprefs", "newbie", "s3cret"],
                                     ["testlogin", "newbie", "s3cret"]]
    elif reply == "alreadyexists":
        assert dlgs == ["this username is already in use"]
    else:
        assert dlgs[0].startswith("Only 1 account per computer is allowed.")
    assert out["spoken"].index("Trying to communicate with the server.") < out["spoken"].index(
        "please wait")


def test_create_account_refuses_an_empty_e_mail(workdir, host):
    out = run(host, r"""
q.hesapmenu = lambda: (calls.append(["hesapmenu"]), done("hesapmenu"))
g.n.send_reliable = lambda *a: calls.append(["send", *a])
events.push_keys([
    "wait_speech type your new username",
    "text newbie", "key TAB", "key TAB", "text s3cret", "key TAB", "text s3cret",
    "key TAB", "key TAB", "key SPACE", "key TAB", "key RETURN",
    "wait_speech you cannot leave the e-mail text box blank",
    "key TAB", "key RETURN",                                # Cancel
])
q._run_screens(q.createaccount)
""")
    assert out["tag"] == "hesapmenu"
    assert "Trying to communicate with the server." not in out["spoken"]
    assert not [c for c in out["calls"] if c[0] == "send"]


def test_create_account_checks_main_server_port_escape_and_lost_connection(workdir, host):
    out = run(host, r"""
from recorders import Net
g.n = Net(calls=calls)
g.netport = 40000
g.mainserver = True
q.reset = rec("reset")
q.hesapmenu = lambda: (calls.append(["hesapmenu"]), done("hesapmenu"))
def refusals():
    said = [t for t in speech.transcript]
    return said
events.push_keys([
    "wait_speech type your new username",
    "key TAB", "key TAB", "key TAB", "key TAB", "key TAB", "key TAB", "key RETURN",
    "wait_speech your username should not be blank",
    "key LSHIFT+TAB", "key LSHIFT+TAB", "key LSHIFT+TAB", "key LSHIFT+TAB", "key LSHIFT+TAB",
    "key LSHIFT+TAB", "text a\\nb",
    "key TAB", "text m", "key TAB", "text Pw", "key TAB", "text pw",
    "key TAB", "key TAB", "key TAB", "key RETURN",
    "wait_speech No spaces are allowed in a username!",
    "key LSHIFT+TAB", "key LSHIFT+TAB", "key LSHIFT+TAB", "key LSHIFT+TAB", "key LSHIFT+TAB",
    "key LSHIFT+TAB", "key LCTRL+a", "key BACKSPACE", "text ab",
    "key TAB", "key TAB", "key TAB", "key TAB", "key TAB", "key TAB", "key RETURN",
    "wait_speech error, those Passwords do not match.",
    "key LSHIFT+TAB", "key LSHIFT+TAB", "key LSHIFT+TAB", "key BACKSPACE", "key BACKSPACE",
    "text Pw", "key TAB", "key TAB", "key TAB", "key RETURN",
    "wait_speech error, you have to accept the rules",
    "key LSHIFT+TAB", "key SPACE", "key TAB", "key RETURN",
    "wait_speech Trying to communicate with the server.",
    "frames 3",
    "key ESCAPE",
])
q._run_screens(q.createaccount)
""")
    assert out["tag"] == "hesapmenu", out["spoken"][-8:]
    net = [c for c in out["calls"] if c[0] in ("destroy", "setup_client", "connect", "reset")]
    assert net == [["destroy"], ["setup_client", 20, 500], ["connect", "127.0.0.1", 32145],
                   ["reset"]]
    assert not [c for c in out["calls"] if c[0] == "send"]


def test_create_account_wait_answers_a_lost_connection(workdir, host):
    out = run(host, r"""
import network
from recorders import Net
# The server answers with a chat line that mentions the reply word, then the connection ends.
g.n = Net(calls=calls, connected=False,
          on_connect=[network.network_event(q.event_connect, 0, "", 3),
                      network.network_event(q.event_receive, 0, "chat bo: created", 3),
                      network.network_event(q.event_disconnect, 0, "", 3)])
q.reset = rec("reset")
q.testlogin = rec("testlogin")
q.hesapmenu = lambda: (calls.append(["hesapmenu"]), done("hesapmenu"))
events.push_keys(%r)
q._run_screens(q.createaccount)
""" % FILL)
    assert out["tag"] == "hesapmenu"
    assert [c[0] for c in out["calls"]][-2:] == ["reset", "hesapmenu"]
    assert "testlogin" not in [c[0] for c in out["calls"]]
    assert "Connection lost" in out["spoken"]


# The voice that takes real time per line (tests/e2e/synth_standin): a tenth of a second a
# character, so "Trying to communicate with the server." takes some four seconds to be said.
STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "synth_standin")
CREATED = "Your account has been successfully created! please press enter to login"


def test_create_account_result_cuts_the_line_that_asks_to_wait(workdir, host, records,
                                                               scripted_server, tmp_path):
    # The server answers at once; the player must hear the result then, not after the whole
    # of "Trying to communicate with the server.", which only asks the player to wait.
    server = scripted_server([("expect", 0, id_word()),
                              ("expect", 0, "create newbie s3cret cid1 me@example.org"),
                              ("send", 0, "created")])
    voiced = tmp_path / "voiced.jsonl"
    out = run(host, r"""
import threading, time
q.writeprefs = lambda: None
q.testlogin = lambda: done("testlogin")
g.netport = %d
VOICE = os.path.join(os.environ["QL_RECORD_DIR"], "voice.jsonl")

def lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.endswith("\n")]
    except FileNotFoundError:
        return []

def settled():
    # Every line spoken so far is said whole, cut or dropped (the speech layer's record).
    return len(lines(VOICE)) >= speech.utterance_count()

def wait_until(test):
    end = time.monotonic() + 60
    while not test() and time.monotonic() < end:
        time.sleep(0.02)

def player():
    # As a player listens: the form's lines are heard out before "create my account" is
    # pressed; once the result is spoken, the voice is given time to settle the waiting line
    # and to begin the result, then Enter closes the box.
    speech.wait_for_speech("create my account")
    wait_until(settled)
    events.push_keys(["key RETURN"])
    speech.wait_for_speech(%r)
    wait_until(lambda: any(v["text"].startswith("Trying to communicate") for v in lines(VOICE))
               and any(e["event"] == "begin" and e["text"] == %r for e in lines(%r)))
    events.push_keys(["key RETURN"])
threading.Thread(target=player, daemon=True).start()
events.push_keys(%r)
q._run_screens(q.createaccount)
""" % (server.port, CREATED, CREATED, str(voiced), FILL[:-1]),
        env={"PYTHONPATH": STANDIN + os.pathsep + os.environ["PYTHONPATH"],
             "QL_STANDIN_SECONDS_PER_CHAR": "0.1", "QL_STANDIN_SYNTH_LOG": str(voiced)},
        timeout=120)
    assert out["tag"] == "testlogin", out["spoken"][-8:]
    became = {v["text"]: v for v in records.read("voice")}
    trying = became["Trying to communicate with the server."]
    assert trying["waiting"] is True
    assert trying["how"] in ("cut", "dropped"), trying
    asked = [s["at"] for s in records.read("speech") if s["text"] == CREATED]
    with open(voiced, encoding="utf-8") as f:
        begun = [e["at"] for e in map(json.loads, f) if e["event"] == "begin"
                 and e["text"] == CREATED]
    assert asked and begun
    assert begun[0] - asked[0] < 1.0, begun[0] - asked[0]
