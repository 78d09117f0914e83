"""Headless audio devices for the end-to-end tests.

PortAudio reaches ALSA, and ALSA reads its configuration from ALSA_CONFIG_PATH. The default
device is then an `asym` pair: its capture side plays a raw 48 kHz mono 16-bit file as the
microphone (over a "null" device that sets the pace), its playback side writes whatever is
played into a raw file. PortAudio lists that device as "default", and it opens and reads like a
real one.
"""
import os
import struct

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
    frames as fast as they are asked for.) The feeder runs until `stop` or until the reading
    process has gone."""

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
        import time
        try:
            with open(self.path, "wb", buffering=0) as f:
                start, k, at = time.monotonic(), 0, 0
                while not self._stop.is_set():
                    k += 1
                    late = time.monotonic() - (start + k * self.period)
                    if late > self.period:
                        # Nobody read for a while (the pipe was full): as a microphone does, the
                        # frames of that time are gone; the pace goes on from now.
                        start += late
                    time.sleep(max(0.0, start + k * self.period - time.monotonic()))
                    frame = self.audio[at:at + self.frame_bytes]
                    at = (at + self.frame_bytes) % len(self.audio)
                    f.write(frame.ljust(self.frame_bytes, b"\0"))
        except OSError:
            pass          # the reader has gone

    def stop(self):
        self._stop.set()
