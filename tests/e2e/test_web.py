"""Web files, the run counter, the message of the day, the version and update checks and the
screen-reader key map, against a local web server standing for the maker's."""
import hashlib
import json
import os
import stat
import time

import pytest

from netfixtures import unused_port
from webfixtures import web_server  # noqa: F401  (fixture)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KEY_MAP = os.path.join(ROOT, "data", "quorland.jkm")
NO_CONNECTION = ("Error. It looks like you currently do not have an internet connection. If "
                 "this is wrong, notify the developers at support@test.example")


@pytest.fixture(scope="module")
def q():
    import quorland
    return quorland


@pytest.fixture
def g(q):
    import globals
    return globals


class Calls(list):
    """Records the calls made to the operations it stands in for, in order."""

    def stand_in(self, monkeypatch, obj, name, result=None):
        def record(*args, **kwargs):
            self.append((name,) + args)
            return result(*args) if callable(result) else result
        monkeypatch.setattr(obj, name, record, raising=False)

    def of(self, name):
        return [c[1:] for c in self if c[0] == name]


@pytest.fixture
def calls():
    return Calls()


def free_port():
    return unused_port()


def played(records):
    return [r["args"][:2] for r in records.read("sound") if r["call"] == "play_stationary"]


# ---------------------------------------------------------------- web files

def test_dl_file_writes_the_body_byte_for_byte(workdir, web_server, q):
    body = b"read me\r\nline two \xff\xfe\n"
    web_server.put("/quorland/read_me.txt", body)
    web_server.put("/lang/tr.lng", b"tr=1")
    os.mkdir("lang")
    assert q.dl_file(web_server.base + "/quorland/read_me.txt", "read_me.txt") is True
    assert q.dl_file(web_server.base + "/lang/tr.lng", "lang/tr.lng") is True
    assert open("read_me.txt", "rb").read() == body
    assert open("lang/tr.lng", "rb").read() == b"tr=1"
    assert web_server.paths() == ["/quorland/read_me.txt", "/lang/tr.lng"]
    assert sorted(os.listdir(".")) == ["lang", "read_me.txt"]   # no temporary file left


@pytest.mark.parametrize("case", ["error status", "empty body", "unreachable", "no folder"])
def test_failed_download_leaves_no_file_and_keeps_an_old_one(workdir, web_server, q, case):
    web_server.reply("/sounds.dat", 404, "<html>not here</html>")
    web_server.put("/empty.dat", b"")
    web_server.put("/x.dat", b"x")
    url = {"error status": web_server.base + "/sounds.dat",
           "empty body": web_server.base + "/empty.dat",
           "unreachable": "http://127.0.0.1:%d/x.dat" % free_port(),
           "no folder": web_server.base + "/x.dat"}[case]
    target = "missing/new.dat" if case == "no folder" else "new.dat"
    assert q.dl_file(url, target) is False
    assert not os.path.exists(target)
    with open("sounds.dat", "wb") as f:
        f.write(b"old archive")
    os.chmod("sounds.dat", 0o640)
    assert q.dl_file(url if case != "no folder" else web_server.base + "/sounds.dat",
                     "sounds.dat") is False
    assert open("sounds.dat", "rb").read() == b"old archive"
    assert sorted(os.listdir(".")) == ["sounds.dat"]


def test_dl_file_replaces_an_existing_file_keeping_its_mode(workdir, web_server, q):
    web_server.put("/sounds.dat", b"new archive")
    with open("sounds.dat", "wb") as f:
        f.write(b"old archive, longer than the new one")
    os.chmod("sounds.dat", 0o640)
    assert q.dl_file(web_server.base + "/sounds.dat", "sounds.dat") is True
    assert open("sounds.dat", "rb").read() == b"new archive"
    assert stat.S_IMODE(os.stat("sounds.dat").st_mode) == 0o640


