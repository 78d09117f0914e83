"""Processor time of a client standing idle with a ticket dialog open, beside the same client
standing idle in the game, in turns.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/dialog_cpu.py [SECONDS] [ROUNDS]

Starts Xvfb (the ticket dialogs are wxWidgets windows and need a display), the local world
server and the whole client (tools/quorland, SDL's X11 window) in a fresh working folder with
the starter sounds, and lets a key script take the newcomer's road into the game as
bench/idle_cpu.py does. The world is the local one (tools/qlserver_world.py: its map, and
Robin walking a step a second), with one addition for this bench: a line "view" on the
server's standard input sends every player in the game a ticket view on channel 4, as a
server sends one when a player opens a ticket from its menu. The bench opens a dialog that
way once and closes it with Escape (typed by xdotool, as a player types it) before measuring,
so that both sides run with the toolkit loaded. Then, in each of ROUNDS rounds (default 3),
it reads the client's processor time (every thread's, from the scheduler's count in /proc)
over SECONDS (default 10) standing idle in the game, then over SECONDS with a ticket dialog
open and nothing touched, and closes the dialog again.

Printed: each round's two shares of one core (and, beside them, the display server's), each
side's lowest share over the rounds with the client's threads in that round, and the play
loop's passes per second.
Goal: the client with the dialog open at most 1 point of a core above the client idle in the
game (the lowest of the rounds on each side).

Sound goes to OpenAL Soft's null device (it still mixes, as on a sound card), speech is only
printed, and no accessibility bus runs (NO_AT_BRIDGE).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import idle_cpu  # noqa: E402
import measure  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
GOAL_OVER_GAME = 0.01
SETTLE_S = 2.0
TITLE = "Bench ticket"
VIEW = "{}[]".join(["viewticket", TITLE, "staff: how can we help?\nann: my sword is gone",
                    "false", "false"])

# The local world, with the ticket view sent on a line "view" of standard input.
_SERVER = r"""
import argparse, os, sys, threading
sys.path.insert(0, os.path.join(sys.argv[1], "tools"))
import qlserver_world as w
from qlserver_framing import send
asked = []
def read_commands():
    for line in sys.stdin:
        asked.append(line.strip())
threading.Thread(target=read_commands, daemon=True).start()
class World(w.World):
    def tick(self):
        while asked:
            if asked.pop(0) == "view":
                for v in self.visitors.values():
                    if v.where == "game":
                        send(v.peer, 4, VIEW)
        super().tick()
w.World = World
sys.exit(w.run_world(argparse.Namespace(port=0, log=sys.argv[2],
                                        time_limit=float(sys.argv[3]))))
