"""Resolver of online-video addresses to their audio streams.

`new(address)` gives a video; its `getbestaudio()` gives the best audio-only stream, whose
`url` is the stream's direct address. Only http and https addresses are taken, by the client's
own check (the native helper _qlweb), as a video address from the server is. Two ways are
tried, in this order:
- the stream table named by the configuration key "video_streams": a JSON file that maps video
  addresses to stream addresses (a local mirror; the tests serve one from a local web server);
- the program named by the configuration key "video_resolver" (default "yt-dlp"), when it is
  installed: it is run without a shell, with the address as one argument after "--", and asked
  for the direct address of the best audio-only format.
Anything else raises NotAvailable.
"""
import json
import shutil
import subprocess

import _qlweb

__all__ = ["new", "NotAvailable"]

RESOLVE_TIMEOUT_S = 30


class NotAvailable(RuntimeError):
    pass


def _config(key, default=None):
    try:
        import qlconfig
    except ImportError:
        return default
    return qlconfig.get(key, default)


def _web_address(text):
    if not isinstance(text, str):
        return False
    try:
        return _qlweb.is_web_address(text)
    except (TypeError, UnicodeError):      # a text that is no UTF-8 (a lone surrogate)
        return False


def _from_table(address):
    path = _config("video_streams")
    if not path:
        return None
    try:
        with open(path, encoding="utf-8") as f:
            table = json.load(f)
    except (OSError, ValueError):
        return None
    found = table.get(address) if isinstance(table, dict) else None
    return found if _web_address(found) else None


def _from_program(address):
    program = shutil.which(_config("video_resolver", "yt-dlp") or "yt-dlp")
    if not program:
        return None
    try:
        run = subprocess.run([program, "--no-playlist", "--quiet", "-f", "bestaudio", "-g", "--",
                              address], capture_output=True, text=True,
                             timeout=RESOLVE_TIMEOUT_S, shell=False)
    except (OSError, subprocess.SubprocessError):
        return None
    if run.returncode != 0:
        return None
    for line in run.stdout.splitlines():
        if _web_address(line.strip()):
            return line.strip()
    return None


class stream:
    def __init__(self, url):
        self.url = url


class video:
    def __init__(self, address, audio_url):
        self.watchv_url = address
        self._audio = stream(audio_url)

    def getbestaudio(self, *args, **kwargs):
        return self._audio


def new(url, *args, **kwargs):
    if not _web_address(url):
        raise NotAvailable("not a web address")
    audio = _from_table(url) or _from_program(url)
    if not audio:
        raise NotAvailable("no audio stream found for this video")
    return video(url, audio)
