"""Language files, the account log-in, files and process control the server orders: the
client runs in this process with the stand-in network client; the screens it hands over to
are recorders."""
import json
import os
import stat

import pytest

import security
from netstandins import calls, event, w  # noqa: F401  (fixture)


@pytest.fixture
def lang(w):
    os.mkdir("lang")
    for field, value in (("lang", "en"), ("lngdata", ""), ("transcache", {"a": "b"}),
                         ("currentlangfile", "tr"), ("t1", []), ("t2", [])):
        w.monkeypatch.setattr(w.g, field, value)
    return w


def plain(path, key):
    with open(path, "rb") as f:
        data = f.read()
    return security.decrypt_bytes(data, key).decode() if security.is_encrypted(data) else None


def test_language_files_from_the_server(lang):
    w = lang
    key = w.g.langkey
    w.pump("switchlang tr hello=merhaba\nswitchlang tr kept=yes")
    # Written enciphered; only the leading word and code are taken off.
    assert plain("lang/tr.lng", key) == "hello=merhaba\nswitchlang tr kept=yes"
    assert (w.g.lang, w.g.lngdata, w.g.transcache) == (
        "tr", "hello=merhaba\nswitchlang tr kept=yes", {})
    w.g.transcache["x"] = "y"
    w.pump("updatelang de hallo=hi")
    assert plain("lang/de.lng", key) == "hallo=hi"
    assert (w.g.lang, w.g.transcache) == ("tr", {})
    assert w.g.lngdata.startswith("hello=")
    # A newer copy of the language in use is taken into use at once; the language stays.
    w.g.transcache["x"] = "y"
    w.pump("updatelang tr hello=selam")
    assert plain("lang/tr.lng", key) == "hello=selam"
    assert (w.g.lang, w.g.lngdata, w.g.transcache) == ("tr", "hello=selam", {})
    # The current language's file read again: lines without "=" and "\r" are passed over.
    w.pump("updatelangfile english x=y")
    assert not os.path.exists("lang/english.lng") and w.g.t1 == []
    w.pump("updatelangfile tr yes=evet\r\nno line\r\nno=hayir")
    with open("lang/tr.lng", encoding="utf-8", newline="") as f:
        assert f.read() == "yes=evet\r\nno line\r\nno=hayir"
    assert (w.g.t1, w.g.t2) == (["yes", "no"], ["evet", "hayir"])
    # A code that is no plain name writes nothing and changes nothing.
    for bad in ("../x", "a/b", "..", ".", "a:b", "c\\d"):
        w.pump("switchlang %s evil=1" % bad, "updatelangfile %s evil=1" % bad)
    assert sorted(os.listdir("lang")) == ["de.lng", "tr.lng"]
    assert not os.path.exists("x.lng") and w.g.lang == "tr"
    assert w.net.sent == []


# One host process: the language orders while "lang" is a link to a folder of the user's, then
# while a link and a pipe stand where two language files would be; a file in a real "lang"
# is written after them all.
LANG_THROUGH_LINKS = r"""
import os, json
import globals as g
import quorland as q
import netstandins
g.n = netstandins.Net()
g.playing = True
q.positions = lambda *a: None
g.lang, g.transcache, g.lngdata, g.currentlangfile, g.t1, g.t2 = "en", {}, "", "tr", [], []
OUTSIDE = os.environ["OUTSIDE"]
def pump(text):
    g.n.events.append(netstandins.event(0, text))
    q.netloop()
def orders():
    for word in ("switchlang", "updatelang", "updatelangfile"):
        for code in ("tr", "de", "fr"):
            pump("%s %s evil=1" % (word, code))
os.symlink(OUTSIDE, "lang")
orders()
os.remove("lang")
os.mkdir("lang")
os.symlink(os.path.join(OUTSIDE, "tr.lng"), os.path.join("lang", "tr.lng"))
os.mkfifo(os.path.join("lang", "de.lng"))
orders()
print("OUT " + json.dumps([g.lang, sorted(os.listdir("lang"))]))
"""

LINK_NOTE = "A language file from the server was not written"


