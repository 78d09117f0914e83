"""Speech output.

`speak(text, interrupt=False)` and `stop_speech()` may be called from any thread and never wait
for the voice: the caller only appends to the transcript and hands the text to one daemon
worker, which talks to speech-dispatcher (python3-speechd) when it is importable and a server
answers. The worker connects lazily, lets speech-dispatcher start its server as it does for any
program (QL_SPEECH_AUTOSPAWN=0 turns that off, as the tests do), and when none answers it tries
again at most every `RETRY_SECONDS`. The first time no server can be reached it says so once, on
the terminal (standard error) and in the client's log ("Speech is not available: " and the
reason): a player who hears nothing must be able to find out why. `start()` makes that first
try at once instead of at the first utterance (the launcher calls it).

A server that answers but cannot open a sound output of its own speaks into nothing. Its log
says so ("Opening audio failed", "Can't initialize audio in output module"); the worker reads
the newest log of the server (`server_logs()`) once it has connected and again shortly after
the first utterance it handed over, and when the log since the server's start holds such a
line it says once, like the note above: "Speech has no audio output: " and the reason.
`wait_until_handed_over(timeout)` lets a process that is about to end have its last words
given to the server first.

With echo on (`set_echo(True)`, the launcher's --echo-speech, or QL_ECHO_SPEECH=1) every
utterance is also printed on standard output, one line each, for a braille display, a terminal
screen reader or a sighted developer.

One utterance is at most `UTTERANCE_LIMIT` characters: a longer text (a server's message can
be megabytes long) is spoken, kept and recorded as its first `UTTERANCE_LIMIT` characters.

Every utterance is kept, in order, in `transcript` as (text, interrupt), up to
`TRANSCRIPT_BYTES` of text (UTF-8) and `TRANSCRIPT_LIMIT` utterances; beyond either the oldest
go first (a quarter of what is kept, so that the list is not moved for every utterance). When
the environment
value QL_RECORD_DIR names a folder it is also appended to QL_RECORD_DIR/speech.jsonl
({"text": ..., "interrupt": ...}), and when QL_SPEECH_LOG names a file the text alone is
appended to it, one line each; both are written and flushed by the caller, so a test can read
them after the process has ended.
"""
import json
import os
import queue
import sys
import threading
import time

import diagnostics

__all__ = ["speak", "stop_speech", "transcript", "utterances_since", "utterance_count",
           "wait_for_speech", "set_echo", "start", "wait_until_handed_over",
           "server_logs", "server_audio_failure"]

RETRY_SECONDS = 30.0
# How long after the first utterance of a connection the server's log is read again: the
# server opens its sound output for the first text it is given.
AUDIO_CHECK_DELAY_S = 1.5
SERVER_LOG_TAIL = 4 * 1024 * 1024
_AUTOSPAWN = os.environ.get("QL_SPEECH_AUTOSPAWN", "1") != "0"
# One utterance is at most this many characters; the rest of a longer text is not said.
UTTERANCE_LIMIT = 4000
# The transcript keeps at most this many bytes of text (UTF-8, each utterance counted with a
# small record of its own) and this many utterances.
TRANSCRIPT_BYTES = 4 * 1024 * 1024
TRANSCRIPT_LIMIT = 200000
_RECORD_BYTES = 64

transcript = []
_sizes = []                  # the counted bytes of each utterance of `transcript`, in step
_kept_bytes = 0
_dropped = 0                 # utterances removed from the front of `transcript`
_lock = threading.Lock()
_spoken = threading.Condition(_lock)
_queue = queue.Queue()
_worker = None
_worker_lock = threading.Lock()
_handed = threading.Condition()
_queued = 0                  # items put on the queue ...
_done = 0                    # ... and items the worker has finished with
_echo = os.environ.get("QL_ECHO_SPEECH", "0") not in ("", "0")


def set_echo(on):
    """Prints every utterance on standard output from now on (or no longer)."""
    global _echo
    _echo = bool(on)


def _echo_line(text):
    try:
        sys.stdout.write(text.replace("\r", " ").replace("\n", " ") + "\n")
        sys.stdout.flush()
    except Exception:
        pass


def _write_records(text, interrupt):
    folder = os.environ.get("QL_RECORD_DIR")
    if folder:
        try:
            # A character UTF-8 cannot hold (a lone surrogate) is written as "?".
            with open(os.path.join(folder, "speech.jsonl"), "a", encoding="utf-8",
                      errors="replace") as f:
                f.write(json.dumps({"text": text, "interrupt": interrupt},
                                   ensure_ascii=False) + "\n")
                f.flush()
        except OSError:
            pass
    log = os.environ.get("QL_SPEECH_LOG")
    if log:
        try:
            with open(log, "a", encoding="utf-8", errors="replace") as f:
                f.write(text.replace("\n", " ") + "\n")
                f.flush()
        except OSError:
            pass


