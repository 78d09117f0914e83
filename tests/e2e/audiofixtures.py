"""Headless audio devices for the end-to-end tests.

PortAudio reaches ALSA, and ALSA reads its configuration from ALSA_CONFIG_PATH. The default
device is then an `asym` pair: its capture side plays a raw 48 kHz mono 16-bit file as the
microphone (over a "null" device that sets the pace), its playback side writes whatever is
played into a raw file. PortAudio lists that device as "default", and it opens and reads like a
real one. Such a device forgets what nobody reads.

A desktop's microphone is reached through a sound server instead, which keeps what nobody reads
(`PulseRoom`): a PulseAudio server of the test's own whose microphone hears a "room", a null
sink that `RoomSound` plays a chosen tone into, and ALSA's default device is that server, as
on a desktop.
"""
import os
import shutil
import struct
import subprocess
import time

RATE = 48000


def tone(samples, start=0):
    """A recognisable ramp of 16-bit mono samples, as raw little-endian bytes."""
    return b"".join(struct.pack("<h", ((start + i) * 37) % 65536 - 32768) for i in range(samples))


def _quote(path):
    return '"' + str(path).replace("\\", "\\\\").replace('"', '\\"') + '"'


def alsa_file_device(folder, capture_audio=None, capture=True, playback=True):
    """Writes an ALSA configuration into `folder` and returns the environment that selects it.

    capture_audio: the raw microphone audio (bytes); a ramp of ten seconds when not given.
    capture=False: the default device has no capture side, so no input device opens.
    playback=False: no playback side, so no output device opens.
    The returned dict also names the files: "infile" (the microphone audio) and "outfile" (what
    was played).
    """
    folder = os.fspath(folder)
    os.makedirs(folder, exist_ok=True)
    infile = os.path.join(folder, "mic.raw")
    outfile = os.path.join(folder, "played.raw")
    if capture_audio is None:
        capture_audio = tone(RATE * 10)
    with open(infile, "wb") as f:
        f.write(capture_audio)

    sides = []
    if capture:
        sides.append(
            "    capture.pcm {\n"
            "        type file\n"
            "        slave.pcm \"null\"\n"
            "        file \"/dev/null\"\n"
            "        infile %s\n"
            "        format \"raw\"\n"
            "    }\n" % _quote(infile))
    if playback:
        sides.append(
            "    playback.pcm {\n"
            "        type file\n"
            "        slave.pcm \"null\"\n"
            "        file %s\n"
            "        format \"raw\"\n"
            "    }\n" % _quote(outfile))
    conf = os.path.join(folder, "asound.conf")
    with open(conf, "w") as f:
        if sides:
            f.write("pcm.!default {\n    type asym\n" + "".join(sides) + "}\n")
        else:
            # No usable default device at all.
            f.write("pcm.!default {\n    type hw\n    card 99\n}\n")
        # Leave out the hardware and sound-server devices of the machine.
        f.write("ctl.!default {\n    type hw\n    card 99\n}\n")
    return {
        "ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf:" + conf,
        "infile": infile,
        "outfile": outfile,
    }


def audio_env(device):
    """Only the environment variables of an `alsa_file_device` result."""
    return {k: v for k, v in device.items() if k.isupper()}


class PacedMicrophone:
    """Makes an `alsa_file_device`'s microphone a pipe fed at the pace of a real one: one 40 ms
    frame every 40 ms, the audio given over and over. (Read from a plain file the device gives
    frames as fast as they are asked for.) The feeder serves each reader that opens the pipe in
    turn, until `stop`."""

    def __init__(self, device, audio, frame_bytes=RATE * 2 // 25, period=0.04):
        import threading
        os.remove(device["infile"])
        os.mkfifo(device["infile"])
        self.path, self.audio = device["infile"], audio
        self.frame_bytes, self.period = frame_bytes, period
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._feed, daemon=True)
        self._thread.start()

    def _feed(self):
        at = 0
        # A reader may close the pipe and another open it: PortAudio opens the device to list
        # it and again for the stream, and the client's re-initialisation opens it anew. Each
        # time the feeder waits for the next reader and goes on with the audio where it was.
        while not self._stop.is_set():
            try:
                fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.01)      # no reader yet
                continue
            os.set_blocking(fd, True)
            try:
                at = self._feed_reader(fd, at)
            except OSError:
                pass                  # the reader has gone
            finally:
                os.close(fd)

    def _feed_reader(self, fd, at):
        start, k = time.monotonic(), 0
        while not self._stop.is_set():
            k += 1
            late = time.monotonic() - (start + k * self.period)
            if late > self.period:
                # Nobody read for a while (the pipe was full): as a microphone does, the
                # frames of that time are gone; the pace goes on from now.
                start += late
            time.sleep(max(0.0, start + k * self.period - time.monotonic()))
            frame = self.audio[at:at + self.frame_bytes]
            os.write(fd, frame.ljust(self.frame_bytes, b"\0"))
            at = (at + self.frame_bytes) % len(self.audio)
        return at

    def stop(self):
        self._stop.set()
        self._thread.join(2)