"""


def free_display():
    """Xvfb on a free display number, and its name; (None, None) when none started."""
    e2e = os.path.join(ROOT, "tests", "e2e")
    if e2e not in sys.path:
        sys.path.append(e2e)
    from xfixtures import start_xvfb
    for n in range(91, 160):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        server = start_xvfb(n)
        if server is not None:
            return server, ":%d" % n
    return None, None


def xdotool(env, *args, timeout=20):
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True,
                          timeout=timeout).stdout.split()


def dialog_windows(env):
    return xdotool(env, "search", "--onlyvisible", "--name", "^%s$" % TITLE)


def wait_until(check, what, limit_s=30):
    end = time.monotonic() + limit_s
    while not check():
        if time.monotonic() > end:
            raise RuntimeError(what)
        time.sleep(0.05)


def main(seconds=10.0, rounds=3):
    if not (shutil.which("Xvfb") and shutil.which("xdotool")):
        print("ticket dialog: Xvfb and xdotool are needed")
        return 1
    modules = os.path.abspath(os.environ.get("QL_MODULE_DIR",
                                             os.path.join(ROOT, "build", "modules")))
    xvfb, display = free_display()
    if xvfb is None:
        print("ticket dialog: Xvfb did not start")
        return 1
    top = tempfile.mkdtemp(prefix="ql-dialog-")
    work, env = idle_cpu.client_setup(top, modules, DISPLAY=display, SDL_VIDEODRIVER="x11",
                                      NO_AT_BRIDGE="1")
    counter = env["QL_PASS_COUNTER"]
    log = os.path.join(top, "received.jsonl")
    server_out = os.path.join(top, "server.out")
    length = 60 + rounds * (2 * seconds + 10) + 120
    with open(server_out, "w") as out:
        server = subprocess.Popen([PYTHON, "-c", _SERVER.replace("VIEW", repr(VIEW)), ROOT, log,
                                   str(length)], cwd=ROOT, stdin=subprocess.PIPE, stdout=out,
                                  stderr=subprocess.STDOUT, text=True)
    client = None
    # (share of one core, {thread: (name, share)}, passes a second, the display server's share)
    game, dialog = [], []

    def ask_for_view():
        server.stdin.write("view\n")
        server.stdin.flush()
        wait_until(lambda: dialog_windows(env), "the ticket dialog did not open")
        # Open once it holds the keyboard focus, where the player's keys go.
        wait_until(lambda: xdotool(env, "getwindowfocus") == dialog_windows(env)[:1],
                   "the ticket dialog did not take the focus")

    def close_dialog():
        xdotool(env, "key", "Escape")
        wait_until(lambda: not dialog_windows(env), "the ticket dialog did not close")

    def measured(into):
        t0, th0 = time.monotonic(), idle_cpu.thread_seconds(client.pid)
        p0, x0 = idle_cpu.passes_so_far(counter), idle_cpu.thread_seconds(xvfb.pid)
        time.sleep(seconds)
        t1, th1 = time.monotonic(), idle_cpu.thread_seconds(client.pid)
        p1, x1 = idle_cpu.passes_so_far(counter), idle_cpu.thread_seconds(xvfb.pid)
        if client.poll() is not None:
            raise RuntimeError("the client ended")
        window = t1 - t0
        threads = idle_cpu.thread_shares(th0, th1, window)
        rate = (p1 - p0) / window if p0 is not None and p1 is not None else None
        shown = sum(sec - x0.get(tid, (name, 0.0))[1] for tid, (name, sec) in x1.items())
        into.append((sum(s for _, s in threads.values()), threads, rate, shown / window))

    try:
        port = measure.listening_port(server_out, server)
        if port is None:
            print("ticket dialog: the world server did not start")
            return 1
        client = idle_cpu.start_client(top, work, env, port, log, "ticket dialog")
        if client is None:
            return 1
        window = xdotool(env, "search", "--sync", "--pid", str(client.pid))
        if window:
            xdotool(env, "windowfocus", "--sync", window[0])
        time.sleep(SETTLE_S)
        ask_for_view()
        close_dialog()
        for _ in range(rounds):
            time.sleep(SETTLE_S)
            measured(game)
            ask_for_view()
            time.sleep(SETTLE_S)
            measured(dialog)
            close_dialog()
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print("ticket dialog: %s" % e)
        with open(os.path.join(top, "client.out")) as f:
            print(f.read()[-2000:])
        return 1
    finally:
        for p in (client, server, xvfb):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(top, ignore_errors=True)

    print("a client standing idle in the local world under Xvfb, %d rounds of %.0f s in the game "
          "and %.0f s with a ticket dialog open:" % (rounds, seconds, seconds))
    for i, (g_side, d_side) in enumerate(zip(game, dialog)):
        print("  round %d: in the game %5.2f %% of one core (%s passes a second), "
              "dialog open %5.2f %%; Xvfb %.2f %% and %.2f %%" % (
                  i + 1, g_side[0] * 100, "%.0f" % g_side[2] if g_side[2] is not None else "?",
                  d_side[0] * 100, g_side[3] * 100, d_side[3] * 100))
    best_game = min(game, key=lambda s: s[0])
    best_dialog = min(dialog, key=lambda s: s[0])
    print("  lowest: in the game %5.2f %%, dialog open %5.2f %%: %+.2f points" % (
        best_game[0] * 100, best_dialog[0] * 100, (best_dialog[0] - best_game[0]) * 100))
    for label, side in (("in the game", best_game), ("dialog open", best_dialog)):
        print("  %s, by thread (share of one core):" % label)
        idle_cpu.print_threads(side[1], client.pid, least=0.0005)
    v = measure.Verdicts()
    v.check("a dialog open above the client idle in the game (points)",
            (best_dialog[0] - best_game[0]) * 100, GOAL_OVER_GAME * 100, " pt")
    return v.status()


if __name__ == "__main__":
    sys.exit(main(float(sys.argv[1]) if len(sys.argv) > 1 else 10.0,
                  int(sys.argv[2]) if len(sys.argv) > 2 else 3))
