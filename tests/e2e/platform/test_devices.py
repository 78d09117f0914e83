"""The companion layer on real devices: OpenAL Soft writing its mix to a wave file, the sound
archive and its packing tool, a real X display (Xvfb) typed on with xdotool, and speech with no
speech-dispatcher running.

Each audio case runs in its own host process with ALSOFT_CONF naming a configuration whose
driver is the wave writer, so the mix of that process alone is in its file; the channel
energies of that file tell where a sound was heard.
"""
import importlib.util
import math
import os
import subprocess
import sys
import time

import pytest

from conftest import ROOT, run_host
from xfixtures import xvfb  # noqa: F401  (fixture)
from soundfixtures import energy, make_sounds, read_wave, tone_wav

HAVE_AL = importlib.util.find_spec("_qlal") is not None
HAVE_SDL = importlib.util.find_spec("_qlsdl") is not None
needs_al = pytest.mark.skipif(not HAVE_AL, reason="the native helper _qlal is not built")


def wave_env(folder, name="out.wav"):
    """Environment for a host whose OpenAL mix goes to folder/name (stereo, 16-bit)."""
    out = os.path.join(str(folder), name)
    conf = os.path.join(str(folder), name + ".conf")
    with open(conf, "w") as f:
        f.write("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\n"
                "[wave]\nfile=%s\n" % out)
    env = {"ALSOFT_CONF": conf}
    env["ALSOFT_DRIVERS"] = "wave"
    return env, out


def run_audio(code, folder, name="out.wav", extra=None):
    env, out = wave_env(folder, name)
    env.update(extra or {})
    proc = run_host(code, env=env, timeout=30)
    assert proc.returncode == 0, proc.stderr
    return proc, read_wave(out)


def side_energies(wav, start_s=0.0, end_s=None):
    channels, rate, left, right = wav
    assert channels == 2
    a = int(start_s * rate)
    b = None if end_s is None else int(end_s * rate)
    return energy(left, a, b), energy(right, a, b)


# ---------------------------------------------------------------- placement on the wave file

PLACE = """
import sound, sound_pool, time, math
p = sound_pool.sound_pool("p")
h = p.play_3d("hum.ogg", 0, 0, 0, %(x)r, %(y)r, 0, %(angle)r, True)
assert h.player.playing(), "the 3-D sound does not play"
time.sleep(0.35)
%(after)s
sound.listener.delete()       # closes the device: the whole mix is in the file
"""


@needs_al
@pytest.mark.parametrize("x, y, angle, louder", [
    (5, 0, 0.0, "right"),                  # east of a listener facing north
    (-5, 0, 0.0, "left"),
    (0, -5, math.pi / 2, "right"),         # south of a listener facing east
    (3, 4, math.pi, "left"),               # north-east of a listener facing south
])
def test_3d_sound_is_louder_on_its_side(workdir, x, y, angle, louder):
    make_sounds(workdir, {"hum.ogg": 1000})
    _, wav = run_audio(PLACE % {"x": x, "y": y, "angle": angle, "after": ""}, workdir)
    left, right = side_energies(wav)
    assert min(left, right) >= 0 and left + right > 0, "nothing reached the file"
    if louder == "right":
        assert right > 2 * left, (left, right)
    else:
        assert left > 2 * right, (left, right)


@needs_al
def test_turning_the_listener_swaps_the_sides(workdir):
    make_sounds(workdir, {"hum.ogg": 1000})
    after = "p.update_listener_3d(0, 0, 0, math.pi)\ntime.sleep(0.35)"
    _, wav = run_audio(PLACE % {"x": 5, "y": 0, "angle": 0.0, "after": after}, workdir)
    first = side_energies(wav, 0.05, 0.30)
    second = side_energies(wav, 0.42, 0.65)
    assert first[1] > 2 * first[0], first        # right before the turn
    assert second[0] > 2 * second[1], second     # left after it


