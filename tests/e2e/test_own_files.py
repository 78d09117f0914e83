"""The client's own files through real starts: damaged, linked and misplaced settings, a folder
that cannot be written, stale temporary files, private modes, and the server of --server.

Every start here is the launcher (tools/quorland) in a real host with a web server on
127.0.0.1. An "updating" folder in the temporary folder makes start-up log in at once, against
a scripted server; the screens this build does not have yet (the language menu, the game) are
stand-ins that record what reached them.
"""
import json
import os
import signal
import stat
import subprocess
import sys

import pytest

from webfixtures import web_server  # noqa: F401  (fixture)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Runs the launcher's main with the given arguments. `game` records the state it is entered
# with, stores a message as play would (the saved buffers and the log of all messages), leaves
# the server and ends the run.
START = r'''
import importlib.machinery, importlib.util, json, os, sys, threading, time
def watchdog():
    print("RESULT " + json.dumps({"stuck": True}), flush=True)
    os._exit(5)
threading.Timer(40, watchdog).start()
loader = importlib.machinery.SourceFileLoader("launcher", ROOT + "/tools/quorland")
launcher = importlib.util.module_from_spec(importlib.util.spec_from_loader("launcher", loader))
loader.exec_module(launcher)
import globals as g
import quorland as q
import speech
g.name, g.password = "ann", "pw"
g.timeouttime = 3000
q.langmenu = lambda *a: ""
q.input_box = lambda prompt: "lobby ann"
q.dlg = lambda *a: None
seen = {}
def game():
    seen.update(netaddress=g.netaddress, netport=g.netport, cwd=os.getcwd())
    g.savelogs = 1
    q.add_buffer_item("chats", "ann: hello")
    # The server's messages after the log-in, until the file it names last is written.
    g.playing = bool(UNTIL) or g.playing
    end = time.monotonic() + 20
    while UNTIL and not os.path.exists(UNTIL) and time.monotonic() < end:
        q.netloop()
        time.sleep(0.002)
    g.n.disconnect_peer_softly(g.n.peer)
    g.n.destroy()
    q._hand_over(lambda: None)
q.game = game
if COMMAND_LINE:      # started as a program by that command line
    sys.argv[:] = COMMAND_LINE
    code = launcher.main()
else:
    code = launcher.main(ARGS)
seen["argv"] = sys.argv
print("RESULT " + json.dumps({"code": code, "seen": seen,
                              "spoken": [t for t, _ in speech.transcript]}), flush=True)
os._exit(0)
'''


def appdata():
    return os.environ["XDG_DATA_HOME"]


def data_folder():
    return os.path.join(appdata(), "kestrow", "quorland_python")


def store_path():
    return os.path.join(data_folder(), "settings.dat")


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def login_steps(word, after=()):
    return [("expect", 0, word), ("expect", 0, word), ("expect_prefix", 0, "login ann pw "),
            ("send", 0, "loggedin")] + list(after) + [("expect_disconnect",)]


@pytest.fixture
def start(workdir, host, web_server, scripted_server):
    """Starts the client once against a fresh scripted server; returns what the run saw."""
    import qlconfig
    qlconfig.reload()
    word = qlconfig.get("client_identification_word")
    temp = os.path.join(os.environ["XDG_RUNTIME_DIR"], "quorland-%d" % os.getuid())
    no_keys = os.path.join(os.path.dirname(os.environ["QL_RECORD_DIR"]), "no-keys.txt")
    with open(no_keys, "w") as f:
        f.write("# the screens of these starts are stand-ins and read no keys\n")

    def run(server_arg=True, after=(), until=None, cwd=None, env=None, launcher=None):
        """`after`: what the server sends once the client is logged in; `until`: the file the
        client writes last of them; `cwd`, `env`: the shell's folder and environment values;
        `launcher`: the launcher's path on a command line that starts it as a program."""
        server = scripted_server(login_steps(word, after), time_limit=40)
        os.makedirs(os.path.join(temp, "updating"), exist_ok=True)
        os.chmod(temp, 0o700)
        args = ["--developer"]
        if server_arg:
            args += ["--server", "127.0.0.1:%d" % server.port]
        code = (START.replace("ROOT", repr(ROOT)).replace("ARGS", repr(args))
                .replace("UNTIL", repr(until))
                .replace("COMMAND_LINE", repr([launcher] + args if launcher else None)))
        # No window takes keys here: the key source is a script, with no keys in it, since the
        # screens that would read them are stand-ins.
        r = host(code, env=dict({"QL_CONFIG": web_server.config, "QL_KEY_SCRIPT": no_keys},
                                **(env or {})), timeout=60, cwd=cwd)
        lines = [l for l in r.stdout.splitlines() if l.startswith("RESULT ")]
        assert lines, r.stdout[-2000:] + r.stderr[-3000:]
        out = json.loads(lines[-1][len("RESULT "):])
        assert "stuck" not in out, r.stderr[-3000:]
        errors = os.path.join(out["seen"].get("cwd", "."), "errors.log")
        assert out["code"] == 0 and not os.path.exists(errors), (
            open(errors).read() if os.path.exists(errors) else r.stderr[-3000:])
        assert server.wait() == 0, server.reason()
        out["server"] = server
        return out

    return run


