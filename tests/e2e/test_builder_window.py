"""A builder form answered in the real game window: keys typed by xdotool under Xvfb, each
answer once its prompt has been heard (the client's speech echoed on its standard output)."""
import json
import os
import subprocess

from buildfixtures import checkpoint, map_text, script
from gamefixtures import EPILOGUE, PRELUDE
from xfixtures import EchoedSpeech, xvfb  # noqa: F401  (fixture)

WINDOW = r"""
import Miscellaneous, sdl
assert sdl.init()
Miscellaneous.show_game_window("Quorland")
print("ready", flush=True)
"""

RECORD = "addsign sign:3:4:0:Shop here"


def test_a_sign_built_by_typing_into_the_window(workdir, scripted_server, xvfb):
    server = scripted_server(script(
        ("send", 0, "buildsign"), ("expect", 0, RECORD),
        ("send", 0, "mapdata " + map_text(RECORD)), checkpoint("map loaded")), time_limit=90)
    code = (PRELUDE.replace("PORT", str(server.port)) +
            "\nWATCH = '[[s.x, s.y, s.z, s.text] for s in g.signs]'\n" +
            EPILOGUE.replace("events.push_keys(KEYS)\n", WINDOW).replace("AFTER", ""))
    env = dict(os.environ, DISPLAY=xvfb, SDL_VIDEODRIVER="x11", QL_ECHO_SPEECH="1")
    errors = open("client.err", "w+")
    proc = subprocess.Popen(["/usr/bin/python3", "-c", code], env=env, stdout=subprocess.PIPE,
                            stderr=errors, text=True)
    speech = EchoedSpeech(proc.stdout)
    wait_for = speech.wait_for

    def xdo(*args):
        subprocess.run(["xdotool"] + list(args), env=env, check=True, timeout=10,
                       capture_output=True)

    try:
        wait_for("ready")
        win = subprocess.run(["xdotool", "search", "--sync", "--pid", str(proc.pid)], env=env,
                             capture_output=True, text=True, timeout=10).stdout.split()
        assert win, "the game window is not on the display"
        xdo("windowfocus", "--sync", win[0])
        for prompt, answer in (("enter the x of your sign", "3"), ("enter the y of your sign", "4"),
                               ("enter the z of your sign", "0"),
                               ("enter the text of your sign", "Shop here")):
            wait_for(prompt)
            xdo("type", "--delay", "30", answer)
            xdo("key", "Return")
        wait_for("map loaded")
        xdo("key", "alt+F4")
        proc.wait(30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(10)
    errors.seek(0)
    err = errors.read()
    errors.close()
    result = [l for l in speech.rest() if l.startswith("OUT ")]
    assert proc.returncode == 0 and result, err[-3000:]
    assert server.wait(20) == 0, server.reason()
    assert json.loads(result[-1][4:])["state"]["watch"] == [[3, 4, 0, "Shop here"]]
