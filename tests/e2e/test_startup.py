"""The start-up sequence `main`: from a fresh folder to the hand-over to the first screen."""
import http.server
import json
import os
import threading

import pytest

# Runs `main` in the host with every operation of another subsystem replaced by a recorder, so
# the test sees the order of the calls and their arguments. `SETUP` (Python code) runs before
# main; `RESULTS` is a dict of recorder results; after main the probe prints one JSON line.
HARNESS = r'''
import inspect, json, os, sys
sys.frozen = FROZEN
import globals as g
import sound
import quorland as q

calls = []
def rec(name, result=None, effect=None):
    def recorder(*args):
        calls.append([name] + [a if isinstance(a, (str, int, float, bool)) or a is None
                               else repr(a) for a in args])
        if effect is not None:
            return effect(*args)
        return result
    return recorder

def through(name):
    original = getattr(q, name)
    def passing(*args):
        calls.append([name] + list(args))
        return original(*args)
    return passing

OUTSIDE = ["dl_file", "sendrun", "getruns", "checkruntime", "cfu", "cfus", "getmotd",
           "jawscheck", "readprefs", "writeprefs", "create_all_buffers", "restore_buffers",
           "show_game_window", "generate_computer_id", "langmenu", "testlogin", "input_box",
           "dlg", "anamenu"]
RESULTS = {"generate_computer_id": "cid-1", "langmenu": "", "input_box": ""}
EFFECTS = {}
SETUP
for name in OUTSIDE:
    setattr(q, name, rec(name, RESULTS.get(name), EFFECTS.get(name)))
for name in ["load_language", "dlg_play"]:
    setattr(q, name, through(name))
error = None
try:
    q.main()
except Exception as e:
    error = "%s: %s" % (type(e).__name__, e)
listener = q.sound.listener
out = {
    "calls": calls, "error": error,
    "netaddress": g.netaddress, "wtitle": g.wtitle, "compid": g.compid, "runs": g.runs,
    "inmenu": g.inmenu, "weapons": g.weapons, "currentlangfile": g.currentlangfile,
    "lobbyname": g.lobbyname, "bitrate": g.bitrate, "encoder_bitrate": q.opus_encoder.bitrate,
    "listener": [listener.hrtf, listener.gain, listener.deleted],
    "pools": {p: [getattr(getattr(g, p), f) for f in
                  ("pan_step", "behind_pitch_decrease", "volume_step", "max_distance")]
              for p in ("distpool", "p", "itempool", "mpool")},
    "cues": [[[c["args"][0] for c in sound.calls
                if c["call"] == "load" and c.get("object") == s.token],
               s.player.alhrtf, s.player.stationary] for s in (g.bnext, g.bpos)],
    "sound_calls": [c for c in sound.calls if c["call"].startswith("set_sound")],
    "spoken": [t for t, _ in __import__("speech").transcript],
}
out.update(PROBE)
print("RESULT " + json.dumps(out, default=repr))
'''


def run_main(host, frozen=False, setup="", probe="{}", env=None):
    code = (HARNESS.replace("FROZEN", repr(frozen)).replace("SETUP", setup)
            .replace("PROBE", probe))
    r = host(code, env=env)
    lines = [l for l in r.stdout.splitlines() if l.startswith("RESULT ")]
    assert r.returncode == 0 and lines, r.stderr[-3000:]
    return json.loads(lines[-1][len("RESULT "):])


def names(calls):
    return [c[0] for c in calls]


def appdata():
    os.makedirs(os.environ["XDG_DATA_HOME"], exist_ok=True)
    return os.environ["XDG_DATA_HOME"]


