"""Voice chat: the server's voice commands and the voice channels, in process (the real client
module, dispatch and Opus coders; the microphone and output streams and the sound pool are
stand-ins), and one session against a scripted server with real Opus frames on channels 7 and 8
and the microphone and voice output on an ALSA file device."""
import json
import math
import struct
import threading
import time
import types

import pytest

from audiofixtures import alsa_file_device, audio_env
from netstandins import CONNECTED, calls, w, wait_for  # noqa: F401  (fixture)

FRAME = 1920


def sine(frames, freq=440.0, start=0):
    return b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * freq * (start + i) / 48000)))
                    for i in range(frames))


def opus_frames(q, count):
    enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
    return [enc.encode(sine(FRAME, start=i * FRAME), FRAME) for i in range(count)]


class Mic:
    """A microphone stream: one 40 ms frame a read; counts readers reading at once."""

    def __init__(self):
        self.reads, self.active, self.most = 0, 0, 0
        self.lock = threading.Lock()

    def read(self, frames, exception_on_overflow=False):
        with self.lock:
            self.active += 1
            self.most = max(self.most, self.active)
        time.sleep(0.04)
        with self.lock:
            self.active -= 1
            self.reads += 1
        return sine(frames)


@pytest.fixture
def v(w):
    w.monkeypatch.setattr(w.g, "recording", False)
    w.monkeypatch.setattr(w.g, "canusevoicechat", False)
    w.monkeypatch.setattr(w.g, "canusevoicechatintothegame", False)
    w.monkeypatch.setattr(w.q, "pstream", Mic())
    yield w
    w.g.recording = False
    time.sleep(0.1)   # the recorder sees the flag off and ends


def voice_packets(w):
    return [d for d, ch in w.net.unreliable if ch == 5]


def test_enable_voice_chat_toggles_the_transmission(v):
    v.pump("enable_voice_chat")
    assert v.g.recording is True
    assert wait_for(lambda: len(voice_packets(v)) >= 3)
    # Each packet is one Opus frame that decodes to 40 ms.
    dec = v.q.OpusDecoder(48000, 1)
    assert len(dec.decode(voice_packets(v)[0], FRAME)) == FRAME * 2
    v.pump("enable_voice_chat")
    assert v.g.recording is False
    time.sleep(0.1)
    sent = len(voice_packets(v))
    time.sleep(0.2)
    assert len(voice_packets(v)) == sent
    assert [c for c in v.log if c[0] in ("speak", "p.play_stationary")] == [
        ("speak", "Voice transmission turned on"), ("p.play_stationary", "cap.ogg", False),
        ("speak", "voice transmission turned off"), ("p.play_stationary", "cap.ogg", False)]


def test_one_recorder_reads_the_microphone_at_a_time(v):
    v.pump("enable_voice_chat", "enable_voice_chat", "enable_voice_chat")
    assert v.g.recording is True
    assert wait_for(lambda: v.q.pstream.reads >= 8)
    assert v.q.pstream.most == 1
    v.pump("disable_voice_chat")
    time.sleep(0.1)
    reads = v.q.pstream.reads
    time.sleep(0.2)
    assert v.q.pstream.reads == reads


def test_without_a_microphone_the_transmission_stays_off(v):
    v.q.pstream = None
    v.pump("enable_voice_chat")
    assert v.g.recording is False
    assert v.log == [("speak", "Voice transmission could not be turned on: no microphone is "
                               "available")]


def test_disable_voice_chat_only_when_transmitting(v):
    v.g.canusevoicechatintothegame = True
    v.pump("disable_voice_chat")
    assert (v.g.recording, v.g.canusevoicechatintothegame) == (False, True)
    v.g.recording = True
    v.pump("disable_voice_chat")
    assert (v.g.recording, v.g.canusevoicechatintothegame) == (False, False)
    assert v.log == []


@pytest.mark.parametrize("word, field, value", [
    ("canusevoicechatintothegametrue", "canusevoicechatintothegame", True),
    ("canusevoicechatintothegamefalse", "canusevoicechatintothegame", False),
    ("voice_chat_enable", "canusevoicechat", True),
    ("voice_chat_disable", "canusevoicechat", False),
])
def test_permission_flags(v, word, field, value):
    setattr(v.g, field, not value)
    v.pump(word)
    assert getattr(v.g, field) is value


