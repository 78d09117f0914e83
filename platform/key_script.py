"""The key script: a scripted keyboard and mouse for tests, played frame by frame by `events`.

The environment value QL_KEY_SCRIPT names a text file of steps, one a line; blank lines and
lines starting with "#" are skipped. It is read at the first frame. Key names are the `K_*`
names without "K_" in any case ("RETURN", "return", "a", "F1", "LSHIFT"), or a number.

    key NAME [NAME ...]   press the keys in this frame; they come up in the next frame.
                          NAME may join keys with "+" ("LCTRL+v"): all go down together.
    hold NAME             press the key and keep it held (no frame passes)
    release NAME          let a held key come up (no frame passes)
    text TEXT             type TEXT in this frame (the rest of the line; \\n, \\t, \\s for a
                          blank at the end, \\\\ for a backslash)
    frames N              let N frames pass with nothing (this one included)
    sleep_ms N            let N milliseconds pass with nothing (frames go on)
    wait_speech TEXT      hold the script until an utterance containing TEXT (the rest of the
                          line) has been spoken since the previous wait_speech matched (since
                          the start for the first); after QL_KEY_SCRIPT_TIMEOUT seconds
                          (default 30) without it the process reports it on stderr and ends
                          with exit code 97
    mouse_move X Y        put the cursor at X, Y (no frame passes)
    mouse_down B / mouse_up B   press or release mouse button B (no frame passes)
    click B               press button B in this frame; it comes up in the next frame
    exit N                end the process at once with exit code N

Steps run in order at each frame until one of them lets the frame pass (key, text, frames,
sleep_ms, click, or a wait_speech still waiting). In-process tests queue the same steps with
events.push_keys([...]) (a key code stands for "key" of that key); there the exit and the
time-out of a wait raise windows.ProcessExit in place of the end (windows.raise_on_exit).

A Script reads and runs the steps; what they do to the frame's keys and mouse is left to the
keyboard it is given (events gives its own): tap(code), hold(code), release(code), type(text),
move_mouse(x, y), mouse(button, down) and click(button), each also given the frame's list of
events to append to.
"""
import collections
import os
import sys
import threading
import time

import speech as _speech
import windows as _windows

__all__ = ["Script", "parse_step", "SCRIPT_TIMEOUT_EXIT"]

SCRIPT_TIMEOUT_EXIT = 97


def _unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "s": " ", "\\": "\\"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def parse_step(line, key_code, where="step"):
    """One script line as (kind, value), its key names read by `key_code`; None for a blank or
    comment line. A line that is no step raises ValueError naming `where`."""
    stripped = line.strip()
    if not stripped or stripped.startswith("#"):
        return None
    word, _, rest = line.lstrip().partition(" ")
    word = word.strip().lower()
    rest_stripped = rest.strip()
    try:
        if word == "key":
            groups = [[key_code(n) for n in token.split("+") if n]
                      for token in rest_stripped.split()]
            if not groups:
                raise ValueError("no key named")
            return ("key", [c for g in groups for c in g])
        if word in ("hold", "release"):
            return (word, key_code(rest_stripped))
        if word == "text":
            return ("text", _unescape(rest.rstrip("\r\n")))
        if word in ("frames", "sleep_ms", "exit"):
            return (word, int(rest_stripped))
        if word == "wait_speech":
            if not rest_stripped:
                raise ValueError("no text to wait for")
            return ("wait_speech", rest_stripped)
        if word == "mouse_move":
            x, y = rest_stripped.split()
            return ("mouse_move", (int(x), int(y)))
        if word in ("mouse_down", "mouse_up", "click"):
            return (word, int(rest_stripped))
    except ValueError as exc:
        raise ValueError("%s: %r: %s" % (where, line.strip(), exc)) from None
    raise ValueError("%s: unknown step %r" % (where, line.strip()))


