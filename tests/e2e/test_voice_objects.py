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


def test_playback_callback(host, workdir):
    device = alsa_file_device(workdir / "dev")
    out = load_client(host, device, after="""
        cases = []
        for queue, frames in (([], 256), ([b"x" * 3840] * 5, 256), ([b"a", b"b", b"c"], 2),
                              ([b"a", b"b"], 2)):
            q.audio_buffer = list(queue)
            data, flag = q.playback_callback(None, frames, {}, 0)
            cases.append([data.decode("latin-1"), flag == q.paContinue,
                          [b.decode() for b in q.audio_buffer]])
        out["cases"] = cases
    """)
    silence = "\0" * 512
    assert out["cases"] == [
        [silence, True, []],
        [silence, True, ["x" * 3840] * 5],   # five entries are fewer than 256 frames
        ["ab", True, ["c"]],
        ["ab", True, []],
    ]


def test_callback_streams_and_instances(host, workdir):
    device = alsa_file_device(workdir / "dev")
    out = load_client(host, device, after="""
        calls = []
        def counting(in_data, frame_count, time_info, status):
            calls.append((in_data is None, frame_count, sorted(time_info)))
            return (b"\\1\\0" * frame_count, q.paContinue)
        def failing(*args):
            raise RuntimeError("callback failure")

        second = q.PortAudio()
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