def test_voicechatvolume_passes_the_whole_name(v):
    v.rec("change_voicechat_volume")
    v.pump("voicechatvolume Ann Marie voicechatvolume x")
    assert calls(v.log, "change_voicechat_volume") == [("Ann Marie x",)]


def test_voice_chat_speaks_the_position_then_plays(v):
    v.pump("voice_chat 4 5.5 -6 main hello there", "voice_chat 4 5 6 town hi",
           "voice_chat 4 5 6")
    assert v.log == [("speak", "ogg 4 5.5 -6 main"),
                     ("p.play_3d", "hello there", 1, 2, 3, 4, 5.5, -6, "theta", False, True)]


# ---------------------------------------------------------------- the voice channels

class Out:
    def __init__(self):
        self.writes = []

    def write(self, data):
        self.writes.append(bytes(data))


@pytest.fixture
def ch7(w):
    w.monkeypatch.setattr(w.q, "pstream2", Out())
    w.monkeypatch.setattr(w.q, "audio_buffer", [])
    w.monkeypatch.setattr(w.q, "opus_decoder", w.q.OpusDecoder(48000, 1))
    w.monkeypatch.setattr(w.g, "writing_to_stream", 0)
    return w


def test_channel_7_plays_batches_of_twenty_frames(ch7):
    w = ch7
    packets = opus_frames(w.q, 45)
    # Corrupt and empty frames are dropped on the way.
    w.pump(*[(7, p) for p in packets[:19]], (7, b"\xff\xff\xff"), (7, b""))
    assert len(w.q.audio_buffer) == 19 and w.q.pstream2.writes == []
    w.pump((7, packets[19]))
    assert wait_for(lambda: w.q.pstream2.writes)
    assert [len(b) for b in w.q.pstream2.writes] == [20 * FRAME * 2]
    assert w.q.audio_buffer == [] and wait_for(lambda: not w.g.writing_to_stream)
    # Frames that come while a batch is written wait for the next.
    w.g.writing_to_stream = True
    w.pump(*[(7, p) for p in packets[20:44]])
    assert len(w.q.audio_buffer) == 24
    w.g.writing_to_stream = 0
    w.pump((7, packets[44]))
    assert wait_for(lambda: len(w.q.pstream2.writes) == 2)
    assert len(w.q.pstream2.writes[1]) == 25 * FRAME * 2
    assert max(abs(s) for (s,) in struct.iter_unpack("<h", w.q.pstream2.writes[1])) > 3000


def test_a_failing_output_frees_the_stream_for_the_next_batch(ch7):
    w = ch7
    w.q.pstream2 = None
    w.pump(*[(7, p) for p in opus_frames(w.q, 20)])
    assert w.q.audio_buffer == []
    assert wait_for(lambda: w.g.writing_to_stream in (0, False))


def test_channel_8_queues_the_speakers_packets(w):
    import player
    ann = player.player_record(0, 0, 0, "main", "ann")
    ann2 = player.player_record(0, 0, 0, "main", "ann")
    bob = player.player_record(0, 0, 0, "main", "bob b")
    w.monkeypatch.setattr(w.g, "players", [bob, ann, ann2])
    w.monkeypatch.setattr(w.g, "voicechat2", 1)
    w.pump((8, b"ann \x01\x02 \x03"), (8, b"nobody \x09"), (8, b"\xff\xfe \x09"),
           (8, b"ann"), (8, b"ann "), (8, b"bob \x07"))
    # The packet is kept until the next poll (or tick) takes it.
    assert w.g.vcdata2 == b"bob \x07"
    w.q.play_for_voicechat2()
    assert ann.audio_buffer2 == [b"\x01\x02 \x03"] and ann2.audio_buffer2 == []
    assert bob.audio_buffer2 == [] and w.g.vcdata2 is None
    w.g.voicechat2 = 0
    w.pump((8, b"ann \x04"))
    w.q.play_for_voicechat2()
    assert ann.audio_buffer2 == [b"\x01\x02 \x03"] and w.g.vcdata2 is None
    assert [c for c in w.log if c[0] == "speak"] == []


