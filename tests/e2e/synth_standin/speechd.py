"""A stand-in for speech-dispatcher's client module (python3-speechd), for the tests that need a
voice that takes real time per line: put this folder first on the module path.

It speaks as the server does for one client: the texts it is given wait in a queue and are
said one at a time, each for QL_STANDIN_SECONDS_PER_CHAR seconds a character (0.05 unless
told) plus a tenth of a second; `cancel()` cuts the one being said and forgets those waiting.
A callback given with a text hears its "begin", "end" and "cancel" as the server reports them.
When QL_STANDIN_SYNTH_LOG names a file, every begin, end and cancel is appended to it as
{"event": ..., "text": ..., "at": time.monotonic()}: when the voice actually said what.
QL_STANDIN_REFUSE=1 makes the connection fail, as with no server.
"""
import json
import os
import threading
import time

__all__ = ["SSIPClient", "CallbackType", "SSIPCommunicationError"]

_PER_CHAR = float(os.environ.get("QL_STANDIN_SECONDS_PER_CHAR", "0.05"))
_LOG = os.environ.get("QL_STANDIN_SYNTH_LOG")


class CallbackType:
    INDEX_MARK = "index_marks"
    BEGIN = "begin"
    END = "end"
    CANCEL = "cancel"
    PAUSE = "pause"
    RESUME = "resume"


class SSIPCommunicationError(Exception):
    pass


def _log(event, text):
    if not _LOG:
        return
    with open(_LOG, "a", encoding="utf-8") as f:
        f.write(json.dumps({"event": event, "text": text, "at": time.monotonic()}) + "\n")


class SSIPClient:
    def __init__(self, name, component="default", user="unknown", address=None,
                 autospawn=None, **rest):
        if os.environ.get("QL_STANDIN_REFUSE") == "1":
            raise SSIPCommunicationError("no server answers (stand-in)")
        self._lock = threading.Condition()
        self._queue = []          # [text, callback, event_types] waiting, oldest first
        self._cancelled = 0       # how many cancels have come; the voice checks while it talks
        self._closed = False
        self._next_id = 1
        threading.Thread(target=self._voice, daemon=True).start()

    def _tell(self, entry, event):
        _log(event, entry[0])
        callback, types = entry[1], entry[2]
        if callback is not None and (types is None or event in types):
            callback(event)

    def _voice(self):
        while True:
            with self._lock:
                while not self._queue and not self._closed:
                    self._lock.wait()
                if self._closed:
                    return
                entry = self._queue.pop(0)
                cancels = self._cancelled
            self._tell(entry, CallbackType.BEGIN)
            end = time.monotonic() + 0.1 + _PER_CHAR * len(entry[0])
            with self._lock:
                while self._cancelled == cancels and not self._closed:
                    left = end - time.monotonic()
                    if left <= 0:
                        break
                    self._lock.wait(left)
                cut = self._cancelled != cancels
            self._tell(entry, CallbackType.CANCEL if cut else CallbackType.END)

    def speak(self, text, callback=None, event_types=None):
        with self._lock:
            if self._closed:
                raise SSIPCommunicationError("closed")
            self._queue.append([text, callback, event_types])
            msg_id = self._next_id
            self._next_id += 1
            self._lock.notify_all()
        return ("225", "OK MESSAGE QUEUED", [str(msg_id)])

    def cancel(self, scope=None):
        with self._lock:
            dropped, self._queue = self._queue, []
            self._cancelled += 1
            self._lock.notify_all()
        for entry in dropped:
            self._tell(entry, CallbackType.CANCEL)

    def stop(self, scope=None):
        self.cancel(scope)

    def close(self):
        with self._lock:
            self._closed = True
            self._lock.notify_all()
