"""Voice chat with many players, measured in the play loop a player runs.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/voice_bench.py

The client runs its play loop `game` against a scripted server on loopback, with the ALSA file
device as its microphone (fed at the pace of a real one, one 40 ms frame every 40 ms) and
OpenAL Soft's null output (it mixes as a sound card would). The server's script takes it through
these phases, marking each with a word the client notes (its processor time, every thread's, as
the scheduler counts it, and the time):

  none      no other player present, 4 s
  silent    50 players present ("online"), none talking, 5 s
  talk      16 of them talking at once (channel 8, one Opus packet each per 40 ms), 5 s
  mic       the player's own microphone on (the V key), 5 s, the others silent
  crowd     1,000 more "online" at once, then 2.5 s at the keyboard with 1,050 players present

Frames are paced as for a player: 5 ms apart at the keyboard, 20 ms once no key has come for a
second (voice that comes in meanwhile is taken between frames). The processor time is read standing idle; the frames are compared at the keyboard (a
Shift every 100 ms, which does nothing in play), once with no other player and once with 1,050.

Figures, each beside its goal and the same run's floor where one exists:
  (a) a microphone frame complete to its packet handed to the network, 99th percentile (goal
      at most 0.5 ms above the floor); floor: coding the same frame alone
  (b) the packet that makes a batch, from its arrival, to the batch playing on the speaker's
      source (goal under 12 ms): the 99th percentile of a voice packet's wait in the network
      client until the client takes it, plus that of the time from its queueing to the batch
      playing; floor: decoding a batch of 20 packets alone
  (c) 16 talking above the same world silent, in points of one core (goal: at most the floor
      plus 2); floor: decoding the 16 voices alone
  (d) 50 players present and silent above none (goal under 1 point)
  (e) 1,000 "online" handled (goal within 2 s), and the play loop's frames with 1,050 players
      against none (goal: the 99th percentile of the frame interval within 1 ms of none's, so a
      key is answered as soon)
The bench ends with status 1 when a goal is not met.
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
MODULES = os.path.abspath(os.environ.get("QL_MODULE_DIR", os.path.join(ROOT, "build", "modules")))
sys.path[:0] = [os.path.join(ROOT, "platform"), MODULES, os.path.join(ROOT, "tests", "e2e")]
os.environ.setdefault("ALSOFT_DRIVERS", "null")
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")

import measure  # noqa: E402
from audiofixtures import PacedMicrophone, alsa_file_device, audio_env  # noqa: E402

FRAME = 1920
RATE = 48000
TALKERS, PRESENT, CROWD = 16, 50, 1000
GOAL_CAPTURE_ABOVE_FLOOR_MS, GOAL_BATCH_MS = 0.5, 12.0
GOAL_TALK_POINTS, GOAL_SILENT_POINTS = 2.0, 1.0
GOAL_CROWD_S, GOAL_FRAME_MS = 2.0, 1.0


def speech_like(frames, seed=1):
    """A voice-like signal: a few harmonics whose pitch and loudness wander, with pauses."""
    out = []
    for i in range(frames * FRAME):
        t = i / RATE
        pitch = 140 + 30 * math.sin(2 * math.pi * 0.7 * t + seed)
        level = 6000 * max(0.0, math.sin(2 * math.pi * 1.3 * t + seed))
        v = sum(math.sin(2 * math.pi * pitch * h * t) / h for h in (1, 2, 3, 5))
        out.append(struct.pack("<h", int(level * v / 2)))
    return b"".join(out)


def percentile(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def step(op, **kw):
    return json.dumps(dict(op=op, **kw))


def marker(name):
    return step("send", channel=0, text="benchmark " + name)


def online(name, i):
    return step("send", channel=0, text="online %d %d 0 %s town" % (i % 40, i // 40, name))


def script(packets):
    lines = [step("sleep_ms", ms=3000), marker("none start"), step("sleep_ms", ms=4000),
             marker("none end"), marker("none keys start"), step("sleep_ms", ms=2500),
             marker("none keys end"), step("sleep_ms", ms=1500)]
    lines += [online("talker%d" % i if i < TALKERS else "quiet%d" % i, i)
              for i in range(PRESENT)]
    lines += [step("sleep_ms", ms=1500), marker("silent start"), step("sleep_ms", ms=5000),
              marker("silent end")]
    # Rounds of 16 packets 40 ms apart; the talk phase is rounds 25 to 149. Its markers come
    # halfway between two rounds, so that noting them (every thread's clock is read) holds up
    # no packet.
    rounds, marks = 25 * 7, {25: "talk start", 150: "talk end"}
    for r in range(rounds):
        packet = packets[r % len(packets)].hex()
        lines += [step("send", channel=8, hex=("talker%d " % i).encode().hex() + packet)
                  for i in range(TALKERS)]
        if r + 1 in marks:
            lines += [step("sleep_ms", ms=20), marker(marks[r + 1]), step("sleep_ms", ms=20)]
        else:
            lines.append(step("sleep_ms", ms=40))
    lines += [step("sleep_ms", ms=6000), marker("mic on"), step("sleep_ms", ms=1000),
              marker("mic start"), step("sleep_ms", ms=5000), marker("mic end"),
              marker("mic off"), step("sleep_ms", ms=1000), marker("flood")]
    lines += [online("crowd%d" % i, i) for i in range(CROWD)]
    lines += [step("sleep_ms", ms=2500), marker("crowd keys start"), step("sleep_ms", ms=2500),
              marker("crowd keys end"), marker("done"), step("expect_disconnect")]
    return "\n".join(lines) + "\n"


# The client: connected, on a one-floor map, in the play loop. It notes each marker with its
# processor time and keeps the interval between the frames of the play loop.
CLIENT = r"""
import json, os, sys, time
import globals as g
import quorland as q
import network, events

