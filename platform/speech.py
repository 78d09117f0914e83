"""Speech output.

`speak(text, interrupt=None, waiting=False)` and `stop_speech()` may be called from any thread
and never wait for the voice: the caller only appends to the transcript and to the lines the
voice is to say, which one daemon worker hands, one at a time, to speech-dispatcher
(python3-speechd) when it is importable and a server answers. The worker connects lazily, lets
speech-dispatcher start its server as it does for any program (QL_SPEECH_AUTOSPAWN=0 turns
that off, as the tests do), and when none answers it tries again at most every
`RETRY_SECONDS`. The first time no server can be reached it says so once, on the terminal
(standard error) and in the client's log ("Speech is not available: " and the reason): a
player who hears nothing must be able to find out why. `start()` makes that first try at once
instead of at the first utterance (the launcher calls it).

What is said, and when. The worker gives the server the next line only once the one before has
been said (the server reports its end) or cut, so the lines still waiting are kept here, where
a newer line can still change them:
  - `interrupt` true cuts the line being said and forgets every line still waiting;
  - a waiting line (`waiting` true: one that only asks the player to wait, such as
    "connecting to the server..." or "logging in") queues like any other line;
  - any other line reports something, and once it is there the waiting lines that have not
    been said are stale: they are forgotten. Given with the text alone (`interrupt` None, the
    default), such a line also cuts a waiting line that is being said; with `interrupt` false
    it is said after it.
  Otherwise a line with the text alone, like one with `interrupt` false, is said after the
  ones before it. A server that reports no end is not waited for longer than the line could
  take (`_allowance`). At most `PENDING_LIMIT` lines wait; beyond that the oldest are
  forgotten. Every line is kept in the transcript, said or not.

A server that answers but cannot open a sound output of its own speaks into nothing. Its log
says so ("Opening audio failed", "Can't initialize audio in output module"); the worker reads
the newest log of the server (`server_logs()`) once it has connected and again shortly after
the first utterance it handed over, and when the log since the server's start holds such a
line it says once, like the note above: "Speech has no audio output: " and the reason.
`wait_until_handed_over(timeout)` lets a process that is about to end have its last words
given to the server first: every line still waiting is handed over at once.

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
({"text": ..., "interrupt": ..., "at": ...}, "waiting": true for a waiting line; "at" is the
time.monotonic() of the call), and when QL_SPEECH_LOG names a file the text alone is appended
to it, one line each; both are written and flushed by the caller, so a test can read them after
the process has ended. With QL_RECORD_DIR, what became of each line is appended to
QL_RECORD_DIR/voice.jsonl once it is settled: {"text", "waiting", "how", "asked", "handed",
"begun", "ended"}, "how" being "end" (said whole), "cancel" (cut by the server), "cut" (cut
here), "unconfirmed" (no end was reported in time), "dropped" (never handed over) or
"no voice" (no server to hand it to); the times are time.monotonic(), null where none.
"""
import collections
import json
import os
import sys
import threading
import time

import diagnostics

