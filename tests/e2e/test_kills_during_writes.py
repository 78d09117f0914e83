"""Kills during every write: a host process writes one of the client's files again and again
through the client's own writer, and is killed (SIGKILL) at a random moment, many times over.
After each kill the file is whole, one of the versions written, never empty or cut; and the
next real start clears the temporary files the killed writers left and reads each file.

Each writer is a process of its own, forked from one host that has loaded the client once (and
started no thread), so that a kill costs the writer's own work and not a start of the host.

The writers: the settings (`writeprefs`), "buffers.dat" (a message added), "musicvolume.txt"
(Alt+Page Up and Down in the play loop), a web file downloaded with `dl_file`, a file the server
stores ("writefile", in the working folder and in the sound folder), and a language file the
server installs ("updatelang", enciphered).
"""
import json
import os
import random
import signal
import subprocess
import time

import pytest

import qlconfig
import security
from conftest import HOST
from test_own_files import data_folder, put_settings, start, store_path  # noqa: F401
from webfixtures import web_server  # noqa: F401  (fixture)

KILLS = 30
HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 200000        # each version's size: long enough that a kill often lands in the write
ITEM_SIZE = 60000    # a buffer message's, under the 64 KB a stored message keeps
ITEMS_PER_VERSION = 4

PRELUDE = r"""
import os, sys
sys.path.insert(0, %(here)r)
import globals as g
import quorland as q
q.speak = lambda *a: None
def versions():
    n = 0
    while True:
        yield n
        n += 1
def ready():
    print("ready %%d" %% os.getpid(), flush=True)
""" % {"here": HERE}

# The host the writers are forked from: "fork" on its standard input starts the writer, which
# tells "ready PID" once it has written its first version; once it has ended, the host tells
# "ended STATUS" (os.waitpid's).
FORKS = r"""
import events, netstandins      # what the writers import, loaded once
WRITER = %r
for line in sys.stdin:
    pid = os.fork()
    if pid == 0:
        exec(WRITER)
        os._exit(3)
    print("ended %%d" %% os.waitpid(pid, 0)[1], flush=True)
"""

# The file orders of the server, one received message a pass of netloop.
SERVER_ORDERS = r"""
import netstandins
g.n = netstandins.Net()
g.playing = True
q.positions = lambda *a: None
q.get_script_path = lambda: "/nonexistent/quorland"
for n in versions():
    g.n.events.append(netstandins.event(0, ORDER % n + "x" * SIZE))
    q.netloop()
    if n == 0:
        ready()
"""

WRITERS = {
    "settings": r"""
g.name, g.password = "ann", "pw"         # what the next start logs in with
for n in versions():
    g.musvolume = n
    g.sd.add("bulk", "v%d-" % n + "x" * SIZE)     # a key of no setting, for the size
    q.writeprefs()
    if n == 0:
        ready()
""",
    "buffers": r"""
g.buffersave = 1
q.create_all_buffers()
for n in versions():
    for b in q.buffers:
        b.items[:], b.owners[:], b.ids[:] = [], [], []
        b.pos = 0
    # A stored message keeps at most 64 KB, so a version is a few messages (each its own: a
    # message stored again is told apart by a blank at its end); the save pace is
    # begun afresh before the last one, whose save is then written at once, as after a pause.
    for k in range(ITEMS_PER_VERSION):
        if k == ITEMS_PER_VERSION - 1:
            q._reset_buffer_saves()
        q.add_buffer_item("chats", "v%d-%d-" % (n, k) + "x" * ITEM_SIZE)
    if n == 0:
        ready()
""",
    "music": r"""
import events
class Music:
    volume = -50
g.mapmusic = Music()
for n in versions():
    events.inject_key(events.K_LALT, True)
    events.inject_key(events.K_PAGEUP if n % 2 else events.K_PAGEDOWN, True)
    events.process_events()
    q._game_pass_blocks([21])
    events.inject_key(events.K_PAGEUP if n % 2 else events.K_PAGEDOWN, False)
    events.process_events()
    if n == 0:
        ready()
""",
    "download": r"""
for n in versions():
    assert q.dl_file(BASE + "/v%d.bin" % (n % 2), "download.bin") is True
    if n == 0:
        ready()
""",
    "writefile": 'ORDER = "writefile notes.txt v%d-"\n' + SERVER_ORDERS,
    "writefile_sounds": 'ORDER = "writefile sounds/notes.txt v%d-"\n' + SERVER_ORDERS,
    "language": 'ORDER = "updatelang tr v%d="\n' + SERVER_ORDERS,
}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def version_of(kind, data):
    """The version a whole file holds; fails the test for a file that is no whole version."""
    if kind == "settings":
        stored = json.loads(data.decode("utf-8"))
        n = stored["g.musvolume"]
        assert stored["bulk"] == "v%d-" % n + "x" * SIZE
        return n
    if kind == "buffers":
        # The list as it stood at one save (a message goes to two buffers, saved after each):
        # every message in it a whole version.
        saved = json.loads(data.decode("utf-8"))
        items = [i for b in saved["buffers"] for i in b["items"]]
        assert items
        versions = set()
        for line in items:
            n, k, rest = line[1:].split("-", 2)
            assert line == "v%s-%s-" % (int(n), int(k)) + "x" * ITEM_SIZE and rest.strip("x") == ""
            versions.add(int(n))
        return max(versions)
    if kind == "music":
        assert data in (b"-50", b"-51"), data
        return int(data)
    if kind == "download":
        assert data in (b"A" * SIZE, b"B" * SIZE), data[:40]
        return data[:1]
    served = kind.startswith("writefile")
    text = data.decode("utf-8") if served else security.decrypt_bytes(
        data, qlconfig.get("language_file_key")).decode("utf-8")
    n = int(text[1:text.index("-" if served else "=")])
    assert text == ("v%d-" if served else "v%d=") % n + "x" * SIZE
    return n