def _ensure_worker():
    global _worker
    if _worker is not None:
        return
    with _worker_lock:
        if _worker is None:
            t = threading.Thread(target=_run_worker, name="speech", daemon=True)
            t.start()
            _worker = t


def _put(item):
    global _queued
    with _handed:
        _queued += 1
    _queue.put(item)


def _finished():
    global _done
    with _handed:
        _done += 1
        _handed.notify_all()


def start():
    """Connects to the speech server now instead of at the first utterance."""
    _ensure_worker()
    _put(("connect", "", False))


def wait_until_handed_over(timeout):
    """Waits until the worker has given the speech server everything spoken so far (or found
    none to give it to), at most `timeout` seconds; true when it has."""
    deadline = time.monotonic() + timeout
    with _handed:
        target = _queued
        while _done < target:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            _handed.wait(left)
        return True


def _size_of(text):
    return len(text.encode("utf-8", "surrogatepass")) + _RECORD_BYTES


def _keep(text, interrupt):
    """Appends to the transcript and lets the oldest go while it is over a bound."""
    global _dropped, _kept_bytes
    size = _size_of(text)
    transcript.append((text, interrupt))
    _sizes.append(size)
    _kept_bytes += size
    if _kept_bytes > TRANSCRIPT_BYTES or len(transcript) > TRANSCRIPT_LIMIT:
        # Down to three quarters of both bounds, oldest first; the newest always stays.
        goal_bytes = TRANSCRIPT_BYTES * 3 // 4
        goal_count = TRANSCRIPT_LIMIT * 3 // 4
        cut, freed = 0, 0
        while cut < len(transcript) - 1 and (_kept_bytes - freed > goal_bytes or
                                             len(transcript) - cut > goal_count):
            freed += _sizes[cut]
            cut += 1
        del transcript[:cut]
        del _sizes[:cut]
        _kept_bytes -= freed
        _dropped += cut


def speak(text, interrupt=False):
    """Speaks `text` (its first UTTERANCE_LIMIT characters); with `interrupt` true it cuts off
    what is being said."""
    text = "" if text is None else str(text)
    if len(text) > UTTERANCE_LIMIT:
        text = text[:UTTERANCE_LIMIT]
    interrupt = bool(interrupt)
    with _spoken:
        _keep(text, interrupt)
        _write_records(text, interrupt)
        if _echo:
            _echo_line(text)
        _spoken.notify_all()
    _ensure_worker()
    _put(("speak", text, interrupt))
    return True


def stop_speech():
    """Silences the voice and forgets what was waiting to be said."""
    try:
        while True:
            _queue.get_nowait()
            _finished()
    except queue.Empty:
        pass
    _ensure_worker()
    _put(("stop", "", True))
    return True


def utterance_count():
    """How many utterances have been spoken since the process started."""
    with _lock:
        return _dropped + len(transcript)


def utterances_since(start):
    """The utterances numbered `start` onwards (counting from 0 at process start) and the
    number of the next one."""
    with _lock:
        first = max(0, start - _dropped)
        return list(transcript[first:]), _dropped + len(transcript)


def wait_for_speech(part, start=0, timeout=None):
    """Waits until an utterance numbered `start` or later contains `part`; returns the number
    after it, or None on timeout."""
    deadline = None if timeout is None else time.monotonic() + timeout
    with _spoken:
        while True:
            first = max(0, start - _dropped)
            for i in range(first, len(transcript)):
                if part in transcript[i][0]:
                    return _dropped + i + 1
            start = _dropped + len(transcript)
            remaining = None if deadline is None else deadline - time.monotonic()
            if remaining is not None and remaining <= 0:
                return None
            _spoken.wait(remaining)


# -- the speech server's own log ---------------------------------------------------------------

_AUDIO_FAILURES = ("Opening audio failed", "Can't initialize audio in output module")
# Lines a server writes as it starts, the first kind before its audio is set up.
_SERVER_STARTS = ("Configuration has been read from", "Speech Dispatcher started")


def server_logs():
    """Where speech-dispatcher keeps its log: the folder of a server started for this user's
    session (in the runtime folder) and that of one started on its own (in the cache folder)."""
    paths = []
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime:
        paths.append(os.path.join(runtime, "speech-dispatcher", "log", "speech-dispatcher.log"))
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    paths.append(os.path.join(cache, "speech-dispatcher", "log", "speech-dispatcher.log"))
    return paths