def cpu():
    # {thread: seconds on a processor}, as the scheduler counts them.
    out = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/schedstat" % tid) as f:
                ns = int(f.read().split()[0])
            with open("/proc/self/task/%s/comm" % tid) as f:
                name = f.read().strip()
        except (OSError, ValueError):
            continue
        main = int(tid) == os.getpid()
        out["%s %s" % ("main" if main else name, tid)] = ns / 1e9
    return out

marks, frames = {}, []
crowd = {}
_pump = q.process_events
def pump():
    now = time.perf_counter()
    frames.append(now)
    if "flood" in marks and "handled" not in crowd and len(g.players) >= TOTAL:
        crowd["handled"] = now - marks["flood"][0]
    return _pump()
q.process_events = pump

def note(name):
    marks[name] = (time.perf_counter(), cpu())

    if name in ("mic on", "mic off"):
        events.push_keys(["key v"])
    if name.endswith("keys start"):
        # A key every 100 ms, as a player at the keyboard: a Shift alone does nothing in play.
        events.push_keys(["key LSHIFT", "sleep_ms 100"] * 20)
    if name == "done":
        import _qlnet
        out = {"marks": marks, "frames": frames, "crowd": crowd, "players": len(g.players),
               "capture": q._voice_timings(0), "batch": q._voice_timings(1),
               "coding": q._voice_timings(2), "waits": _qlnet.waits(8)}
        print("OUT " + json.dumps(out), flush=True)
        g.n.disconnect_peer_softly(g.n.peer)
        time.sleep(0.5)
        os._exit(0)

_speak = q.speak
def speak(text, *rest):
    if isinstance(text, str) and text.startswith("benchmark "):
        return note(text[len("benchmark "):])
    return None        # nothing is heard in a benchmark
q.speak = speak

g.n.setup_client(20, 500)
g.n.connect("127.0.0.1", PORT)
end = time.monotonic() + 10
while g.n.request().type != network.event_connect:
    if time.monotonic() > end:
        raise SystemExit("no connection")
    time.sleep(0.005)
