"""Processor time of a client standing idle in the game.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/idle_cpu.py [SECONDS]

Starts the local world server and the whole client (tools/quorland) in a fresh working folder
with the starter sounds, lets a key script take the newcomer's road into the game (language
dialog, lobby name, lobby, log-in options, a new account, the game log-in), and then touches no
key. Once the server has received the game entry, the bench waits two seconds for the map load
to settle and reads the client's processor time (every thread's time on a processor, as the
scheduler counts it in /proc) at the start and at the end of SECONDS (default 30). Printed:
that time as a share of one core (goal: under 5 %), each thread's share, and the passes of the
play loop per second with the world tick's part of each, read from the same window.

Sound goes to OpenAL Soft's null device (it still mixes, as on a sound card), the window is
SDL's dummy one and speech is only printed.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
GOAL_SHARE = 0.05
SETTLE_S = 2.0

# The newcomer's road into the game, as a player types it.
KEYS = [
    "wait_speech Select your language", "key ESCAPE",
    "wait_speech an error occurred", "key RETURN",
    "wait_speech Enter a name for lobby", "text ann", "key RETURN",
    "wait_speech Connect to the lobby", "key RETURN",
    "wait_speech internet connection", "key RETURN",       # no web server for the update check
    "wait_speech Lobby players.",
    "key TAB", "key TAB", "wait_speech Login Options", "key RETURN",
    "wait_speech Login to the game as", "key TAB", "key RETURN",
    "wait_speech enter your username", "text ann", "key TAB", "text secret",
    "key TAB", "key RETURN",
    "wait_speech Account Setting Saved",
    "wait_speech Login to the game as ann", "key RETURN",
    "sleep_ms 600000",
]


def thread_seconds(pid):
    """{thread id: (name, seconds on a processor)} for every thread of the process, from the
    scheduler's own count (nanoseconds), not from the coarse clock-tick sampling of /stat."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                ns = int(f.read().split()[0])
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
        except (FileNotFoundError, ProcessLookupError, ValueError, IndexError):
            continue
        out[int(tid)] = (name, ns / 1e9)
    return out


def entered(log_path):
    try:
        with open(log_path, encoding="utf-8") as f:
            for line in f:
                if line.strip() and json.loads(line).get("text", "").startswith("offlinelobby "):
                    return True
    except FileNotFoundError:
        pass
    return False


