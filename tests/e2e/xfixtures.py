"""A real X display for tests that drive the game window as a player would.

`xvfb` (fixture) starts Xvfb on a free display number and gives its name (":91"); it skips the
test when Xvfb or xdotool is missing.
"""
import os
import select
import shutil
import subprocess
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