def test_dl_file_fetches_only_http_and_https(workdir, q, tmp_path):
    secret = tmp_path / "secret.txt"
    secret.write_text("not for download")
    assert q.dl_file("file://" + str(secret), "copy.txt") is False
    assert not os.path.exists("copy.txt")


# ---------------------------------------------------------------- run counter

def test_run_reports_request_their_paths_and_keep_the_count(workdir, web_server, q, g,
                                                             monkeypatch):
    monkeypatch.setattr(g, "runs", "")
    monkeypatch.setattr(g, "sendto", "")
    web_server.put("/runs.php", "counted")
    web_server.put("/txt/er2.txt", "57")
    web_server.put("/quorland/run_time/run_time.txt", "whatever")
    q.sendrun()
    q.getruns()
    q.checkruntime()
    assert web_server.paths() == ["/runs.php?id=er2", "/txt/er2.txt",
                                  "/quorland/run_time/run_time.txt"]
    assert g.runs == "57" and g.sendto == "counted"
    assert os.listdir(".") == []   # the run-time reply changes nothing


@pytest.mark.parametrize("reply", [(404, "<html><body>gone</body></html>"), (200, "fifty"),
                                   (200, ""), None])
def test_a_count_that_is_no_number_becomes_the_problem_text(workdir, web_server, q, g,
                                                            monkeypatch, reply):
    monkeypatch.setattr(g, "runs", "")
    if reply is None:
        web_server.configure(web_base_url="http://127.0.0.1:%d" % free_port())
    else:
        web_server.reply("/txt/er2.txt", *reply)
    q.getruns()
    assert g.runs == "There is a problem right now"


# ---------------------------------------------------------------- message of the day

@pytest.fixture
def motd(workdir, web_server, q, g, calls, monkeypatch, tmp_path):
    appdata = tmp_path / "appdata"
    (appdata / "kestrow" / "quorland_python").mkdir(parents=True)
    monkeypatch.setattr(q, "DIRECTORY_APPDATA", str(appdata))
    monkeypatch.setattr(g, "motdhash", "")
    hash_file = appdata / "kestrow" / "quorland_python" / "motdhash.dat"
    # The box and the settings save record whether the hash file was already written.
    calls.stand_in(monkeypatch, q, "dlg", lambda *a: hash_file.exists())
    calls.stand_in(monkeypatch, q, "writeprefs", lambda *a: hash_file.exists())

    class Motd:
        file = hash_file

        def serve(self, text):
            web_server.put("/quorland/motd/english.txt", text)

        def start(self):
            del calls[:]
            q.getmotd()
            return [c[1] for c in calls if c[0] == "dlg"]
    return Motd()


def test_new_message_is_shown_once_and_remembered(motd, q, g, calls, records):
    motd.serve("Welcome to the new season!")
    assert motd.start() == ["Welcome to the new season!"]
    assert [c[0] for c in calls] == ["dlg", "writeprefs"]
    want = hashlib.sha1(b"Welcome to the new season!").hexdigest()
    assert g.motdhash == want and motd.file.read_text() == want
    assert played(records) == [["webmotd.ogg", False]]
    assert motd.start() == [] and calls == []          # same message: nothing at all
    assert len(played(records)) == 1
    motd.file.unlink()                                  # the file decides, not the settings
    assert motd.start() == ["Welcome to the new season!"]


def test_messages_are_shown_on_every_change(motd):
    shown = []
    for text in ["A", "B", "A", "A", "", ""]:
        motd.serve(text)
        shown.append(motd.start())
    assert shown == [["A"], ["B"], ["A"], [], [""], []]


@pytest.mark.parametrize("failure", ["error page", "unreachable", 404, 503, 302])
def test_failed_fetch_shows_nothing_and_keeps_the_hash(motd, web_server, g, records, failure):
    motd.file.write_text("stored-hash")
    if failure == "error page":
        web_server.reply("/quorland/motd/english.txt", 500, "<html>Server error</html>")
    elif failure == "unreachable":
        web_server.configure(web_base_url="http://127.0.0.1:%d" % free_port())
    else:
        # A plain-text body, as a server or proxy sends with a status that is no success (a
        # redirect without a place to go to stays a 3xx reply).
        web_server.reply("/quorland/motd/english.txt", failure,
                         {404: "Not Found", 503: "Service Unavailable", 302: "Found"}[failure])
    assert motd.start() == []
    assert motd.file.read_text() == "stored-hash" and g.motdhash == "stored-hash"
    assert played(records) == []