CANNOT_SAVE = ("Your settings cannot be saved. The game goes on with the settings of this "
               "session.")


def outside_file(tmp_path, name, content=b'{"g.name": "not the client\'s"}'):
    path = tmp_path / name
    path.write_bytes(content)
    path.chmod(0o644)
    return path


def put_settings(values):
    os.makedirs(data_folder(), exist_ok=True)
    with open(store_path(), "w", encoding="utf-8") as f:
        json.dump(values, f)


# Each case lays out the data folder as a user or an accident may have left it, and checks
# what the start left there. The client starts, logs in and goes on in every case.
def damaged(tmp_path):
    put_settings({})
    with open(store_path(), "wb") as f:
        f.write(b"{not json")
    return lambda: (open(store_path() + ".damaged", "rb").read() == b"{not json"
                    and mode(store_path()) == 0o600)


def linked(tmp_path):
    target = outside_file(tmp_path, "system.conf")
    key_target = outside_file(tmp_path, "system.key", b"00" * 32)
    os.makedirs(data_folder())
    os.symlink(target, store_path())
    os.symlink(key_target, store_path() + ".key")
    os.symlink(target, os.path.join(data_folder(), "buffers.dat"))

    def check():
        for link, to in ((store_path(), target), (store_path() + ".key", key_target),
                         (os.path.join(data_folder(), "buffers.dat"), target)):
            assert os.readlink(link + ".damaged") == str(to)      # set aside, as a link
            assert stat.S_ISREG(os.lstat(link).st_mode) and mode(link) == 0o600
        assert target.read_bytes() == b'{"g.name": "not the client\'s"}'
        assert key_target.read_bytes() == b"00" * 32
        return mode(target) == mode(key_target) == 0o644
    return check


def folder_in_place(tmp_path):
    os.makedirs(os.path.join(store_path(), "kept"))
    return lambda: os.path.isdir(os.path.join(store_path(), "kept"))


def unwritable_folder(tmp_path):
    # Tests run as root, whom a read-only mode does not stop: a file stands where the folder
    # above the settings should be, so nothing can be made or written under it.
    os.makedirs(appdata(), exist_ok=True)
    with open(os.path.join(appdata(), "kestrow"), "wb") as f:
        f.write(b"a file of the user's")
    os.chmod(os.path.join(appdata(), "kestrow"), 0o644)
    return lambda: (open(os.path.join(appdata(), "kestrow"), "rb").read() == b"a file of the user's"
                    and mode(os.path.join(appdata(), "kestrow")) == 0o644)


def language_folder(tmp_path):
    put_settings({"g.currentlangfile": "tr", "g.lobbyname": "ann"})
    os.makedirs("lang/tr.lng/kept")
    return lambda: os.path.isdir("lang/tr.lng/kept")


@pytest.mark.parametrize("layout, said", [
    (damaged, False), (linked, False), (folder_in_place, True), (unwritable_folder, True),
    (language_folder, False)])
def test_start_logs_in_and_goes_on_whatever_the_settings_files_are(tmp_path, start, layout,
                                                                   said):
    check = layout(tmp_path)
    out = start()
    assert out["seen"]["netport"] == out["server"].port      # logged in, and the game began
    assert out["spoken"].count(CANNOT_SAVE) == (1 if said else 0), out["spoken"]
    assert check()