@pytest.mark.parametrize("case", ["in play", "out of the game", "netloop replaced"])
def test_between_frames_the_voice_heading_the_queue_is_taken_and_the_rest_waits(w, case):
    import player
    from netstandins import event
    ann = player.player_record(0, 0, 0, "main", "ann")
    w.monkeypatch.setattr(w.g, "players", [ann])
    w.monkeypatch.setattr(w.g, "voicechat2", 1)
    if case == "out of the game":
        w.monkeypatch.setattr(w.g, "playing", False)
    # Voice counts as coming in for a second after the last packet queued in this process (an
    # earlier test's): the world ticks, nothing arriving, until none comes in.
    def quiet():
        w.q.netloop()
        return w.q.serve_between_frames(0) is False
    assert wait_for(quiet)
    if case == "netloop replaced":
        w.rec("netloop")
    w.net.events.extend([event(8, b"ann \x01"), event(8, b"ann \x02"), event(0, "chat"),
                         event(8, b"ann \x03")])
    # No voice on its way: nothing is taken, and the pace sleeps the wait itself.
    assert w.q.serve_between_frames(0.02) is False and len(w.net.events) == 4
    # A packet waiting for the next tick: it goes to its queue, with the voice that heads the
    # network's queue; the chat line waits for the tick, and so does the voice behind it. The
    # wait is spent all the same.
    w.g.vcdata2 = b"ann \x00"
    start = time.monotonic()
    assert w.q.serve_between_frames(0.02) is True and w.g.vcdata2 is None
    assert time.monotonic() - start >= 0.02
    if case == "in play":
        assert ann.audio_buffer2 == [b"\x00", b"\x01", b"\x02"]
        assert [(e.channel, e.message) for e in w.net.events] == [(0, "chat"), (8, b"ann \x03")]
    else:
        assert ann.audio_buffer2 == [b"\x00"] and len(w.net.events) == 4
    if case == "netloop replaced":
        # Ticks that call the host's own netloop: the next wait is not served.
        w.q.netloop()
        w.g.vcdata2 = b"ann \x04"
        assert w.q.serve_between_frames(0.01) is False and w.g.vcdata2 == b"ann \x04"


def test_between_frames_voice_is_taken_as_it_arrives(w):
    import player
    from netstandins import event
    ann = player.player_record(0, 0, 0, "main", "ann")
    w.monkeypatch.setattr(w.g, "players", [ann])
    w.monkeypatch.setattr(w.g, "voicechat2", 1)
    w.q.netloop()                          # the world ticks (nothing arrives)
    w.g.vcdata2 = b"ann \x00"
    # Two packets come while the wait goes on, then a chat line, then a packet after it.
    w.net.arrivals = [event(8, b"ann \x01"), event(8, b"ann \x02"), event(0, "chat"),
                      event(8, b"ann \x03")]
    assert w.q.serve_between_frames(0.05) is True
    assert ann.audio_buffer2 == [b"\x00", b"\x01", b"\x02"]
    assert [(e.channel, e.message) for e in w.net.events] == [(0, "chat")]
    assert [(e.channel, e.message) for e in w.net.arrivals] == [(8, b"ann \x03")]
    # Frames of a loop that runs no tick (an input box): nothing more is taken ahead.
    w.net.events.clear()
    w.net.arrivals.clear()
    w.g.vcdata2 = b"ann \x04"
    assert w.q.serve_between_frames(0.01) is False and w.g.vcdata2 == b"ann \x04"
    w.q.netloop()                          # a tick again: it takes that packet itself
    w.g.vcdata2 = b"ann \x05"
    assert w.q.serve_between_frames(0.01) is True and w.g.vcdata2 is None
    assert ann.audio_buffer2[-2:] == [b"\x04", b"\x05"]


# ---------------------------------------------------------------- a player's voice thread

