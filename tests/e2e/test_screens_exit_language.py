"""Exit and restart, the lobby connection's retries, and the language picker."""
import json
import os
import subprocess

import pytest

from test_screens_road import PRELUDE, run


def test_exitme_saves_between_its_sounds_waits_and_ends_with_code_0(workdir, host):
    for effects, sounds in ((1, ["efekt17.ogg", "writeprefs", "unreload1.ogg", "delay 2000"]),
                            (2, ["writeprefs", "delay 2000"])):
        proc = host(PRELUDE + r"""
trace = []
from recorders import PlayRecorder
g.p = PlayRecorder(trace, names_only=True)
q.writeprefs = lambda: trace.append("writeprefs")
q.delay = lambda ms: (trace.append("delay %%d" %% ms), print("OUT " + json.dumps(trace), flush=True))
g.menusesleri = %d
q.exitme()
print("RETURNED")
""" % effects)
        assert proc.returncode == 0, proc.stderr[-2000:]
        assert "RETURNED" not in proc.stdout
        got = [l[4:] for l in proc.stdout.splitlines() if l.startswith("OUT ")]
        assert json.loads(got[-1]) == sounds


def test_restart_saves_then_starts_the_host_by_its_path_with_its_arguments(workdir, tmp_path):
    script = tmp_path / "client script.py"
    script.write_text(PRELUDE + r"""
import functions
trace = []
q.writeprefs = lambda: trace.append("writeprefs")
def fake_run(program, args=None, wait=False, hidden=False):
    trace.append(["run", program, args])
    return 0 if sys.argv[-1] != "--fail" else -1
functions.run = fake_run
q.exit = lambda: (trace.append("exit"), print("OUT " + json.dumps(trace), flush=True))
try:
    q.lets_reboot()
except RuntimeError as e:
    print("OUT " + json.dumps(trace + ["raised " + str(e)]), flush=True)
""")
    for last in ("--keep", "--fail"):
        proc = subprocess.run(["/usr/bin/python3", str(script), "--echo-speech", last],
                              capture_output=True, text=True, timeout=60, cwd=str(workdir))
        got = [l[4:] for l in proc.stdout.splitlines() if l.startswith("OUT ")]
        assert got, proc.stderr[-2000:]
        trace = json.loads(got[-1])
        assert trace[0] == "writeprefs"
        assert trace[1] == ["run", ["/usr/bin/python3", str(script), "--echo-speech", last], None]
        if last == "--keep":
            assert trace[2:] == ["exit"] and proc.returncode == 0
        else:
            assert trace[2:] == ["raised the client could not be started again"]


def test_lobby_retry_tears_the_old_connection_down_first_and_stays_flat(workdir, host):
    out = run(host, r"""
import inspect
import network
from recorders import Net
# Every attempt is refused at once.
g.n = Net(calls=calls, connected=False,
          on_connect=[network.network_event(q.event_connect, 0, "", 4),
                      network.network_event(q.event_receive, 0, "error", 4)])
g.netport = 5
g.reasonurl = "http://127.0.0.1:1/"
q.url_get = lambda url: "resting: " + url
q.delay = rec("delay")
depths = []
def depth():
    n, f = 0, inspect.currentframe()
    while f is not None:
        n, f = n + 1, f.f_back
    return n
real = q.connectlobby
def attempt():
    depths.append(depth())
    if len(depths) == 50:
        calls.append(["depths", min(depths), max(depths)])
        done("attempts")
    real()
q.connectlobby = attempt
q._run_screens(q.connectlobby)
""")
    calls = [c for c in out["calls"] if c[0] not in ("cfu", "cfus")]
    one = calls[:8]
    assert one[0] == ["setup_client", 20, 500] and one[1] == ["connect", "127.0.0.1", 5]
    assert [c[0] for c in one[2:5]] == ["send"] * 3 and one[4][2].startswith("lobbylogin ")
    assert one[5] == ["destroy"] and one[6] == ["delay", 2500]
    assert one[7] == ["setup_client", 20, 500]
    assert out["spoken"].count("resting: http://127.0.0.1:1/serverreason.txt") >= 49
    low, high = calls[-1][1:]
    assert low == high and out["g"]["connected"] is True


WAIT = r"""
import network
from recorders import Net
g.n = Net(calls=calls, connected=False)
g.netport = 5
g.reasonurl = "http://127.0.0.1:1/"
q.url_get = lambda url: "resting"
q.delay = rec("delay")
q.dlg = lambda text, *rest: calls.append(["dlg", text])
q.reset = rec("reset")
q.anamenu = lambda: (calls.append(["anamenu"]), done("start"))
q.lobbymenu = lambda: (calls.append(["lobbymenu"]), done("lobby"))
attempts = [0]
real = q.connectlobby
def attempt():
    attempts[0] += 1
    if attempts[0] == 2:
        done("second attempt")
    real()
q.connectlobby = attempt
"""


@pytest.mark.parametrize("case,replies,keys,timeout,tag,trace", [
    ("banned", ["banned"], [], 60000, "start",
     [["dlg", "Error. You Have Been Banned."], ["reset"], ["anamenu"]]),
    ("escape", [], ["frames 3", "key ESCAPE"], 60000, "start", [["anamenu"]]),
    ("time-out", [], [], 300, "second attempt", [["destroy"], ["delay", 2500]]),
])
def test_the_lobby_wait_leaves_on_a_ban_escape_and_its_time_out(workdir, host, case, replies,
                                                               keys, timeout, tag, trace):
    out = run(host, WAIT + r"""
REPLIES = %r
g.n.on_connect = [network.network_event(q.event_connect, 0, "", 4)] + [
    network.network_event(q.event_receive, 0, m, 4) for m in REPLIES]
g.timeouttime = %d
events.push_keys(%r)
q._run_screens(q.connectlobby)
""" % (replies, timeout, keys))
    assert out["tag"] == tag
    assert [c for c in out["calls"]
            if c[0] not in ("cfu", "cfus", "setup_client", "connect", "send")] == trace


def test_language_picker_offers_the_lng_files_in_listing_order(workdir, host):
    r = run(host, r"""
res = {}
q.dlg = lambda text, *rest: calls.append(["dlg", text])
res["no folder"] = q.langmenu()
os.mkdir("lang")
for name in ("tr.lng", "de.lng", "notes.txt", "EN.LNG"):
    open(os.path.join("lang", name), "w").close()
q.find_files = lambda folder: ["tr.lng", "notes.txt", "de.lng", "EN.LNG"]
picks = iter([2, 0])
def run_menu(prompt, flag):
    calls.append(["menu", prompt, flag, [(i.text, i.name) for i in q.m.items]])
    return next(picks)
q.m.run = run_menu
res["chosen"] = q.langmenu()
res["escape"] = q.langmenu()
calls.append(res)
done()
""")
    assert r["calls"][0] == ["dlg", "Could not find languages"]
    menu = r["calls"][1]
    assert menu[1].startswith("Select your language") and menu[2] is True
    assert menu[3] == [["tr", "tr"], ["de", "de"]]
    assert r["calls"][-2] == ["dlg", "an error occurred"]
    assert r["calls"][-1] == {"no folder": "", "chosen": "de", "escape": ""}
