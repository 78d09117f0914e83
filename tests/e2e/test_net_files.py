"""Language files, the account log-in, files and process control the server orders: the
client runs in this process with the stand-in network client; the screens it hands over to
are recorders."""
import os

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
    w.pump("writefile sounds/a.txt line one\nline  two ",
           "writefile sounds\\b.txt x",
           "writefile empty.txt",
           "writefile ../x.txt evil", "writefile /etc/x evil", "writefile c:/x.txt evil",
           "writefile quorland.so evil", "writefile run.sh evil", "writefile lang/tr.lng evil",
           "writefile sounds.dat evil", "writefile linked/x.txt evil", "writefile alink.txt evil",
           "writefile afolder.txt evil", "writefile missing/x.txt evil",
           "writefile sounds/ evil", "writefile  evil")
    with open("sounds/a.txt", "rb") as f:
        assert f.read() == "line one\nline  two ".encode()
    with open("sounds/b.txt", "rb") as f:
        assert f.read() == b"x"
    assert os.path.getsize("empty.txt") == 0
    assert os.listdir(str(outside)) == [] and not os.path.exists(str(tmp_path / "x.txt"))
    assert sorted(os.listdir(".")) == ["afolder.txt", "alink.txt", "empty.txt", "linked",
                                       "sounds"]
    assert sorted(os.listdir("sounds")) == ["a.txt", "b.txt"]
    assert os.listdir("afolder.txt") == []
    # The client's own program is never overwritten, whatever it is called.
    own = os.path.abspath("own.bin")
    with open(own, "wb") as f:
        f.write(b"program")
    w.monkeypatch.setattr(w.q, "get_script_path", lambda: own)
    w.pump("writefile own.bin evil", "writefile ./own.bin evil")
    with open(own, "rb") as f:
        assert f.read() == b"program"
    assert w.net.sent == [] and calls(w.log, "speak") == []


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