PLAYBACK = r"""
import json, sys, time
import globals as g
import quorland as q
import player, sound, al
assert sound.audio_ready()
def out(x):
    print("OUT " + json.dumps(x)); sys.stdout.flush()
enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
import math, struct
def frame(i):
    return b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * (i * 1920 + k) / 48000)))
                    for k in range(1920))
packets = [enc.encode(frame(i), 1920) for i in range(40)]
g.players, g.voicechat2 = [], 1
def receive(*voice):
    for v in voice:      # as the server relays them: the name, a blank, the packet
        g.vcdata2 = b"ann " + v
        q.play_for_voicechat2()
ann = player.spawn_player(0, 0, 0, "main", "ann")
q.start_voice_playback(ann)
playing = lambda: al.alGetSourcei(ann.alsrc2, al.AL_SOURCE_STATE) == al.AL_PLAYING
res = {"objects": [ann.albuf2 > 0, ann.alsrc2 > 0, type(ann.opus_decoder2).__name__,
                   ann in q._voice_players()]}
# A corrupt packet among them is left out of the batch.
receive(*packets[:18], b"\xff\xff\xff")
time.sleep(0.15)
res["nineteen"] = [len(ann.audio_buffer2), ann.alplayed2, playing()]
# The twentieth makes a batch (the worker may take it at once: it is the last one given).
receive(packets[18])
end = time.monotonic() + 2
# The player's fields follow the playback as soon as the worker holds the GIL.
while time.monotonic() < end and not (playing() and ann.alplayed2):
    time.sleep(0.005)
started = time.monotonic()
res["first"] = [len(ann.audio_buffer2), ann.alplayed2, playing()]
# Packets that come while it plays wait for the source to stop.
receive(*packets[19:39])
time.sleep(0.3)
res["waiting"] = [len(ann.audio_buffer2), playing()]
while time.monotonic() < started + 3 and len(ann.audio_buffer2):
    time.sleep(0.005)
res["first_lasted"] = time.monotonic() - started
end = time.monotonic() + 1
while time.monotonic() < end and not (playing() and not ann.audio_buffer2):
    time.sleep(0.005)
res["second"] = [len(ann.audio_buffer2), playing()]
res["released"] = [q.release_voice_playback(ann), ann in q._voice_players(), ann.alsrc2,
                   ann.albuf2, ann.opus_decoder2]
out(res)
"""


def test_the_voice_worker_plays_a_players_batches_and_lets_the_player_go(host, workdir):
    run = host(PLAYBACK, timeout=60)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout + run.stderr
    res = json.loads(lines[-1][4:])
    assert res["objects"] == [True, True, "OpusDecoder", True]
    assert res["nineteen"] == [19, False, False]
    assert res["first"] == [0, True, True]
    assert res["waiting"] == [20, True]
    # Nineteen decoded frames are 760 ms of speech.
    assert 0.6 < res["first_lasted"] < 1.5
    assert res["second"] == [0, True]
    assert res["released"] == [True, False, None, None, None]


LONG_FIRST_BATCH = r"""
import json, sys, time, math, struct
import globals as g
import quorland as q
import player, sound, al, timer
assert sound.audio_ready()
clock = timer.use_manual_clock()
enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
def frame(i):
    return b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * 440 * (i * 1920 + k) / 48000)))
                    for k in range(1920))
packets = [enc.encode(frame(i), 1920) for i in range(20)]
g.players, g.voicechat2, g.playing = [], 1, True
g.me = g.mr = g.position(0, 0, 0)
receive = q.play_for_voicechat2
# The world tick with what it schedules left out: only the voices' own steps run.
for name in ("netloop", "play_for_voicechat2", "signloop", "textsquarecheckloop",
             "itembeeploop", "doorcheckloop", "sourcecheckloop", "positions", "szcheck",
             "escalatorcheckloop", "cdcheck", "crcheck", "fallloop", "fallingloop", "fallcheck",
             "checkloc"):
    setattr(q, name, lambda *a: None)
for kind in ("reverb", "echo", "eaxreverb"):
    setattr(g, "get_%s_at" % kind, lambda x, y, z: None)
ann = player.spawn_player(0, 0, 0, "main", "ann")
ann.audio_buffer2.extend(packets * 10)     # eight seconds queued before the worker serves her
q.start_voice_playback(ann)
playing = lambda: al.alGetSourcei(ann.alsrc2, al.AL_SOURCE_STATE) == al.AL_PLAYING
end = time.monotonic() + 3
while time.monotonic() < end and not (playing() and ann.alplayed2 and not ann.audio_buffer2):
    time.sleep(0.005)
res = {"long": [playing(), ann.alplayed2, len(ann.audio_buffer2)]}
# Five seconds without a batch: the idle clear starts a pause while the long batch still plays.
clock.advance(5001)
q.mainloop()
res["pause"] = [ann.alplayed2, playing()]
for p in packets:                           # a first batch after the pause: 800 ms
    g.vcdata2 = b"ann " + p
    receive()
end = time.monotonic() + 3
while time.monotonic() < end and ann.audio_buffer2:
    time.sleep(0.005)
started = time.monotonic()
while time.monotonic() < started + 3 and playing():
    time.sleep(0.005)
res["short"] = [len(ann.audio_buffer2), round(time.monotonic() - started, 2), playing()]
print("OUT " + json.dumps(res), flush=True)
"""