__all__ = ["speak", "stop_speech", "transcript", "utterances_since", "utterance_count",
           "wait_for_speech", "set_echo", "echoing", "start", "wait_until_handed_over",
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
# At most this many lines wait for the voice; beyond it the oldest are forgotten.
PENDING_LIMIT = 1000
# A line is waited for at most this long, plus this long a character, when the server reports
# no end (a slow voice says some fifteen characters a second).
ALLOWANCE_S = 2.0
ALLOWANCE_PER_CHAR_S = 0.2

transcript = []
_sizes = []                  # the counted bytes of each utterance of `transcript`, in step
_kept_bytes = 0
_dropped = 0                 # utterances removed from the front of `transcript`
_lock = threading.Lock()
_spoken = threading.Condition(_lock)
_worker = None
_worker_lock = threading.Lock()
_echo = os.environ.get("QL_ECHO_SPEECH", "0") not in ("", "0")


def set_echo(on):
    """Prints every utterance on standard output from now on (or no longer)."""
    global _echo
    _echo = bool(on)


def echoing():
    """True while every utterance is printed on standard output (set_echo)."""
    return _echo


def _echo_line(text):
    try:
        sys.stdout.write(text.replace("\r", " ").replace("\n", " ") + "\n")
        sys.stdout.flush()
    except Exception:
        pass


def _append_record(kind, record):
    folder = os.environ.get("QL_RECORD_DIR")
    if folder:
        try:
            # A character UTF-8 cannot hold (a lone surrogate) is written as "?".
            with open(os.path.join(folder, kind + ".jsonl"), "a", encoding="utf-8",
                      errors="replace") as f:
                f.write(json.dumps(record, ensure_ascii=False) + "\n")
                f.flush()
        except OSError:
            pass


def _write_records(text, interrupt, waiting, asked):
    record = {"text": text, "interrupt": interrupt, "at": asked}
    if waiting:
        record["waiting"] = True
    _append_record("speech", record)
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


# -- the lines the voice is to say -----------------------------------------------------------

class _Line:
    """One line on its way to the voice, and what became of it."""
    __slots__ = ("text", "waiting", "asked", "handed", "begun", "ended", "how", "deadline")

    def __init__(self, text, waiting, asked):
        self.text, self.waiting, self.asked = text, waiting, asked
        self.handed = self.begun = self.ended = self.how = self.deadline = None


# _state guards everything below. It is never held while the server is spoken to: the server's
# client reports on the lines through it, from a thread of its own.
_state = threading.Condition()
_pending = collections.deque()    # the lines not handed over yet, oldest first
_voicing = []                     # lines handed over whose end has not come yet
_cut = False                      # the worker is to cut what the server says
_connect = False                  # the worker is to connect now
_flushes = 0                      # callers of wait_until_handed_over(): hand everything over
_asked_total = 0                  # lines asked for ...
_settled_total = 0                # ... and lines handed over or forgotten
_settled = []                     # settled lines whose record is not written yet


def _settle(line, how):
    """Notes what became of a line (with _state held); the first note stands."""
    if line.how is not None:
        return
    line.how = how
    if line.ended is None and how not in ("dropped", "no voice"):
        line.ended = time.monotonic()
    if os.environ.get("QL_RECORD_DIR"):
        _settled.append(line)


def _hand_over_counted():
    """Counts one line as handed over or forgotten (with _state held)."""
    global _settled_total
    _settled_total += 1
    _state.notify_all()


def _forget(keep):
    """Forgets the lines not handed over yet for which keep(line) is false (with _state
    held)."""
    kept = collections.deque()
    while _pending:
        line = _pending.popleft()
        if keep(line):
            kept.append(line)
        else:
            _settle(line, "dropped")
            _hand_over_counted()
    _pending.extend(kept)


def _queue_line(text, interrupt, waiting, asked):
    global _cut, _asked_total
    line = _Line(text, waiting, asked)
    with _state:
        if interrupt:
            _forget(lambda l: False)
            _cut = True
        elif not waiting and text:
            # A result: the lines that only asked the player to wait are stale now.
            _forget(lambda l: not l.waiting)
            if interrupt is None and _voicing and all(l.waiting for l in _voicing):
                _cut = True
        _pending.append(line)
        _asked_total += 1
        while len(_pending) > PENDING_LIMIT:
            _settle(_pending.popleft(), "dropped")
            _hand_over_counted()
        _state.notify_all()


def _allowance(text):
    return ALLOWANCE_S + ALLOWANCE_PER_CHAR_S * len(text)


def start():
    """Connects to the speech server now instead of at the first utterance."""
    global _connect
    _ensure_worker()
    with _state:
        _connect = True
        _state.notify_all()


def wait_until_handed_over(timeout):
    """Hands every line still waiting to the speech server at once and waits until the worker
    has given it everything spoken so far (or found none to give it to), at most `timeout`
    seconds; true when it has."""
    global _flushes
    deadline = time.monotonic() + timeout
    with _state:
        target = _asked_total
        _flushes += 1
        _state.notify_all()
        try:
            while _settled_total < target:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                _state.wait(left)
            return True
        finally:
            _flushes -= 1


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


def speak(text, interrupt=None, waiting=False):
    """Speaks `text` (its first UTTERANCE_LIMIT characters); with `interrupt` true it cuts off
    what is being said, with false it is said after it, and without it (None) the default
    applies (see the module's notes). A `waiting` line only asks the player to wait: a result
    spoken after it makes it stale."""
    text = "" if text is None else str(text)
    if len(text) > UTTERANCE_LIMIT:
        text = text[:UTTERANCE_LIMIT]
    waiting = bool(waiting)
    asked = time.monotonic()
    with _spoken:
        _keep(text, bool(interrupt))
        _write_records(text, bool(interrupt), waiting, asked)
        if _echo:
            _echo_line(text)
        _spoken.notify_all()
    _ensure_worker()
    _queue_line(text, None if interrupt is None else bool(interrupt), waiting, asked)
    return True


def stop_speech():
    """Silences the voice and forgets what was waiting to be said."""
    global _cut
    _ensure_worker()
    with _state:
        _forget(lambda l: False)
        _cut = True
        _state.notify_all()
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
    if runtime and os.path.isabs(runtime):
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
        self.reports = None          # the kinds of the server's reports on a line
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
        kinds = getattr(speechd, "CallbackType", None)
        self.reports = None if kinds is None else (kinds.BEGIN, kinds.END, kinds.CANCEL)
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

    def say(self, text, heard):
        """Hands `text` to the server, which tells `heard` of its begin, end and cancel; false
        when there is no server to hand it to."""
        client = self._connect()
        if client is None:
            return False
        try:
            # The voice takes UTF-8: a lone surrogate is said as "?".
            text = text.encode("utf-8", "replace").decode("utf-8")
            if self.reports is None:
                client.speak(text)
            else:
                client.speak(text, callback=heard, event_types=self.reports)
            if not self.spoke_since_connect:
                self.spoke_since_connect = True
                if not self.told_no_audio:
                    self.audio_check_at = time.monotonic() + AUDIO_CHECK_DELAY_S
            return True
        except Exception:
            self._drop()
            return False

    def stop(self):
        if self.client is None:
            return
        try:
            self.client.cancel()
        except Exception:
            self._drop()


def _reports_on(line):
    """What the server tells of one line, heard on its client's own thread: the line is said
    (or cut) and the next one may go."""
    def heard(kind, **_):
        with _state:
            if kind == "begin":
                if line.begun is None:
                    line.begun = time.monotonic()
            elif kind in ("end", "cancel"):
                if line in _voicing:
                    _voicing.remove(line)
                _settle(line, kind)
            _state.notify_all()
    return heard


def _next_task(voice):
    """Waits, with _state held, until the worker has something to do, and says what."""
    global _cut, _connect
    while True:
        now = time.monotonic()
        for line in [l for l in _voicing if l.deadline is not None and now >= l.deadline]:
            _voicing.remove(line)
            _settle(line, "unconfirmed")
        if _cut:
            _cut = False
            for line in _voicing:
                _settle(line, "cut")
            del _voicing[:]
            return "cut", None
        if _connect:
            _connect = False
            return "connect", None
        if _pending and (not _voicing or _flushes):
            line = _pending.popleft()
            line.handed = now
            # Among the lines being said from now on, so that a cut asked for meanwhile
            # covers it.
            _voicing.append(line)
            return "say", line
        if _settled:
            done = list(_settled)
            del _settled[:]
            return "records", done
        if voice.audio_check_at is not None and now >= voice.audio_check_at:
            return "audio", None
        wakes = [l.deadline for l in _voicing if l.deadline is not None]
        if voice.audio_check_at is not None:
            wakes.append(voice.audio_check_at)
        _state.wait(max(0.0, min(wakes) - now) if wakes else None)


def _say(voice, line):
    handed = bool(line.text) and voice.say(line.text, _reports_on(line))
    with _state:
        if handed:
            line.deadline = time.monotonic() + _allowance(line.text)
        else:
            if line in _voicing:
                _voicing.remove(line)
            _settle(line, "no voice" if line.text else "end")
        _hand_over_counted()


def _write_settled(lines):
    for line in lines:
        _append_record("voice", {"text": line.text, "waiting": line.waiting, "how": line.how,
                                 "asked": line.asked, "handed": line.handed,
                                 "begun": line.begun, "ended": line.ended})


def _run_worker():
    voice = _Voice()
    while True:
        try:
            with _state:
                kind, what = _next_task(voice)
            # The server is never spoken to with _state held: its client's thread reports
            # through it.
            if kind == "say":
                _say(voice, what)
            elif kind == "cut":
                voice.stop()
            elif kind == "connect":
                voice._connect()
            elif kind == "records":
                _write_settled(what)
            else:
                voice.check_audio()
        except Exception:
            pass
