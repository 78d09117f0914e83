"""Small sound files for tests: tones written with Python's wave module.

`make_sounds(folder, {"logo.ogg": 500, ...})` writes a folder "sounds" (in `folder`) holding one
16-bit tone of the given milliseconds per name; the sound layer decodes by content, so a wave
file may carry the name the client asks for. `read_wave(path)` reads what OpenAL Soft's wave
writer produced (its extensible header, which Python 3.11's wave module does not know, is read
as plain PCM) and gives (channels, rate, left samples, right samples).
"""
import array
import io
import math
import os
import struct
import wave


def tone_wav(milliseconds, frequency=440.0, rate=22050, channels=1, amplitude=0.5):
    frames = int(rate * milliseconds / 1000)
    samples = array.array("h")
    for i in range(frames):
        v = int(32767 * amplitude * math.sin(2 * math.pi * frequency * i / rate))
        samples.extend([v] * channels)
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())
    return out.getvalue()


def make_sounds(folder, lengths, channels=1):
    root = os.path.join(str(folder), "sounds")
    for name, ms in lengths.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(tone_wav(ms, channels=channels))
    return root


def read_wave(path):
    raw = bytearray(open(path, "rb").read())
    at = raw.find(b"fmt ")
    if at >= 0 and struct.unpack("<H", raw[at + 8:at + 10])[0] == 0xFFFE:
        raw[at + 8:at + 10] = struct.pack("<H", 1)
    with wave.open(io.BytesIO(bytes(raw))) as w:
        channels, rate, width = w.getnchannels(), w.getframerate(), w.getsampwidth()
        data = w.readframes(w.getnframes())
    assert width == 2, "the test set-up asks OpenAL for 16-bit output"
    samples = array.array("h", data[:len(data) - len(data) % (2 * channels)])
    if channels == 1:
        return channels, rate, samples, samples
    return channels, rate, samples[0::channels], samples[1::channels]


def energy(samples, start=0, end=None):
    return sum(float(v) * v for v in samples[start:end])