def server_audio_failure(paths=None):
    """The reason the newest speech-server log gives, since that server started, for having no
    sound output; None when it gives none (or no log is there)."""
    newest = None
    for path in server_logs() if paths is None else paths:
        try:
            st = os.stat(path)
        except OSError:
            continue
        if newest is None or st.st_mtime > newest[0]:
            newest = (st.st_mtime, path, st.st_size)
    if newest is None:
        return None
    _, path, size = newest
    try:
        with open(path, "rb") as f:
            f.seek(max(0, size - SERVER_LOG_TAIL))
            text = f.read(SERVER_LOG_TAIL).decode("utf-8", "replace")
    except OSError:
        return None
    for marker in _SERVER_STARTS:
        at = text.rfind(marker)
        if at >= 0:
            text = text[at:]
            break
    lines = text.splitlines()
    if not any(f in line for line in lines for f in _AUDIO_FAILURES):
        return None
    for marker in ("Opening audio failed:", "Opening sound device failed. Reason:"):
        for line in lines:
            reason = line.partition(marker)[2].strip().rstrip(".").strip()
            if reason:
                return reason
    return "it could not open its sound output"


# -- the voice --------------------------------------------------------------------------------

class _Voice:
    """The connection to speech-dispatcher, made on first use and dropped on any failure."""

    def __init__(self):
        self.client = None
        self.next_try = 0.0
        self.told = False
        self.told_no_audio = False
        self.audio_check_at = None   # when to read the server's log again; None: not pending
        self.spoke_since_connect = False

    def _connect(self):
        if self.client is not None:
            return self.client
        now = time.monotonic()
        if now < self.next_try:
            return None
        self.next_try = now + RETRY_SECONDS
        try:
            import speechd
        except ImportError as e:
            self._unavailable("the speech-dispatcher client for Python is not installed (%s)" % e)
            return None
        try:
            self.client = speechd.SSIPClient("quorland", autospawn=_AUTOSPAWN)
        except Exception as e:
            self.client = None
            self._unavailable(str(e) or type(e).__name__)
            return None
        self.spoke_since_connect = False
        self.check_audio()
        return self.client

    def check_audio(self):
        """Says once per process when the server's log tells that it has no sound output."""
        self.audio_check_at = None
        if self.told_no_audio or self.client is None:
            return
        try:
            reason = server_audio_failure()
        except Exception:
            reason = None
        if reason is None:
            return
        self.told_no_audio = True
        diagnostics.note("Speech has no audio output: the speech server could not open its "
                         "sound output (%s). Spoken texts are not heard; --echo-speech prints "
                         "them on the terminal." % reason)

    def _unavailable(self, reason):
        """Says once per process that no speech server answers; the tries go on quietly."""
        if self.told:
            return
        self.told = True
        # The client library's errors run over several lines; the note is one.
        reason = "; ".join(part.strip() for part in reason.splitlines()
                           if part.strip() and not part.strip().endswith(": None"))
        diagnostics.note("Speech is not available: %s. Nothing is spoken until a speech "
                         "server answers; it is tried again every %d seconds."
                         % (reason.rstrip("."), RETRY_SECONDS))

    def _drop(self):
        client, self.client = self.client, None
        if client is not None:
            try:
                client.close()
            except Exception:
                pass

    def say(self, text, interrupt):
        client = self._connect()
        if client is None:
            return
        try:
            if interrupt:
                client.cancel()
            if text:
                # The voice takes UTF-8: a lone surrogate is said as "?".
                client.speak(text.encode("utf-8", "replace").decode("utf-8"))
                if not self.spoke_since_connect:
                    self.spoke_since_connect = True
                    if not self.told_no_audio:
                        self.audio_check_at = time.monotonic() + AUDIO_CHECK_DELAY_S
        except Exception:
            self._drop()

    def stop(self):
        if self.client is None:
            return
        try:
            self.client.cancel()
        except Exception:
            self._drop()


def _run_worker():
    voice = _Voice()
    while True:
        try:
            wait = None
            if voice.audio_check_at is not None:
                wait = max(0.0, voice.audio_check_at - time.monotonic())
            try:
                kind, text, interrupt = _queue.get(timeout=wait)
            except queue.Empty:
                voice.check_audio()
                continue
            try:
                if kind == "stop":
                    voice.stop()
                elif kind == "connect":
                    voice._connect()
                else:
                    voice.say(text, interrupt)
            finally:
                _finished()
        except Exception:
            pass