@needs_al
def test_stationary_sound_and_the_clients_own_source_share_the_context(workdir):
    # The client's voice sources are made with plain OpenAL calls into the same library: here
    # through ctypes, from a worker thread, placed in world axes east of the listener.
    make_sounds(workdir, {"chat2.ogg": 250}, channels=2)
    proc, wav = run_audio("""
        import ctypes, math, threading, time
        import _qlal, sound, sound_pool, sound_progress
        p = sound_pool.sound_pool("p")
        h = p.play_stationary("chat2.ogg", False)
        assert h.player.playing()
        time.sleep(0.35)
        assert not h.player.playing()                 # ended by itself, as long as the file
        lib = ctypes.CDLL("libopenal.so.1")
        lib.alcGetCurrentContext.restype = ctypes.c_void_p
        seen = []
        def voice():
            seen.append(lib.alcGetCurrentContext())
            src, buf = ctypes.c_uint(0), ctypes.c_uint(0)
            lib.alGenSources(1, ctypes.byref(src))
            lib.alGenBuffers(1, ctypes.byref(buf))
            pcm = _qlal.tone(300.0, 300, 1, 0.0, 5, 5, 48000)
            lib.alBufferData(buf, 0x1101, pcm, len(pcm), 48000)      # AL_FORMAT_MONO16
            lib.alSourcei(src, 0x1009, buf.value)                     # AL_BUFFER
            p.update_listener_3d(0, 0, 0, 0.0)        # at the origin, facing north
            import al
            al.alSource3f(src.value, al.AL_POSITION, 4.0, 0.0, 0.0)   # 4 tiles east
            lib.alSourcePlay(src)
            time.sleep(0.4)
            state = ctypes.c_int(0)
            lib.alGetSourcei(src, 0x1010, ctypes.byref(state))
            seen.append(lib.alGetError())
        t = threading.Thread(target=voice)
        t.start(); t.join()
        print(seen[0] == _qlal.context_handle() != 0, seen[1])
        sound.listener.delete()
    """, workdir)
    assert proc.stdout.split() == ["True", "0"]
    channels, rate, left, right = wav
    stationary = side_energies(wav, 0.0, 0.25)
    assert stationary[0] > 0 and stationary[1] > 0
    assert 0.5 < stationary[0] / stationary[1] < 2.0      # centred
    voice = side_energies(wav, 0.40, 0.70)
    assert voice[1] > 2 * voice[0], voice                  # heard to the right


@needs_al
def test_listener_gain_silences_and_hrtf_is_on(workdir):
    make_sounds(workdir, {"hum.ogg": 300})
    proc, wav = run_audio("""
        import _qlal, sound, sound_pool, time
        sound.listener.delete()
        sound.listener = sound.Listener()
        sound.listener.hrtf = 1
        sound.listener._set_gain(1e-08)
        p = sound_pool.sound_pool("p")
        p.play_stationary("hum.ogg", False)
        print(_qlal.hrtf_status(), _qlal.efx_available())
        time.sleep(0.35)
        sound.listener.delete()
    """, workdir)
    assert proc.stdout.split() == ["True", "True"]
    left, right = side_energies(wav)
    assert len(wav[2]) > 0
    assert (left + right) / len(wav[2]) < 4.0       # dither at most; the tone at full gain
                                                     # gives about 10^8 a sample


# ---------------------------------------------------------------- files, the archive, names

def encoded_files(folder):
    """An ogg vorbis, an ogg opus and a wave file made with the helper's encoder."""
    proc = run_host("""
        import _qlal, os
        for name, kind, rate in (("a.ogg", "ogg", 44100), ("b/c.opus", "opus", 48000),
                                 ("d.wav", "wav", 22050)):
            path = os.path.join(%r, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(_qlal.encode(_qlal.tone(500.0, 200, 1, -3.0, 5, 5, rate), 1, rate, kind))
    """ % str(folder))
    assert proc.returncode == 0, proc.stderr


@needs_al
def test_archive_tool_packs_and_pools_play_from_the_archive(workdir, tmp_path):
    source = tmp_path / "to_pack"
    encoded_files(source)
    (source / "b" / "notes.txt").write_text("not a sound")
    tool = subprocess.run([sys.executable if False else "/usr/bin/python3",
                           os.path.join(ROOT, "tools", "pack_sounds"), str(source), "-o",
                           str(workdir / "sounds.dat")], capture_output=True, text=True,
                          timeout=30, env=dict(os.environ))
    assert tool.returncode == 0, tool.stderr
    assert "packed 4 files" in tool.stdout
    import qlconfig
    key = qlconfig.get("sound_archive_key")
    assert key and key not in tool.stdout + tool.stderr
    data = (workdir / "sounds.dat").read_bytes()
    assert b"OggS" not in data and b"RIFF" not in data          # enciphered
    proc, wav = run_audio("""
        import sound, sound_pool, time, qlconfig
        sound.set_sound_storage("sounds.dat")
        sound.set_sound_decryption_key(qlconfig.get("sound_archive_key"))
        p = sound_pool.sound_pool("p")
        for name in ("a.ogg", "b/c.opus", "d.wav"):
            h = p.play_3d(name, 0, 0, 0, 2, 0, 0, 0.0, False)
            assert h.player.playing(), name
            time.sleep(0.25)
        for bad in ("missing.ogg", "../sounds.dat", "/etc/passwd", "b\\\\c.opus", "b/notes.txt", ""):
            h = p.play_stationary(bad, False)
            assert h.source is None and not h.player.playing(), bad
        p.play_stationary("missing.ogg", False)
        print(sorted(set(i.handle.name for i in p.items) - {"a.ogg", "b/c.opus", "d.wav"}))
        sound.listener.delete()
    """, workdir)
    assert proc.stdout.split() == ["[]"]
    import diagnostics
    with open(diagnostics.log_path(), encoding="utf-8") as f:
        logged = f.read()
    err = logged.splitlines()
    assert sum("missing.ogg" in l for l in err) == 1                # reported once
    assert any("notes.txt" in l and "decode" in l for l in err)
    assert "missing.ogg" not in proc.stderr                         # and not on the terminal
    assert key not in proc.stderr and key not in logged
    left, right = side_energies(wav)
    assert right > 2 * left > 0


