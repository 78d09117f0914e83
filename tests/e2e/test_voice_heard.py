"""Voice chat end to end with real devices standing in: the ALSA file device as the microphone
(what goes out on channels 6 and 5), and OpenAL Soft writing its mix to a wave file (how a
player's voice relayed on channel 8 is heard: placed, scaled by that player's volume, and with
the reverb of the listener's zone; two players speaking at once are both heard, each from its
own place; a volume set on the volume screen is heard from the next batch on)."""
import json
import math
import struct

from audiofixtures import PacedMicrophone, alsa_file_device, audio_env
from netstandins import CONNECTED
from soundfixtures import energy, read_wave

FRAME = 1920
RATE = 48000


def sine(frames, amplitude, freq=440.0):
    return b"".join(struct.pack("<h", int(amplitude * math.sin(2 * math.pi * freq * i / RATE)))
                    for i in range(frames))


def onset(samples, rate, near):
    """Where, in seconds of the file, the batch noted as begun at `near` (the host's clock since
    the output opened) begins: the first 5 ms within half a second of `near` whose peak passes
    a tenth of the batch's. The host notes a batch when it sees the source play, which a busy
    machine makes late; the file keeps the mixer's own time."""
    lo, hi = max(0, int((near - 0.5) * rate)), int((near + 0.5) * rate)
    peak = max(abs(v) for v in samples[lo:hi + rate // 2])
    step = rate // 200
    for i in range(lo, hi, step):
        if max(abs(v) for v in samples[i:i + step]) > peak / 10:
            return i / rate
    raise AssertionError("no batch begins near %.2f s" % near)


def rms(pcm):
    samples = [s for (s,) in struct.iter_unpack("<h", pcm)]
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))


SENDERS = r"""
import json, sys, threading, time
import globals as g
import quorland as q
class Net:
    def __init__(self):
        self.sent = []
    def send_unreliable(self, peer, data, channel):
        self.sent.append((time.monotonic(), channel, bytes(data)))
    def send_reliable(self, peer, text, channel):
        pass
g.n = Net()
out = {}
dec = q.OpusDecoder(48000, 1)
def run(sender, flag, seconds):
    g.n.sent = []
    setattr(g, flag, True)
    t = threading.Thread(target=getattr(q, sender), daemon=True)
    t.start()
    time.sleep(seconds)
    setattr(g, flag, False)
    t.join(2)
    sent = g.n.sent
    span = sent[-1][0] - sent[0][0]
    pcm = b"".join(dec.decode(d, 1920) for _, _, d in sent)
    return {"channels": sorted({c for _, c, _ in sent}), "count": len(sent),
            "per_second": (len(sent) - 1) / span, "bytes": sum(len(d) for _, _, d in sent) / len(sent),
            "pcm": pcm.hex()}
g.volumeg = 50
for rate in (16000, 64000):
    q.opus_encoder.bitrate = rate        # the chosen bitrate, as the start-up applies it
    out["second %d" % rate] = run("record_voice2", "recording2", 2.0)
out["first"] = run("record_voice", "recording", 1.0)
print("OUT " + json.dumps(out), flush=True)
"""


def test_the_microphone_goes_out_one_packet_per_frame_at_the_bitrate_and_volume(host, workdir):
    device = alsa_file_device(workdir / "dev")
    mic = PacedMicrophone(device, sine(RATE, 8000))
    try:
        run = host(SENDERS, env=audio_env(device), timeout=60)
    finally:
        mic.stop()
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout[-2000:] + run.stderr[-3000:]
    out = json.loads(lines[-1][4:])
    low, high, first = out["second 16000"], out["second 64000"], out["first"]
    for r in (low, high):
        assert r["channels"] == [6]
        assert 23 <= r["per_second"] <= 27           # one packet per 40 ms of the file
    assert first["channels"] == [5] and 23 <= first["per_second"] <= 27
    # The bitrate shows in the packets' size: 80 bytes a packet at 16 kbit/s, 320 at 64.
    assert 50 < low["bytes"] < 110 and 200 < high["bytes"] < 400
    # The second kind is raised by three times the voice volume of 50: 1.5 times the
    # microphone's level; the first kind goes out at the microphone's level.
    mic = rms(sine(RATE, 8000))
    assert 1.35 < rms(bytes.fromhex(high["pcm"])[FRAME * 8:]) / mic < 1.65
    assert 0.85 < rms(bytes.fromhex(first["pcm"])[FRAME * 8:]) / mic < 1.15