def _script_timeout():
    try:
        return float(os.environ.get("QL_KEY_SCRIPT_TIMEOUT", "30"))
    except ValueError:
        return 30.0


class Script:
    """The queued steps and where the script stands in them. Steps may be queued from any
    thread; advance() runs on the thread that makes the frames."""

    def __init__(self, key_code, keyboard):
        self._key_code = key_code
        self._keyboard = keyboard
        self._lock = threading.Lock()
        self._steps = collections.deque()
        self._frames_left = 0
        self._sleep_until = None
        self._speech_cursor = 0
        self._wait_started = None

    def load(self, path):
        """Reads a key script file and queues its steps; gives how many were queued."""
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        steps = []
        for number, line in enumerate(lines, 1):
            step = parse_step(line, self._key_code, "%s line %d" % (path, number))
            if step is not None:
                steps.append(step)
        with self._lock:
            self._steps.extend(steps)
        return len(steps)

    def push(self, steps):
        """Queues steps: key codes (pressed for one frame each) or script lines."""
        parsed = []
        for s in steps:
            if isinstance(s, int) and not isinstance(s, bool):
                parsed.append(("key", [s]))
            else:
                step = parse_step(str(s), self._key_code)
                if step is not None:
                    parsed.append(step)
        with self._lock:
            self._steps.extend(parsed)

    def pending(self):
        with self._lock:
            return len(self._steps)

    def reset(self):
        """Forgets every queued step and the script's position; a wait_speech from now on
        counts only what is spoken after this."""
        with self._lock:
            self._steps.clear()
        self._frames_left = 0
        self._sleep_until = None
        self._wait_started = None
        self._speech_cursor = _speech.utterance_count()

    def advance(self, events):
        """Runs the steps due in this frame, appending what they do to `events`."""
        keyboard = self._keyboard
        while True:
            if self._frames_left > 0:
                self._frames_left -= 1
                return
            if self._sleep_until is not None:
                if time.monotonic() < self._sleep_until:
                    return
                self._sleep_until = None
            with self._lock:
                if not self._steps:
                    return
                kind, value = self._steps[0]
                if kind == "wait_speech":
                    if not self._heard(value):
                        return
                    self._steps.popleft()
                    continue
                self._steps.popleft()
            if kind == "key":
                for code in value:
                    keyboard.tap(code, events)
                return
            if kind == "hold":
                keyboard.hold(value, events)
            elif kind == "release":
                keyboard.release(value, events)
            elif kind == "text":
                keyboard.type(value, events)
                return
            elif kind == "frames":
                self._frames_left = max(0, value - 1)
                return
            elif kind == "sleep_ms":
                self._sleep_until = time.monotonic() + max(0, value) / 1000.0
                return
            elif kind == "mouse_move":
                keyboard.move_mouse(value[0], value[1], events)
            elif kind == "mouse_down":
                keyboard.mouse(value, True, events)
            elif kind == "mouse_up":
                keyboard.mouse(value, False, events)
            elif kind == "click":
                keyboard.click(value, events)
                return
            elif kind == "exit":
                try:
                    sys.stdout.flush()
                    sys.stderr.flush()
                except Exception:
                    pass
                _windows.end_now(value)

    def _heard(self, text):
        """True once an utterance holding `text` was spoken since the last wait matched; ends
        the process when none has come within the script's time-out."""
        said, count = _speech.utterances_since(self._speech_cursor)
        hit = next((i for i, (spoken, _) in enumerate(said) if text in spoken), None)
        if hit is None:
            now = time.monotonic()
            if self._wait_started is None:
                self._wait_started = now
            elif now - self._wait_started > _script_timeout():
                sys.stderr.write("key script: nothing containing %r was spoken within "
                                 "%g seconds\n" % (text, _script_timeout()))
                sys.stderr.flush()
                _windows.end_now(SCRIPT_TIMEOUT_EXIT)
            return False
        self._speech_cursor = count - len(said) + hit + 1
        self._wait_started = None
        return True