# ---------------------------------------------------------------- client version

@pytest.mark.parametrize("reply, silent, shown", [
    ("7", False, ["no update available at this time"]),
    ("7", True, []),
    ("6\n", False, ["no update available at this time"]),
    ("1.2", False, ["no update available at this time"]),
    ("", True, []),
    ("8 error", True, [NO_CONNECTION]),
    ("<html>8</html>", True, [NO_CONNECTION]),
    (None, True, [NO_CONNECTION]),
])
def test_version_check_without_a_newer_version_returns(workdir, web_server, q, g, calls,
                                                       monkeypatch, records, reply, silent,
                                                       shown):
    web_server.configure(support_email="support@test.example")
    if reply is None:
        web_server.configure(web_base_url="http://127.0.0.1:%d" % free_port())
    else:
        web_server.put("/quorland/exever.txt", reply)
    monkeypatch.setattr(g, "version", 7)
    calls.stand_in(monkeypatch, q, "dlg")
    calls.stand_in(monkeypatch, q, "run")
    q.checkclientupdate(silent)
    assert calls.of("dlg") == [(t,) for t in shown] and calls.of("run") == []
    assert played(records) == [] and records.spoken() == []


NEWER_VERSION = """
    import json, quorland as q, globals as g
    q.dlg = lambda text, *a: print("BOX " + json.dumps(text), flush=True)
    g.version = 7
    q.checkclientupdate(True)
    print("RETURNED", flush=True)
"""


def test_newer_version_starts_the_updater_and_ends_with_code_0(workdir, web_server, host,
                                                               records):
    web_server.put("/quorland/exever.txt", "8\n")
    with open("guncelleyici.exe", "w") as f:   # the configured updater, in the working folder
        f.write("#!/bin/sh\necho \"started $# $0\" > \"%s/updater-ran\"\n" % workdir)
    os.chmod("guncelleyici.exe", 0o755)
    r = host(NEWER_VERSION)
    assert r.returncode == 0, r.stderr
    assert "RETURNED" not in r.stdout
    assert r.stdout.splitlines() == [
        "BOX " + json.dumps("A new version is available for quorland. Press enter to download "
                            "now!")]
    assert records.read("exit") == [{"code": 0}]
    assert played(records) == [["updatefound.ogg", False]]
    deadline = time.time() + 10
    while not os.path.exists("updater-ran") and time.time() < deadline:
        time.sleep(0.05)
    assert open("updater-ran").read().strip() == "started 0 %s/guncelleyici.exe" % workdir


def test_missing_updater_is_a_spoken_failure_not_an_exit(workdir, web_server, host, records):
    web_server.put("/quorland/exever.txt", "8")
    web_server.configure(updater_program=str(workdir / "no-such-updater"))
    r = host(NEWER_VERSION)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[-1] == "RETURNED"
    assert records.read("exit") == []
    assert records.spoken() == ["The updater could not be started. Please download the new "
                                "version of the game from the website."]


def test_earlier_version_check_compares_with_surever(workdir, web_server, q, calls,
                                                     monkeypatch):
    earlier = q._earlier_definitions["checkclientupdate"]
    assert earlier is not q.checkclientupdate
    web_server.put("/quorland/exever.txt", "9")
    monkeypatch.delattr(q, "surever", raising=False)
    with pytest.raises(NameError):
        earlier()
    for name in ("dlg", "run", "delay", "exit"):
        calls.stand_in(monkeypatch, q, name)
    monkeypatch.setattr(q, "surever", "9", raising=False)
    earlier(False)
    earlier(True)
    assert calls == [("dlg", "No update available at this time.")]
    del calls[:]
    monkeypatch.setattr(q, "surever", "8", raising=False)
    earlier(True)
    assert calls == [
        ("dlg", "A new update is available for quorland! Press enter to start downloading."),
        ("run", [os.path.join(str(workdir), "guncelleyici.exe")]), ("delay", 2000), ("exit",)]


