"""Processor time of a client standing idle in the game, beside the floor of any client.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/idle_cpu.py [SECONDS]

Starts the local world server and the whole client (tools/quorland) in a fresh working folder
with the starter sounds, lets a key script take the newcomer's road into the game (language
dialog, lobby name, lobby, log-in options, a new account, the game log-in), and then touches no
key. Once the server has received the game entry, the bench waits two seconds for the map load
to settle, starts the floor program beside it, and reads the processor time of both (every
thread's time on a processor, as the scheduler counts it in /proc) at the start and at the end
of SECONDS (default 30).

The floor program (bench/native/idle_floor.c, built as build/bench/idle_floor) is what any
client of the game spends standing still: a window, an OpenAL Soft context made as the
platform makes it, and an ENet host connected to the same server, in a loop of 50 passes a
second. Printed: both shares of one core, each thread's share, and the passes of the play loop
per second with the main thread's processor time a pass beside the floor's, read from the same
window. Goals: the client at
most 0.8 points of a core above the floor, and its main thread at most 0.8 % of a core.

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import measure  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
GOAL_OVER_FLOOR = 0.008
GOAL_MAIN = 0.008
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


def passes_so_far(path):
    """The play loop's passes so far, as the client last wrote them."""
    try:
        with open(path) as f:
            return int(f.read())
    except (FileNotFoundError, ValueError):
        return None


def thread_shares(before, after, window):
    """{thread id: (name, share of one core)} between two thread_seconds readings `window`
    seconds apart (a thread born meanwhile counts from nothing)."""
    return {tid: (name, (sec - before.get(tid, (name, 0.0))[1]) / window)
            for tid, (name, sec) in after.items()}


def print_threads(table, main_tid, least=0.0):
    for tid, (name, s) in sorted(table.items(), key=lambda kv: -kv[1][1]):
        if s > least:
            print("    %-16s %5.2f %%%s" % (name, s * 100, " (main)" if tid == main_tid else ""))


def client_setup(top, modules, **extra):
    """The client's folders under `top` and its environment: the newcomer's key script, the pass
    counter (its path is the environment's QL_PASS_COUNTER), speech only printed, SDL's dummy
    window and sound and OpenAL Soft's null device unless `extra` says otherwise."""
    work, home, runtime = measure.client_folders(top)
    script = os.path.join(top, "keys.txt")
    with open(script, "w") as f:
        f.write("\n".join(KEYS) + "\n")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
               SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", ALSOFT_DRIVERS="null",
               QL_SPEECH_AUTOSPAWN="0", QL_KEY_SCRIPT=script, QL_KEY_SCRIPT_TIMEOUT="60",
               QL_MODULE_DIR=modules, QL_PASS_COUNTER=os.path.join(top, "passes"))
    env.update(extra)
    return work, env


