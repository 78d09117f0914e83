"""The voice audio objects that loading the client makes: PortAudio streams, Opus coders, the
load-time output test and the playback callback.

Each test loads the client in a fresh host process whose default ALSA device is a pair of files
(audiofixtures), runs a few lines against the loaded module and reports back as JSON.
"""
import json
import os
import textwrap

import pytest

from audiofixtures import alsa_file_device, audio_env, tone

PRELUDE = """\
import json, os, sys, threading, time
import globals
"""


def load_client(host, device, before="", after="", timeout=60):
    """Loads quorland under `device`; `after` fills the dict `out`, which comes back decoded."""
    code = (PRELUDE + textwrap.dedent(before) + "import quorland as q\nout = {}\n"
            + textwrap.dedent(after) + "\nprint('RESULT ' + json.dumps(out), flush=True)\n")
    run = host(code, env=audio_env(device), timeout=timeout)
    lines = [l for l in run.stdout.splitlines() if l.startswith("RESULT ")]
    errors = open("errors.log").read() if os.path.exists("errors.log") else ""
    assert run.returncode == 0 and lines, run.stdout + run.stderr + errors
    assert "Fatal Python error" not in run.stderr
    return json.loads(lines[-1][len("RESULT "):])


def test_objects_after_load_with_a_microphone(host, workdir):
    device = alsa_file_device(workdir / "dev")
    out = load_client(host, device, after="""
        mic = open(%r, "rb").read()
        out["constants"] = [q.CHUNK_SIZE, q.SAMPLE_RATE, q.FORMAT == q.paInt16, q.CHANNELS,
                            q.FRAME_SIZE]
        first, second = q.pstream.read(q.CHUNK_SIZE), q.pstream.read(q.CHUNK_SIZE)
        out["blocks"] = [len(first), first == mic[:3840], second == mic[3840:7680]]
        out["active"] = [q.pstream.is_active(), q.pstream2.is_active()]
        out["encoder"] = [q.opus_encoder.bitrate, q.opus_encoder.complexity]
        out["decoder"] = type(q.opus_decoder).__name__
        n = q.p.get_device_count()
        out["devices"] = [(d["name"], d["maxInputChannels"] > 0, d["maxOutputChannels"] > 0)
                          for d in map(q.p.get_device_info_by_index, range(n))]
        out["default_input"] = q.p.get_default_input_device_info()["name"]
        out["queue"] = [type(q.audio_buffer).__name__, len(q.audio_buffer),
                        q.audio_buffer_lock.locked()]
    """ % device["infile"])
    assert out["constants"] == [1920, 48000, True, 1, 960]
    assert out["blocks"] == [3840, True, True]
    assert out["active"] == [True, True]
    assert out["encoder"] == [32000, 3]
    assert out["decoder"] == "OpusDecoder"
    # Listing works through `p` although the output test has ended that instance.
    assert out["devices"] == [["default", True, True]]
    assert out["default_input"] == "default"
    assert out["queue"] == ["list", 0, False]
    # The output test played nothing but silence.
    with open(device["outfile"], "rb") as f:
        assert set(f.read()) <= {0}


@pytest.mark.parametrize("capture, before", [
    (False, ""),                                   # the default device has no capture side
    (True, "globals.inputdevice = 7\n"),           # an index that names no device
    (True, "globals.inputdevice = 'mic'\n"),       # not an index at all
    (True, "del globals.inputdevice\n"),           # the field is missing
], ids=["no-capture", "missing-index", "not-a-number", "no-field"])
def test_load_without_a_usable_microphone(host, workdir, capture, before):
    device = alsa_file_device(workdir / "dev", capture=capture)
    out = load_client(host, device, before=before, after="""
        out["pstream"] = q.pstream is None
        out["others"] = [x is not None for x in (q.pstream2, q.p, q.opus_decoder, q.opus_encoder)]
        out["devices"] = q.p.get_device_count()
        out["encoder"] = q.opus_encoder.bitrate
    """)
    assert out == {"pstream": True, "others": [True, True, True, True], "devices": 1,
                   "encoder": 32000}


@pytest.mark.parametrize("capture", [True, False], ids=["microphone-only", "no-device"])
def test_load_without_an_audio_output(host, workdir, capture):
    device = alsa_file_device(workdir / "dev", capture=capture, playback=False)
    out = load_client(host, device, after="""
        out["streams"] = [q.pstream is not None, q.pstream2 is None]
        out["devices"] = q.p.get_device_count()
        out["encoder"] = [q.opus_encoder.bitrate, q.opus_encoder.complexity]
        out["read"] = len(q.pstream.read(q.CHUNK_SIZE)) if q.pstream is not None else None
    """)
    assert out["streams"] == [capture, True]
    assert out["devices"] == (1 if capture else 0)
    assert out["encoder"] == [32000, 3]
    assert out["read"] == (3840 if capture else None)