HELD = CONNECTED + r"""
import ctypes, threading
held = ctypes.PyDLL(None).usleep      # a call that keeps the interpreter while it sleeps
held.argtypes = [ctypes.c_uint]
g.volumeg = 100
g.recording2 = True
t = threading.Thread(target=q.record_voice2, daemon=True)
t.start()
time.sleep(0.5)
for _ in range(4):
    held(300000)                      # this thread keeps the GIL for 300 ms
    time.sleep(0.1)
g.recording2 = False
t.join(2)
out({"timings": q._voice_timings(0), "coding": q._voice_timings(2)})
g.n.disconnect_peer_softly(g.n.peer)
time.sleep(0.5)
"""


def test_a_coded_frame_goes_out_while_another_thread_keeps_the_interpreter(host, workdir,
                                                                           scripted_server):
    # The platform's own network client takes the packet from the sender without the GIL: the
    # frame that comes while the main thread keeps the interpreter is not held back by it.
    device = alsa_file_device(workdir / "dev")
    mic = PacedMicrophone(device, sine(RATE, 8000))
    server = scripted_server([("expect_any", 6, 30), ("expect_disconnect",)], time_limit=30)
    try:
        run = host(HELD % {"port": server.port}, env=dict(audio_env(device), QL_VOICE_TIMINGS="1"),
                   timeout=60)
    finally:
        mic.stop()
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout[-2000:] + run.stderr[-3000:]
    res = json.loads(lines[-1][4:])
    timings, coding = res["timings"], res["coding"]
    assert server.wait() == 0, server.reason()
    assert len([m for c, m in server.received() if c == 6]) >= 30
    assert len(timings) >= 30 and max(timings) < 100, sorted(timings)[-5:]
    # Of each frame's time to the network, the part until it was coded.
    assert len(coding) == len(timings) and all(c <= t for c, t in zip(coding, timings))


# In the game at 0, 0, 0 facing north with the voice of the second kind on and no player yet;
# the world's own checks are left out.
LISTENING = CONNECTED + r"""
import sound, player, al
assert sound.audio_ready()
opened = time.monotonic()
g.playing, g.mapname, g.facing, g.voicechat2, g.volumeg = True, "main", 0, 1, 100
g.me = g.position(0, 0, 0)
g.old_x = g.old_y = -1
for name in ("fallcheck", "checkloc", "fallloop", "fallingloop"):
    setattr(q, name, lambda *a: None)
g.players[:] = []
"""

HEARD = LISTENING + r"""
ann = player.spawn_player(10, 0, 0, "main", "ann")     # to the listener's right
q.start_voice_playback(ann)
hall = q.mapreverb()
hall.minx, hall.maxx, hall.miny, hall.maxy, hall.minz, hall.maxz = -5, 5, -5, 5, -5, 5
g.reverbs[:], g.echos[:], g.eaxreverbs[:] = [], [], []
phases, done = [], []
def speak(text, *rest):
    if text == "quiet":
        g.playervolumes["ann"] = 10
    elif text == "hall":
        g.playervolumes.clear()
        g.reverbs[:] = [hall]
    elif text == "that is all":
        done.append(text)
q.speak = speak
playing = False
end = time.monotonic() + 40
while not done and time.monotonic() < end:
    q.mainloop()
    now = al.alGetSourcei(ann.alsrc2, al.AL_SOURCE_STATE) == al.AL_PLAYING
    if now and not playing:
        phases.append(time.monotonic() - opened)
    playing = now
    time.sleep(0.002)
out({"phases": phases, "reverb": ann.reverb2})
sound.shutdown()      # everything heard is in the file
"""