def test_the_language_writer_writes_nothing_through_a_link(workdir, host, tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "tr.lng").write_bytes(b"the user's")
    r = host(LANG_THROUGH_LINKS, env={"OUTSIDE": str(outside)})
    assert r.returncode == 0, r.stderr[-3000:]          # the client stays up
    out = [l for l in r.stdout.splitlines() if l.startswith("OUT ")]
    # Only "fr", whose place in the real folder was free, was written; "switchlang fr" made
    # it the language, the links' orders changed nothing.
    assert json.loads(out[-1][4:]) == ["fr", ["de.lng", "fr.lng", "tr.lng"]]
    assert sorted(os.listdir(str(outside))) == ["tr.lng"]
    assert (outside / "tr.lng").read_bytes() == b"the user's"
    assert os.readlink("lang/tr.lng") == str(outside / "tr.lng")
    assert stat.S_ISFIFO(os.lstat("lang/de.lng").st_mode)
    with open("lang/fr.lng", "rb") as f:
        assert f.read() == b"evil=1"                    # the last order, "updatelangfile"
    assert client_log().count(LINK_NOTE) == 1           # said once in the client's log


def test_account_login_logs_in_again_through_the_dispatcher(w):
    order = []
    for name in ("writeprefs", "reset", "delay"):
        w.monkeypatch.setattr(w.q, name, lambda *a, n=name: order.append((n,) + a))
    for field in ("name", "password", "savemail"):
        w.monkeypatch.setattr(w.g, field, "", raising=False)
    w.monkeypatch.setattr(w.q, "testlogin", lambda: order.append(("testlogin", w.g.name)))
    w.net.events.append(event(0, "accountlogin zoe s3cret z@x.example"))
    w.net.send_reliable = lambda peer, text, channel: order.append(("send", text, channel))
    w.q._run_screens(w.q.netloop)
    assert order == [("send", "close", 0), ("writeprefs",), ("reset",), ("delay", 1000),
                     ("testlogin", "zoe")]
    assert (w.g.password, w.g.savemail) == ("s3cret", "z@x.example")
    assert not [c for c in w.log if "s3cret" in repr(c)]   # never spoken


@pytest.mark.parametrize("message, screen, spoken", [
    ("updating", "connectlobby", []),
    ("exiting x", "connectlobby",
     ["the server will be shut down for maintenance: we will be back as soon as possible"]),
    ("rebooting", "testlogin", ["The server is rebooting."]),
])
def test_leaving_for_the_lobby_or_a_new_login(w, message, screen, spoken):
    order = []
    w.monkeypatch.setattr(w.g, "updating", True)
    for name in ("reset", "delay", "dlg", "connectlobby", "testlogin"):
        w.monkeypatch.setattr(w.q, name, lambda *a, n=name: order.append((n,) + a))
    w.net.events.append(event(0, message))
    w.q._run_screens(w.q.netloop)
    assert order[-1] == (screen,)
    if message == "updating":
        assert order == [("dlg", "The server is updating, Please reconnect in about 10 to 20 "
                                 "seconds."), ("reset",), ("connectlobby",)]
    if message == "rebooting":
        assert order == [("reset",), ("delay", 5000), ("testlogin",)]
        assert w.g.updating is False
    assert calls(w.log, "speak") == [(t,) for t in spoken]


def test_ending_and_restarting_save_the_settings_first(w):
    w.rec("writeprefs")
    w.rec("exit")
    w.pump("killclient")
    assert [c[0] for c in w.log] == ["writeprefs", "exit"]
    del w.log[:]

    def cannot_start():
        w.log.append(("lets_reboot",))
        raise RuntimeError("the client could not be started again")
    w.monkeypatch.setattr(w.q, "lets_reboot", cannot_start)
    w.pump("killupdate")
    assert [c[0] for c in w.log] == ["lets_reboot", "exit"]


def test_clipboard_and_pasted_data(w):
    w.rec("clipboard_copy_text")
    w.pump("copy hello there", "copy")
    assert calls(w.log, "clipboard_copy_text") == [("hello there",), ("",)]
    answers = ["a +=1 b\\n", ""]
    w.monkeypatch.setattr(w.q, "input_box", lambda prompt: answers.pop(0))
    w.pump("rawdata", "rawdata")
    assert w.net.sent == [("raw a +=1 b\\n", 0)]
    assert calls(w.log, "speak") == []