@needs_al
def test_packed_archive_refuses_damage_and_wrong_keys(tmp_path):
    import _qlal
    source = tmp_path / "to_pack"
    (source / "b").mkdir(parents=True)
    contents = {"a.ogg": b"first sound " * 10, "b/c.wav": b"second sound " * 20}
    for name, data in contents.items():
        (source / name).write_bytes(data)
    archive = tmp_path / "sounds.dat"
    tool = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "pack_sounds"),
                           str(source), "-o", str(archive), "--key-env", "PACK_KEY"],
                          capture_output=True, text=True, timeout=30,
                          env=dict(os.environ, PACK_KEY="k\u00e9y text"))
    assert tool.returncode == 0, tool.stderr
    good = archive.read_bytes()
    # The tool writes in Python what the native reader opens: the same key derivation.
    reader = _qlal.Archive(str(archive), "k\u00e9y text")
    assert reader.names() == sorted(contents)
    assert all(reader.read(name) == data for name, data in contents.items())
    del reader
    index_end = 33 + int.from_bytes(good[29:33], "little")

    def flip(at):
        return good[:at] + bytes([good[at] ^ 1]) + good[at + 1:]

    refused_at_open = {"magic": flip(0), "version": flip(4), "index nonce": flip(10),
                       "index length": flip(29), "index": flip(40),
                       "index tag": flip(index_end - 1), "cut in the index": good[:index_end - 3],
                       "cut in a file": good[:-1], "header only": good[:33], "empty": b"",
                       "grown": good + b"\0"}
    refused_on_read = {"first file": (flip(index_end), "a.ogg"),
                       "last byte": (flip(len(good) - 1), "b/c.wav")}
    opened = []
    for what, data in refused_at_open.items():
        archive.write_bytes(data)
        try:
            _qlal.Archive(str(archive), "k\u00e9y text")
            opened.append(what)
        except ValueError:
            pass
    assert opened == []
    for what, (data, spoiled) in refused_on_read.items():
        archive.write_bytes(data)
        damaged = _qlal.Archive(str(archive), "k\u00e9y text")
        with pytest.raises(KeyError):
            damaged.read(spoiled)
        other = (set(contents) - {spoiled}).pop()
        assert damaged.read(other) == contents[other], what
    archive.write_bytes(good)
    for wrong in ("k\u00e9y tex", "key text", ""):
        with pytest.raises(ValueError):
            _qlal.Archive(str(archive), wrong)