def test_first_start_runs_every_step_in_order_and_hands_over_to_the_main_menu(workdir, host):
    out = run_main(host, frozen=False, setup="EFFECTS['getruns'] = "
                   "lambda: setattr(g, 'runs', '<html>502</html>')")
    assert out["error"] is None
    assert names(out["calls"]) == [
        "dl_file", "dl_file", "sendrun", "getruns", "checkruntime", "show_game_window",
        "readprefs", "load_language", "generate_computer_id", "cfu", "cfus",
        "create_all_buffers", "restore_buffers", "readprefs", "dlg_play", "getmotd",
        "writeprefs", "jawscheck", "langmenu", "input_box", "dlg", "anamenu"]
    calls = out["calls"]
    base = "http://127.0.0.1:8089"
    assert calls[0][1:] == [base + "/quorland/read_me.txt", "read_me.txt"]
    assert calls[1][1:] == [base + "/lang/tr.lng", "lang/tr.lng"]
    assert calls[5][1:] == ["Developer client quorland:-Version 1.0. By kestrow."]
    assert out["wtitle"] == "developer client quorland:-Version 1.0. By kestrow."
    assert len(calls[8][1]) == 184 and out["compid"] == "cid-1"
    assert calls[14][1:] == ["logo.ogg", True, 10] and out["inmenu"] is True
    assert calls[19][1:] == ["Enter a name for lobby"]
    assert calls[20][1:] == ["You can't leave blank"]
    assert "No action will be taken" in out["spoken"]
    assert out["currentlangfile"] == "" and out["lobbyname"] == ""
    assert out["runs"] == "There is a problem right now"
    assert out["weapons"] == ["fists"]

    with open(os.path.join(appdata(), "alsoft.ini"), "rb") as f:
        assert f.read() == b"[General]\nsources=100000\nslots=100000\n\n[decoder]\nhq-mode=true"
    assert os.path.getsize("musicvolume.txt") == 0
    assert os.path.isdir("lang")
    assert os.path.isdir(os.path.join(appdata(), "kestrow", "quorland_python"))
    assert [c["args"] for c in out["sound_calls"]] == [["sounds.dat"], ["<102 characters>"]]
    assert out["listener"] == [1, 1.0, False]
    assert out["pools"] == {"distpool": [3.6, 5, 0.01, 2000], "p": [1.0, -5, 1.0, 0],
                            "itempool": [1.0, -5, 1.0, 0], "mpool": [1.0, -5, 1.0, 0]}
    assert out["cues"] == [[["bufferbeep.ogg"], False, True],
                           [["bufferposbeep.ogg"], False, True]]


def test_second_start_keeps_what_exists_and_asks_nothing(workdir, host):
    with open(os.path.join(appdata(), "alsoft.ini"), "w") as f:
        f.write("mine")
    for name in ("read_me.txt", "musicvolume.txt"):
        with open(name, "w") as f:
            f.write("kept")
    os.makedirs("lang")
    setup = """
g.currentlangfile = "tr"; g.lobbyname = "Ali"; g.pitchable = 2; g.playlogo = 0
for pool in (g.distpool, g.p, g.itempool, g.mpool):
    pool.behind_pitch_decrease = 7
EFFECTS['getruns'] = lambda: setattr(g, 'runs', '57')
"""
    out = run_main(host, frozen=True, setup=setup)
    assert out["error"] is None
    got = names(out["calls"])
    assert got.count("dl_file") == 1 and out["calls"][0][2] == "lang/tr.lng"
    assert "langmenu" not in got and "input_box" not in got and "dlg_play" not in got
    assert got[-1] == "anamenu"
    assert out["calls"][got.index("show_game_window")][1:] == [
        "quorland:-Version 1.0. By kestrow."]
    assert out["wtitle"] == "quorland:-Version 1.0. By kestrow."
    assert out["runs"] == "57" and out["inmenu"] is False
    with open(os.path.join(appdata(), "alsoft.ini")) as f:
        assert f.read() == "mine"
    with open("musicvolume.txt") as f:
        assert f.read() == "kept"
    # Any other value than 1 or 0 changes no behind-pitch value; the distant pool is tuned.
    assert out["pools"] == {"distpool": [3.6, 7, 0.01, 2000], "p": [1.0, 7, 1.0, 0],
                            "itempool": [1.0, 7, 1.0, 0], "mpool": [1.0, 7, 1.0, 0]}


def test_stored_pitch_setting_0_clears_every_behind_pitch_value(workdir, host):
    out = run_main(host, setup="""
g.pitchable = 0
for pool in (g.distpool, g.p, g.itempool, g.mpool):
    pool.behind_pitch_decrease = 7
""")
    assert out["error"] is None
    assert [out["pools"][p][1] for p in ("distpool", "p", "itempool", "mpool")] == [0] * 4


