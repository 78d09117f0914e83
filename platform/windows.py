"""The few Windows calls the client makes, done the Linux way.

user32.MessageBoxW shows SDL's message box when there is a display and otherwise writes
"title: text" to stderr; kernel32.ExitProcess ends the process at once, once the speech layer
has handed the speech server what is still to be said (the server says it after the process has
gone, as it would have had the lines been given it as they came). With QL_RECORD_DIR set,
both append a record (boxes.jsonl, exit.jsonl) for tests.

A test process that runs the client within itself calls `raise_on_exit()` first: from then on
the ends of the process in the platform layer (ExitProcess, and the key script's exit and
time-out through `end_now`) raise ProcessExit, carrying the exit code, instead of ending it,
so that the test that reached one fails, or sees the exit it expects, and the process goes on
with the next. A process forked from it ends as before.
"""
import json
import os
import sys

__all__ = ["user32", "kernel32", "ProcessExit", "raise_on_exit", "end_now"]

# How long the end of the process waits at most for the speech layer to hand over its lines.
_HAND_OVER_S = 1.0

# The process that asked for ProcessExit in place of its end (raise_on_exit), or None.
_raising_pid = None


class ProcessExit(BaseException):
    """The end of the process, raised in its place in a test process (`raise_on_exit`); `code`
    is the exit code it would have ended with. Not an Exception: like SystemExit it goes on up
    through every guard of the client, which ends ordinary errors only."""

    def __init__(self, code):
        super().__init__("the process would have ended here, with exit code %d" % code)
        self.code = code


def raise_on_exit():
    """From now on this process raises ProcessExit where the platform layer would end it."""
    global _raising_pid
    _raising_pid = os.getpid()


def end_now(code):
    """Ends the process at once with `code` (its low byte), or raises ProcessExit(code) in a
    process that asked for it."""
    if _raising_pid is not None and _raising_pid == os.getpid():
        raise ProcessExit(code)
    os._exit(code & 0xFF)


def _record(kind, obj):
    folder = os.environ.get("QL_RECORD_DIR")
    if not folder:
        return
    try:
        line = json.dumps(obj, ensure_ascii=False) + "\n"
        fd = os.open(os.path.join(folder, kind + ".jsonl"),
                     os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            os.write(fd, line.encode("utf-8"))
        finally:
            os.close(fd)
    except OSError:
        pass


class _User32:
    def MessageBoxW(self, hwnd, text, title, style):
        text = "" if text is None else str(text)
        title = "" if title is None else str(title)
        _record("boxes", {"title": title, "text": text, "style": style})
        shown = False
        try:
            import sdl
            if sdl.has_display():
                sdl.message_box(title, text)
                shown = True
        except Exception:
            shown = False
        if not shown:
            try:
                sys.stderr.write("%s: %s\n" % (title, text))
                sys.stderr.flush()
            except Exception:
                pass
        return 1   # IDOK

    def SetParent(self, child, parent):
        return 0


class _Kernel32:
    def ExitProcess(self, code):
        speech = sys.modules.get("speech")
        if speech is not None:
            try:
                speech.wait_until_handed_over(_HAND_OVER_S)
            except Exception:
                pass
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except Exception:
                pass
        try:
            code = int(code)
        except (TypeError, ValueError):
            code = 1
        _record("exit", {"code": code})
        end_now(code)


user32 = _User32()
kernel32 = _Kernel32()