def test_server_of_the_command_line_is_used_on_every_start_and_not_stored(start):
    first = start()
    assert first["seen"]["netport"] == first["server"].port
    with open(store_path(), encoding="utf-8") as f:
        stored = json.load(f)
    assert [stored["g.netaddress"], stored["g.netport"]] == ["127.0.0.1", 32150]

    second = start()     # a second start, the store now holding an address of its own
    assert second["seen"]["netport"] == second["server"].port != first["server"].port
    with open(store_path(), encoding="utf-8") as f:
        assert json.load(f)["g.netport"] == 32150


def test_after_a_real_start_the_data_folder_is_0700_and_its_files_0600(start, web_server):
    web_server.put("/quorland/motd/english.txt", "Welcome")
    os.makedirs(data_folder())
    os.chmod(os.path.join(appdata(), "kestrow"), 0o755)
    os.chmod(data_folder(), 0o755)
    for name in ("buffers.dat", "motdhash.dat"):          # left open by an earlier version
        with open(os.path.join(data_folder(), name), "w") as f:
            f.write("x")
        os.chmod(os.path.join(data_folder(), name), 0o644)
    os.makedirs("logs")
    with open("logs/alls.txt", "w") as f:
        f.write("an earlier line\n")
    os.chmod("logs/alls.txt", 0o644)

    start()
    stats = {p: oct(mode(p)) for p in [os.path.join(appdata(), "kestrow"), data_folder()]}
    stats.update({os.path.join(data_folder(), n): oct(mode(os.path.join(data_folder(), n)))
                  for n in sorted(os.listdir(data_folder()))})
    stats["logs/alls.txt"] = oct(mode("logs/alls.txt"))
    print("\n".join("%s %s" % (m, p) for p, m in stats.items()))
    names = sorted(os.listdir(data_folder()))
    # client.log: the note that no speech server answers, which the test machine has none of;
    # openal.log: what the audio library says of its devices; the "x" of the earlier version is
    # no saved list, and was set aside.
    assert names == ["buffers.dat", "buffers.dat.damaged", "client.log", "motdhash.dat",
                     "openal.log", "settings.dat", "settings.dat.key"], names
    assert list(stats.values()) == ["0o700", "0o700"] + ["0o600"] * 8, stats
    with open(os.path.join(data_folder(), "motdhash.dat")) as f:
        assert f.read() != "x"                                   # written again, privately
    with open("logs/alls.txt") as f:
        assert f.read().startswith("an earlier line\nann: hello : ")


KILLED_WRITER = r'''
import os, sys, time
import functions
def stall(fd):
    print("writing", flush=True)
    time.sleep(60)
os.fsync = stall
functions.file_put_contents(sys.argv[1], b"m" * 1000000, "wb")
'''


# A file the server has the client write, one received message through netloop.
SERVER_FILE = r'''
import globals as g
import quorland as q
import netstandins
g.n = netstandins.Net()
g.playing = True
q.positions = lambda *a: None
g.n.events.append(netstandins.event(0, "writefile %s the server's"))
q.netloop()
'''


def test_stale_temporary_files_of_killed_writers_are_cleared_at_start(tmp_path, start, host):
    # A writer killed while it writes the saved buffers leaves a full temporary copy behind.
    os.makedirs(data_folder())
    writer = subprocess.Popen([sys.executable, "-c", KILLED_WRITER,
                               os.path.join(data_folder(), "buffers.dat")],
                              stdout=subprocess.PIPE, text=True)
    assert writer.stdout.readline() == "writing\n"
    writer.send_signal(signal.SIGKILL)
    writer.wait()
    dead = writer.pid
    left = [n for n in os.listdir(data_folder()) if n.startswith(".quorland-tmp-")]
    assert len(left) == 1 and os.path.getsize(os.path.join(data_folder(), left[0])) == 1000000

    os.makedirs("lang")
    for folder in (".", "lang"):
        with open(os.path.join(folder, ".quorland-tmp-%d-ab12cd" % dead), "w") as f:
            f.write("half a download")
    target = outside_file(tmp_path, "system.conf")
    os.symlink(target, ".quorland-tmp-%d-link" % dead)                  # never followed
    os.makedirs("sub")
    with open("sub/.quorland-tmp-%d-ab12cd" % dead, "w") as f:           # not a folder of ours
        f.write("x")
    with open(".quorland-tmp-%d-ab12cd" % os.getpid(), "w") as f:       # a writer still at work
        f.write("x")
    with open("notes-%d.tmp" % dead, "w") as f:
        f.write("the user's")
    # A folder the server had a file written to in an earlier run, where a write was killed.
    os.makedirs("sounds/maps")
    r = host(SERVER_FILE % "sounds/maps/notes.txt")
    assert r.returncode == 0 and os.path.exists("sounds/maps/notes.txt"), r.stderr[-3000:]
    with open("sounds/maps/.quorland-tmp-%d-ab12cd" % dead, "w") as f:
        f.write("half of the server's file")

    start()
    everything = []
    for folder in (".", "lang", data_folder(), "sounds/maps"):
        everything += [os.path.join(folder, n) for n in os.listdir(folder)
                       if n.startswith(".quorland-tmp-")]
    assert sorted(everything) == sorted(["./.quorland-tmp-%d-link" % dead,
                                         "./.quorland-tmp-%d-ab12cd" % os.getpid()])
    assert os.path.exists("sub/.quorland-tmp-%d-ab12cd" % dead)
    assert os.path.exists("sounds/maps/notes.txt")
    assert not os.path.exists(".quorland-written-folders")     # cleared, and the record gone
    assert os.path.exists("notes-%d.tmp" % dead)
    assert target.read_bytes().startswith(b'{"g.name"') and mode(target) == 0o644