def test_voice_output_and_coders(host, workdir):
    device = alsa_file_device(workdir / "dev")
    played = tone(4800, start=1000)
    out = load_client(host, device, after="""
        import math, struct
        q.pstream2.write(%r)
        q.pstream2.stop_stream()
        q.pstream2.close()
        q.pstream2.close()                       # a second close does nothing
        try:
            q.pstream2.write(b"\\0\\0")
        except OSError as e:
            out["closed_write"] = str(e.args[1])

        pcm = b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.05))) for i in range(1920))
        packet = q.opus_encoder.encode(pcm, q.CHUNK_SIZE)
        out["packet"] = 0 < len(packet) < 4000
        out["decoded"] = len(q.opus_decoder.decode(packet, q.CHUNK_SIZE))
        out["lost"] = len(q.opus_decoder.decode(None, q.CHUNK_SIZE))
        q.opus_encoder.bitrate = 16000
        out["bitrate"] = q.opus_encoder.bitrate
        failures = []
        for attempt in (lambda: q.opus_encoder.encode(pcm[:100], q.CHUNK_SIZE),
                        lambda: q.opus_encoder.encode(pcm, 1000),
                        lambda: setattr(q.opus_encoder, "complexity", 11),
                        lambda: q.opus_decoder.decode(b"\\xff\\xff\\xff", q.CHUNK_SIZE),
                        lambda: q.pstream.read(-1),
                        lambda: q.p.get_device_info_by_index(5)):
            try:
                attempt()
                failures.append(None)
            except Exception as e:
                failures.append(type(e).__name__)
        out["failures"] = failures
    """ % played)
    with open(device["outfile"], "rb") as f:
        assert played in f.read()
    assert out["closed_write"] == "Stream closed"
    assert out["packet"] and out["decoded"] == 3840 and out["lost"] == 3840
    assert out["bitrate"] == 16000
    assert out["failures"] == ["ValueError", "OpusError", "OpusError", "OpusError", "ValueError",
                               "OSError"]


def test_playback_callback_takes_samples_from_the_queue(host, workdir):
    device = alsa_file_device(workdir / "dev")
    out = load_client(host, device, after="""
        cases = []
        for queue, frames in (([], 256), ([b"x" * 3840] * 5, 256), ([b"a", b"b", b"c"], 2),
                              ([b"ab", b"cd", b"ef"], 2), ([b"abc", b"de"], 2)):
            q.audio_buffer = list(queue)
            data, flag = q.playback_callback(None, frames, {}, 0)
            cases.append([data.decode("latin-1"), flag == q.paContinue,
                          [b.decode() for b in q.audio_buffer]])
        # The queue is taken from under its lock: a holder of the lock is waited for.
        q.audio_buffer = [b"wxyz"]
        q.audio_buffer_lock.acquire()
        threading.Timer(0.2, q.audio_buffer_lock.release).start()
        t0 = time.monotonic()
        data, flag = q.playback_callback(None, 1, {}, 0)
        out["locked"] = [data.decode(), time.monotonic() - t0 >= 0.15,
                         [b.decode() for b in q.audio_buffer]]
        out["cases"] = cases
    """)
    assert out["cases"] == [
        ["\0" * 512, True, []],
        # 256 samples come from the first frame, which keeps the rest of its samples.
        ["x" * 512, True, ["x" * 3328] + ["x" * 3840] * 4],
        ["\0" * 4, True, ["a", "b", "c"]],     # three bytes are fewer than two samples
        ["abcd", True, ["ef"]],
        ["abcd", True, ["e"]],
    ]
    assert out["locked"] == ["wx", True, ["yz"]]


def test_start_playback_stream_plays_the_queue_on_a_stream_no_global_names(host, workdir):
    device = alsa_file_device(workdir / "dev")
    frames = [tone(1920, start=1920 * i) for i in range(10)]
    out = load_client(host, device, after="""
        frames = %r
        names = set(dir(q))
        q.audio_buffer[:] = frames
        out["result"] = repr(q.start_playback_stream())
        want = b"".join(frames[:5])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and want not in open(%r, "rb").read():
            time.sleep(0.02)
        out["played"] = want in open(%r, "rb").read()
        # It goes on serving the queue: frames queued later are played too.
        q.audio_buffer[:] = [frames[0]] * 3
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and len(q.audio_buffer) > 1:
            time.sleep(0.02)
        out["later"] = len(q.audio_buffer)
        out["new_names"] = sorted(set(dir(q)) - names)
    """ % (frames, device["outfile"], device["outfile"]))
    assert out["result"] == "None" and out["played"] is True
    assert out["later"] <= 1 and out["new_names"] == []

    # Without an output device the failure goes to the caller.
    device = alsa_file_device(workdir / "dev2", playback=False)
    out = load_client(host, device, after="""
        try:
            q.start_playback_stream()
        except OSError as e:
            out["failure"] = type(e).__name__
    """)
    assert out == {"failure": "OSError"}