def test_files_are_written_inside_the_working_folder_only(w, tmp_path):
    os.mkdir("sounds")
    outside = tmp_path / "outside"
    outside.mkdir()
    os.symlink(str(outside), "linked")
    os.symlink(str(outside / "target.txt"), "alink.txt")
    os.mkdir("afolder.txt")
    os.mkfifo("apipe.txt")
    w.pump("writefile sounds/a.txt line one\nline  two ",
           "writefile sounds\\b.txt x",
           "writefile empty.txt",
           "writefile ../x.txt evil", "writefile /etc/x evil", "writefile c:/x.txt evil",
           "writefile quorland.so evil", "writefile run.sh evil", "writefile lang/tr.lng evil",
           "writefile sounds.dat evil", "writefile linked/x.txt evil", "writefile missing/x.txt evil",
           "writefile sounds/ evil", "writefile  evil")
    # A link, a folder or a pipe where the file would be is left alone.
    for name in ("alink.txt", "afolder.txt", "apipe.txt"):
        w.pump("writefile %s evil" % name)
    with open("sounds/a.txt", "rb") as f:
        assert f.read() == "line one\nline  two ".encode()
    with open("sounds/b.txt", "rb") as f:
        assert f.read() == b"x"
    assert os.path.getsize("empty.txt") == 0
    assert os.listdir(str(outside)) == [] and not os.path.exists(str(tmp_path / "x.txt"))
    assert sorted(os.listdir(".")) == [FILES_RECORD, RECORD, "afolder.txt", "alink.txt",
                                       "apipe.txt", "empty.txt", "linked", "sounds"]
    assert sorted(os.listdir("sounds")) == ["a.txt", "b.txt"]
    assert os.listdir("afolder.txt") == [] and stat.S_ISFIFO(os.lstat("apipe.txt").st_mode)
    assert os.readlink("alink.txt") == str(outside / "target.txt")
    # The client's own program and the configuration it reads are never overwritten, whatever
    # they are called.
    own = os.path.abspath("own.bin")
    conf = os.path.abspath("myconf.cfg")
    for path in (own, conf):
        with open(path, "wb") as f:
            f.write(b"kept")
    w.monkeypatch.setattr(w.q, "get_script_path", lambda: own)
    w.monkeypatch.setenv("QL_CONFIG", conf)
    w.pump("writefile own.bin evil", "writefile myconf.cfg evil")
    for path in (own, conf):
        with open(path, "rb") as f:
            assert f.read() == b"kept"
    assert w.net.sent == [] and calls(w.log, "speak") == []


RECORD = ".quorland-written-folders"
FILES_RECORD = ".quorland-server-files"

def test_a_record_of_the_servers_files_that_cannot_be_read_lets_no_file_be_written(w):
    # Without its record the earlier runs' files could not be counted: nothing is written, and
    # what stands in the record's place stays.
    os.mkfifo(FILES_RECORD)
    w.pump("writefile notes.txt hello", "updatelang tr a=b")
    assert sorted(os.listdir(".")) == [FILES_RECORD, "lang"] and os.listdir("lang") == []
    assert stat.S_ISFIFO(os.lstat(FILES_RECORD).st_mode)


# A working folder laid out as a home folder and a checkout are, with the client's own files:
# what a server may try to plant or replace there, none of which it may write.
HOME_LIKE = {
    ".bashrc": "the user's", ".profile": "the user's", ".ssh/authorized_keys": "the user's",
    ".config/autostart/keep.desktop": "the user's",
    ".config/systemd/user/keep.service": "the user's", ".git/config": "the user's",
    "quorland.jkm": "key map", "musicvolume.txt": "-20", "read_me.txt": "read me",
    "logs/alls.txt": "an earlier line\n", "lang/english.lng": "a=b", "local.ini": "[local]",
    "errors.log": "", "working.txt": "", "sounds/step1.ogg": "sound",
}
PLANTED = [
    ".bashrc", ".profile", ".ssh/authorized_keys", ".config/autostart/evil.desktop",
    ".config/systemd/user/evil.service", ".git/config", ".gitignore", "./.bashrc",
    "quorland.jkm", "musicvolume.txt", "read_me.txt", "logs/alls.txt", "logs", "lang",
    "lang/english.lng", "local.ini", "errors.log", "client.log", "server.pid", "working.txt",
    "buffers.dat", "settings.dat", "motdhash.dat", "sounds", "gunluk",
]