@pytest.mark.parametrize("frozen,markers,switched", [
    (False, ["localhost"], True),
    (True, ["localhost"], True),
    (False, ["working.txt"], True),
    (True, ["working.txt"], False),
    (True, [], False),
])
def test_address_switches(workdir, host, frozen, markers, switched):
    for m in markers:
        if m.endswith(".txt"):
            open(m, "w").close()
        else:
            os.mkdir(m)
    out = run_main(host, frozen=frozen, setup="g.ipgetfromthewebpage = '10.9.8.7'")
    assert (out["netaddress"] == "10.9.8.7") is switched


def test_answers_to_the_first_start_questions_are_stored(workdir, host):
    out = run_main(host, setup="RESULTS.update(langmenu='tr', input_box='Ali')")
    got = names(out["calls"])
    assert out["currentlangfile"] == "tr" and out["lobbyname"] == "Ali"
    assert got[got.index("input_box") + 1] == "writeprefs"
    assert "dlg" not in got and "No action will be taken" not in out["spoken"]


def updating_dir():
    # The per-user temporary folder must be private, or the platform makes a fresh one.
    temp = os.path.join(os.environ["XDG_RUNTIME_DIR"], "quorland-%d" % os.getuid())
    if not os.path.isdir(temp):
        os.mkdir(temp, 0o700)
    return os.path.join(temp, "updating")


def test_update_folder_logs_in_at_once_and_an_undeletable_one_leads_to_the_menu(workdir, host):
    os.makedirs(os.path.join(updating_dir(), "inner"))
    out = run_main(host)
    assert names(out["calls"])[-2:] == ["testlogin", "anamenu"]
    assert not os.path.exists(updating_dir())

    # A folder that cannot be deleted (here a link to a folder) does not crash start-up.
    target = os.path.join(str(workdir), "elsewhere")
    os.mkdir(target)
    os.symlink(target, updating_dir())
    out = run_main(host)
    assert out["error"] is None
    assert "testlogin" not in names(out["calls"]) and names(out["calls"])[-1] == "anamenu"


def test_later_screens_hand_over_without_growing_the_stack(workdir, host):
    setup = """
depths = []
def menu_screen():
    depths.append(len(inspect.stack()))
    if len(depths) < 200:
        q._hand_over("anamenu")
EFFECTS['anamenu'] = menu_screen
"""
    out = run_main(host, setup=setup, probe="{'depths': [min(depths), max(depths), len(depths)]}")
    low, high, n = out["depths"]
    assert n == 200 and low == high


@pytest.mark.parametrize("bitrate,volume,encoder,gain", [
    (24000, 0.5, 24000, 0.5),
    (-5, -1, 32000, 1.0),          # refused by the codec, and a negative gain
    ("loud", "x", 32000, 1.0),     # values of the wrong kind
])
def test_stored_voice_and_volume_values_fall_back_where_they_are_used(
        workdir, host, bitrate, volume, encoder, gain):
    setup = ("EFFECTS['readprefs'] = lambda: (setattr(g, 'bitrate', %r), "
             "setattr(g, 'mastervolume', %r))" % (bitrate, volume))
    out = run_main(host, setup=setup)
    assert out["error"] is None and names(out["calls"])[-1] == "anamenu"
    assert out["encoder_bitrate"] == encoder and out["listener"][1] == gain
    assert out["bitrate"] == bitrate   # the stored value itself stays as read


def test_a_failing_step_ends_start_up_there(workdir, host):
    setup = "def broken():\n    raise RuntimeError('no web')\nEFFECTS['getruns'] = broken"
    out = run_main(host, setup=setup)
    assert out["error"] == "RuntimeError: no web"
    assert names(out["calls"])[-1] == "getruns"
    assert not os.path.exists("musicvolume.txt")


# ---------------------------------------------------------------- the whole start, for real