def test_callback_streams_and_instances(host, workdir):
    device = alsa_file_device(workdir / "dev")
    out = load_client(host, device, after="""
        calls = []
        def counting(in_data, frame_count, time_info, status):
            calls.append((in_data is None, frame_count, sorted(time_info)))
            return (b"\\1\\0" * frame_count, q.paContinue)
        def failing(*args):
            raise RuntimeError("callback failure")

        out["instances"] = [q.PortAudio.live_instances()]
        second = q.PortAudio()
        out["instances"].append(q.PortAudio.live_instances())
        s = second.open(rate=48000, channels=1, format=q.paInt16, output=True,
                        stream_callback=counting)
        time.sleep(0.2)                 # the main thread waits without holding the stream up
        s.stop_stream()
        out["called"] = len(calls) > 0 and calls[0][0] and calls[0][1] > 0
        out["time_info"] = calls[0][2]
        out["after_stop"] = [s.is_active(), s.is_stopped()]
        s.close()

        broken = second.open(rate=48000, channels=1, format=q.paInt16, output=True,
                             stream_callback=failing)
        deadline = time.time() + 5
        while broken.is_active() and time.time() < deadline:
            time.sleep(0.01)
        out["broken_active"] = broken.is_active()

        blocking = second.open(rate=48000, channels=1, format=q.paInt16, output=True)
        second.terminate()              # also closes what it opened
        second.terminate()
        out["instances"].append(q.PortAudio.live_instances())
        try:
            blocking.is_active()
        except OSError as e:
            out["closed_by_terminate"] = str(e.args[1])

        # The load's own streams and the library stay usable.
        out["still"] = [q.p.get_device_count(), len(q.pstream.read(q.CHUNK_SIZE))]

        # A callback stream left running when the host shuts down must not hang or crash it.
        third = q.PortAudio()
        third.open(rate=48000, channels=1, format=q.paInt16, output=True,
                   stream_callback=q.playback_callback)
    """)
    assert out["called"] is True
    assert out["time_info"] == ["current_time", "input_buffer_adc_time", "output_buffer_dac_time"]
    assert out["after_stop"] == [False, True]
    assert out["broken_active"] is False
    assert out["closed_by_terminate"] == "Stream closed"
    assert out["still"] == [1, 3840]
    # The load's first instance lives on; ending the second (twice) counts once.
    assert out["instances"] == [1, 2, 1]


REINIT_NET = """
class Net:
    def __init__(self):
        self.words, self.voice = [], []
    def send_reliable(self, peer, text, channel):
        self.words.append([text, channel])
    def send_unreliable(self, peer, data, channel):
        self.voice.append((channel, bytes(data)))
globals.n = Net()
def wait(cond, limit=3):
    end = time.monotonic() + limit
    while time.monotonic() < end and not cond():
        time.sleep(0.01)
    return cond()
"""


def test_reinit_rebuilds_the_objects_and_switches_the_transmissions(host, workdir):
    device = alsa_file_device(workdir / "dev")
    out = load_client(host, device, before=REINIT_NET, after="""
        # A freshly loaded client: the rate is the one the load opened the microphone at.
        out["fresh"] = [globals.samplerate, q.SAMPLE_RATE]
        q.reinit_voicechat()
        out["fresh"].append(len(q.pstream.read(q.CHUNK_SIZE)))
        rows = []
        globals.bitrate = 16000
        for rec, rec2 in ((False, False), (True, False), (False, True), (True, True)):
            globals.n.words, globals.n.voice = [], []
            globals.recording, globals.recording2, globals.samplerate = rec, rec2, 48000
            old = [q.p, q.pstream, q.opus_encoder, q.pstream2]
            q.reinit_voicechat()
            new = [q.p, q.pstream, q.opus_encoder, q.pstream2]
            sending = wait(lambda: len(globals.n.voice) >= 3, 2)
            rows.append({"words": [w for w, ch in globals.n.words],
                         "flags": [globals.recording, globals.recording2],
                         "replaced": [a is not b for a, b in zip(old, new)],
                         "encoder": [q.opus_encoder.bitrate, q.opus_encoder.complexity],
                         "pa": globals.pa is q.p, "sending": sending,
                         "channels": sorted({ch for ch, _ in globals.n.voice})})
            globals.recording = False
            time.sleep(0.1)
        out["rows"] = rows
    """)
    assert out["fresh"] == [48000, 48000, 3840]
    rows = out["rows"]
    assert [r["words"] for r in rows] == [[], ["voiceoff", "voiceon"], ["voiceoff2"],
                                          ["voiceoff", "voiceoff2", "voiceon"]]
    assert [r["flags"] for r in rows] == [[False, False], [True, False], [False, False],
                                          [True, False]]
    # The instance, the microphone and the encoder are new; the voice output stays.
    assert all(r["replaced"] == [True, True, True, False] for r in rows)
    assert all(r["encoder"] == [16000, 0] and r["pa"] for r in rows)
    # The first kind goes on with the new microphone, on channel 5.
    assert [r["sending"] for r in rows] == [False, True, False, True]
    assert [r["channels"] for r in rows] == [[], [5], [], [5]]