@pytest.mark.parametrize("reply, startup, answer, want", [
    ("1.10", False, 1, []),                           # below "1.9" as text
    ("1.9", True, 1, [("speak", "Checking new versions...")]),
    ("1.9\n", False, 1, [("yesno", "Update alert! Update 1.9\n is available for quorland! Do "
                          "you want to download?"), ("updategame",)]),
    ("2", False, 2, [("yesno", "Update alert! Update 2 is available for quorland! Do you want "
                      "to download?"),
                     ("speak", "You cannot enter the game without DOWNLOADing the new version "
                      "of the game, sorry!"), ("exit",)]),
    ("error", False, 1, [("speak", NO_CONNECTION), ("speak", NO_CONNECTION)]),
    ("0 error", True, 1, [("speak", "Checking new versions..."), ("speak", NO_CONNECTION),
                          ("exit",)]),
])
def test_older_update_check(workdir, web_server, q, g, calls, monkeypatch, reply, startup,
                            answer, want):
    web_server.configure(support_email="support@test.example")
    web_server.put("/quorland/surum.txt", reply)
    monkeypatch.setattr(g, "surum", "1.9")
    calls.stand_in(monkeypatch, q, "speak")
    calls.stand_in(monkeypatch, q, "exit")
    calls.stand_in(monkeypatch, q, "updategame")
    calls.stand_in(monkeypatch, q, "yesno", answer)
    q.updatecheck(startup)
    assert calls == want


def test_updategame_hands_the_updater_to_the_shell_and_ends(workdir, q, calls, monkeypatch):
    for name in ("run", "delay", "exit"):
        calls.stand_in(monkeypatch, q, name)
    q.updategame()
    assert calls == [("run", "c:\\windows\\explorer.exe", "guncelleyici.exe", False, False),
                     ("delay", 1000), ("exit",)]


# ---------------------------------------------------------------- update module checks

def test_update_module_failures_never_reach_the_caller(workdir, q, calls, monkeypatch,
                                                       records):
    import types

    def broken():
        calls.append(("check",))
        raise RuntimeError("update server down")
    monkeypatch.setattr(q, "updater", types.SimpleNamespace(check=broken))
    assert q.cfu() is None
    assert q.cfus() is None                               # no sndcheck at all
    monkeypatch.setattr(q, "updater", types.SimpleNamespace(
        check=lambda: 42, sndcheck=lambda: calls.append(("sndcheck",)) or "ignored"))
    assert q.cfu() is None and q.cfus() is None
    monkeypatch.delattr(q, "updater")                     # no update module at call time
    q.cfu()
    q.cfus()
    # An interrupt or an exit is no failure of the check: it goes on up (the door's error rule).
    for stop in (KeyboardInterrupt, SystemExit):
        monkeypatch.setattr(q, "updater", types.SimpleNamespace(
            check=lambda: (_ for _ in ()).throw(stop()), sndcheck=lambda: None), raising=False)
        with pytest.raises(stop):
            q.cfu()
    assert calls == [("check",), ("sndcheck",)]
    assert records.spoken() == [] and records.read("sound") == []