@needs_al
def test_wrong_key_or_no_archive_falls_back_to_the_sounds_folder(workdir):
    make_sounds(workdir, {"only_in_folder.ogg": 200, "both.ogg": 200})
    proc = run_host("""
        import _qlal, sound, sound_pool
        with open("sounds.dat", "wb") as f:
            f.write(_qlal.build_archive([("both.ogg", open("sounds/both.ogg", "rb").read()),
                                         ("archive_only.ogg", open("sounds/both.ogg", "rb").read())],
                                        "the right key"))
        p = sound_pool.sound_pool("p")
        sound.set_sound_decryption_key("the right key")
        got = [p.play_stationary(n, False).source is not None
               for n in ("archive_only.ogg", "both.ogg", "only_in_folder.ogg")]
        sound.set_sound_decryption_key("a wrong key")
        got += [p.play_stationary(n, False).source is not None
                for n in ("archive_only.ogg", "both.ogg")]
        sound.set_sound_storage("no_such.dat")
        got += [p.play_stationary("only_in_folder.ogg", False).source is not None]
        # The archive that did not open with the wrong key was set aside.
        with open("cut.dat", "wb") as f:
            f.write(open("sounds.dat.damaged", "rb").read()[:-1])
        sound.set_sound_decryption_key("the right key")
        sound.set_sound_storage("cut.dat")
        got += [p.play_stationary(n, False).source is not None
                for n in ("archive_only.ogg", "both.ogg")]
        print(got)
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "[True, True, True, False, True, True, False, True]"
    assert "a wrong key" not in proc.stderr and "cannot be used" in proc.stderr
    assert sorted(n for n in os.listdir(".") if n.endswith(".damaged")) == [
        "cut.dat.damaged", "sounds.dat.damaged"]


@needs_al
def test_sound_folder_symlink_out_of_the_folder_plays_nothing(workdir, tmp_path):
    make_sounds(workdir, {"inside.ogg": 100})
    outside = tmp_path / "outside.ogg"
    outside.write_bytes(tone_wav(100))
    os.symlink(str(outside), str(workdir / "sounds" / "link.ogg"))
    proc = run_host("""
        import sound
        print(sound.sound().load("inside.ogg"), sound.sound().load("link.ogg"))
    """)
    assert proc.stdout.split() == ["True", "False"], proc.stderr


@needs_al
def test_tone_generator_is_heard(workdir):
    proc, wav = run_audio("""
        import sound, sound_progress, time
        b = sound_progress.beep
        b.reset(); b.waveform_type = 1; b.volume = 0; b.freq_ms(880, 200)
        t = b.write_wave_sound.sound()
        assert t.active and t.play() and t.player.playing()
        time.sleep(0.3)
        assert not t.player.playing()
        sound.listener.delete()
    """, workdir)
    left, right = side_energies(wav)
    assert left > 0 and right > 0


# ---------------------------------------------------------------- speech without a server

def test_speech_without_speech_dispatcher_never_waits(workdir):
    # XDG_RUNTIME_DIR is a fresh folder: no speech-dispatcher socket is there.
    proc = run_host("""
        import time, speech
        worst = 0.0
        for i in range(100):
            t = time.monotonic()
            speech.speak("line %d" % i, i % 3 == 0)
            worst = max(worst, time.monotonic() - t)
        speech.stop_speech()
        time.sleep(0.2)
        print(worst < 0.05, speech.transcript == [("line %d" % i, i % 3 == 0) for i in range(100)])
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split() == ["True", "True"]


# ---------------------------------------------------------------- a real window under Xvfb

WINDOW_LOOP = """
import time, events, sdl, Miscellaneous
assert sdl.init()
Miscellaneous.show_game_window("Keyboard test window")
print("ready", flush=True)
pressed = down = clicks = 0
text = ""
deadline = time.monotonic() + 15
active = False
while time.monotonic() < deadline:
    events.process_events()
    active = active or sdl.is_window_active()
    pressed += events.key_pressed(events.K_a)
    down += events.key_down(events.K_a)
    clicks += events.mouse_pressed(1)
    text += events.get_characters()
    if events.key_pressed(events.K_ESCAPE):
        break
    time.sleep(0.005)
print("result", pressed, down > 3, repr(text), clicks, events.get_mouse_position(), active)
"""


@pytest.mark.skipif(not HAVE_SDL, reason="the native helper _qlsdl is not built")
def test_xdotool_keys_reach_the_key_queries(workdir, xvfb):
    env = dict(os.environ, DISPLAY=xvfb, SDL_VIDEODRIVER="x11")
    proc = subprocess.Popen(["/usr/bin/python3", "-c", WINDOW_LOOP], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready", proc.stderr.read()

        def xdo(*args):
            subprocess.run(["xdotool"] + list(args), env=env, check=True, timeout=10,
                           capture_output=True)
        win = subprocess.run(["xdotool", "search", "--sync", "--pid", str(proc.pid)],
                             env=env, capture_output=True, text=True, timeout=10).stdout.split()
        assert win, "the game window is not on the display"
        xdo("windowfocus", "--sync", win[0])
        time.sleep(0.2)
        xdo("keydown", "a")
        time.sleep(0.3)
        xdo("keyup", "a")
        xdo("type", "--delay", "20", "hi")
        xdo("mousemove", "--window", win[0], "30", "40")
        time.sleep(0.1)
        xdo("click", "1")
        time.sleep(0.2)
        xdo("key", "Escape")
        out, err = proc.communicate(timeout=20)
    finally:
        if proc.poll() is None:
            proc.kill()
    line = [l for l in out.splitlines() if l.startswith("result")]
    assert line, err
    assert line[0].split(" ", 1)[1] == "1 True 'ahi' 1 (30, 40) True"