q.load_map("mapname:town\nmaxx:100\nmaxy:100\nmaxz:10\nplatform:0:100:0:100:0:0:grass")
g.name, g.mapname, g.lobbyname, g.can_move = "me", "town", "melobby", True
g.me = g.position(20, 20, 0)
q.connectlobby = lambda: None
assert q.pstream is not None, "no microphone"
import sound
sound.audio_ready()     # the sound device is open in the game from the first sound on
q._run_screens(q.game)
"""


def window(marks, name):
    (t0, c0), (t1, c1) = marks[name + " start"], marks[name + " end"]
    spent = sum(c1.values()) - sum(v for k, v in c0.items() if k in c1)
    return t0, t1, spent / (t1 - t0) * 100


def by_thread(marks, name):
    """The window's share of one core by thread, the largest first (a thread's number left out,
    threads of one name summed)."""
    (t0, c0), (t1, c1) = marks[name + " start"], marks[name + " end"]
    shares = {}
    for k, v in c1.items():
        label = k.rsplit(" ", 1)[0]
        shares[label] = shares.get(label, 0.0) + (v - c0.get(k, 0.0)) / (t1 - t0) * 100
    return sorted(((v, k) for k, v in shares.items() if v >= 0.05), reverse=True)


def frame_intervals(frames, t0, t1):
    inside = [t for t in frames if t0 <= t <= t1]
    return [(b - a) * 1000 for a, b in zip(inside, inside[1:])]


def floors(q, packets, mic_audio):
    """The same run's floors, measured here in one thread on the same data."""
    enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
    enc.bitrate, enc.complexity = 32000, 3
    coding = []
    for k in range(250):
        frame = mic_audio[(k % 25) * FRAME * 2:((k % 25) + 1) * FRAME * 2]
        t = time.perf_counter()
        enc.encode(frame, FRAME)
        coding.append((time.perf_counter() - t) * 1000)
    batch = []
    for k in range(50):
        dec = q.OpusDecoder(48000, 1)
        t = time.perf_counter()
        for p in packets[:20]:
            dec.decode(p, FRAME)
        batch.append((time.perf_counter() - t) * 1000)
    decoders = [q.OpusDecoder(48000, 1) for _ in range(TALKERS)]
    seconds = 5
    c = time.process_time()
    for r in range(25 * seconds):
        for d in decoders:
            d.decode(packets[r % len(packets)], FRAME)
    decode_points = (time.process_time() - c) / seconds * 100
    return percentile(coding, 99), percentile(batch, 99), decode_points


