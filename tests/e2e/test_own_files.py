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

    def run(server_arg=True, after=(), until=None, cwd=None, env=None, launcher=None,
            player=False):
        """`after`: what the server sends once the client is logged in; `until`: the file the
        client writes last of them; `cwd`, `env`: the shell's folder and environment values;
        `launcher`: the launcher's path on a command line that starts it as a program;
        `player`: file modes hold for the client as for a player, also when the tests run as
        root (unprivileged.py)."""
        server = scripted_server(login_steps(word, after), time_limit=40)
        os.makedirs(os.path.join(temp, "updating"), exist_ok=True)
        os.chmod(temp, 0o700)
        args = ["--developer"]
        if server_arg:
            args += ["--server", "127.0.0.1:%d" % server.port]
        code = (START.replace("ROOT", repr(ROOT)).replace("ARGS", repr(args))
                .replace("UNTIL", repr(until))
                .replace("COMMAND_LINE", repr([launcher] + args if launcher else None)))
        if player:
            code = "import unprivileged\nunprivileged.drop_root_override()\n" + code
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
        out["stderr"] = r.stderr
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


# -- the working and data folders as another user or a misconfiguration leaves them ----------

LAUNCHER = os.path.join(ROOT, "tools", "quorland")
NOBODY = 65534
as_root = pytest.mark.skipif(os.geteuid() != 0,
                             reason="another user's folder is made with chown, as root")

# The launcher started as a program, file modes holding for it as for a player.
AS_A_PLAYER = r'''
import runpy, sys
import unprivileged
unprivileged.drop_root_override()
sys.argv = [LAUNCHER, "--developer"]
runpy.run_path(LAUNCHER, run_name="__main__")
'''


def others_open_folder(tmp_path):
    """A folder of another user's (nobody) that anyone may write to."""
    shared = tmp_path / "shared"
    shared.mkdir()
    os.chown(shared, NOBODY, NOBODY)
    os.chmod(shared, 0o777)
    return shared


# Each case lays out the folders and gives the environment of the start, the words the one
# sentence of the launcher must hold, and what must not have been made.
def unwritable_working_folder(tmp_path, workdir):
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o500)
    return {"QL_WORKDIR": str(locked)}, ["working folder %s cannot be written" % locked], \
        [locked / "quorland.jkm"]


def unwritable_language_folder(tmp_path, workdir):
    (workdir / "lang").mkdir(mode=0o500)
    return {}, ["file lang/english.lng cannot be put in its working folder %s" % workdir], \
        [workdir / "lang" / "english.lng"]


def working_folder_in_others_open_folder(tmp_path, workdir):
    shared = others_open_folder(tmp_path)
    return {"QL_WORKDIR": str(shared / "work")}, [
        "working folder %s is not safe" % (shared / "work"),
        "%s belongs to the user nobody (65534)" % shared], [shared / "work"]


def others_working_folder(tmp_path, workdir):
    theirs = tmp_path / "theirs"
    theirs.mkdir(mode=0o700)
    os.chown(theirs, NOBODY, NOBODY)
    return {"QL_WORKDIR": str(theirs)}, [
        "working folder %s is not safe for its files: it belongs to the user nobody" % theirs], \
        [theirs / "quorland.jkm"]


def working_folder_in_a_folder_open_to_all(tmp_path, workdir):
    # The player's own (or root's) folder, open to all without the sticky bit of /tmp.
    open_to_all = tmp_path / "open"
    open_to_all.mkdir()
    os.chmod(open_to_all, 0o777)
    return {"QL_WORKDIR": str(open_to_all / "work")}, [
        "other users can write to %s (mode 0777)" % open_to_all], [open_to_all / "work"]


def link_in_others_open_folder(tmp_path, workdir):
    # The link leads to a folder of the player's, but stands where another user may change it
    # (and name it anything: the sentence shows a control character as its escape).
    shared = others_open_folder(tmp_path)
    mine = tmp_path / "mine\x1b[2J"
    mine.mkdir(mode=0o700)
    os.symlink(mine, shared / "work")
    return {"QL_WORKDIR": str(shared / "work")}, [
        "%s (%s\\x1b[2J) is not safe" % (shared / "work", tmp_path / "mine"),
        "%s belongs to the user nobody" % shared], [mine / "quorland.jkm"]


def data_home_in_others_open_folder(tmp_path, workdir):
    shared = others_open_folder(tmp_path)
    data = shared / "share" / "kestrow" / "quorland_python"
    return {"XDG_DATA_HOME": str(shared / "share")}, [
        "data folder %s is not safe" % data, "%s belongs to the user nobody" % shared], \
        [shared / "share" / "kestrow", workdir / "quorland.jkm"]


def others_data_folder(tmp_path, workdir):
    os.makedirs(data_folder(), mode=0o700)
    os.chown(data_folder(), NOBODY, NOBODY)
    return {}, ["data folder %s is not safe for its files: it belongs to the user nobody"
                % data_folder()], \
        [os.path.join(data_folder(), "client.log")]


def own_folder_in_others_open_data_home(tmp_path, workdir):
    # No working folder named: the client's own would be made in the data home.
    shared = others_open_folder(tmp_path)
    own = shared / "share" / "kestrow" / "quorland"
    return {"QL_WORKDIR": "", "XDG_DATA_HOME": str(shared / "share")}, [
        "working folder %s is not safe" % own, "%s belongs to the user nobody" % shared], \
        [shared / "share" / "kestrow"]