@pytest.fixture
def archive_check(workdir, web_server, q, g, calls, monkeypatch):
    """The sound-pack check of the archive, with a stand-in archive reader."""
    import functions
    import types
    state = {"local": "5 pack", "has": True}
    monkeypatch.setattr(functions, "read_from_file_in_pack", lambda name: state["local"],
                        raising=False)
    monkeypatch.setattr(q, "pf", types.SimpleNamespace(
        open=lambda name: calls.append(("pf.open", name)),
        file_exists=lambda name: state["has"]), raising=False)
    monkeypatch.setattr(g, "anadomain", web_server.base, raising=False)
    for name in ("dlg", "speak", "updates", "anamenu"):
        calls.stand_in(monkeypatch, q, name)
    earlier = q._earlier_definitions["cfus"]
    assert earlier is not q.cfus

    def run(server_reply, silent, **change):
        state.update(change)
        del calls[:]
        if server_reply is None:
            monkeypatch.setattr(g, "anadomain", "http://127.0.0.1:%d" % free_port())
        else:
            web_server.put("/sversion.txt", server_reply)
        q._run_screens(earlier, silent)
        return [c for c in calls if c[0] != "pf.open"]
    return run


def test_archive_check_outcomes(archive_check, records):
    offer = "a sound pack is available for download. Press enter to continue"
    assert archive_check(" 5\n", False) == [
        ("speak", "no updates have been found. for sound pack"), ("anamenu",)]
    assert archive_check("5", True) == []
    assert archive_check("4", False) == [
        ("dlg", "Sorry! There was an error checking for updates!.")]
    assert archive_check("4", True) == []
    assert archive_check("6", True) == [("dlg", offer), ("updates",)]
    assert archive_check("4", True, has=False) == [("dlg", offer + "."), ("updates",)]
    assert archive_check("4", True, has=False, local="") == [("dlg", offer + "."), ("updates",)]
    assert archive_check("5", False, has=True, local="") == []
    assert archive_check("not a number", False) == []
    assert archive_check(None, False) == []
    assert played(records) == [["updatefound.ogg", False]] * 3


@pytest.mark.parametrize("served", [True, False])
def test_sound_pack_download_then_exit(workdir, web_server, q, calls, monkeypatch, served):
    with open("sounds.dat", "wb") as f:
        f.write(b"old pack")
    if served:
        web_server.put("/sounds.dat", b"new pack")
    for name in ("dlg", "speak", "exit"):
        calls.stand_in(monkeypatch, q, name)
    q.updates()
    assert web_server.paths() == ["/sounds.dat"]
    assert open("sounds.dat", "rb").read() == (b"new pack" if served else b"old pack")
    assert calls == [
        ("speak", "sounds are being updated... Please wait... This may take a while depending "
         "on your internet speed."),
        ("dlg", "Sounds have been updated. Press enter to exit." if served
         else "The sound pack could not be downloaded. Press enter to exit."),
        ("exit",)]


# ---------------------------------------------------------------- screen-reader key map

@pytest.fixture
def jaws_tree(workdir, q, monkeypatch, tmp_path):
    appdata = tmp_path / "appdata"
    appdata.mkdir()
    monkeypatch.setattr(q, "DIRECTORY_APPDATA", str(appdata))
    with open(KEY_MAP, "rb") as f:
        key_map = f.read()
    (workdir / "quorland.jkm").write_bytes(key_map)
    jaws = appdata / "Freedom Scientific" / "JAWS"

    def build(layout):
        for version, entries in layout.items():
            for entry in entries:
                path = jaws / version / "Settings" / entry.rstrip("*")
                if entry.endswith("*"):
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text("a file")
                else:
                    path.mkdir(parents=True)
        jaws.mkdir(parents=True, exist_ok=True)
        (jaws / "readme.txt").write_text("not a version")

    def copies():
        return sorted(str(p.relative_to(jaws)) for p in jaws.rglob("*.jkm"))
    return key_map, jaws, build, copies


TWO_VERSIONS = {"2023": ["enu", "deu", "VoiceProfiles"], "2024": ["enu", "fra", "VoiceProfiles"]}