def main():
    import quorland as q
    voice = speech_like(25, seed=2)
    enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
    enc.bitrate, enc.complexity = 32000, 3
    packets = [enc.encode(voice[i * FRAME * 2:(i + 1) * FRAME * 2], FRAME) for i in range(25)]
    mic_audio = speech_like(25, seed=5)

    top = tempfile.mkdtemp(prefix="ql-voice-bench-")
    client = server = mic = None
    try:
        home, runtime = os.path.join(top, "home"), os.path.join(top, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        steps = os.path.join(top, "steps.jsonl")
        with open(steps, "w") as f:
            f.write(script(packets))
        server_out = os.path.join(top, "server.out")
        with open(server_out, "w") as out:
            server = subprocess.Popen(
                [PYTHON, os.path.join(ROOT, "tools", "qlserver.py"), "--script", steps, "--log",
                 os.path.join(top, "received.jsonl"), "--port", "0", "--time-limit", "120"],
                stdout=out, stderr=subprocess.STDOUT)
        port = measure.listening_port(server_out, server)
        if port is None:
            print("voice bench: the scripted server did not start")
            return 1
        device = alsa_file_device(os.path.join(top, "dev"))
        mic = PacedMicrophone(device, mic_audio)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
                   SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", ALSOFT_DRIVERS="null",
                   QL_SPEECH_AUTOSPAWN="0", QL_VOICE_TIMINGS="1", QL_NET_TIMINGS="1",
                   PYTHONPATH=os.pathsep.join([os.path.join(ROOT, "platform"), MODULES]),
                   **audio_env(device))
        code = CLIENT.replace("PORT", str(port)).replace("TOTAL", str(PRESENT + CROWD))
        run = subprocess.run([PYTHON, "-c", code], cwd=top, env=env, capture_output=True,
                             text=True, timeout=150)
        lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
        if not lines:
            print("voice bench: the client gave no figures:\n" + run.stdout[-2000:] +
                  run.stderr[-3000:])
            return 1
        res = json.loads(lines[-1][4:])
    finally:
        for p in (client, server):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        if mic is not None:
            mic.stop()
        shutil.rmtree(top, ignore_errors=True)

    coding_floor, batch_floor, decode_points = floors(q, packets, mic_audio)
    marks = res["marks"]
    _, _, none_points = window(marks, "none")
    _, _, silent_points = window(marks, "silent")
    _, _, talk_points = window(marks, "talk")
    t0, t1, _ = window(marks, "none keys")
    none_frames = frame_intervals(res["frames"], t0, t1)
    t0, t1, _ = window(marks, "crowd keys")
    crowd_frames = frame_intervals(res["frames"], t0, t1)
    capture, batch, coding = res["capture"], res["batch"], res["coding"]
    waits = res["waits"][TALKERS:]     # the first round ends a quiet while
    handled = res["crowd"].get("handled")

    results = []

    def figure(label, value, goal, unit, floor=None, met=None):
        ok = value < goal if met is None else met
        results.append(ok)
        floor_text = ("  floor %7.2f %s" % (floor, unit)) if floor is not None else ""
        print("  %-62s %8.2f %s  goal %s %.2f %s%s  %s" % (
            label, value, unit, "<" if met is None else "<=", goal, unit, floor_text,
            "ok" if ok else "UNMET"))

    print("voice chat with many players, in the play loop:")
    figure("(a) microphone frame to packet sent, 99th percentile (%d frames)" % len(capture),
           percentile(capture, 99), coding_floor + GOAL_CAPTURE_ABOVE_FLOOR_MS, "ms", coding_floor)
    print("      median %.2f ms, worst %.2f ms; of it the coding in the client: median %.2f ms, "
          "99th percentile %.2f ms" % (percentile(capture, 50),
                                       max(capture) if capture else float("nan"),
                                       percentile(coding, 50), percentile(coding, 99)))
    wait_p99, batch_p99 = percentile(waits, 99), percentile(batch, 99)
    figure("(b) 20th packet from its arrival to the batch playing, 99th percentiles",
           wait_p99 + batch_p99, GOAL_BATCH_MS, "ms", batch_floor)
    print("      in the network client %.2f ms (median %.2f, worst %.2f; %d packets), queued to "
          "playing %.2f ms (median %.2f, worst %.2f; %d batches)" % (
              wait_p99, percentile(waits, 50), max(waits) if waits else float("nan"), len(waits),
              batch_p99, percentile(batch, 50), max(batch) if batch else float("nan"),
              len(batch)))
    figure("(c) 16 talking above the same world silent (%.2f %% against %.2f %%)" % (
        talk_points, silent_points), talk_points - silent_points, decode_points + GOAL_TALK_POINTS,
        "points", decode_points, met=talk_points - silent_points <= decode_points + GOAL_TALK_POINTS)
    for phase in ("none", "silent", "talk"):
        print("      %-7s by thread: %s" % (phase, ", ".join(
            "%s %.2f" % (k, v) for v, k in by_thread(marks, phase))))
    figure("(d) 50 present and silent above none (%.2f %% against %.2f %%)" % (
        silent_points, none_points), silent_points - none_points, GOAL_SILENT_POINTS, "points")
    figure("(e) 1,000 \"online\" handled (%d players then)" % res["players"],
           handled if handled is not None else float("inf"), GOAL_CROWD_S, "s")
    p99_none, p99_crowd = percentile(none_frames, 99), percentile(crowd_frames, 99)
    figure("    frame interval with 1,050 players, 99th percentile (none: %.2f ms)" % p99_none,
           p99_crowd, p99_none + GOAL_FRAME_MS, "ms")
    print("      frames per second at the keyboard: %.0f with none, %.0f with 1,050" % (
        len(none_frames) / 2.5, len(crowd_frames) / 2.5))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