class _Web(http.server.BaseHTTPRequestHandler):
    files = {}
    paths = []

    def do_GET(self):
        type(self).paths.append(self.path)
        body = type(self).files.get(self.path)
        if body is None:
            self.send_response(404)
            body = b"missing"
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture
def web(workdir, tmp_path):
    _Web.files = {
        "/quorland/read_me.txt": b"Read me first.\r\n",
        "/lang/tr.lng": "Hello=Merhaba\n".encode("utf-8"),
        "/txt/er2.txt": b"57",
        "/quorland/motd/english.txt": b"Welcome to the test server",
    }
    _Web.paths = []
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Web)
    threading.Thread(target=server.serve_forever, args=(0.01,), daemon=True).start()
    config = tmp_path / "web.ini"
    config.write_text("[servers]\nweb_base_url = http://127.0.0.1:%d\n" % server.server_port)
    yield {"QL_CONFIG": str(config), "paths": _Web.paths, "files": _Web.files}
    server.shutdown()
    server.server_close()


FULL_START = r'''
import json, sys
if DEVELOPER is False:
    sys.frozen = True
import events, speech
import globals as g
import quorland as q

SAME_ISSUE = ["dl_file", "sendrun", "getruns", "checkruntime", "cfu", "cfus", "getmotd",
              "jawscheck", "readprefs", "writeprefs", "create_all_buffers", "restore_buffers"]
missing = [n for n in SAME_ISSUE if not hasattr(q, n)]
calls = []
for n in missing + ["langmenu", "anamenu", "testlogin"]:
    setattr(q, n, (lambda n: lambda *a: calls.append(n) or ("" if n == "langmenu" else None))(n))
steps = []
if "getmotd" not in missing:
    steps += ["wait_speech Welcome to the test server", "key RETURN"]
steps += ["wait_speech Enter a name for lobby", "key RETURN",
          "wait_speech You can't leave blank", "key RETURN"]
events.push_keys(steps)
q.main()
print("RESULT " + json.dumps({
    "missing": missing, "calls": calls, "title": __import__("sdl").window_title(),
    "wtitle": g.wtitle, "buffers": [getattr(b, "name", None) for b in q.buffers],
    "spoken": [t for t, _ in speech.transcript]}))
'''


@pytest.mark.parametrize("developer", [True, False])
def test_fresh_start_fetches_its_files_and_reaches_the_main_menu(workdir, host, web, developer):
    env = {"QL_CONFIG": web["QL_CONFIG"], "QL_SOUND_LENGTH_MS": "50"}
    saved = os.path.join(appdata(), "kestrow", "quorland_python")
    os.makedirs(saved)
    with open(os.path.join(saved, "buffers.dat"), "wb") as f:
        f.write(b"{not a buffer list")   # damaged: the standard buffers stay
    r = host(FULL_START.replace("DEVELOPER", repr(developer)), env=env)
    lines = [l for l in r.stdout.splitlines() if l.startswith("RESULT ")]
    assert r.returncode == 0 and lines, r.stderr[-3000:]
    out = json.loads(lines[-1][len("RESULT "):])

    version = "1.0"
    title = "quorland:-Version " + version + ". By kestrow."
    assert out["title"] == ("Developer client " + title if developer else title)
    assert out["wtitle"] == ("developer client " + title if developer else title)
    with open(os.path.join(appdata(), "alsoft.ini"), "rb") as f:
        assert f.read().count(b"\n") == 5
    assert os.path.isdir("lang") and os.path.getsize("musicvolume.txt") == 0
    spoken = out["spoken"]
    lobby = spoken.index("Enter a name for lobby")
    assert "You can't leave blank" in spoken[lobby:]
    assert out["calls"][-1] == "anamenu" and "langmenu" in out["calls"]

    missing = out["missing"]
    if "create_all_buffers" not in missing:
        assert out["buffers"][:2] == ["all", "chats"]
    if "dl_file" not in missing:
        with open("read_me.txt", "rb") as f:
            assert f.read() == web["files"]["/quorland/read_me.txt"]
        with open("lang/tr.lng", "rb") as f:
            assert f.read() == web["files"]["/lang/tr.lng"]   # plain until the next start
        assert web["paths"][:2] == ["/quorland/read_me.txt", "/lang/tr.lng"]
    if missing:
        pytest.skip("checked without these operations of the same issue, not built yet: "
                    + ", ".join(missing))