def start_client(top, work, env, port, log, what):
    """Starts the client against the server on `port` and waits until the server's log `log`
    holds its game entry; the client's process, or None (said, under `what`) when it ended or
    did not get there within 90 s."""
    with open(os.path.join(top, "client.out"), "w") as out:
        client = subprocess.Popen(
            [PYTHON, "-c", _CLIENT, os.path.join(ROOT, "tools", "quorland"), str(port)],
            cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    end = time.monotonic() + 90
    while not entered(log):
        if client.poll() is not None or time.monotonic() > end:
            with open(os.path.join(top, "client.out")) as f:
                tail = f.read()[-2000:]
            print("%s: the client did not reach the game:\n%s" % (what, tail))
            client.kill()
            client.wait()
            return None
        time.sleep(0.05)
    return client


def main(seconds=30.0):
    modules = os.path.abspath(os.environ.get("QL_MODULE_DIR",
                                             os.path.join(ROOT, "build", "modules")))
    top = tempfile.mkdtemp(prefix="ql-idle-")
    work, env = client_setup(top, modules)
    counter = env["QL_PASS_COUNTER"]
    log = os.path.join(top, "received.jsonl")
    server_out = os.path.join(top, "server.out")
    with open(server_out, "w") as out:
        server = subprocess.Popen([PYTHON, os.path.join(ROOT, "tools", "qlserver.py"),
                                   "--world", "--port", "0", "--log", log,
                                   "--time-limit", str(seconds + 120)], cwd=ROOT, stdout=out,
                                  stderr=subprocess.STDOUT)
    client = floor = None
    floor_program = os.path.join(os.path.dirname(modules), "bench", "idle_floor")
    if not os.access(floor_program, os.X_OK):
        print("idle client: the floor program %s is not built" % floor_program)
        return 1
    try:
        port = measure.listening_port(server_out, server)
        if port is None:
            print("idle client: the world server did not start")
            return 1
        client = start_client(top, work, env, port, log, "idle client")
        if client is None:
            return 1
        floor = subprocess.Popen([floor_program, "127.0.0.1", str(port)], cwd=top,
                                 env=dict(env, ALSOFT_DRIVERS="null", SDL_VIDEODRIVER="dummy"),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
        if floor.stdout.readline().strip() != b"running":
            print("idle client: the floor program did not start")
            return 1
        time.sleep(SETTLE_S)
        t0, th0, p0 = time.monotonic(), thread_seconds(client.pid), passes_so_far(counter)
        f0 = thread_seconds(floor.pid)
        time.sleep(seconds)
        t1, th1, p1 = time.monotonic(), thread_seconds(client.pid), passes_so_far(counter)
        f1 = thread_seconds(floor.pid)
        if client.poll() is not None or floor.poll() is not None:
            print("idle client: the client or the floor ended while it stood idle")
            return 1
    finally:
        for p in (client, floor, server):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(top, ignore_errors=True)
    window = t1 - t0
    mine, theirs = thread_shares(th0, th1, window), thread_shares(f0, f1, window)
    share = sum(s for _, s in mine.values())
    floor_share = sum(s for _, s in theirs.values())
    main_share = mine.get(client.pid, ("", 0.0))[1]
    print("a client standing idle in the local world for %.0f s, beside the floor program:" %
          window)
    print("  client %5.2f %% of one core, floor %5.2f %%: %.2f points above the floor" % (
        share * 100, floor_share * 100, (share - floor_share) * 100))
    if p0 is not None and p1 is not None and p1 > p0:
        rate = (p1 - p0) / window
        floor_main = theirs.get(floor.pid, ("", 0.0))[1]
        # The floor's loop runs 50 passes a second.
        print("  passes of the play loop: %.0f per second; the main thread %.0f us a pass "
              "(the floor's %.0f us a pass)" % (rate, main_share / rate * 1e6,
                                                 floor_main / 50 * 1e6))
    for label, table, main_tid in (("client", mine, client.pid), ("floor", theirs, floor.pid)):
        print("  %s by thread (share of one core):" % label)
        print_threads(table, main_tid)
    v = measure.Verdicts()
    v.check("client above the floor (points of a core)", (share - floor_share) * 100,
            GOAL_OVER_FLOOR * 100, " pt")
    v.check("the client's main thread (share of a core)", main_share * 100, GOAL_MAIN * 100,
            " %")
    return v.status()


# Runs the launcher with the local world as its server and writes the play loop's passes so far
# to a file once a second (the client counts them itself: nothing is wrapped around its calls),
# so the bench can tell the rate.
_CLIENT = r"""
import os, runpy, sys, threading, time
launcher, port = sys.argv[1], sys.argv[2]
counter = os.environ["QL_PASS_COUNTER"]
def write_counts():
    while True:
        time.sleep(1)
        q = sys.modules.get("quorland")
        passes = q._game_passes() if q is not None and hasattr(q, "_game_passes") else 0
        with open(counter + ".tmp", "w") as f:
            f.write("%d" % passes)
        os.replace(counter + ".tmp", counter)
threading.Thread(target=write_counts, daemon=True).start()
sys.argv = [launcher, "--echo-speech", "--server", "127.0.0.1:" + port]
runpy.run_path(launcher, run_name="__main__")
"""

if __name__ == "__main__":
    sys.exit(main(float(sys.argv[1]) if len(sys.argv) > 1 else 30.0))