def tree():
    found = {}
    for folder, dirs, files in os.walk("."):
        for name in dirs + files:
            path = os.path.relpath(os.path.join(folder, name))
            found[path] = open(path, "rb").read() if name in files else None
    return found


def test_a_home_like_working_folder_takes_none_of_the_files_a_server_plants(w):
    for path, content in HOME_LIKE.items():
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "w") as f:
            f.write(content)
    before = tree()
    w.pump(*["writefile %s evil" % p for p in PLANTED])
    assert tree() == before
    # A new file under the sound folder is still written, and its folder put on record.
    w.pump("writefile sounds/notes.txt hello")
    with open("sounds/notes.txt") as f:
        assert f.read() == "hello"
    with open(RECORD) as f:
        assert f.read() == "sounds\n"
    assert set(tree()) - set(before) == {"sounds/notes.txt", RECORD, FILES_RECORD}


# One host process writes the server's files: `limit` of them (half by "writefile", half as
# language files), then one more of each kind, then large ones; the run's bound refuses what
# goes past it and says so once in the client's log.
QUOTA = r"""
import os, json
import globals as g
import quorland as q
import netstandins
g.n = netstandins.Net()
g.playing = True
q.positions = lambda *a: None
g.lang, g.transcache, g.lngdata = "en", {}, ""
os.mkdir("lang")
def pump(text):
    g.n.events.append(netstandins.event(0, text))
    q.netloop()
for i in range(500):
    pump("writefile f%d.txt x" % i)
    pump("updatelang c%d a=b" % i)
pump("updatelang c500 a=b")
pump("writefile f500.txt x")
pump("writefile f0.txt written again")   # no new file
print("OUT " + json.dumps([len([n for n in os.listdir(".") if n.endswith(".txt")]),
                           len(os.listdir("lang")),
                           open("f0.txt").read()]))
"""

QUOTA_BYTES = r"""
import os, json
import globals as g
import quorland as q
import netstandins
g.n = netstandins.Net()
g.playing = True
q.positions = lambda *a: None
def pump(text):
    g.n.events.append(netstandins.event(0, text))
    q.netloop()
mb = 1024 * 1024
pump("writefile a.bin " + "a" * (40 * mb))
pump("writefile b.bin " + "b" * (30 * mb))     # 70 MB in all: refused
pump("writefile a.bin " + "a" * (10 * mb))     # a.bin again, smaller
pump("writefile b.bin " + "b" * (30 * mb))     # 40 MB in all
print("OUT " + json.dumps({n: os.path.getsize(n) // mb for n in sorted(os.listdir("."))
                          if not n.startswith(".")}))
"""

BOUND_NOTE = "The server's files reached their bound for this run"