def test_a_new_message_of_the_day_with_a_folder_that_cannot_be_written(tmp_path, start,
                                                                      web_server):
    # The message is shown and its hash cannot be stored: the start goes on, said once.
    web_server.put("/quorland/motd/english.txt", "Welcome to the local server")
    check = unwritable_folder(tmp_path)
    out = start()
    assert out["seen"]["netport"] == out["server"].port
    assert out["spoken"].count(CANNOT_SAVE) == 1, out["spoken"]
    assert "/quorland/motd/english.txt" in web_server.paths()
    assert check()


def tree_of(folder):
    found = {}
    for parent, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(parent, name)
            found[os.path.relpath(path, folder)] = (open(path, "rb").read() if name in files
                                                    else None)
    return found


def test_the_launcher_runs_the_client_in_its_own_folder_never_the_shells(tmp_path, workdir,
                                                                         start):
    # Started from a terminal at home, with no working folder named: the home folder and its
    # dot files get nothing, whatever the server sends.
    home = tmp_path / "shell"
    for folder in (".ssh", ".config/autostart", ".config/systemd/user"):
        (home / folder).mkdir(parents=True)
    (home / ".bashrc").write_text("the user's")
    (home / ".ssh" / "authorized_keys").write_text("the user's")
    before = tree_of(str(home))
    sends = [("send", 0, "writefile %s evil" % p) for p in (
        ".bashrc", ".ssh/authorized_keys", ".config/autostart/evil.desktop",
        ".config/systemd/user/evil.service", "Makefile")]
    launcher = os.path.join(ROOT, "tools", "quorland")
    out = start(after=sends + [("send", 0, "writefile notes.txt hello")], until="notes.txt",
                cwd=str(home), env={"QL_WORKDIR": ""},
                launcher=os.path.relpath(launcher, str(home)))
    own = os.path.join(appdata(), "kestrow", "quorland")
    assert out["seen"]["cwd"] == own
    # A restart starts the same launcher again, though the shell's folder is left behind.
    assert out["seen"]["argv"][0] == launcher
    assert mode(own) == mode(os.path.dirname(own)) == 0o700
    assert tree_of(str(home)) == before
    with open(os.path.join(own, "notes.txt")) as f:
        assert f.read() == "hello"
    # The shipped files and the start-up's own files are in the client's folder.
    for name in ("quorland.jkm", "lang/english.lng", "musicvolume.txt"):
        assert os.path.isfile(os.path.join(own, name)), name
    # Of the client's own files beginning with ".", only the record of the server's files stays.
    assert [n for n in os.listdir(own) if n.startswith(".")] == [".quorland-server-files"]
    assert os.listdir(str(workdir)) == []      # nor the folder the tests name


NO_LOGS_FOLDER = "Something that is no folder stands where the folder logs should be"


def test_a_file_named_logs_leaves_the_client_up_at_every_start(start):
    # A file where the folder "logs" should be, and chat logs on: each start logs in, plays,
    # writes no log and says why once.
    with open("logs", "w") as f:
        f.write("x")
    for _ in range(2):
        out = start()
        assert out["seen"]["netport"] == out["server"].port
        assert sum(NO_LOGS_FOLDER in t for t in out["spoken"]) == 1, out["spoken"]
    with open("logs") as f:
        assert f.read() == "x"