def test_reinit_at_another_rate_codes_frames_every_peer_decodes(host, workdir):
    device = alsa_file_device(workdir / "dev")
    out = load_client(host, device, before=REINIT_NET, after="""
        objects = [q.p, q.pstream, q.opus_encoder]
        out["refused"] = []
        for rate in (44100, 0, "16000", True, None):
            globals.samplerate, globals.recording = rate, True
            try:
                q.reinit_voicechat()
                out["refused"].append(None)
            except ValueError:
                out["refused"].append("ValueError")
        # A refused rate changed nothing: no word, the flag and the objects as they were.
        out["untouched"] = [globals.n.words, globals.recording,
                            [a is b for a, b in zip(objects, [q.p, q.pstream, q.opus_encoder])]]
        globals.recording = False
        globals.samplerate = 16000
        q.reinit_voicechat()
        out["read"] = len(q.pstream.read(640))
        globals.recording = True
        import threading
        threading.Thread(target=q.record_voice, daemon=True).start()
        wait(lambda: len(globals.n.voice) >= 3)
        globals.recording = False
        peer = q.OpusDecoder(48000, 1)
        out["decoded"] = [len(peer.decode(d, q.CHUNK_SIZE)) for ch, d in globals.n.voice[:3]]
        # A device index that names no device: no microphone, the rest rebuilt all the same.
        time.sleep(0.1)
        globals.inputdevice = 7
        globals.samplerate = 48000
        q.reinit_voicechat()
        out["no_device"] = [q.pstream is None, q.opus_encoder.complexity]
    """)
    assert out["refused"] == ["ValueError"] * 5
    assert out["untouched"] == [[], True, [True, True, True]]
    assert out["read"] == 1280                  # 40 ms at 16 kHz
    assert out["decoded"] == [3840] * 3         # 40 ms at the peer's 48 kHz
    assert out["no_device"] == [True, 0]


def settings_file():
    return os.path.join(os.environ["XDG_DATA_HOME"], "kestrow", "quorland_python",
                        "settings.dat")


def test_the_chosen_microphone_is_saved_by_name_and_found_again_by_it(host, workdir):
    device = alsa_file_device(workdir / "dev")
    # The menu saves the index and the name beside it, through the settings.
    load_client(host, device, after="""
        class Devices:
            def get_device_count(self):
                return 4
            def get_device_info_by_index(self, i):
                return {"name": "Mic %d" % i, "raw_name": b"Mic \\xff%d" % i,
                        "maxInputChannels": 1, "hostApi": 0}
        q.p = Devices()
        q.m.run = lambda prompt, interrupt: 3
        q.inputdevicemenu()
    """)
    with open(settings_file(), encoding="utf-8") as f:
        stored = json.load(f)
    assert (stored["g.inputdevice"], stored["g.inputdevicename"]) == (2, "Mic %FF2")

    # The next load finds the device by its name, wherever it is listed now.
    cases = [("default", 5, [False, 0]),          # found at index 0, and the index follows
             ("Mic %FF2", 3, [False, 3]),         # gone: the system's default is opened
             ("", 5, [True, 5])]                  # no name: the index alone, naming nothing
    for name, index, want in cases:
        stored.update({"g.inputdevice": index, "g.inputdevicename": name})
        with open(settings_file(), "w", encoding="utf-8") as f:
            json.dump(stored, f)
        out = load_client(host, device, after="""
            out["mic"] = [q.pstream is None, globals.inputdevice]
        """)
        assert out["mic"] == want, name
