"""What a newcomer meets before and around the first screens: the launcher started as a
program, a machine with no display, speech with no sound output, the audio libraries' settings
file and messages, the starter sound set, the local web server of `make run`, and lobby chat
from the account connection of the local world."""
import importlib.machinery
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import types
import time

import pytest

from conftest import HOST, ROOT
from soundfixtures import make_sounds, read_wave
from webfixtures import local_web  # noqa: F401  (fixture)

LAUNCHER = os.path.join(ROOT, "tools", "quorland")
NO_WINDOW = "No window can take keys here"


def client_log():
    import diagnostics
    try:
        with open(diagnostics.log_path(), encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def test_the_launcher_starts_as_a_program():
    assert os.access(LAUNCHER, os.X_OK)
    r = subprocess.run([LAUNCHER, "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("usage: quorland")


@pytest.mark.parametrize("driver, echo", [("x11", False), ("dummy", True)])
def test_with_no_window_for_keys_the_client_says_why_once_and_ends(workdir, records, driver,
                                                                   echo):
    # No display (x11 finds none), or a driver that draws nothing a person sees; no key script.
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QL_KEY_SCRIPT")}
    env["SDL_VIDEODRIVER"] = driver
    r = subprocess.run([LAUNCHER] + (["--echo-speech"] if echo else []), env=env,
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 3
    terminal = (r.stdout + r.stderr).splitlines()
    assert sum(NO_WINDOW in line for line in terminal) == 1, terminal
    assert sum(NO_WINDOW in t for t in records.spoken()) == 1
    assert sum(NO_WINDOW in line for line in client_log()) == 1
    assert "desktop session" in records.spoken()[0]


def test_the_window_probes_own_lines_go_to_the_log(workdir):
    # No session at all (an ssh log-in): SDL tries its drivers in turn, and the Wayland
    # library says why it cannot connect. That line is the log's, not the terminal's.
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QL_KEY_SCRIPT", "SDL_VIDEODRIVER",
                        "XDG_RUNTIME_DIR")}
    r = subprocess.run([LAUNCHER], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 3
    assert "XDG_RUNTIME_DIR" not in r.stdout + r.stderr, r.stderr
    assert NO_WINDOW in r.stderr
    assert [l for l in client_log() if "XDG_RUNTIME_DIR" in l and "wayland: " in l], client_log()


# -- speech with no sound output --------------------------------------------------------------

def speechd_log(lines):
    return "".join("[Tue Dec 29 06:32:52 2026 : 1] speechd: %s\n" % l for l in lines)


@pytest.mark.parametrize("lines, reason", [
    (["Configuration has been read from \"/etc/speech-dispatcher/speechd.conf\"",
      "Error: Module reported error in request from speechd (code 3xx): 300-Opening sound "
      "device failed. Reason: Couldn't open pulse plugin. ",
      "ERROR: Can't initialize audio in output module, see reason above.",
      "Speech Dispatcher started and waiting for clients ..."],
     "Couldn't open pulse plugin"),
    (["Speech Dispatcher started and waiting for clients ...",
      "Opening audio failed: Couldn't open alsa plugin"], "Couldn't open alsa plugin"),
    # A failure of an earlier server, before the one now running started, is not this one's.
    (["Speech Dispatcher started and waiting for clients ...",
      "Opening audio failed: Couldn't open pulse plugin",
      "Terminating...",
      "Configuration has been read from \"/etc/speech-dispatcher/speechd.conf\"",
      "Speech Dispatcher started and waiting for clients ..."], None),
    (["Speech Dispatcher started and waiting for clients ..."], None),
])
def test_the_speech_servers_log_tells_whether_it_has_sound(tmp_path, lines, reason):
    import speech
    log = tmp_path / "speech-dispatcher.log"
    log.write_text(speechd_log(lines))
    assert speech.server_audio_failure([str(log), str(tmp_path / "absent.log")]) == reason
    assert speech.server_audio_failure([str(tmp_path / "absent.log")]) is None


def test_speech_with_no_sound_output_is_said_once(workdir, host, tmp_path):
    if shutil.which("speech-dispatcher") is None:
        pytest.skip("speech-dispatcher is not installed")
    # A speech server of the test's own whose sound output is a PulseAudio server that is not
    # there; its log goes where a session's server keeps it.
    run = os.environ["XDG_RUNTIME_DIR"]
    conf = tmp_path / "speechd"
    (conf / "modules").mkdir(parents=True)
    (conf / "speechd.conf").write_text(
        'AudioOutputMethod "pulse"\nAddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
        'DefaultModule espeak-ng\nDefaultLanguage "en"\n')
    (conf / "modules" / "espeak-ng.conf").write_text("")
    logs = os.path.join(run, "speech-dispatcher", "log")
    os.makedirs(logs)
    sock = os.path.join(run, "sd.sock")
    env = dict(os.environ, PULSE_RUNTIME_PATH=str(tmp_path / "no-pulse"))
    server = subprocess.Popen(["speech-dispatcher", "-s", "-t", "0", "-C", str(conf), "-c",
                               "unix_socket", "-S", sock, "-L", logs, "-l", "2",
                               "-P", os.path.join(run, "sd.pid")],
                              env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 15
        while not os.path.exists(sock) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert os.path.exists(sock), "the speech server did not start"
        r = host(r"""
import time, speech
for i in range(4):
    speech.speak("line %d" % i)
    time.sleep(0.8)
speech.wait_until_handed_over(5)
time.sleep(0.5)
""", env={"SPEECHD_ADDRESS": "unix_socket:" + sock}, timeout=60)
    finally:
        # This server does not end on SIGTERM while its sound output is missing.
        server.kill()
        server.wait(10)
    assert r.returncode == 0, r.stderr
    told = [l for l in r.stderr.splitlines() if "Speech has no audio output" in l]
    assert len(told) == 1, r.stderr
    assert "Couldn't open pulse plugin" in told[0]
    assert sum("Speech has no audio output" in l for l in client_log()) == 1


# -- the audio libraries ----------------------------------------------------------------------

def test_the_audio_settings_file_the_client_writes_is_the_one_openal_reads(workdir, host,
                                                                          tmp_path):
    # A value in the client's "alsoft.ini" (an existing one is kept as it is) sends OpenAL's mix
    # to a wave file: it takes effect only when OpenAL reads that file.
    mix = tmp_path / "mix.wav"
    appdata = os.environ["XDG_DATA_HOME"]
    os.makedirs(appdata, exist_ok=True)
    with open(os.path.join(appdata, "alsoft.ini"), "w") as f:
        f.write("[General]\ndrivers=wave\nchannels=stereo\nsample-type=int16\n"
                "[wave]\nfile=%s\n" % mix)
    make_sounds(workdir, {"beep.ogg": 600})
    env = {k: v for k, v in os.environ.items() if not k.startswith("ALSOFT_")}
    r = subprocess.run([HOST, "-c", r"""
import time, sound
s = sound.sound()
assert s.load("beep.ogg")
s.play()
while s.playing:
    time.sleep(0.01)
sound.shutdown()
"""], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    channels, rate, left, right = read_wave(str(mix))
    assert sum(1 for v in left if abs(v) > 300) > rate * 0.3


def test_the_audio_libraries_probing_stays_off_the_terminal(workdir, host):
    # Loading the client starts PortAudio, which probes ALSA and JACK; opening the sound device
    # probes OpenAL's backends. What they print goes to the client's log.
    r = host("""
import quorland, sound
sound.audio_ready()
""", env={"ALSOFT_DRIVERS": "pulseaudio,alsa,oss,null"}, timeout=60)
    assert r.returncode == 0, r.stderr
    assert not re.search(r"ALSA lib|jack|AL lib", r.stderr, re.IGNORECASE), r.stderr


# -- the starter sounds -----------------------------------------------------------------------

def starter_tool():
    path = os.path.join(ROOT, "tools", "make-starter-sounds")
    spec = importlib.util.spec_from_loader(
        "make_starter_sounds", importlib.machinery.SourceFileLoader("make_starter_sounds", path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return path, module


def test_the_starter_set_has_every_sound_the_screens_and_the_local_world_play():
    # Every sound the client names in its code for the screens, forms, start-up, log-in, play
    # keys and the world (the server command handlers play what a server names; the local
    # world names none of theirs).
    _, tool = starter_tool()
    table = tool.sound_table()
    named = set()
    for part in ("core", "screens", "forms", "login", "game", "world", "web", "buffers",
                 "voice", "escalator"):
        for folder, _, files in os.walk(os.path.join(ROOT, "src", part)):
            for name in files:
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    named.update(re.findall(r'"([A-Za-z0-9_]+\.ogg)"', f.read()))
    assert named, "no sound names found"
    assert sorted(named - set(table)) == []
    # The typing clicks of every keyboard theme and the footsteps and landings of every floor
    # of the local world's map, read from the world itself.
    assert {"keyboard0type1.ogg", "keyboard4delete.ogg"} <= set(table)
    sys.path.insert(0, os.path.join(ROOT, "tools"))
    try:
        import qlserver_world
    finally:
        sys.path.pop(0)
    floors = {line.split(":")[7] for line in qlserver_world.MAP_TEXT.splitlines()
              if line.startswith("platform:") and "wall" not in line.split(":")[7]}
    assert floors and floors == set(tool.floor_kinds())
    # A floor the world gains gets its sounds too: the kinds come from the world's map.
    world = types.SimpleNamespace(MAP_TEXT="platform:0:9:0:9:0:0:sand\nplatform:0:9:9:9:0:5:wall")
    saved = sys.modules.get("qlserver_world")
    sys.modules["qlserver_world"] = world
    try:
        assert tool.floor_kinds() == ["sand"]
    finally:
        if saved is None:
            del sys.modules["qlserver_world"]
        else:
            sys.modules["qlserver_world"] = saved
    for floor in floors:
        assert {floor + "step5.ogg", floor + "land.ogg", floor + "hardland.ogg"} <= set(table)


def test_a_stand_in_set_is_completed_and_a_players_sounds_are_left_alone(tmp_path):
    path, tool = starter_tool()
    made = tmp_path / "made"
    made.mkdir()
    subprocess.run([HOST, path, str(made)], check=True, capture_output=True, timeout=120)
    sounds = made / "sounds"
    assert {p.name for p in sounds.iterdir()} == set(tool.sound_table()) | {"STAND-IN.txt"}
    (sounds / "fall.ogg").unlink()
    (sounds / "wall.ogg").write_bytes(b"kept")
    subprocess.run([HOST, path, str(made)], check=True, capture_output=True, timeout=120)
    assert (sounds / "fall.ogg").stat().st_size > 0
    assert (sounds / "wall.ogg").read_bytes() == b"kept"
    # A set that lacks nothing is left as it is, without a word: `make run` starts quietly.
    again = subprocess.run([HOST, path, str(made)], check=True, capture_output=True, text=True,
                           timeout=60)
    assert (again.stdout, again.stderr) == ("", "")
    # A folder of the player's own (no stand-in note) gets nothing.
    own = tmp_path / "own"
    (own / "sounds").mkdir(parents=True)
    r = subprocess.run([HOST, path, str(own)], check=True, capture_output=True, text=True,
                       timeout=60)
    assert os.listdir(own / "sounds") == [] and "nothing made" in r.stdout


# -- the local web server and the local world -------------------------------------------------

def test_the_local_web_server_has_the_client_up_to_date_and_a_message_of_the_day(
        workdir, host, local_web):
    r = host(r"""
import json
import globals as g
import quorland as q
shown = []
q.dlg = lambda text, *a: shown.append(text)
q.checkclientupdate(False)
q.getmotd()
q.getruns()
print("OUT " + json.dumps({"shown": shown, "runs": g.runs}))
""", timeout=60)
    assert r.returncode == 0, r.stderr
    out = json.loads([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])
    assert out["shown"][0] == "no update available at this time"
    assert out["shown"][1].startswith("Welcome to Quorland on your own computer")
    assert out["runs"] == "0"
    import urllib.request
    with urllib.request.urlopen(local_web.base + "/lang/english.lng", timeout=10) as reply:
        english = reply.read().decode("utf-8")
    with open(os.path.join(ROOT, "data", "lang", "english.lng"), encoding="utf-8") as f:
        assert english == f.read()
    lines = english.splitlines()
    assert lines and all(l.count("=") >= 1 for l in lines)
    assert "Connect to the lobby" in english


def test_lobby_chat_from_the_account_connection_is_heard(world_server):
    # After a refused account creation the client's log-in options run on the account
    # connection, which never logged in to the lobby: its lobby chat is still heard.
    import enet
    import qlconfig
    host = enet.Host(None, 1, 20, 0, 0)
    peer = host.connect(enet.Address(b"127.0.0.1", world_server.port), 20)
    got = []

    def serve_until(cond, limit=10.0):
        end = time.monotonic() + limit
        while time.monotonic() < end and not cond():
            event = host.service(50)
            if event.type == enet.EVENT_TYPE_RECEIVE:
                got.append(event.packet.data.decode("utf-8"))
        return cond()

    def send(text):
        peer.send(0, enet.Packet(text.encode("utf-8"), enet.PACKET_FLAG_RELIABLE))

    assert serve_until(lambda: peer.state == enet.PEER_STATE_CONNECTED)
    send(qlconfig.get("client_identification_word"))
    send("create Robin secret a b")
    assert serve_until(lambda: "alreadyexists" in got)
    send("lobbychat is anybody there")
    assert serve_until(lambda: any(t.startswith("chat ") for t in got))
    assert "chat guest: is anybody there" in got
    peer.disconnect()
    host.service(100)