def test_a_first_batch_stops_the_batch_still_playing(host, workdir):
    run = host(LONG_FIRST_BATCH, timeout=60)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout + run.stderr
    res = json.loads(lines[-1][4:])
    assert res["long"] == [True, True, 0]
    assert res["pause"] == [False, True]
    # The new batch replaced the long one on the source (a playing source keeps its buffer
    # unless it is stopped first): it ends after its own 800 ms, not the eight seconds.
    assert res["short"][0] == 0 and res["short"][2] is False
    assert res["short"][1] < 1.6, res


# ---------------------------------------------------------------- against a scripted server

SESSION = CONNECTED + r"""
import player, speech
g.playing, g.mapname, g.facing, g.sleepmode, g.voicechat2 = True, "main", 0, -1, 1
g.me = g.position(1, 2, 3)
g.players = []
ann = player.spawn_player(4, 4, 0, "main", "ann")
q.start_voice_playback(ann)
done = []
def speak(text, *rest):
    if text == "that is all":
        done.append(text)
    speech.speak(text, *rest)
q.speak = speak
q.positions = lambda: None   # no map: the fall check would send "fall"
volumes = []
q.change_voicechat_volume = volumes.append
g.trackplayer, g.autotracking = "bob", True
ann_played = []
end = time.monotonic() + 40
while not done and time.monotonic() < end:
    q.netloop()
    if ann.alplayed2 and not ann_played:
        ann_played.append(len(ann.audio_buffer2))
    time.sleep(0.002)
time.sleep(1.5)   # the last batch is written
g.recording = False
g.n.disconnect_peer_softly(g.n.peer)
end = time.monotonic() + 3
while time.monotonic() < end and g.n.request().type != network.event_disconnect:
    time.sleep(0.01)
import clipboard
out({"done": done, "ann": [ann.alplayed2, ann_played, len(ann.audio_buffer2)],
     "flags": [g.recording, g.canusevoicechat, g.canusevoicechatintothegame],
     "queue": len(q.audio_buffer), "volumes": volumes, "clip": clipboard.get_text(),
     "tracking": [g.trackplayer, g.autotracking],
     "loops": [(s.sndname, s.name) for s in q.loopsounds],
     "svrsound": [g.svrsound.name, g.svrsound.playing]})
"""


