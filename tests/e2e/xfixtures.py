"""A real X display for tests that drive the game window as a player would.

`xvfb` (fixture) starts Xvfb on a free display number and gives its name (":91"); it skips the
test when Xvfb or xdotool is missing.

`EchoedSpeech(stream)` reads what a client prints on its standard output (its speech echoed,
with --echo-speech or QL_ECHO_SPEECH=1) on a thread of its own: `wait_for(text)` waits until a
line holding the text comes (failing the test after `limit_s`), `heard` keeps every line read,
and `rest()` waits for the stream to end and gives every line.
"""
import os
import queue
import select
import shutil
import subprocess
import threading
import time

import pytest


def start_xvfb(number):
    """Xvfb on display `number`, once it serves clients; None when it ended before that (the
    number was taken: Xvfb's lock file makes that check atomic between servers started side
    by side)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen",
                               "0", "640x480x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    # Xvfb writes the number and then a newline to the pipe when it is ready, and ends if the
    # pipe is closed before it wrote both; the pipe ends early if Xvfb exits.
    told = b""
    deadline = time.monotonic() + 10
    try:
        while not told.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                break
            told += chunk
    finally:
        os.close(read_end)
    if told.decode().strip() == str(number):
        return server
    server.kill()
    server.wait()
    return None


class EchoedSpeech:
    def __init__(self, stream):
        self.lines = queue.Queue()
        self.heard = []
        self.reader = threading.Thread(
            target=lambda: [self.lines.put(l.rstrip("\n")) for l in stream], daemon=True)
        self.reader.start()

    def wait_for(self, text, limit_s=20):
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            self.heard.append(line)
            if text in line:
                return
        pytest.fail("not heard: %r; heard %r" % (text, self.heard[-15:]))

    def rest(self, limit_s=10):
        self.reader.join(limit_s)
        while not self.lines.empty():
            self.heard.append(self.lines.get())
        return self.heard


@pytest.fixture
def xvfb():
    if not (shutil.which("Xvfb") and shutil.which("xdotool")):
        pytest.skip("Xvfb and xdotool are needed")
    server = None
    give_up = time.monotonic() + 20
    for n in range(91, 160):
        if time.monotonic() > give_up:
            break
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        server = start_xvfb(n)
        if server is not None:
            break
    if server is None:
        pytest.skip("Xvfb did not start on a free display")
    yield ":%d" % n
    server.terminate()
    try:
        server.wait(5)
    except subprocess.TimeoutExpired:
        server.kill()
