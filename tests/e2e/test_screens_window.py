"""The main road in a real window, as a newcomer meets it: `tools/quorland` started as a
program under Xvfb, typed on with xdotool, against the local world and the local web server of
`make run`, with the starter sounds. From the message of the day and the language question
through the start dialog's update check, the lobby and its chat, the log-in options and an
account, into the game (a step), Escape answered "Yes" back to the lobby, out of the lobby and
out of the client; what the client says is read from its echoed speech. The terminal shows the
echoed speech and the client's own notes, and nothing of the audio libraries' probing or of a
missing sound."""
import importlib.util
import json
import os
import re
import subprocess
import time

import pytest

from conftest import HOST, ROOT
from xfixtures import EchoedSpeech, xvfb  # noqa: F401  (fixture)
from webfixtures import local_web  # noqa: F401  (fixture)

HAVE_SDL = importlib.util.find_spec("_qlsdl") is not None
LAUNCHER = os.path.join(ROOT, "tools", "quorland")
# What the audio libraries print while they probe, and the sound layer's line for a sound that
# is not in the set: none of it belongs on the terminal.
NOISE = re.compile(r"ALSA lib|jack|no sound file", re.IGNORECASE)


@pytest.mark.skipif(not HAVE_SDL, reason="the native helper _qlsdl is not built")
def test_the_newcomers_road_in_a_real_window(workdir, xvfb, world_server, local_web):
    subprocess.run([HOST, os.path.join(ROOT, "tools", "make-starter-sounds"), str(workdir)],
                   check=True, capture_output=True, timeout=120)
    env = dict(os.environ, DISPLAY=xvfb, SDL_VIDEODRIVER="x11")
    env.pop("QL_KEY_SCRIPT", None)
    errors = open(os.path.join(str(workdir), "..", "terminal-errors.txt"), "w+")
    proc = subprocess.Popen(
        [LAUNCHER, "--echo-speech", "--server", "127.0.0.1:%d" % world_server.port],
        env=env, stdout=subprocess.PIPE, stderr=errors, text=True)
    echo = EchoedSpeech(proc.stdout)
    wait_for = echo.wait_for
    heard = echo.heard

    def xdo(*args):
        subprocess.run(["xdotool"] + list(args), env=env, check=True, timeout=10,
                       capture_output=True)

    def tab_to(text, key="Tab"):
        echo.tab_to(lambda: xdo("key", key), text)

    def world_texts():
        try:
            with open(os.path.join(world_server.folder, "received.jsonl"),
                      encoding="utf-8") as f:
                return [json.loads(l).get("text", "") for l in f if l.endswith("\n")]
        except FileNotFoundError:
            return []

    def wait_until(done, what, limit_s=20):
        end = time.monotonic() + limit_s
        while not done():
            if time.monotonic() > end:
                pytest.fail("%s did not come; heard %r" % (what, heard[-15:]))
            time.sleep(0.02)

    try:
        # The message of the day, from the web server, comes first; the window is up by then.
        wait_for("Welcome to Quorland on your own computer")
        win = subprocess.run(["xdotool", "search", "--sync", "--pid", str(proc.pid)],
                             env=env, capture_output=True, text=True, timeout=10).stdout.split()
        assert win, "the game window is not on the display"
        xdo("windowfocus", "--sync", win[0])
        time.sleep(0.3)
        xdo("key", "Return")
        wait_for("Select your language")
        xdo("key", "Down")
        wait_for("english")                              # the language the web server serves
        xdo("key", "Return")
        wait_for("Enter a name for lobby")
        xdo("type", "--delay", "30", "ann")
        xdo("key", "Return")
        wait_for("Connect to the lobby")
        tab_to("Check for updates")
        xdo("key", "Return")
        wait_for("Checking for updates... Please wait.")
        wait_for("no update available at this time")     # the client is up to date
        xdo("key", "Return")
        tab_to("Connect to the lobby", key="shift+Tab")
        xdo("key", "Return")
        wait_for("Connecting to the server, Please wait")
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
        wait_until(lambda: any(t.startswith("move_to ") for t in world_texts()), "the step")
        xdo("key", "Escape")
        wait_for("Are you sure you want to exit?")
        xdo("key", "Down")
        wait_for("Yes")
        xdo("key", "Return")
        wait_for("exiting...")
        wait_for("Lobby players.")
        # The lobby has no cancel key: Tab on to its Leave button.
        tab_to("Leave from the lobby")
        xdo("key", "Return")
        wait_for("exiting from the lobby")
        wait_for("Connect to the lobby")                 # the start dialog again
        tab_to("Exit the game")
        xdo("key", "Return")
        assert proc.wait(15) == 0                        # the client ends, settings saved
    finally:
        proc.kill()
        proc.wait(10)
        echo.rest()
        errors.seek(0)
        terminal = heard + errors.read().splitlines()
        errors.close()
    assert "Connecting to the server, Please wait" in heard
    # No "no internet connection" at the lobby connection: the web server answered.
    assert not any("internet connection" in line for line in heard)
    assert not [line for line in terminal if NOISE.search(line)], terminal
    # The missing sounds are in the client's log, one line each: the starter set has them all.
    import diagnostics
    with open(diagnostics.log_path(), encoding="utf-8") as f:
        missing = [line for line in f if "no sound file" in line]
    assert missing == [], "".join(missing)
    paths = [path for _, path in local_web.requests()]
    assert "/quorland/motd/english.txt" in paths and "/runs.php?id=er2" in paths
    texts = world_texts()
    assert "lobbychat hello" in texts
    assert "login ann <password withheld>" in texts
    assert any(t.startswith("move_to ") for t in texts)   # the step in the world
    assert "close" in texts
