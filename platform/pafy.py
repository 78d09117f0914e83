"""Resolver of online-video addresses to their audio streams.

`new(address)` gives a video; its `getbestaudio()` gives the best audio-only stream, whose
`url` is the stream's direct address. Only http and https addresses are taken, by the client's
own check (the native helper _qlweb), as a video address from the server is. Two ways are
tried, in this order:
- the stream table named by the configuration key "video_streams": a JSON file that maps video
  addresses to stream addresses (a local mirror; the tests serve one from a local web server);
- the program named by the configuration key "video_resolver" (default "yt-dlp"), when it is
  installed: it is run without a shell, with the address as one argument after "--", and asked
  for the direct address of the best audio-only format. It is given RESOLVE_TIMEOUT_S seconds,
  and ended early when the check given to `stop_when` says so (the client has been asked for a
  newer video meanwhile); the program is then ended with everything it started.
Anything else raises NotAvailable.

The program runs in a process group of its own with a guard beside it (resolver_guard), which
ends the group once the client is done with the program, or once the client's process has
ended, however it ended (its exit skips Python's atexit; a kill leaves nothing to clean up
after it): what the program started never outlives the client.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import _qlweb

__all__ = ["new", "stop_when", "NotAvailable"]

RESOLVE_TIMEOUT_S = 30
POLL_S = 0.05       # how often a running resolver program is asked whether to give up

_stop = None        # the check of stop_when, or None
_GUARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "resolver_guard.py")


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


def stop_when(check):
    """From now on a resolver program that runs ends as soon as `check()` gives true (None: no
    check); new() then finds nothing. The client's video worker sets it around each video."""
    global _stop
    _stop = check


def _should_stop(check):
    try:
        return bool(check())
    except Exception:
        return False


def _end(proc):
    """Ends the resolver program and whatever it started (its own process group)."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except OSError:
        proc.kill()
    proc.communicate()


def _from_program(address):
    program = shutil.which(_config("video_resolver", "yt-dlp") or "yt-dlp")
    if not program:
        return None
    check = _stop
    words = [program, "--no-playlist", "--quiet", "-f", "bestaudio", "-g", "--", address]
    try:
        # The guard watches `watch`; `hold` stays in this process alone (not inherited).
        watch, hold = os.pipe()
    except OSError:
        return None
    try:
        env = dict(os.environ)
        env["QL_RESOLVER_COMMAND"] = json.dumps(words)
        proc = subprocess.Popen([sys.executable, "-I", "-S", _GUARD, str(watch)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, shell=False,
                                start_new_session=True, pass_fds=(watch,), env=env)
    except (OSError, ValueError, subprocess.SubprocessError):
        os.close(hold)
        return None
    finally:
        os.close(watch)
    deadline = time.monotonic() + RESOLVE_TIMEOUT_S
    out = None
    try:
        while out is None:
            try:
                out, _ = proc.communicate(timeout=POLL_S)
            except subprocess.TimeoutExpired:
                if time.monotonic() >= deadline or (check is not None and _should_stop(check)):
                    break
    finally:
        if out is None:
            _end(proc)
        # Done with the program: the guard ends whatever of its group is left, and itself.
        os.close(hold)
    if out is None or proc.returncode != 0:
        return None
    for line in out.splitlines():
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