@pytest.mark.parametrize("layout", [
    unwritable_working_folder, unwritable_language_folder,
    pytest.param(working_folder_in_others_open_folder, marks=as_root),
    pytest.param(others_working_folder, marks=as_root),
    working_folder_in_a_folder_open_to_all,
    pytest.param(link_in_others_open_folder, marks=as_root),
    pytest.param(data_home_in_others_open_folder, marks=as_root),
    pytest.param(others_data_folder, marks=as_root),
    pytest.param(own_folder_in_others_open_data_home, marks=as_root)])
def test_a_folder_the_client_cannot_keep_its_files_in_ends_the_start_with_status_4(
        tmp_path, workdir, host, layout):
    env, words, not_made = layout(tmp_path, workdir)
    r = host(AS_A_PLAYER.replace("LAUNCHER", repr(LAUNCHER)), env=env, timeout=60)
    said = [l for l in r.stderr.splitlines() if l.endswith("The client stops here.")]
    assert r.returncode == 4 and len(said) == 1, r.stderr[-3000:]
    assert "Traceback" not in r.stderr
    for w in words:
        assert w in said[0], said[0]
    for path in not_made:
        assert not os.path.lexists(path), path


def folder(path, mode=0o700, owner=None, group=None):
    path.mkdir()
    if owner is not None or group is not None:
        os.chown(path, os.geteuid() if owner is None else owner,
                 -1 if group is None else group)
    os.chmod(path, mode)
    return path


def test_the_folder_rule_keeps_what_must_keep_working(tmp_path):
    import user_folders
    # Under a folder open to all with the sticky bit, as /tmp: what is the player's is safe.
    sticky = folder(tmp_path / "sticky", 0o1777)
    assert user_folders.folder_fault(str(folder(sticky / "work"))) is None
    assert user_folders.folder_fault(str(sticky / "not-made-yet")) is None
    # The folder itself is held to the strict rule, sticky or not.
    assert "other users can write to" in user_folders.folder_fault(str(sticky))
    assert user_folders.folder_fault(str(sticky), own=False) is None
    # A folder that others may read is no fault; one others may write is.
    assert user_folders.folder_fault(str(folder(tmp_path / "read", 0o755))) is None
    assert "(mode 0757)" in user_folders.folder_fault(str(folder(tmp_path / "w", 0o757)))
    # Something that is no folder on the way: judged by the folder it stands in.
    (tmp_path / "read" / "file").write_text("x")
    assert user_folders.folder_fault(str(tmp_path / "read" / "file" / "sub")) is None


@as_root
def test_a_folder_its_group_may_write_is_safe_only_when_the_group_is_its_owners_alone(tmp_path):
    import grp
    import pwd
    import user_folders
    root_group = grp.getgrgid(0)
    if root_group.gr_mem or [p.pw_name for p in pwd.getpwall() if p.pw_gid == 0] != ["root"]:
        pytest.skip("the group root of this machine has members other than root")
    # A user private group, as with a umask of 002: the owner is its one member.
    private = folder(tmp_path / "private", 0o770, group=0)
    assert user_folders.folder_fault(str(private)) is None
    assert user_folders.folder_fault(str(folder(private / "work"))) is None
    shared = folder(tmp_path / "shared", 0o770, group=NOBODY)
    assert "other users can write to %s (mode 0770)" % shared == \
        user_folders.folder_fault(str(folder(shared / "work")))


def test_a_data_home_the_player_cannot_write_notes_the_audio_settings_once_and_starts(start):
    # As after a command once run with sudo: the data home is not the player's to write, the
    # client's folder in it is.
    home = appdata()
    os.makedirs(os.path.join(home, "kestrow"), mode=0o700)
    os.chmod(home, 0o555)
    try:
        out = start(player=True)
    finally:
        os.chmod(home, 0o755)
    assert out["seen"]["netport"] == out["server"].port
    assert not os.path.exists(os.path.join(home, "alsoft.ini"))
    terminal = [l for l in out["stderr"].splitlines() if "alsoft.ini" in l]
    assert len(terminal) == 1 and "cannot be written" in terminal[0], out["stderr"][-3000:]
    with open(os.path.join(data_folder(), "client.log"), encoding="utf-8") as f:
        assert sum("alsoft.ini" in l for l in f) == 1
    assert os.path.isfile(store_path())


@pytest.mark.parametrize("name", ["XDG_DATA_HOME", "appdata"])
def test_a_relative_data_home_is_ignored(start, workdir, name):
    # "appdata" names where the audio settings go, as on the client's first platform.
    assert appdata() == os.path.join(os.environ["HOME"], ".local", "share")
    out = start(env={name: "share"})
    assert out["seen"]["netport"] == out["server"].port
    # The data of the default place, ~/.local/share, and nothing in the working folder.
    for path in (store_path(), os.path.join(data_folder(), "client.log"),
                 os.path.join(appdata(), "alsoft.ini")):
        assert os.path.isfile(path), path
    assert not os.path.lexists(workdir / "share")


@pytest.mark.parametrize("taken, aside", [((), "lang.damaged"),
                                           (("lang.damaged",), "lang.damaged.2")])
def test_the_launcher_writes_nothing_through_a_lang_link(tmp_path, workdir, start, taken, aside):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    os.symlink(elsewhere, workdir / "lang")
    for name in taken:               # an earlier link set aside, kept by the player
        (workdir / name).write_text("kept")
    out = start()
    assert os.listdir(elsewhere) == []
    assert os.readlink(workdir / aside) == str(elsewhere)
    assert all((workdir / name).read_text() == "kept" for name in taken)
    assert not os.path.islink(workdir / "lang")
    assert os.path.isfile(workdir / "lang" / "english.lng")
    assert sum('"lang" in the client\'s working folder was a symbolic link' in l
               for l in out["stderr"].splitlines()) == 1, out["stderr"][-3000:]