# ---------------------------------------------------------------- a desktop's sound server

def pulse_missing():
    """The first program of the PulseAudio set-up that is not installed, or None."""
    for tool in ("pulseaudio", "pactl", "pacat"):
        if shutil.which(tool) is None:
            return tool
    if not os.path.exists("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so") \
            and not any(os.path.exists(os.path.join(d, "libasound_module_pcm_pulse.so"))
                        for d in ("/usr/lib/alsa-lib", "/usr/lib64/alsa-lib")):
        return "libasound2-plugins"
    return None


class PulseRoom:
    """A PulseAudio server of the test's own, in `folder`. Its default source, the microphone,
    is the monitor of the null sink "room" (48 kHz, mono), which keeps real time; a second null
    sink is the speakers. ALSA's default device is the server (the pulse plugin of
    libasound2-plugins), so PortAudio's "default" microphone is read through it as on a desktop,
    and what the client does not read the server keeps. `env` selects it for a client; the
    client's process plays the room's sound with `RoomSound`."""

    def __init__(self, folder):
        folder = os.fspath(folder)
        self.folder = folder
        run = os.path.join(folder, "run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        pa = os.path.join(folder, "room.pa")
        with open(pa, "w") as f:
            f.write("load-module module-native-protocol-unix socket=%s\n"
                    "load-module module-null-sink sink_name=room rate=%d channels=1\n"
                    "load-module module-null-sink sink_name=speakers rate=%d channels=1\n"
                    "set-default-source room.monitor\n"
                    "set-default-sink speakers\n" % (os.path.join(run, "native"), RATE, RATE))
        client_conf = os.path.join(folder, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")     # a client never starts a server of its own
        asound = os.path.join(folder, "asound.conf")
        with open(asound, "w") as f:
            f.write("pcm.!default {\n    type pulse\n}\nctl.!default {\n    type pulse\n}\n")
        self.env = {
            "ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf:" + asound,
            "PULSE_SERVER": "unix:" + os.path.join(run, "native"),
            "PULSE_CLIENTCONFIG": client_conf,
        }
        server_env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=run,
                          PULSE_RUNTIME_PATH=os.path.join(run, "pulse"), **self.env)
        self._log = open(os.path.join(folder, "pulseaudio.log"), "w")
        self._server = subprocess.Popen(
            ["pulseaudio", "-n", "-F", pa, "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disallow-exit", "--disable-shm=yes"],
            env=server_env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log)
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=server_env,
                             capture_output=True).returncode != 0:
            if self._server.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("pulseaudio did not start; see %s" % folder)
            time.sleep(0.05)

    def stop(self):
        if self._server.poll() is None:
            self._server.terminate()
            try:
                self._server.wait(5)
            except subprocess.TimeoutExpired:
                self._server.kill()
                self._server.wait()
        self._log.close()


def sine_chunk(freq, samples=960, amplitude=10000):
    """`samples` of a sine as raw 16-bit mono bytes; whole periods loop without a seam."""
    import math
    return b"".join(struct.pack("<h", int(amplitude * math.sin(2 * math.pi * freq * i / RATE)))
                    for i in range(samples))


class RoomSound:
    """What a `PulseRoom`'s microphone hears: `pacat` plays into the room, at the sink's real
    pace, 20 ms at a time, the tone whose frequency `tone()` gives at that moment (call it from
    the process that watches the moment to change). The pipe to `pacat` is kept to one page, so
    a change reaches the room within a few tens of milliseconds."""

    def __init__(self, tone):
        import fcntl
        import threading
        self._tone = tone
        self._chunks = {}
        self._proc = subprocess.Popen(
            ["pacat", "--playback", "--device=room", "--rate=%d" % RATE, "--channels=1",
             "--format=s16le", "--raw", "--latency-msec=20"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fcntl.fcntl(self._proc.stdin.fileno(), getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._play, daemon=True)
        self._thread.start()

    def _play(self):
        try:
            while not self._stop.is_set():
                freq = self._tone()
                chunk = self._chunks.get(freq)
                if chunk is None:
                    chunk = self._chunks[freq] = sine_chunk(freq)
                self._proc.stdin.write(chunk)     # waits while pacat's buffer is full
                self._proc.stdin.flush()
        except (OSError, ValueError):
            pass

    def stop(self):
        self._stop.set()
        try:
            self._proc.stdin.close()
        except OSError:
            pass
        self._proc.terminate()
        self._proc.wait(5)
        self._thread.join(2)


def tone_power(pcm, freq):
    """The power of 16-bit mono `pcm` at `freq` (Goertzel), per sample."""
    import math
    coeff = 2 * math.cos(2 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    n = 0
    for (x,) in struct.iter_unpack("<h", pcm[:len(pcm) // 2 * 2]):
        s1, s2 = x + coeff * s1 - s2, s1
        n += 1
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / max(1, n) / max(1, n)
