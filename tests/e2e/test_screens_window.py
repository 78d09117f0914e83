"""The main road in a real window: the launcher under Xvfb, typed on with xdotool, against the
local world, from the start through the lobby and its chat, the log-in options and an account,
into the game (a step), Escape answered "Yes" back to the lobby, out of the lobby and out of the
client; what the client says is read from its echoed speech."""
import importlib.util
import json
import os
import subprocess
import time

import pytest

from conftest import MODULES, ROOT
from xfixtures import EchoedSpeech, xvfb  # noqa: F401  (fixture)

HAVE_SDL = importlib.util.find_spec("_qlsdl") is not None

# The launcher, started from a small wrapper: where this build has no server-command handler
# yet, the dialogs' frames run without the world tick.
WRAPPER = r"""
import importlib.machinery, importlib.util, os, sys
root = sys.argv[1]
sys.path[:0] = [os.path.join(root, "platform"), sys.argv[2]]
spec = importlib.util.spec_from_loader(
    "launcher", importlib.machinery.SourceFileLoader("launcher", os.path.join(root, "tools", "quorland")))
launcher = importlib.util.module_from_spec(spec)
spec.loader.exec_module(launcher)
import quorland
if not hasattr(quorland, "netloop"):
    quorland.mainloop = lambda *a: None
sys.exit(launcher.main(sys.argv[3:]))
"""


@pytest.mark.skipif(not HAVE_SDL, reason="the native helper _qlsdl is not built")
def test_the_road_to_the_lobby_chat_in_a_real_window(workdir, xvfb, world_server):
    env = dict(os.environ, DISPLAY=xvfb, SDL_VIDEODRIVER="x11")
    env.pop("QL_KEY_SCRIPT", None)
    proc = subprocess.Popen(
        ["/usr/bin/python3", "-c", WRAPPER, ROOT, MODULES, "--echo-speech", "--server",
         "127.0.0.1:%d" % world_server.port],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    wait_for = EchoedSpeech(proc.stdout).wait_for

    def xdo(*args):
        subprocess.run(["xdotool"] + list(args), env=env, check=True, timeout=10,
                       capture_output=True)

    try:
        wait_for("Select your language")
        win = subprocess.run(["xdotool", "search", "--sync", "--pid", str(proc.pid)],
                             env=env, capture_output=True, text=True, timeout=10).stdout.split()
        assert win, "the game window is not on the display"
        xdo("windowfocus", "--sync", win[0])
        time.sleep(0.3)
        xdo("key", "Escape")
        wait_for("an error occurred")
        xdo("key", "Return")
        wait_for("Enter a name for lobby")
        xdo("type", "--delay", "30", "ann")
        xdo("key", "Return")
        wait_for("Connect to the lobby")
        xdo("key", "Return")
        wait_for("Connecting to the server, Please wait")
        wait_for("do not have an internet connection")   # no web server here: the update check
        xdo("key", "Return")
        wait_for("Lobby players.")
        for _ in range(3):
            xdo("key", "Tab")
        wait_for("Enter Your Message.")
        xdo("type", "--delay", "30", "hello")
        xdo("key", "Tab")
        wait_for("Send")
        xdo("key", "Return")
        wait_for("ann: hello")
        xdo("key", "shift+Tab")
        xdo("key", "shift+Tab")
        wait_for("Login Options")
        xdo("key", "Return")
        wait_for("Login to the game as")
        xdo("key", "Tab")
        xdo("key", "Return")                              # set up an existing account
        wait_for("enter your username")
        xdo("type", "--delay", "30", "ann")
        xdo("key", "Tab")
        xdo("type", "--delay", "30", "secret")
        xdo("key", "Tab")
        xdo("key", "Return")
        wait_for("Account Setting Saved")
        wait_for("Login to the game as ann")
        xdo("key", "Return")
        wait_for("Town square")                          # the zone of the start, in the game
        time.sleep(0.5)
        xdo("key", "Up")
        time.sleep(0.5)
        xdo("key", "Escape")
        wait_for("Are you sure you want to exit?")
        xdo("key", "Down")
        wait_for("Yes")
        xdo("key", "Return")
        wait_for("exiting...")
        wait_for("Lobby players.")
        # The lobby has no cancel key: Tab on to its Leave button.
        for _ in range(8):
            xdo("key", "Tab")
            try:
                wait_for("Leave from the lobby", limit_s=1.0)
                break
            except pytest.fail.Exception:
                continue
        xdo("key", "Return")
        wait_for("exiting from the lobby")
        wait_for("Connect to the lobby")                 # the start dialog again
        for _ in range(8):
            xdo("key", "Tab")
            try:
                wait_for("Exit the game", limit_s=1.0)
                break
            except pytest.fail.Exception:
                continue
        xdo("key", "Return")
        assert proc.wait(15) == 0                        # the client ends, settings saved
    finally:
        proc.kill()
        proc.wait(10)
    with open(os.path.join(world_server.folder, "received.jsonl"), encoding="utf-8") as f:
        texts = [json.loads(l).get("text", "") for l in f if l.strip()]
    assert "lobbychat hello" in texts
    assert "login ann <password withheld>" in texts
    assert any(t.startswith("move_to ") for t in texts)   # the step in the world
    assert "close" in texts