def test_a_session_with_voice_and_sounds_against_a_scripted_server(host, workdir, records,
                                                                  scripted_server):
    import quorland as q
    device = alsa_file_device(workdir / "dev")
    packets = opus_frames(q, 25)
    steps = [("send", 3, "bell 4 5 6 main"),
             ("send", 4, "createmsound2 m1 engine.ogg 7 8 9 main 0"),
             ("send", 0, "ogg_file 4 5 6 main door open"),
             ("expect", 0, "playonmap door open.ogg"),
             ("send", 0, "play_s chime.ogg"),
             ("send", 0, "voice_chat 9 9 0 main hello.ogg"),
             ("send", 0, "distsound horn 5 6 7 main"),
             ("send", 0, "playrange hum.ogg 10 14 20 23 0 2"),
             ("send", 0, "loopstart rain.ogg"), ("send", 0, "loopstart wind.ogg"),
             ("send", 0, "loopstart rain.ogg"), ("send", 0, "loopstop rain.ogg"),
             ("send", 0, "loop_s server.ogg"), ("send", 0, "stoploop_s"),
             ("send", 0, "internal_play_s note.ogg"), ("send", 0, "gorme"),
             ("send", 0, "clip the clip words clip "), ("send", 0, "sleepstart"),
             ("send", 0, "sleepstop"), ("send", 0, "voicechatvolume Ann Marie"),
             ("send", 0, "voice_chat_disable"), ("send", 0, "voice_chat_enable"),
             ("send", 0, "canusevoicechatintothegamefalse"),
             ("send", 0, "canusevoicechatintothegametrue")]
    steps += [("send", 7, p) for p in packets]
    steps += [("send", 8, b"ann " + p) for p in packets]
    steps += [("send", 0, "enable_voice_chat"), ("expect_any", 5, 5),
              ("send", 0, "disable_voice_chat"), ("sleep_ms", 300),
              ("send", 0, "that is all"), ("expect_disconnect",)]
    server = scripted_server(steps, time_limit=60)
    run = host(SESSION % {"port": server.port}, env=audio_env(device), timeout=90)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout + run.stderr
    res = json.loads(lines[-1][4:])
    assert server.wait() == 0, server.reason()
    assert res["done"] == ["that is all"]
    # Channel 8: twenty and more of ann's packets became one batch on her source.
    assert res["ann"][0] is True and res["ann"][2] < 20
    assert res["flags"] == [False, True, False]
    assert res["volumes"] == ["Ann Marie"] and res["clip"] == "the words "
    assert res["tracking"] == ["", False]
    assert [l[0] for l in res["loops"]] == ["wind.ogg"]
    # Channel 7: the frames went out on the voice output, and they are not silence.
    assert res["queue"] < 20
    played = open(device["outfile"], "rb").read()
    loud = [abs(s) for (s,) in struct.iter_unpack("<h", played[:len(played) // 2 * 2])]
    assert len(played) >= 20 * FRAME * 2 and max(loud) > 3000
    # Channel 5: the microphone went out as Opus packets.
    voice = [m for ch, m in server.received() if ch == 5]
    dec = q.OpusDecoder(48000, 1)
    assert len(voice) >= 5 and all(len(dec.decode(p, FRAME)) == FRAME * 2 for p in voice)
    spoken = records.spoken()
    assert spoken.index("ogg 9 9 0 main") < spoken.index("Voice transmission turned on")
    sounds = [(r["pool"], r["args"][0], r["args"][4:7]) for r in records.read("sound")
              if r.get("call") == "play_3d"]
    assert ("p", "bell.ogg", [4, 5, 6]) in sounds
    assert ("mpool", "engine.ogg", [7, 8, 9]) in sounds
    assert ("p", "door open", [4, 5, 6]) in sounds
    assert ("p", "hello.ogg", [9, 9, 0]) in sounds
    assert ("distpool", "horn.ogg", [5, 6, 7]) in sounds
    assert ("p", "hum.ogg", [10, 20, 0]) in sounds
    rec = records.read("sound")
    assert [r["args"][1:] for r in rec if r["call"] == "update_sound_range_3d"] == [
        [0, 4, 0, 3, 0, 2]]
    assert ["chime.ogg", "warn3.ogg", "cap.ogg"] == [
        r["args"][0] for r in rec if r["call"] == "play_stationary"]
    assert [r["args"] + [r["pool"]] for r in rec if r["call"] == "fade_pool"] == [
        [-100, 10, "p"], [-100, 10, "mpool"], [0, 40, "p"], [0, 10, "mpool"]]
    # The two rain loops are closed, the wind loop plays on; the server loop is stopped.
    loaded = {r["object"]: r["args"][0] for r in rec if r["call"] == "load"}
    assert sorted(loaded[r["object"]] for r in rec if r["call"] == "close") == ["rain.ogg"] * 2
    assert [(r["call"], loaded.get(r["object"])) for r in rec
            if r["call"] in ("play_looped", "stop", "play") and "object" in r
            and loaded.get(r["object"]) in ("server.ogg", "note.ogg", "sleepstart.ogg")] == [
        ("play_looped", "server.ogg"), ("stop", "server.ogg"), ("play", "note.ogg"),
        ("play", "sleepstart.ogg")]
    assert res["svrsound"][1] is False
    assert "A player on your current Map has invissibled! be careful!" in spoken


def test_the_second_kind_sends_louder_frames_on_channel_6_and_one_sender_reads(v):
    # record_voice2 is the capture worker of the play loop's voice keys.
    import threading as _t
    v.monkeypatch.setattr(v.g, "volumeg", 100, raising=False)
    v.monkeypatch.setattr(v.g, "recording2", True, raising=False)
    workers = [_t.Thread(target=v.q.record_voice2, daemon=True) for _ in range(2)]
    for t in workers:
        t.start()
    assert wait_for(lambda: len([1 for _, ch in v.net.unreliable if ch == 6]) >= 4)
    assert v.q.pstream.most == 1 and not [1 for _, ch in v.net.unreliable if ch == 5]
    packets = [d for d, ch in v.net.unreliable if ch == 6]
    dec = v.q.OpusDecoder(48000, 1)
    pcm = dec.decode(packets[-1], FRAME)
    peak = max(abs(s) for (s,) in struct.iter_unpack("<h", pcm))
    assert peak > 20000          # the 12,000 sine raised three times, clipped at 32,767
    v.g.recording2 = False
    for t in workers:
        t.join(2)
    assert not any(t.is_alive() for t in workers)
    sent = len(packets)
    time.sleep(0.15)
    assert len([1 for _, ch in v.net.unreliable if ch == 6]) <= sent + 1


class FlakyMic(Mic):
    """A microphone whose reads fail while `failing` is true."""

    def __init__(self):
        super().__init__()
        self.failing = False

    def read(self, frames, exception_on_overflow=False):
        if self.failing:
            time.sleep(0.005)
            raise OSError(-9981, "Input overflowed")
        return super().read(frames, exception_on_overflow)


@pytest.mark.parametrize("sender, flag, channel, told", [
    ("record_voice2", "recording2", 6, [("voiceoff2", 0)]),
    ("record_voice", "recording", 5, []),
])
def test_a_failed_frame_is_dropped_and_a_lasting_failure_ends_the_sender(v, sender, flag,
                                                                       channel, told):
    mic = FlakyMic()
    v.q.pstream = mic
    setattr(v.g, flag, True)
    worker = threading.Thread(target=getattr(v.q, sender), daemon=True)
    worker.start()
    sent = lambda: len([1 for _, ch in v.net.unreliable if ch == channel])
    assert wait_for(lambda: sent() >= 2)
    mic.failing = True                   # a short failure drops frames only
    time.sleep(0.3)
    mic.failing = False
    before = sent()
    assert wait_for(lambda: sent() >= before + 2)
    assert getattr(v.g, flag) is True and worker.is_alive()
    mic.failing = True                   # a lasting one ends the sender, said once
    worker.join(5)
    assert not worker.is_alive() and getattr(v.g, flag) is False
    assert v.net.sent == told
    assert calls(v.log, "speak") == [("Voice chat stopped: the microphone cannot be read.",)]


class KeepingMic(Mic):
    """A microphone that keeps what nobody reads, as a sound server does: a frame is heard every
    40 ms from its making, a read gives the oldest frame not read yet (waiting for the next one
    when none is), and stopping and starting the stream drops what was kept. Each read notes
    how long ago its frame was heard."""

    def __init__(self):
        super().__init__()
        self.start, self.next, self.ages, self.stopped = time.monotonic(), 0, [], False

    def _heard(self):
        return int((time.monotonic() - self.start) / 0.04)

    def read(self, frames, exception_on_overflow=False):
        while self._heard() <= self.next or self.stopped:
            time.sleep(0.002)
        self.ages.append(time.monotonic() - (self.start + (self.next + 1) * 0.04))
        self.next += 1
        return sine(frames)

    def stop_stream(self):
        self.stopped = True

    def start_stream(self):
        self.stopped = False
        self.next = self._heard()


@pytest.mark.parametrize("sender, flag, channel", [("record_voice2", "recording2", 6),
                                                   ("record_voice", "recording", 5)])
def test_what_the_microphone_kept_while_off_is_dropped(v, sender, flag, channel):
    v.monkeypatch.setattr(v.g, "recording2", False, raising=False)
    mic = v.q.pstream = KeepingMic()
    time.sleep(0.6)                       # fifteen frames heard while nobody reads
    setattr(v.g, flag, True)
    worker = threading.Thread(target=getattr(v.q, sender), daemon=True)
    worker.start()
    assert wait_for(lambda: len([1 for _, ch in v.net.unreliable if ch == channel]) >= 5)
    setattr(v.g, flag, False)
    worker.join(2)
    # Every frame sent was heard after the start: none is older than a frame or two.
    assert mic.ages and max(mic.ages) < 0.15, mic.ages


@pytest.mark.parametrize("first, second", [
    (("record_voice", "recording", 5), ("record_voice2", "recording2", 6)),
    (("record_voice2", "recording2", 6), ("record_voice", "recording", 5)),
], ids=["the voice key over the server's switch", "the server's switch over the voice key"])
def test_the_kind_that_takes_the_microphone_switches_the_other_off(v, first, second):
    v.monkeypatch.setattr(v.g, "recording2", False, raising=False)
    workers = []
    sent = lambda ch: len([1 for _, c in v.net.unreliable if c == ch])
    for sender, flag, channel in (first, second):
        setattr(v.g, flag, True)
        workers.append(threading.Thread(target=getattr(v.q, sender), daemon=True))
        workers[-1].start()
        assert wait_for(lambda: sent(channel) >= 3)
    # The first sender has ended, and its transmission says so; the server is told of the
    # second kind's end, as when it ends by itself.
    workers[0].join(2)
    assert not workers[0].is_alive() and getattr(v.g, first[1]) is False
    assert getattr(v.g, second[1]) is True
    assert v.net.sent == ([("voiceoff2", 0)] if first[1] == "recording2" else [])
    before = sent(first[2])
    time.sleep(0.2)
    assert sent(first[2]) == before and v.q.pstream.most == 1
    setattr(v.g, second[1], False)
    workers[1].join(2)


def test_a_sender_without_a_microphone_switches_off_at_once(v):
    v.q.pstream = None
    v.g.recording2 = True
    v.q.record_voice2()
    assert v.g.recording2 is False and v.net.unreliable == []
    assert v.net.sent == [("voiceoff2", 0)]


def test_the_first_kind_keeps_ten_seconds_while_a_batch_is_written(ch7):
    w = ch7
    w.g.writing_to_stream = True
    packets = opus_frames(w.q, 260)
    w.pump(*[(7, p) for p in packets])
    assert len(w.q.audio_buffer) == 250 and w.q.pstream2.writes == []
    # The oldest went: the queue ends with the frame of the last packet.
    dec = w.q.OpusDecoder(48000, 1)
    for p in packets[:-1]:
        dec.decode(p, FRAME)
    assert w.q.audio_buffer[-1] == dec.decode(packets[-1], FRAME)


def test_amplify_audio_data(v):
    amplify = v.q.amplify_audio_data
    pcm = struct.pack("<4h", 5, -5, 12000, -12000)
    assert struct.unpack("<4h", amplify(pcm, 0.5)) == (7, -7, 18000, -18000)
    assert struct.unpack("<4h", amplify(pcm, 1.0)) == (15, -15, 32767, -32768)
    assert amplify(pcm, 0) == bytes(8) and amplify(b"", 1) == b""
    with pytest.raises(ValueError):
        amplify(b"\x01\x02\x03", 1)


def test_a_speakers_queue_keeps_ten_seconds(w):
    import player
    ann = player.player_record(0, 0, 0, "main", "ann")          # served by no worker
    bob = player.player_record(0, 0, 0, "main", "bob")          # served by the voice worker
    w.monkeypatch.setattr(w.g, "players", [ann, bob])
    w.monkeypatch.setattr(w.g, "voicechat2", 1)
    w.q.start_voice_playback(bob)
    try:
        longest = 0
        for who in ("ann", "bob"):
            for i in range(260):
                w.g.vcdata2 = b"%s %d" % (who.encode(), i)
                w.q.play_for_voicechat2()
                longest = max(longest, len(bob.audio_buffer2))
        assert len(ann.audio_buffer2) == 250
        assert ann.audio_buffer2[0] == b"10" and ann.audio_buffer2[-1] == b"259"
        # bob's packets (which do not decode) are taken as batches as they come; his queue
        # never holds more either, and once the worker has caught up it holds only what came
        # after the last batch.
        assert longest <= 250
        assert wait_for(lambda: len(bob.audio_buffer2) < 20)
    finally:
        w.q.release_voice_playback(bob)