def test_a_relayed_voice_is_placed_scaled_and_given_the_zone_reverb(host, workdir, tmp_path,
                                                                     scripted_server):
    import quorland as q
    enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
    tone = sine(FRAME * 20, 6000)
    packets = [enc.encode(tone[i * FRAME * 2:(i + 1) * FRAME * 2], FRAME) for i in range(20)]
    burst = [("send", 8, b"ann " + p) for p in packets]
    server = scripted_server([("sleep_ms", 300)] + burst + [("sleep_ms", 1600),
                             ("send", 0, "quiet")] + burst + [("sleep_ms", 1600),
                             ("send", 0, "hall"), ("sleep_ms", 200)] + burst + [
                             ("sleep_ms", 1800), ("send", 0, "that is all"),
                             ("expect_disconnect",)], time_limit=60)
    wav = tmp_path / "out.wav"
    conf = tmp_path / "alsoft.conf"
    conf.write_text("[general]\ndrivers=wave\nsample-type=int16\n[wave]\nfile=%s\n" % wav)
    run = host(HEARD % {"port": server.port}, env={"ALSOFT_CONF": str(conf),
                                                   "ALSOFT_DRIVERS": "wave"}, timeout=90)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout[-2000:] + run.stderr[-3000:]
    res = json.loads(lines[-1][4:])
    assert len(res["phases"]) == 3 and res["reverb"] is True, res
    channels, rate, left, right = read_wave(str(wav))
    assert channels == 2

    def window(start, a, b):       # seconds after a batch began
        return int((start + a) * rate), int((start + b) * rate)

    plain, quiet, hall = [onset(right, rate, p) for p in res["phases"]]
    tone_l = energy(left, *window(plain, 0.1, 0.7))
    tone_r = energy(right, *window(plain, 0.1, 0.7))
    # To the listener's right: louder in the right channel.
    assert tone_r > 2 * tone_l > 0
    # That player's volume of 10 scales the voice by 0.3: about a tenth of the energy.
    quiet_r = energy(right, *window(quiet, 0.1, 0.7))
    assert 0.04 < quiet_r / tone_r < 0.2
    # After the batch has played: silence without a zone, a reverb tail in the hall.
    tail_plain = energy(right, *window(plain, 0.95, 1.25))
    tail_hall = energy(right, *window(hall, 0.95, 1.25))
    assert tail_hall > 20 * max(tail_plain, 1.0) and tail_hall > 0.001 * tone_r


TWO_HEARD = LISTENING + r"""
g.reverbs[:], g.echos[:], g.eaxreverbs[:] = [], [], []
talkers = [player.spawn_player(10, 0, 0, "main", "ann"),     # to the listener's right
           player.spawn_player(-10, 0, 0, "main", "bob")]    # to the left
for p in talkers:
    q.start_voice_playback(p)
done = []
q.speak = lambda text, *rest: done.append(text) if text == "that is all" else None
began = {p.name: [] for p in talkers}
was = {p.name: False for p in talkers}
end = time.monotonic() + 40
while not done and time.monotonic() < end:
    q.mainloop()
    for p in talkers:
        now = al.alGetSourcei(p.alsrc2, al.AL_SOURCE_STATE) == al.AL_PLAYING
        if now and not was[p.name]:
            began[p.name].append(time.monotonic() - opened)
        was[p.name] = now
    time.sleep(0.002)
out({"began": began, "own sources": talkers[0].alsrc2 != talkers[1].alsrc2})
sound.shutdown()      # everything heard is in the file
"""


def tone_power(samples, rate, freq, lo, hi):
    """The power of one frequency in samples[lo:hi]."""
    w = 2 * math.pi * freq / rate
    c = s = 0.0
    for i in range(lo, hi):
        c += samples[i] * math.cos(w * i)
        s += samples[i] * math.sin(w * i)
    return (c * c + s * s) / (hi - lo)


def test_two_talkers_at_once_are_both_heard_each_from_its_own_place(host, workdir, tmp_path,
                                                                    scripted_server):
    import quorland as q
    # ann speaks a 440 Hz tone, bob a 660 Hz one; their packets arrive interleaved, so both
    # batches are ready within a few packets of each other.
    voices = []
    for name, freq in (("ann", 440.0), ("bob", 660.0)):
        enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
        tone = sine(FRAME * 20, 6000, freq)
        voices.append([name.encode() + b" " + enc.encode(tone[i * FRAME * 2:(i + 1) * FRAME * 2],
                                                         FRAME) for i in range(20)])
    burst = [("send", 8, p) for pair in zip(*voices) for p in pair]
    server = scripted_server([("sleep_ms", 300)] + burst + [
        ("sleep_ms", 1800), ("send", 0, "that is all"), ("expect_disconnect",)], time_limit=60)
    wav = tmp_path / "out.wav"
    conf = tmp_path / "alsoft.conf"
    conf.write_text("[general]\ndrivers=wave\nsample-type=int16\n[wave]\nfile=%s\n" % wav)
    run = host(TWO_HEARD % {"port": server.port}, env={"ALSOFT_CONF": str(conf),
                                                       "ALSOFT_DRIVERS": "wave"}, timeout=90)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout[-2000:] + run.stderr[-3000:]
    res = json.loads(lines[-1][4:])
    began = res["began"]
    assert res["own sources"] is True
    assert len(began["ann"]) == 1 and len(began["bob"]) == 1, res
    assert abs(began["ann"][0] - began["bob"][0]) < 0.4, res
    channels, rate, left, right = read_wave(str(wav))
    assert channels == 2
    start = min(onset(right, rate, began["ann"][0]), onset(left, rate, began["bob"][0]))
    lo, hi = int((start + 0.1) * rate), int((start + 0.7) * rate)
    ann_r, ann_l = (tone_power(c, rate, 440.0, lo, hi) for c in (right, left))
    bob_r, bob_l = (tone_power(c, rate, 660.0, lo, hi) for c in (right, left))
    # Both voices sound in the same stretch, neither far weaker than the other...
    assert ann_r > 0.25 * bob_l and bob_l > 0.25 * ann_r, (ann_r, bob_l)
    # ...each from its own side.
    assert ann_r > 1.5 * ann_l and bob_l > 1.5 * bob_r, (ann_r, ann_l, bob_r, bob_l)