def target(kind):
    return {"settings": store_path(), "buffers": os.path.join(data_folder(), "buffers.dat"),
            "music": "musicvolume.txt", "download": "download.bin", "writefile": "notes.txt",
            "writefile_sounds": "sounds/notes.txt", "language": "lang/tr.lng"}[kind]


def temporaries():
    found = []
    for folder in (".", "lang", "sounds", data_folder()):
        if os.path.isdir(folder):
            found += [os.path.join(folder, n) for n in os.listdir(folder)
                      if n.startswith(".quorland-tmp-")]
    return found


@pytest.mark.slow
@pytest.mark.parametrize("kind", sorted(WRITERS))
def test_a_kill_during_a_write_leaves_the_file_whole_and_the_next_start_clears_the_rest(
        workdir, start, web_server, kind):
    os.makedirs(data_folder(), exist_ok=True)
    os.makedirs("lang", exist_ok=True)
    os.makedirs("sounds", exist_ok=True)
    web_server.put("/v0.bin", b"A" * SIZE)
    web_server.put("/v1.bin", b"B" * SIZE)
    code = (PRELUDE + "SIZE = %d\nITEM_SIZE = %d\nITEMS_PER_VERSION = %d\nBASE = %r\n"
            % (SIZE, ITEM_SIZE, ITEMS_PER_VERSION, web_server.base) + FORKS % WRITERS[kind])
    env = dict(os.environ, QL_CONFIG=web_server.config)
    rnd = random.Random(kind)
    seen, mid_write = set(), 0
    forks = subprocess.Popen([HOST, "-c", code], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env, text=True)
    try:
        for _ in range(KILLS):
            before = set(temporaries())
            forks.stdin.write("fork\n")
            forks.stdin.flush()
            word, _, pid = forks.stdout.readline().partition(" ")
            if word != "ready":
                forks.kill()
                pytest.fail("the writer did not start: " + word + pid +
                            forks.communicate()[1][-3000:])
            time.sleep(rnd.uniform(0, 0.05))
            os.kill(int(pid), signal.SIGKILL)
            # It ended by the kill, not on its own.
            assert forks.stdout.readline().split() == ["ended", str(signal.SIGKILL)]
            seen.add(version_of(kind, read(target(kind))))     # whole, never empty or cut
            mid_write += bool(set(temporaries()) - before)     # it left a file being written
    finally:
        forks.kill()
        forks.communicate()
    print("%s: %d kills, %d of them in the middle of a write, %d versions found"
          % (kind, KILLS, mid_write, len(seen)))
    assert len(seen) > 1                     # the writers did write between the kills
    if kind == "writefile_sounds":
        assert mid_write > 0                 # what the next start must clear

    if kind == "language":                   # the next start reads the language file
        put_settings({"g.currentlangfile": "tr", "g.lobbyname": "ann"})
    out = start()                            # the next start
    assert out["seen"]["netport"] == out["server"].port
    assert temporaries() == []
    assert not [n for n in os.listdir(data_folder()) if n.endswith(".damaged")]
    assert not os.path.exists(target(kind) + ".damaged")     # it read the file as whole
    if kind in ("music", "download", "writefile", "writefile_sounds", "language"):  # kept
        version_of(kind, read(target(kind)))