def client_log():
    import diagnostics
    try:
        with open(diagnostics.log_path(), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


@pytest.mark.parametrize("code, written, notes", [
    (QUOTA, [500, 500, "written again"], 1),
    (QUOTA_BYTES, {"a.bin": 10, "b.bin": 30}, 1),
])
def test_the_servers_files_are_bounded_for_the_run(workdir, host, code, written, notes):
    r = host(code, timeout=120)
    assert r.returncode == 0, r.stderr[-3000:]
    out = [l for l in r.stdout.splitlines() if l.startswith("OUT ")]
    assert json.loads(out[-1][4:]) == written
    assert client_log().count(BOUND_NOTE) == notes


# One session of the client in the working folder, as a restart begins one: it pumps the
# orders of PLAN ([word, name, size]: "writefile" and "updatelang"), each with `size` bytes of
# content, and prints how many of them were written.
SESSION = r"""
import os, json
import globals as g
import quorland as q
import netstandins
g.n = netstandins.Net()
g.playing = True
q.positions = lambda *a: None
g.lang, g.transcache, g.lngdata = "en", {}, ""
os.makedirs("lang", exist_ok=True)
written = 0
for word, name, size in json.loads(os.environ["PLAN"]):
    g.n.events.append(netstandins.event(0, "%s %s %s" % (word, name, "x" * size)))
    q.netloop()
    if word == "updatelang":
        written += os.path.exists("lang/%s.lng" % name)
    else:
        written += os.path.exists(name) and os.path.getsize(name) == size
print("OUT %d" % written)
"""

MB = 1024 * 1024


def servers_files():
    """The sizes of the files the server had written, in the working folder and in "lang"."""
    found = {}
    for folder in (".", "lang"):
        for n in os.listdir(folder):
            path = os.path.normpath(os.path.join(folder, n))
            if not n.startswith(".") and os.path.isfile(path):
                found[path] = os.path.getsize(path)
    return found


def session(host, plan):
    r = host(SESSION, env={"PLAN": json.dumps(plan)}, timeout=120)
    assert r.returncode == 0, r.stderr[-3000:]
    return int([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])


def test_restarted_sessions_stay_within_the_bound_over_runs(workdir, host):
    # Each of five sessions tries 68 MB, more than the 64 MB of a run: a language file of 4 MB
    # and eight files of 8 MB. The first four write all but the last file; the fifth finds
    # 240 MB of the earlier sessions' and writes its language file and one file of 8 MB.
    written = [session(host, [["updatelang", "l%d" % n, 4 * MB]] +
                       [["writefile", "s%d-%d.bin" % (n, i), 8 * MB] for i in range(8)])
               for n in range(5)]
    assert written == [8, 8, 8, 8, 2]
    assert sum(servers_files().values()) <= 256 * MB
    # A file deleted since counts no more, and one the server writes again counts at its new
    # size: 16 MB are free again, two new files of 8 MB, not three.
    os.remove("s1-0.bin")
    assert session(host, [["writefile", "s2-0.bin", 0]] +
                   [["writefile", "s5-%d.bin" % i, 8 * MB] for i in range(3)]) == 3
    assert os.path.getsize("s2-0.bin") == 0 and not os.path.exists("s5-2.bin")
    assert sum(servers_files().values()) <= 256 * MB


@pytest.mark.slow
def test_restarted_sessions_stay_within_the_number_of_files_over_runs(workdir, host):
    # Each of five sessions tries 1,100 small files, a third of them language files: the
    # first four write the 1,000 of a run, the fifth none, 4,000 being there.
    counts = [session(host, [["updatelang" if i % 3 == 0 else "writefile",
                              "c%d-%d.txt" % (n, i), 1] for i in range(1100)])
              for n in range(5)]
    assert counts == [1000, 1000, 1000, 1000, 0]
    assert len(servers_files()) == 4000


def test_a_scripted_server_orders_files_language_clipboard_and_the_lobby(workdir, host,
                                                                         scripted_server,
                                                                         records):
    from gamefixtures import play
    server = scripted_server([
        ("expect_any", 0, 7),
        ("send", 0, "writefile notes.txt hello there"),
        ("send", 0, "writefile ../evil.txt x"),
        ("send", 0, "switchlang tr a=b"),
        ("send", 0, "copy clip me"),
        ("send", 0, "rawdata"),
        ("expect", 0, "raw pasted  text"),
        ("send", 0, "exiting"),
        ("expect_disconnect",),
    ])
    out = play(host, server, ["wait_speech paste here to data", "text pasted  text",
                              "key RETURN"],
               after="state['clip'] = q.clipboard_read_text(); state['lang'] = g.lang")
    assert out["state"] == {"clip": "clip me", "lang": "tr"}
    assert ["connectlobby"] in out["calls"]
    with open("notes.txt", encoding="utf-8") as f:
        assert f.read() == "hello there"
    assert not os.path.exists(os.path.join("..", "evil.txt"))
    with open("lang/tr.lng", "rb") as f:
        assert security.is_encrypted(f.read())
