"""A thousand drops in the lobby: the scripted lobby logs the client in and drops it, again and
again; each time the client says the connection is lost, goes back to the start dialog, and the
player connects to the lobby again with Enter. After the thousandth the call stack, the threads,
the live ENet hosts, the OpenAL sources and the memory are as after the first.

The screens are the real ones under the screen dispatcher (the start dialog, the lobby
connection and the lobby dialog), with keys from the platform's key queue.
"""
import os

import pytest

from soundfixtures import make_sounds
from test_screens_road import lobby_steps, run

CYCLES = 1000
# The lobby's music and the screens' own sounds, so that every cycle makes OpenAL sources.
SOUNDS = {"horse_map.ogg": 3000, "Menu.ogg": 200, "menuopen3.ogg": 100, "menuenter2.ogg": 100,
          "efekt12.ogg": 100, "efekt13.ogg": 100, "efekt16.ogg": 100, "efekt19.ogg": 100}


@pytest.mark.slow
def test_a_thousand_lobby_drops_leave_stack_threads_hosts_sources_and_memory_as_one_does(
        workdir, host, scripted_server):
    make_sounds(workdir, SOUNDS)
    steps = []
    for _ in range(CYCLES):
        steps += lobby_steps() + [("disconnect",), {"op": "accept"}]
    steps += lobby_steps() + [("sleep_ms", 100)]
    server = scripted_server(steps, time_limit=280)
    out = run(host, r"""
import inspect, os, threading, time
import _qlal, _qlnet
events.FRAME_MS = 0      # frames follow each other without the pace of play
g.menusesleri = 1        # the screens' sounds on
g.netport = %(port)d
CYCLES = %(cycles)d
entries = []
def figures():
    depth, f = 0, inspect.currentframe()
    while f is not None:
        depth, f = depth + 1, f.f_back
    with open("/proc/self/status") as s:
        rss = [int(l.split()[1]) for l in s if l.startswith("VmRSS:")][0]
    return [depth, threading.active_count(), len(os.listdir("/proc/self/task")),
            _qlnet.live_sessions(), _qlal.live_sources(), rss]
real_lobby = q.lobbymenu
began = time.monotonic()
def lobby():
    entries.append(figures())
    if len(entries) == CYCLES + 1:
        calls.append(["entries", entries[0], entries[1], entries[-1],
                      [min(e[0] for e in entries), max(e[0] for e in entries)],
                      time.monotonic() - began])
        done("cycled")
    real_lobby()
q.lobbymenu = lobby
events.push_keys(["wait_speech Connect to the lobby", "key RETURN"] * (CYCLES + 1))
q._run_screens(q.anamenu)
""" % {"port": server.port, "cycles": CYCLES}, timeout=300)
    assert out["tag"] == "cycled", out
    first, after_one, after_all, (low, high), seconds = out["calls"][-1][1:]
    print("%d lobby drops in %.1f s; depth, Python threads, OS threads, hosts, OpenAL sources, "
          "resident kB after one %r and after all %r" % (CYCLES, seconds, after_one, after_all))
    assert low == high                                     # the stack never grew
    assert after_all[:4] == after_one[:4]                  # threads and hosts as after one
    assert after_all[3] == 1
    assert 0 < after_one[4] and after_all[4] <= after_one[4] + 4   # no OpenAL source left
    if not os.environ.get("QL_SANITIZED"):    # a sanitizer's allocator keeps what is freed
        assert after_all[5] - after_one[5] < 16 * 1024, (after_one, after_all)
    connects = [e for e in server.log() if e.get("event") == "connect"]
    assert len(connects) == CYCLES + 1
    assert out["spoken"].count("Connection lost") == CYCLES
