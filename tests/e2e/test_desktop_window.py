"""The game window on a desktop: openbox manages the Xvfb display, so Alt+F4 typed with xdotool
never reaches the window as keys; the manager keeps it and asks the window to close. On every
screen that close request does what Alt+F4 does there without a manager: the game is left for
the lobby, and the lobby, where Alt+F4 does nothing, goes on. (A ticket dialog's case is in
test_ticket_dialogs.py.)"""
import os
import subprocess

import pytest

from gamefixtures import entry_and_play
from test_game_window import WINDOW, game_code, run_game, wait_until
from test_screens_road import PRELUDE as SCREENS, lobby_steps
from xfixtures import EchoedSpeech, window_manager, xvfb  # noqa: F401  (fixtures)


def xdo(env, *args):
    subprocess.run(["xdotool"] + list(args), env=env, check=True, timeout=10,
                   capture_output=True)


def focus_window(env, proc):
    win = subprocess.run(["xdotool", "search", "--sync", "--pid", str(proc.pid)], env=env,
                         capture_output=True, text=True, timeout=10).stdout.split()
    assert win, "the game window is not on the display"
    xdo(env, "windowfocus", "--sync", win[0])


def test_alt_f4_leaves_the_game_for_the_lobby(workdir, scripted_server, window_manager):
    env = dict(os.environ, DISPLAY=window_manager, SDL_VIDEODRIVER="x11")
    server = scripted_server([("expect_disconnect",)], time_limit=60)

    def typist(proc):
        focus_window(env, proc)
        assert proc.stdout.readline().strip() == "focused"
        assert wait_until("the entry", lambda: any(
            c == 0 and t.startswith("listen ") for c, t in server.received()))
        xdo(env, "key", "alt+F4")
        assert wait_until("close", lambda: (0, "close") in server.received()), \
            "Alt+F4 did not leave the game"

    code = game_code(server.port, []).replace("events.push_keys([])\n", WINDOW)
    out = run_game(code, env, typist)
    assert server.wait(20) == 0, server.reason()
    assert entry_and_play(server.received())[1] == [(0, "close")]
    assert out["calls"][-2:] == [["reset"], ["connectlobby"]]
    assert "exiting..." in out["state"]["spoken"]


# A screen of the client in the game window, its frames' window events watched: each close
# request is told on the standard output. The screen ends the program where it hands over.
SCREEN = SCREENS + r"""
import Miscellaneous, sdl
assert sdl.init()
Miscellaneous.show_game_window("Quorland")
print("ready", flush=True)
_pump = q.process_events
def _watched():
    frame = _pump()
    if any(e.type == events.QUIT for e in frame):
        print("window close request", flush=True)
    return frame
q.process_events = _watched
"""


class Screen:
    """The client on one screen, its echoed speech read as it comes."""

    def __init__(self, code, display):
        self.env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", QL_ECHO_SPEECH="1")
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", SCREEN + code], env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.echo = EchoedSpeech(self.proc.stdout)
        self.echo.wait_for("ready")
        focus_window(self.env, self.proc)

    def key(self, key):
        xdo(self.env, "key", key)

    def close_request(self, key, then, answer):
        """Types `key` (an Alt+F4), which the manager turns into a close request, then `then`;
        gives what was heard from the request up to the answer to `then`."""
        self.key(key)
        self.echo.wait_for("window close request")
        after = len(self.echo.heard)
        if then:
            self.key(then)
        self.echo.wait_for(answer)
        return self.echo.heard[after:]

    def end(self, tag):
        try:
            self.echo.wait_for('"tag": "%s"' % tag)
            assert self.proc.wait(15) == 0
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait(10)
            self.echo.rest()


def test_alt_f4_in_the_lobby_does_nothing_and_the_lobby_goes_on(workdir, scripted_server,
                                                                window_manager):
    server = scripted_server(lobby_steps() + [("expect", 0, "offlinelobby ann"),
                                              ("expect_disconnect",)], time_limit=60)
    s = Screen("q.anamenu = lambda: done('the start dialog')\ng.netport = %d\n"
               "q._run_screens(q.connectlobby)\n" % server.port, window_manager)
    s.echo.wait_for("Lobby players.")
    heard = s.close_request("alt+F4", "Tab", "Server message.")   # the lobby took the key
    assert not [l for l in heard if "exiting" in l or l.startswith("OUT ")], heard
    # Out of the lobby by its own button.
    s.echo.tab_to(lambda: s.key("Tab"), "Leave from the lobby")
    s.key("Return")
    s.echo.wait_for("exiting from the lobby")
    s.end("the start dialog")
    assert server.wait(20) == 0, server.reason()


def test_the_recovery_form_is_left_by_right_alt_f4_alone(workdir, window_manager):
    # The form's way out is right Alt with F4; with the left Alt the form stays.
    s = Screen("q.hesapmenu = lambda: done('the log-in options')\nq._run_screens(q.pr)\n",
               window_manager)
    s.echo.wait_for("Please enter the username")
    heard = s.close_request("alt+F4", "Tab", "Send")
    assert "Canceled" not in heard and not [l for l in heard if l.startswith("OUT ")], heard
    s.close_request("Alt_R+F4", None, "Canceled")
    s.end("the log-in options")
