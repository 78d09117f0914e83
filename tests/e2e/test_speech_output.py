"""Speech that a player hears: a real speech server, the note when there is none, the echo on
the terminal, and the starter sounds of `make run`.

The speech server runs with a private configuration: speech-dispatcher with the espeak-ng module
on a socket of the test's own, playing into a PulseAudio server of the test's own whose only
sink is a null sink (it keeps real time, unlike ALSA's null device, so a cut can be heard as a
cut); `parec` records that sink's monitor to a raw file, and the test measures how much of it
is voiced. The recording keeps real time too, so how far it has come tells what it holds: the
test reads it once it holds what the sink played up to the moment the voice had said what it
was given (the speech layer's record of each line), not after a fixed wait.
"""
import array
import json
import os
import shutil
import subprocess
import sys
import threading
import time

import pytest

from conftest import ROOT, HOST

RATE = 22050                  # the null sink's rate: what parec records
BYTES_PER_SECOND = 2 * RATE   # one channel of 16-bit samples
WINDOW = RATE // 50           # 20 ms
VOICED = 500                  # a window whose peak passes this is speech, not silence


def voiced_seconds(path):
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[:len(raw) - len(raw) % 2])
    loud = 0
    for i in range(0, len(data) - WINDOW + 1, WINDOW):
        window = data[i:i + WINDOW]
        if max(window) > VOICED or -min(window) > VOICED:
            loud += 1
    return loud * WINDOW / RATE