def test_packaged_client_installs_into_every_language_and_removes_its_copy(
        jaws_tree, q, monkeypatch, records):
    key_map, jaws, build, copies = jaws_tree
    build(TWO_VERSIONS)
    monkeypatch.setattr(q, "SCRIPT_COMPILED", True)
    assert sorted(q.get_installed_jaws_versions()) == ["2023", "2024"]
    q.jawscheck()
    assert copies() == ["2023/Settings/deu/quorland.jkm", "2023/Settings/enu/quorland.jkm",
                        "2024/Settings/enu/quorland.jkm", "2024/Settings/fra/quorland.jkm"]
    assert (jaws / "2024/Settings/fra/quorland.jkm").read_bytes() == key_map
    assert not os.path.exists("quorland.jkm")
    q.jawscheck()                                    # next start: nothing left to install
    assert len(copies()) == 4
    assert records.spoken() == [] and records.read("boxes") == []


def test_developer_client_installs_under_both_names_and_keeps_its_copy(jaws_tree, q,
                                                                       monkeypatch):
    key_map, jaws, build, copies = jaws_tree
    build({"2024": ["enu", "Notifications", "voiceprofiles", "notes.txt*"]})
    (jaws / "2024/Settings/enu/quorland.jkm").write_text("stale")
    monkeypatch.setattr(q, "SCRIPT_COMPILED", False)
    q.jawscheck()
    assert copies() == ["2024/Settings/enu/python.jkm", "2024/Settings/enu/quorland.jkm",
                        "2024/Settings/voiceprofiles/python.jkm",
                        "2024/Settings/voiceprofiles/quorland.jkm"]
    assert (jaws / "2024/Settings/enu/quorland.jkm").read_bytes() == key_map
    assert (jaws / "2024/Settings/notes.txt").read_text() == "a file"
    assert open("quorland.jkm", "rb").read() == key_map


def test_nothing_to_install_into_or_from(jaws_tree, q, monkeypatch, workdir):
    key_map, jaws, build, copies = jaws_tree
    monkeypatch.setattr(q, "SCRIPT_COMPILED", True)
    q.jawscheck()                                    # no JAWS folder at all
    assert not jaws.exists() and os.path.exists("quorland.jkm")
    build({"2024": ["notes.txt*"]})                  # no language folder that takes the file
    q.jawscheck()
    assert copies() == [] and os.path.exists("quorland.jkm")
    build({"2023": ["enu"]})
    (jaws / "2023/Settings/enu/quorland.jkm").write_text("installed before")
    os.remove("quorland.jkm")                        # no key map in the working folder
    q.jawscheck()
    assert (jaws / "2023/Settings/enu/quorland.jkm").read_text() == "installed before"


def test_asking_installer_moves_the_key_map_into_the_chosen_language(jaws_tree, q, calls,
                                                                     monkeypatch):
    key_map, jaws, build, copies = jaws_tree
    build({"2024": ["enu", "deu", "VoiceProfiles"]})
    asking = q._earlier_definitions["jawscheck"]
    assert asking is not q.jawscheck
    answers = iter(["Y", " 1 ", "deu"])
    calls.stand_in(monkeypatch, q, "input_box", lambda prompt: next(answers))
    calls.stand_in(monkeypatch, q, "dlg")
    asking()
    assert copies() == ["2024/Settings/deu/quorland.jkm"]
    assert not os.path.exists("quorland.jkm")
    assert calls.of("dlg") == [("JAWS script installation complete!",)]
    prompts = [c[0] for c in calls.of("input_box")]
    assert prompts[1].endswith("Installed JAWS versions:\n1. 2024\nEnter the number of the JAWS "
                               "version you plan to play the game with: ")
    assert prompts[2].startswith("Available languages for JAWS 2024: [")
    del calls[:]
    answers = iter(["y", "1", "enu"])                # the key map has gone: the copy fails
    asking()
    assert calls.of("dlg") == [("An error occurred while copying the script file.",),
                               ("JAWS script installation complete!",)]
    del calls[:]
    q._earlier_definitions["install_language"]("ita", "2024")
    assert calls.of("dlg") == [("Your JAWS installation doesn't support this language.",)]