VOLUME_CHANGE = r"""
import json, sys, time
import globals as g
import quorland as q
import sound, player, al
assert sound.audio_ready()
opened = time.monotonic()
g.playing, g.voicechat2, g.volumeg, g.playervolumes = True, 1, 100, {}
g.players[:] = []
ann = player.spawn_player(0, 0, 0, "main", "ann")
q.start_voice_playback(ann)
packets = %(packets)r
def receive():
    for p in packets:
        g.vcdata2 = b"ann " + bytes.fromhex(p)
        q.play_for_voicechat2()
AL_SAMPLE_OFFSET = 0x1025
phases, was = [], [-1]
def watch(seconds):
    # A batch begins where the source's play position goes back (the next batch may follow
    # the one before without a moment stopped between them).
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        # The state after the position: a source that ends between the two reads gives the
        # position of a stopped one (0), which after a playing state would be a batch that
        # never began (a busy machine puts time between the reads).
        at = al.alGetSourcei(ann.alsrc2, AL_SAMPLE_OFFSET)
        playing = al.alGetSourcei(ann.alsrc2, al.AL_SOURCE_STATE) == al.AL_PLAYING
        at = at if playing else -1
        if playing and at < was[0] or playing and was[0] == -1:
            phases.append(time.monotonic() - opened - at / 48000)
        was[0] = at
        time.sleep(0.002)
receive()                         # the first batch plays at once
watch(0.2)
receive()                         # the second waits for the source; no packet comes after it
# The volume screen, while the first batch plays: Home (0), then Enter.
passes = [{q.K_HOME}, {q.K_RETURN}]
def process_events():             # each pass pumps the events first: the next keys
    if passes:
        passes.pop(0)
q.process_events, q.mainloop = process_events, (lambda *a: None)
q.key_holding = q.key_pressed = lambda k: bool(passes) and k in passes[0]
class Pool:
    def play_stationary(self, *a):
        pass
g.p = Pool()
passes.insert(0, set())
q.change_voicechat_volume("ann")
watch(2.0)
print("OUT " + json.dumps({"phases": phases, "volumes": g.playervolumes}), flush=True)
sound.shutdown()      # everything heard is in the file
"""


def test_a_volume_change_applies_to_the_next_batch_without_a_packet_after_it(host, workdir,
                                                                             tmp_path):
    import quorland as q
    enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
    tone = sine(FRAME * 20, 6000)
    packets = [enc.encode(tone[i * FRAME * 2:(i + 1) * FRAME * 2], FRAME).hex()
               for i in range(20)]
    wav = tmp_path / "out.wav"
    conf = tmp_path / "alsoft.conf"
    conf.write_text("[general]\ndrivers=wave\nsample-type=int16\n[wave]\nfile=%s\n" % wav)
    run = host(VOLUME_CHANGE % {"packets": packets},
               env={"ALSOFT_CONF": str(conf), "ALSOFT_DRIVERS": "wave"}, timeout=60)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout[-2000:] + run.stderr[-3000:]
    res = json.loads(lines[-1][4:])
    assert res["volumes"] == {"ann": 0} and len(res["phases"]) == 2, res
    channels, rate, left, right = read_wave(str(wav))
    # The second batch follows the first's 800 ms on the source.
    start = onset(left, rate, res["phases"][0])
    first, second = [energy(left, int((start + a) * rate), int((start + a + 0.5) * rate))
                     for a in (0.1, 0.9)]
    # The batch that waited was played at the volume set while it waited: silence.
    assert first > 0 and second < 0.001 * first, (first, second)