class SpeechStack:
    """pulseaudio, parec and speech-dispatcher, each in the test's own folders."""

    def __init__(self, folder):
        self.folder = folder
        self.run = os.path.join(folder, "run")
        os.makedirs(self.run, mode=0o700)
        conf = os.path.join(folder, "speechd")
        os.makedirs(os.path.join(conf, "modules"))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write('AudioOutputMethod "pulse"\n'
                    'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                    'DefaultModule espeak-ng\nLanguageDefaultModule "en" "espeak-ng"\n'
                    'DefaultLanguage "en"\n')
        open(os.path.join(conf, "modules", "espeak-ng.conf"), "w").close()
        pa = os.path.join(folder, "pa.pa")
        with open(pa, "w") as f:
            f.write("load-module module-native-protocol-unix\n"
                    "load-module module-null-sink sink_name=speech rate=%d channels=1\n"
                    "set-default-sink speech\n" % RATE)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.run, HOME=folder,
                        PULSE_RUNTIME_PATH=os.path.join(self.run, "pulse"))
        self.env.pop("PULSE_SERVER", None)
        self.recording = os.path.join(folder, "speech.raw")
        self.socket = os.path.join(self.run, "speechd.sock")
        self.procs = []
        log = open(os.path.join(folder, "stack.log"), "w")
        self._start(["pulseaudio", "-n", "-F", pa, "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--disallow-exit"], log)
        self._wait(lambda: subprocess.run(["pactl", "info"], env=self.env,
                                          capture_output=True).returncode == 0, "pulseaudio")
        # A short latency, so that the recording is written as it comes, not two seconds at a
        # time.
        self._start(["parec", "--device=speech.monitor", "--rate=%d" % RATE, "--channels=1",
                     "--format=s16le", "--raw", "--latency-msec=20", self.recording], log)
        self._wait(lambda: os.path.exists(self.recording), "parec")
        # The moment the recording's first sample was played, as early as the recording's
        # growth has shown it: each look gives a bound (it may lag what the sink played, never
        # lead it).
        self.began = float("inf")
        self.stopping = threading.Event()
        self.clock = threading.Thread(target=self._follow, daemon=True)
        self.clock.start()
        self._start(["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-c", "unix_socket",
                     "-S", self.socket, "-L", folder, "-l", "1",
                     "-P", os.path.join(self.run, "speechd.pid")], log)
        self._wait(lambda: os.path.exists(self.socket), "speech-dispatcher")
        self.address = "unix_socket:" + self.socket

    def _start(self, argv, log):
        self.procs.append(subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                           stdout=log, stderr=log))

    def _wait(self, ready, what, limit=15.0):
        deadline = time.monotonic() + limit
        while not ready():
            if time.monotonic() > deadline or any(p.poll() is not None for p in self.procs):
                raise AssertionError("%s did not start; see %s" % (what, self.folder))
            time.sleep(0.05)

    def _follow(self):
        while not self.stopping.wait(0.01):
            self._look()

    def _look(self):
        now = time.monotonic()
        try:
            size = os.path.getsize(self.recording)
        except OSError:
            size = 0
        if size == 0:        # nothing recorded yet: it holds nothing of what was played
            return float("-inf")
        self.began = min(self.began, now - size / BYTES_PER_SECOND)
        return self.began + size / BYTES_PER_SECOND

    def voiced(self):
        return voiced_seconds(self.recording)

    def heard(self, limit=20.0):
        """What is voiced once the recording holds what the sink played up to now (and a
        little more, for the last sound on its way through the sound server)."""
        until = time.monotonic() + 0.2
        deadline = until + limit
        while self._look() < until:
            if time.monotonic() > deadline:
                raise AssertionError("the recording stopped; see %s" % self.folder)
            time.sleep(0.02)
        return self.voiced()

    def wait_voiced(self, least, limit):
        """Waits until at least `least` seconds are voiced; returns what is voiced then."""
        deadline = time.monotonic() + limit
        while True:
            v = self.voiced()
            if v >= least or time.monotonic() > deadline:
                return v
            time.sleep(0.1)

    def wait_quiet(self, quiet_for=1.5, limit=60.0):
        """Waits until nothing more has been voiced for `quiet_for` seconds (for a voice that
        reports to no one: the server speaking on after its client has gone)."""
        deadline = time.monotonic() + limit
        last, since = self.voiced(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            v = self.voiced()
            if v != last:
                last, since = v, time.monotonic()
            elif time.monotonic() - since >= quiet_for:
                break
        return last

    def stop(self):
        self.stopping.set()
        for p in reversed(self.procs):
            p.terminate()
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def _stack_missing():
    for tool in ("pulseaudio", "parec", "pactl", "speech-dispatcher"):
        if shutil.which(tool) is None:
            return tool
    return None


@pytest.fixture
def speech_server(tmp_path):
    missing = _stack_missing()
    if missing:
        # tools/install-deps --test installs these; only a machine whose sound server
        # conflicts with PulseAudio (pipewire-pulse) goes without.
        pytest.skip("%s is not installed" % missing)
    stack = SpeechStack(str(tmp_path / "speech"))
    yield stack
    stack.stop()


# In a host process: `said()` waits until the voice has settled every line spoken so far in
# this process (said whole, cut or dropped: the speech layer's record of each, in
# QL_RECORD_DIR/voice.jsonl), as a player waits for the voice to finish; false after `limit`.
SETTLED = r'''
import os as _os, time as _time
import speech as _speech
_SETTLED_PATH = _os.path.join(_os.environ["QL_RECORD_DIR"], "voice.jsonl")
def _settled_count():
    try:
        with open(_SETTLED_PATH, encoding="utf-8") as f:
            return sum(1 for line in f if line.endswith("\n"))
    except FileNotFoundError:
        return 0
_SETTLED_BEFORE = _settled_count()
def said(limit=60):
    end = _time.monotonic() + limit
    while _settled_count() - _SETTLED_BEFORE < _speech.utterance_count():
        if _time.monotonic() > end:
            return False
        _time.sleep(0.02)
    return True
'''

# Speaks through the platform's speech module in a host process with the real server; in the
# steps, `go()` returns once the test gives the line "go" on the standard input (`Speaker`).
SPEAKER = SETTLED + r'''
import sys, time
import speech
def go():
    assert sys.stdin.readline().strip() == "go"
STEPS
'''


def speak_in_host(host, address, steps, autospawn="0"):
    env = {"SPEECHD_ADDRESS": address, "QL_SPEECH_AUTOSPAWN": autospawn}
    return host(SPEAKER.replace("STEPS", steps), env=env, timeout=120)


class Speaker:
    """A host process speaking `steps` (as speak_in_host), told to go on by `go()` when the
    test has heard what it waits for."""

    def __init__(self, address, steps):
        env = dict(os.environ, SPEECHD_ADDRESS=address, QL_SPEECH_AUTOSPAWN="0")
        self.proc = subprocess.Popen([HOST, "-c", SPEAKER.replace("STEPS", steps)], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)

    def go(self):
        self.proc.stdin.write("go\n")
        self.proc.stdin.flush()

    def end(self, timeout=120):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        assert self.proc.returncode == 0, err[-2000:]
        return out


WORDS = "The door to the north is open and the fountain is ahead of you"


def test_a_message_box_is_heard_about_as_long_as_its_words(workdir, host, speech_server):
    # The box speaks its text; the keys wait until it was spoken, the player waits for the
    # voice to have said it, then closes the box.
    with open("keys.txt", "w") as f:
        f.write("wait_speech %s\n" % WORDS)
    r = host(SETTLED + r'''
import threading
import events
import quorland as q
def close_once_said():
    _speech.wait_for_speech(%r)
    said()
    events.push_keys(["key RETURN"])
threading.Thread(target=close_once_said, daemon=True).start()
q.dlg(%r)
''' % (WORDS, WORDS), env={"SPEECHD_ADDRESS": speech_server.address, "QL_KEY_SCRIPT": "keys.txt"},
             timeout=60)
    assert r.returncode == 0, r.stderr[-2000:]
    voiced = speech_server.heard()
    words = len(WORDS.split())
    # espeak-ng at its default rate voices about a quarter of a second a word.
    assert 0.1 * words < voiced < 0.8 * words, voiced


@pytest.mark.slow
def test_an_interrupting_utterance_cuts_the_one_before_and_a_queued_one_follows(
        workdir, host, speech_server):
    long_text = " ".join("Sentence %d of a text that would take minutes to say." % i
                         for i in range(60))
    # Interrupted: the long text is cut once a second of it is heard, and a short one is said
    # instead.
    speaker = Speaker(speech_server.address, r'''
speech.speak(%r)
go()
speech.speak("Stop here.", True)
said()
''' % long_text)
    speech_server.wait_voiced(1.0, limit=30)
    speaker.go()
    speaker.end()
    cut = speech_server.heard()
    # Said whole, 60 sentences of ten words would be voiced for well over a minute.
    assert 0.5 < cut < 12, cut

    # Queued: a second utterance after a first one, both heard whole.
    first = "The first sentence is said whole."
    second = "And the second one follows after it."
    before = speech_server.voiced()
    r = speak_in_host(host, speech_server.address, r'''
speech.speak(%r)
speech.speak(%r)
said()
''' % (first, second))
    assert r.returncode == 0, r.stderr[-2000:]
    both = speech_server.heard() - before
    r = speak_in_host(host, speech_server.address, "speech.speak(%r)\nsaid()\n" % first)
    assert r.returncode == 0, r.stderr[-2000:]
    before_alone = before + both
    alone = speech_server.heard() - before_alone
    assert alone > 0.5 and both > alone * 1.5, (alone, both)


def test_without_a_server_the_note_comes_once_and_speak_returns_at_once(workdir, host,
                                                                       tmp_path):
    gone = "unix_socket:" + str(tmp_path / "nobody-listens.sock")
    r = speak_in_host(host, gone, r'''
import diagnostics
start = time.monotonic()
for i in range(50):
    speech.speak("line %d" % i, i % 2 == 0)
took = time.monotonic() - start
time.sleep(1.0)
speech.speak("one more")
time.sleep(0.5)
print("TOOK %.4f" % took)
print("LOG " + diagnostics.log_path())
''')
    assert r.returncode == 0, r.stderr[-2000:]
    took = float(r.stdout.split("TOOK ")[1].split()[0])
    assert took < 0.5, took
    notes = [l for l in r.stderr.splitlines() if l.startswith("Speech is not available: ")]
    assert len(notes) == 1, r.stderr[-2000:]
    assert "socket" in notes[0]
    log = r.stdout.split("LOG ")[1].split("\n")[0]
    with open(log, encoding="utf-8") as f:
        logged = [l for l in f if "Speech is not available: " in l]
    assert len(logged) == 1
    assert os.stat(log).st_mode & 0o777 == 0o600


def test_the_starter_set_is_made_once_and_never_replaces_real_sounds(tmp_path):
    tool = os.path.join(ROOT, "tools", "make-starter-sounds")
    fresh = tmp_path / "fresh"
    fresh.mkdir()
    r = subprocess.run([HOST, tool, str(fresh)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    made = set(os.listdir(fresh / "sounds"))
    # start-up, menus, footsteps of every floor kind of the local map, walls, chat
    for name in ("logo.ogg", "menumove.ogg", "menuenter.ogg", "grassstep1.ogg",
                 "concretestep5.ogg", "wall.ogg", "chat.ogg", "STAND-IN.txt"):
        assert name in made, name
    assert not [n for n in os.listdir(fresh) if n != "sounds"]   # no temporary left

    for existing in ("sounds", "sounds.dat"):
        folder = tmp_path / existing.replace(".", "_")
        folder.mkdir()
        path = folder / existing
        if existing == "sounds":
            path.mkdir()
            (path / "mine.ogg").write_bytes(b"player's own")
        else:
            path.write_bytes(b"archive")
        r = subprocess.run([HOST, tool, str(folder)], capture_output=True, text=True,
                           timeout=60)
        assert r.returncode == 0 and "nothing made" in r.stdout
        assert sorted(os.listdir(folder)) == [existing]
        if existing == "sounds":
            assert os.listdir(path) == ["mine.ogg"]


def test_the_launcher_echoes_speech_and_the_starter_sounds_play(workdir, records, tmp_path,
                                                                world_server):
    # What `make run` does, in a fresh working folder: the starter set is made, then the
    # launcher runs with --echo-speech against the local world.
    tool = os.path.join(ROOT, "tools", "make-starter-sounds")
    subprocess.run([HOST, tool, str(workdir)], check=True, capture_output=True, timeout=120)
    out_wav = tmp_path / "mix.wav"
    conf = tmp_path / "alsoft.conf"
    conf.write_text("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\n"
                    "[wave]\nfile=%s\n" % out_wav)
    with open("keys.txt", "w") as f:
        f.write("sleep_ms 2500\nexit 0\n")
    env = dict(os.environ, ALSOFT_CONF=str(conf), ALSOFT_DRIVERS="wave",
               QL_KEY_SCRIPT="keys.txt")
    r = subprocess.run([HOST, os.path.join(ROOT, "tools", "quorland"), "--echo-speech",
                        "--server", "127.0.0.1:%d" % world_server.port],
                       cwd=str(workdir), env=env, capture_output=True, text=True, timeout=90)
    assert r.returncode == 0, r.stderr[-2000:]
    spoken = records.spoken()
    assert spoken, "start-up spoke nothing"
    # Every utterance is on the terminal, one line each, in order (and nothing else is).
    assert r.stdout.splitlines() == [t.replace("\n", " ") for t in spoken]

    from soundfixtures import read_wave
    channels, rate, left, right = read_wave(str(out_wav))
    loud = sum(1 for v in left if abs(v) > 300)
    assert loud > rate * 0.2, "the logo of the starter set was not heard"


# -- results heard at once, not behind the lines that only ask the player to wait ------------

STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "synth_standin")

# The log-in options of a player with an account: Return on "Login to the game as ann" speaks
# the lines that ask the player to wait, the log-in speaks "logging in" once connected, and the
# server's answer is a result: the zone the game starts in, or the refused password.
LOGIN_HEARD = SETTLED + r'''
import threading
import globals as g, quorland as q, network, events
q.cfu = q.cfus = lambda *a: None
g.name, g.password, g.surum, g.compid = "ann", "pw", "1.0", "cid1"
g.netaddress, g.netport = "127.0.0.1", %(port)d
g.n = network.network()
g.timeouttime = 20000
g.menusesleri = 0
def player():
    # The voice says the menu's lines first, as a player hears them, then Return; the result
    # is heard whole before the client ends.
    _speech.wait_for_speech("Login to the game as")
    said()
    events.push_keys(["key RETURN", "wait_speech %(result)s"])
    _speech.wait_for_speech(%(result)r)
    said()
    events.push_keys(["exit 0"])
threading.Thread(target=player, daemon=True).start()
q._run_screens(q.hesapmenu)
'''


def login_steps(answer):
    import qlconfig
    qlconfig.reload()
    word = qlconfig.get("client_identification_word")
    return [("expect", 0, word), ("expect", 0, word), ("expect", 0, "login ann pw 1.0 cid1")] + \
        answer + [("expect_disconnect",)]


@pytest.mark.parametrize("answer, result", [
    ([("send", 0, "x 5"), ("send", 0, "y 7"), ("send", 0, "z 0"),
      ("send", 0, "mapdata 0:20:0:20:0:0:grass\nzone:0:10:0:10:0:0:Town square"),
      ("send", 0, "loggedin")], "Town square"),
    ([("send", 0, "wrongpass")], "this password is not correct"),
], ids=["zone", "wrong password"])
def test_a_result_is_heard_within_a_second_not_behind_the_lines_that_ask_to_wait(
        workdir, host, records, scripted_server, tmp_path, answer, result):
    server = scripted_server(login_steps(answer), time_limit=60)
    voiced = tmp_path / "voiced.jsonl"
    r = host(LOGIN_HEARD % {"port": server.port, "result": result},
             env={"PYTHONPATH": STANDIN + os.pathsep + os.environ["PYTHONPATH"],
                  "QL_STANDIN_SYNTH_LOG": str(voiced)}, timeout=90)
    assert r.returncode == 0, r.stderr[-3000:]
    said = records.read("speech")
    texts = [s["text"] for s in said]
    # The transcript keeps every line, the waiting ones too.
    for waiting in ("connecting to the server...", "Please wait a few seconds.", "logging in"):
        assert any(waiting in t for t in texts), (waiting, texts)
    asked = [s["at"] for s in said if s["text"].strip() == result]
    assert asked, texts
    with open(voiced, encoding="utf-8") as f:
        events = [json.loads(line) for line in f]
    begun = [e["at"] for e in events if e["event"] == "begin" and e["text"].strip() == result]
    assert begun, "never heard %r; the voice said %r" % (
        result, [(e["event"], e["text"]) for e in events])
    assert begun[0] - asked[0] < 1.0, (begun[0] - asked[0], events)


# Lines spoken in a row in a host process with the stand-in voice (a fiftieth of a second a
# character): ("say", text, interrupt, waiting) or ("pause", seconds). What became of each line
# is read from the speech layer's own record once all are settled.
RULES = r'''
import json, os, time
import speech
steps = %s
for step in steps:
    if step[0] == "pause":
        time.sleep(step[1])
    else:
        speech.speak(step[1], step[2], waiting=step[3])
path = os.path.join(os.environ["QL_RECORD_DIR"], "voice.jsonl")
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    if os.path.exists(path) and sum(1 for _ in open(path)) >= %d:
        break
    time.sleep(0.02)
'''
LONG = "a line that takes its time to be said " * 3     # some two and a half seconds
WAIT, WAIT2 = "Please wait. " + LONG, "logging in"


@pytest.mark.parametrize("steps, outcome", [
    # A result with the text alone cuts the waiting line being said and the one queued.
    ([("say", WAIT, None, True), ("say", WAIT2, None, True), ("pause", 0.3),
      ("say", "Town square", None, False)],
     {WAIT: "cut", WAIT2: "dropped", "Town square": "end"}),
    # With interrupt false it does not cut the one being said, but the stale one is gone.
    ([("say", WAIT, None, True), ("say", WAIT2, None, True), ("pause", 0.3),
      ("say", "Town square", False, False)],
     {WAIT: "end", WAIT2: "dropped", "Town square": "end"}),
    # Results queue behind results, waiting lines behind waiting lines.
    ([("say", LONG, None, False), ("pause", 0.3), ("say", "Dialog", None, False)],
     {LONG: "end", "Dialog": "end"}),
    ([("say", WAIT, None, True), ("pause", 0.3), ("say", WAIT2, None, True)],
     {WAIT: "end", WAIT2: "end"}),
    # A waiting line behind a result that is being said is stale once the next result comes.
    ([("say", LONG, None, False), ("say", WAIT2, None, True), ("pause", 0.3),
      ("say", "Town square", None, False)],
     {LONG: "end", WAIT2: "dropped", "Town square": "end"}),
    # Interrupting cuts anything, and forgets the rest.
    ([("say", LONG, None, False), ("say", "Dialog", None, False), ("pause", 0.3),
      ("say", "Lobby", True, False)],
     {LONG: "cut", "Dialog": "dropped", "Lobby": "end"}),
], ids=["result cuts waiting", "queued result drops stale", "results queue",
        "waiting lines queue", "stale behind a result", "interrupt"])
def test_what_the_voice_says_of_lines_in_a_row(workdir, host, records, steps, outcome):
    r = host(RULES % (repr(steps), len(outcome)),
             env={"PYTHONPATH": STANDIN + os.pathsep + os.environ["PYTHONPATH"],
                  "QL_STANDIN_SECONDS_PER_CHAR": "0.02"}, timeout=60)
    assert r.returncode == 0, r.stderr[-3000:]
    became = {v["text"]: v["how"] for v in records.read("voice")}
    assert became == outcome
    # The transcript keeps every line, in order, whatever the voice made of it.
    assert records.spoken() == [s[1] for s in steps if s[0] == "say"]


@pytest.mark.slow
def test_a_real_server_reports_each_line_and_a_result_cuts_the_waiting_ones(
        workdir, host, records, speech_server):
    # The server's own reports pace the lines: each is handed over as the one before ends.
    # The long waiting line is being said (the test hears a second of it) when the result comes.
    waiting = " ".join("Please wait, sentence %d of a long wait." % i for i in range(20))
    speaker = Speaker(speech_server.address, r'''
speech.speak("The first result.")
speech.speak("The second result.")
said()
print("results said", flush=True)
speech.speak(%r, waiting=True)
speech.speak("logging in", waiting=True)
go()
speech.speak("Town square")
said()
''' % waiting)
    assert speaker.proc.stdout.readline().strip() == "results said"
    results = speech_server.heard()
    speech_server.wait_voiced(results + 1.0, limit=30)
    speaker.go()
    speaker.end()
    became = {v["text"]: v for v in records.read("voice")}
    assert {t: v["how"] for t, v in became.items()} == {
        "The first result.": "end", "The second result.": "end", waiting: "cut",
        "logging in": "dropped", "Town square": "end"}
    first, second = became["The first result."], became["The second result."]
    assert 0 <= second["handed"] - first["ended"] < 0.5, (first, second)
    town = became["Town square"]
    assert town["handed"] - town["asked"] < 1.0, town
    # Twenty sentences said whole would be voiced for half a minute and more.
    voiced = speech_server.heard()
    assert voiced < 12, voiced


@pytest.mark.slow
def test_lines_still_to_be_said_when_the_client_ends_are_said_after_it(workdir, host,
                                                                       speech_server):
    # The server goes on speaking what it was given after its client has gone; the lines the
    # layer still held are given it as the process ends.
    lines = ["The first line of three is here.", "The second line of three follows it.",
             "And the third line ends the three."]
    r = speak_in_host(host, speech_server.address, r'''
import windows
for line in %r:
    speech.speak(line)
time.sleep(0.5)
windows.kernel32.ExitProcess(0)
''' % lines)
    assert r.returncode == 0, r.stderr[-2000:]
    voiced = speech_server.wait_quiet()
    r = speak_in_host(host, speech_server.address, "speech.speak(%r)\nsaid()\n" % lines[0])
    assert r.returncode == 0, r.stderr[-2000:]
    one = speech_server.heard() - voiced
    assert one > 0.5 and voiced > one * 2.2, (one, voiced)