def _listening(path):
    """The port the server said it listens on ("listening 127.0.0.1 PORT"), or None."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("listening "):
                return int(line.split()[2])
    return None


def passes_so_far(path):
    """(passes, seconds spent in the world tick) so far, as the client last wrote them."""
    try:
        with open(path) as f:
            passes, tick = f.read().split()
        return int(passes), float(tick)
    except (FileNotFoundError, ValueError):
        return None


def main(seconds=30.0):
    modules = os.path.abspath(os.environ.get("QL_MODULE_DIR",
                                             os.path.join(ROOT, "build", "modules")))
    top = tempfile.mkdtemp(prefix="ql-idle-")
    work, home, runtime = (os.path.join(top, d) for d in ("work", "home", "runtime"))
    for d in (work, home):
        os.makedirs(d)
    os.makedirs(runtime, mode=0o700)
    subprocess.run([os.path.join(ROOT, "tools", "make-starter-sounds"), work], check=True,
                   stdout=subprocess.DEVNULL)
    script = os.path.join(top, "keys.txt")
    with open(script, "w") as f:
        f.write("\n".join(KEYS) + "\n")
    counter = os.path.join(top, "passes")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
               SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", ALSOFT_DRIVERS="null",
               QL_SPEECH_AUTOSPAWN="0", QL_KEY_SCRIPT=script, QL_KEY_SCRIPT_TIMEOUT="60",
               QL_MODULE_DIR=modules, QL_PASS_COUNTER=counter)
    log = os.path.join(top, "received.jsonl")
    server_out = os.path.join(top, "server.out")
    with open(server_out, "w") as out:
        server = subprocess.Popen([PYTHON, os.path.join(ROOT, "tools", "qlserver.py"),
                                   "--world", "--port", "0", "--log", log,
                                   "--time-limit", str(seconds + 120)], cwd=ROOT, stdout=out,
                                  stderr=subprocess.STDOUT)
    client = None
    try:
        end = time.monotonic() + 20
        port = None
        while port is None:
            port = _listening(server_out)
            if port is None and (server.poll() is not None or time.monotonic() > end):
                print("idle client: the world server did not start")
                return 1
            time.sleep(0.02)
        with open(os.path.join(top, "client.out"), "w") as out:
            client = subprocess.Popen(
                [PYTHON, "-c", _CLIENT, os.path.join(ROOT, "tools", "quorland"), str(port)],
                cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=out,
                stderr=subprocess.STDOUT)
        end = time.monotonic() + 90
        while not entered(log):
            if client.poll() is not None or time.monotonic() > end:
                with open(os.path.join(top, "client.out")) as f:
                    tail = f.read()[-2000:]
                print("idle client: the client did not reach the game:\n" + tail)
                return 1
            time.sleep(0.05)
        time.sleep(SETTLE_S)
        t0, th0, p0 = time.monotonic(), thread_seconds(client.pid), passes_so_far(counter)
        time.sleep(seconds)
        t1, th1, p1 = time.monotonic(), thread_seconds(client.pid), passes_so_far(counter)
        if client.poll() is not None:
            print("idle client: the client ended while it stood idle")
            return 1
    finally:
        for p in (client, server):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(top, ignore_errors=True)
    spent = sum(sec - th0.get(tid, (name, 0.0))[1] for tid, (name, sec) in th1.items())
    share = spent / (t1 - t0)
    verdict = "ok" if share < GOAL_SHARE else "ABOVE GOAL"
    print("a client standing idle in the local world for %.0f s:" % (t1 - t0))
    print("  processor time %6.2f s = %5.2f %% of one core (goal < %.0f %%) %s" % (
        spent, share * 100, GOAL_SHARE * 100, verdict))
    if p0 is not None and p1 is not None:
        n = p1[0] - p0[0]
        print("  passes of the play loop: %.0f per second; the world tick %.0f us of each" % (
            n / (t1 - t0), (p1[1] - p0[1]) / max(n, 1) * 1e6))
    print("  by thread (share of one core):")
    for tid, (name, sec) in sorted(th1.items(), key=lambda kv: -kv[1][1]):
        spent = sec - th0.get(tid, (name, 0.0))[1]
        if spent > 0:
            print("    %-16s %5.2f %%%s" % (name, spent / (t1 - t0) * 100,
                                           " (main)" if tid == client.pid else ""))
    return 0 if share < GOAL_SHARE else 1


# Runs the launcher with the local world as its server and counts the play loop's passes in a
# file (with the time spent in the world tick, written once a second), so the bench can tell the rate.
_CLIENT = r"""
import os, runpy, sys, threading, time
launcher, port = sys.argv[1], sys.argv[2]
counter = os.environ["QL_PASS_COUNTER"]
count = [0, 0.0]
def count_passes():
    import quorland as q
    tick = q.mainloop
    clock = time.perf_counter
    def mainloop(*a):
        t = clock()
        try:
            return tick(*a)
        finally:
            count[0] += 1
            count[1] += clock() - t
    q.mainloop = mainloop
def write_counts():
    while True:
        time.sleep(1)
        with open(counter + ".tmp", "w") as f:
            f.write("%d %.9f" % (count[0], count[1]))
        os.replace(counter + ".tmp", counter)
threading.Thread(target=write_counts, daemon=True).start()
sys.argv = [launcher, "--echo-speech", "--server", "127.0.0.1:" + port]
import importlib.abc
class _Hook(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name == "quorland":
            sys.meta_path.remove(self)
            spec = importlib.util.find_spec(name)
            loader = spec.loader
            class _Loader(importlib.abc.Loader):
                def create_module(self, s):
                    return loader.create_module(s)
                def exec_module(self, m):
                    loader.exec_module(m)
                    count_passes()
            spec.loader = _Loader()
            return spec
        return None
import importlib.util
sys.meta_path.insert(0, _Hook())
runpy.run_path(launcher, run_name="__main__")
"""

if __name__ == "__main__":
    sys.exit(main(float(sys.argv[1]) if len(sys.argv) > 1 else 30.0))
