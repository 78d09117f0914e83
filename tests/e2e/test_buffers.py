"""Message buffers: the list and its lookups, adding messages, the saved copy, review, export
and translation, driven in the host as the game drives them."""
import json
import os
import threading
import time

import pytest

STANDARD = ["all", "chats", "map_messages", "clan_messages", "private messages", "signs",
            "notifications", "online and offline notifications", "deaths_and_kills", "misc"]
FIELDS = ["interrupt", "active", "pos", "name", "items", "ids", "owners", "soundname", "hidden",
          "speak"]


@pytest.fixture
def q(workdir, monkeypatch):
    """The client module with an empty buffer list, its own data folder and a log recorder."""
    import quorland
    import globals as g
    appdata = workdir / "appdata"
    appdata.mkdir()
    monkeypatch.setattr(quorland, "DIRECTORY_APPDATA", str(appdata))
    monkeypatch.setattr(quorland, "buffers", [])
    monkeypatch.setattr(quorland, "SCRIPT_COMPILED", True)
    monkeypatch.setattr(quorland, "log_calls", [], raising=False)
    monkeypatch.setattr(quorland, "log",
                        lambda text, *flags: quorland.log_calls.append((text,) + flags),
                        raising=False)
    for field, value in (("bufferpos", 0), ("name", "ann"), ("bufferbeep", 1),
                         ("buffersave", 1)):
        monkeypatch.setattr(g, field, value)
    monkeypatch.setattr(quorland, "g_", g, raising=False)
    # Each case starts with the saves paced as at the start of a process.
    quorland._reset_buffer_saves()
    return quorland


def said(records):
    """What was spoken, as (text, interrupt)."""
    return [(r["text"], r["interrupt"]) for r in records.read("speech")]


def names(q):
    return [b.name for b in q.buffers]


def saved_path(q):
    return os.path.join(q.DIRECTORY_APPDATA, "kestrow", "quorland_python", "buffers.dat")


def snapshot(q):
    return [{f: getattr(b, f) for f in FIELDS} for b in q.buffers]


def cues(records, sound):
    return [r["args"][:3] for r in records.read("sound")
            if r["call"] == "progress_pitch_and_pan" and r.get("object") == sound.token]


# ---------------------------------------------------------------- the list

def test_new_buffer_fields_and_kinds(q):
    b = q.buffer("chats", "chat.ogg")
    assert [getattr(b, f) for f in FIELDS] == [False, 1, 0, "chats", [], [], [], "chat.ogg",
                                               False, True]
    assert type(b.interrupt) is bool and type(b.active) is int and type(b.hidden) is bool
    assert b.items is not b.owners
    with pytest.raises(TypeError):
        q.buffer("chats")
    q.create_buffer("x")
    assert q.buffers[0].soundname == "" and q.buffers[0].name == "x"


@pytest.mark.parametrize("compiled, account, want", [
    (True, "ann", STANDARD + ["administration"]),
    (False, "ann", STANDARD + ["feedback", "administration"]),
    (True, "dervanholt", STANDARD + ["feedback", "administration"]),
])
def test_standard_buffers(q, monkeypatch, compiled, account, want):
    monkeypatch.setattr(q, "SCRIPT_COMPILED", compiled)
    monkeypatch.setattr(q.g_, "name", account)
    q.create_all_buffers()
    assert names(q) == want
    assert q.g_.bufferpos == 0


def test_standard_buffers_again_keeps_one_administration(q):
    q.create_all_buffers()
    q.buffers[1].items.append("old")
    q.create_all_buffers()
    assert names(q) == STANDARD + ["administration"] + STANDARD
    # Lookups find the earlier buffer of a name.
    q.buffers[1].active = 0
    assert q.buffer_active("chats") == 0
    q.create_buffer("chats")
    assert names(q).count("chats") == 3


def test_lookups_and_removal(q):
    q.create_all_buffers()
    q.buffers[2].speak = False
    assert (q.buffer_exists("map_messages"), q.buffer_exists("Map_messages")) == (True, False)
    assert q.buffer_muted("map_messages") is False and q.buffer_muted("chats") is True
    assert q.buffer_muted("nothing") is False and q.buffer_active("nothing") == 0
    assert q.buffer_exists("nothing") is False
    before = names(q)
    q.rembuf("nothing")
    assert names(q) == before
    q.create_buffer("signs")
    q.g_.bufferpos = 7
    q.rembuf("signs")
    assert names(q) == [n for n in before if n != "signs"]
    assert q.g_.bufferpos == 7


# ---------------------------------------------------------------- adding messages

def test_new_and_repeated_chat_line(q, records, monkeypatch):
    q.create_all_buffers()
    real = q.file_put_contents
    writes = []
    monkeypatch.setattr(q, "file_put_contents",
                        lambda p, d, m: (writes.append((p, m)), real(p, d, m))[1])
    q.add_buffer_item("chats", "hello")
    all_, chats = q.buffers[0], q.buffers[1]
    assert all_.items == ["hello"] and chats.items == ["hello"]
    assert all_.owners == ["none"] and chats.owners == ["none"]
    assert all(1 <= i <= 1000000000 for i in all_.ids + chats.ids)
    assert q.log_calls == [("hello", True)]
    assert said(records) == [("hello", False)]
    # The first message is saved at once, both copies in one write.
    assert writes == [(saved_path(q), "wb")]
    q.add_buffer_item("chats", "hello")
    q.add_buffer_item("chats", "hello", "", "bob")
    assert chats.items == ["hello", "hello ", "hello "] == all_.items
    assert chats.owners == ["none", "none", "bob"]
    assert [r["text"] for r in records.read("speech")] == ["hello"] * 3
    assert [t for t, *_ in q.log_calls] == ["hello"] * 3
    assert not [r for r in records.read("sound") if r["call"] == "play_stationary"]


def test_saves_wait_a_second_while_messages_arrive(q, monkeypatch):
    q.create_all_buffers()
    real = q.file_put_contents
    writes = []
    monkeypatch.setattr(q, "file_put_contents",
                        lambda p, d, m: (writes.append(len(d)), real(p, d, m))[1])
    q.add_buffer_item("chats", "first")
    assert len(writes) == 1
    for i in range(200):
        q.add_buffer_item("chats", "line %d" % i)
    assert len(writes) == 1                       # written once, not 200 times
    saved = json.loads(open(saved_path(q), "rb").read())
    assert saved["buffers"][1]["items"] == ["first"]
    q.save_waiting_buffers()                      # as leaving the game, a reset or the end do
    assert len(writes) == 2
    saved = json.loads(open(saved_path(q), "rb").read())
    assert saved["buffers"][1]["items"] == ["first"] + ["line %d" % i for i in range(200)]
    q.save_waiting_buffers()                      # nothing waits: nothing written
    assert len(writes) == 2


def test_a_stored_message_keeps_its_first_64_kb(q, records):
    q.create_all_buffers()
    q.add_buffer_item("chats", "a" * 100000, "", "b" * 70000)
    kept = q.buffers[1].items[0]
    assert kept == "a" * 65536 and q.buffers[0].items == [kept]
    assert q.buffers[1].owners == ["b" * 65536]
    assert records.spoken() == ["a" * 4000]      # what is spoken is shorter still
    # Cut between whole characters: 21,845 three-byte signs fit, with one byte left over.
    q.add_buffer_item("chats", "x" + "\u20ac" * 30000)
    kept = q.buffers[1].items[1]
    assert kept == "x" + "\u20ac" * 21845 and len(kept.encode("utf-8")) == 65536
    q.add_buffer_item("chats", "short text")
    assert q.buffers[1].items[2] == "short text"
    q.save_waiting_buffers()
    # Two copies of each: the file stays within a few times the bound, not megabytes.
    assert os.path.getsize(saved_path(q)) < 8 * 65536


def _set(q, name, **fields):
    for b in q.buffers:
        if b.name == name:
            for k, v in fields.items():
                setattr(b, k, v)


@pytest.mark.parametrize("case, buffer, text, setup, stored_all, stored_named, logged, spoken", [
    ("empty text", "chats", "", {}, [], [], False, False),
    ("no such buffer", "feedback", "hi", {}, [], None, False, False),
    ("deactivated", "chats", "hi", {"chats": {"active": 0}}, ["hi"], [], False, False),
    ("muted", "chats", "hi", {"chats": {"speak": False}}, [], ["hi"], True, False),
    ("all muted", "chats", "hi", {"all": {"speak": False}}, ["hi"], ["hi"], True, False),
    ("all deactivated", "chats", "hi", {"all": {"active": 0}}, [], ["hi"], True, True),
    ("ping to all", "all", "ping lost", {}, ["ping lost"], None, False, False),
    ("ping, all muted", "all", "ping lost", {"all": {"speak": False}}, [], None, False, False),
])
def test_where_a_message_goes(q, records, case, buffer, text, setup, stored_all, stored_named,
                              logged, spoken):
    q.create_all_buffers()
    for name, fields in setup.items():
        _set(q, name, **fields)
    q.add_buffer_item(buffer, text)
    assert q.buffers[0].items == stored_all
    if stored_named is not None:
        assert q.buffers[names(q).index(buffer)].items == stored_named
    assert bool(q.log_calls) == logged
    assert records.spoken() == ([text] if spoken else [])
    if not stored_all and not stored_named:
        assert not os.path.exists(saved_path(q))


def test_no_all_buffer_means_no_speech(q, records):
    q.create_buffer("chats")
    q.add_buffer_item("chats", "hi")
    assert q.buffers[0].items == ["hi"] and records.spoken() == []


def test_buffer_sound_and_interrupt(q, records):
    q.create_buffer("all")
    q.create_buffer("pm", "pm.ogg")
    q.create_buffer("plain")
    q.add_buffer_item("pm", "one")
    q.add_buffer_item("pm", "two", "other.ogg")
    q.add_buffer_item("plain", "three", "other.ogg")
    q.buffers[1].interrupt = 1
    q.add_buffer_item("pm", "four")
    played = [r["args"] for r in records.read("sound") if r["call"] == "play_stationary"]
    assert played == [["pm.ogg", False], ["other.ogg", False], ["pm.ogg", False]]
    assert said(records) == [("one", False), ("two", False), ("three", False), ("four", True)]


def test_owner_queries_and_id(q, monkeypatch):
    q.create_all_buffers()
    draws = iter(range(10, 100))
    monkeypatch.setattr(q, "random", lambda lo, hi: next(draws))
    q.add_buffer_item("private messages", "hi", "", "bob")
    q.add_buffer_item("chats", "hi", "", "ann")
    q.add_buffer_item("chats", "yo")
    assert q.owner("hi ") is True and q.owner("hi") is False
    assert q.owner_isempty("yo") is True and q.owner_isempty("hi") is False
    assert q.owner_isempty("never") is False
    assert q.id("never") == ""
    # The id of the message under review in its buffer ("all" reviews its first one).
    assert q.id("hi") == 10
    q.buffers[0].pos = 1
    assert q.id("hi") == 11
    assert q.id("yo") == ""


# ---------------------------------------------------------------- the saved copy

SAVE_AND_DUMP = """
import json, quorland as q, globals as g
q.log = lambda *a: None
g.buffersave = {keep}
q.create_all_buffers()
q.restore_buffers()
{body}
print(json.dumps([{{f: [type(getattr(b, f)).__name__, getattr(b, f)] for f in {fields}}}
                  for b in q.buffers]), flush=True)
q.exit()   # as the client ends: what waits to be saved is written first
"""


DAMAGED = ("Your saved messages were damaged. They have been set aside, and the game starts with "
           "empty message buffers.")


def run_dump(host, keep=1, body=""):
    proc = host(SAVE_AND_DUMP.format(keep=keep, body=body, fields=FIELDS))
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


def test_restart_restores_every_field(workdir, host):
    first = run_dump(host, body="""
q.add_buffer_item("chats", "hello", "", "bob")
q.add_buffer_item("chats", "hello")
q.add_buffer_item("misc", "ça va? \\u2603")
q.buffers[1].pos = 1
q.buffers[1].interrupt = 1
q.buffers[2].active = 0
q.buffers[3].speak = False
q.buffers[4].hidden = True
q.create_buffer("extra", "x.ogg")
q.add_buffer_item("extra", "last")
""")
    second = run_dump(host)
    assert second == first
    assert [b["name"][1] for b in second][-1] == "extra"
    assert second[1]["interrupt"] == ["int", 1] and second[0]["interrupt"] == ["bool", False]


@pytest.mark.parametrize("content", [b"", b"\x80\x04garbage", b"[]", b'{"format": 1}',
                                     b'{"format":"quorland buffers","version":1,"buffers":[]}'])
def test_damaged_file_is_set_aside_once_and_the_standard_buffers_used(workdir, host, records,
                                                                       content):
    folder = workdir.parent / "home" / ".local" / "share" / "kestrow" / "quorland_python"
    folder.mkdir(parents=True)
    (folder / "buffers.dat").write_bytes(content)
    dump = run_dump(host)
    assert [b["name"][1] for b in dump] == STANDARD + ["feedback", "administration"]
    assert records.spoken() == [DAMAGED]
    assert (folder / "buffers.dat.damaged").read_bytes() == content
    # The next start finds no saved copy, and says nothing.
    assert [b["name"][1] for b in run_dump(host)] == STANDARD + ["feedback", "administration"]
    assert records.spoken() == [DAMAGED]
    assert (folder / "buffers.dat.damaged").read_bytes() == content


@pytest.mark.parametrize("keep, restored, kept", [(1, True, True), (0, False, False),
                                                  (2, False, True)])
def test_saving_setting(workdir, host, keep, restored, kept):
    run_dump(host, body='q.add_buffer_item("chats", "hi")')
    path = workdir.parent / "home" / ".local" / "share" / "kestrow" / "quorland_python" / \
        "buffers.dat"
    dump = run_dump(host, keep=keep)
    assert (dump[1]["items"][1] == ["hi"]) == restored
    assert path.exists() == kept


def test_reset_saves_the_messages_that_wait(workdir, host):
    proc = host("""
import json, os, quorland as q, globals as g
q.log = lambda *a: None
q.create_all_buffers()
for text in ("one", "two", "three"):          # the first is saved at once, the rest wait
    q.add_buffer_item("chats", text)
path = os.path.join(q.DIRECTORY_APPDATA, "kestrow", "quorland_python", "buffers.dat")
def saved():
    return [b["items"] for b in json.loads(open(path, "rb").read())["buffers"]][1]
before = saved()
q.reset()
print(json.dumps([before, saved()]), flush=True)
os._exit(0)                                   # no other way out writes them
""")
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert json.loads(proc.stdout.splitlines()[-1]) == [["one"], ["one", "two", "three"]]


def test_clearing_and_export_reach_the_saved_file(workdir, host):
    run_dump(host, body="""
q.add_buffer_item("chats", "hi")
q.buffers[:] = []
q.create_all_buffers()
q.save_buffers()
""")
    assert all(b["items"][1] == [] for b in run_dump(host))
    run_dump(host, body='q.add_buffer_item("chats", "hi")\nq.export_buffers()')
    assert all(b["items"][1] == [] for b in run_dump(host))


def test_unsaveable_list_leaves_the_file(q):
    q.create_all_buffers()
    q.add_buffer_item("chats", "kept")
    before = open(saved_path(q), "rb").read()
    q.buffers[2].items.append(None)     # not a text: this list cannot be saved
    q.add_buffer_item("chats", "more")
    assert open(saved_path(q), "rb").read() == before
    assert q.buffers[1].items == ["kept", "more"]
    # No buffers at all is no copy a start could restore (it would read as damaged).
    q.buffers[2].items.pop()
    q.buffers[:] = []
    q.save_buffers()
    assert open(saved_path(q), "rb").read() == before


# ---------------------------------------------------------------- review

def test_buffer_moves(q, records):
    q.create_all_buffers()
    g = q.g_
    q.add_buffer_item("chats", "a")
    q.bufferleft()                                   # at the first: nothing
    assert records.spoken() == ["a"] and cues(records, g.bpos) == []
    q.firstbuffer()
    q.bufferright()
    q.lastbuffer()
    q.bufferright()                                  # at the last: nothing
    q.bufferleft()
    n = len(q.buffers)
    assert cues(records, g.bpos) == [[0, n, False], [1, n, False], [n - 1, n, False],
                                     [n - 2, n, False]]
    assert records.spoken()[1:] == ["all. 1 of 1", "chats. 1 of 1", "administration. Empty.",
                                    "misc. Empty."]
    assert g.bufferpos == n - 2


def test_message_moves_resume_per_buffer(q, records):
    q.create_all_buffers()
    g = q.g_
    for t in ("m1", "m2", "m3"):
        q.add_buffer_item("chats", t)
    g.bufferpos = 1
    start = len(records.spoken())
    q.prevbufferitem()                               # at the top: nothing
    q.nextbufferitem()
    q.nextbufferitem()
    q.nextbufferitem()                               # at the bottom: nothing
    q.topbufferitem()
    q.nextbufferitem()
    q.bufferright()
    q.bufferleft()
    q.nextbufferitem()
    assert records.spoken()[start:] == ["m2", "m3", "m1", "m2", "map_messages. Empty.",
                                        "chats. 2 of 3", "m3"]
    assert cues(records, g.bnext) == [[1, 3, True], [2, 3, True], [0, 3, True], [1, 3, True],
                                      [2, 3, True]]
    q.copy_buffer_item()
    import clipboard
    assert clipboard.get_text() == "m3"


def test_single_and_empty_buffers(q, records):
    q.create_buffer("one")
    q.create_buffer("none")
    q.buffers[0].items.append("only")
    q.buffers[0].owners.append("none")
    q.buffers[0].ids.append(1)
    for op in ("prevbufferitem", "nextbufferitem", "topbufferitem", "bottombufferitem"):
        getattr(q, op)()
    assert records.spoken() == ["only", "only"]
    assert cues(records, q.g_.bnext) == [[0, 1, True], [0, 1, True]]
    q.g_.bufferpos = 1
    import clipboard
    clipboard.set_text("before")
    for op in ("prevbufferitem", "nextbufferitem", "topbufferitem", "bottombufferitem",
               "copy_buffer_item"):
        getattr(q, op)()
    assert records.spoken() == ["only", "only"] and clipboard.get_text() == "before"


@pytest.mark.parametrize("count, pos, speak, beep, want", [
    (10, 2, False, 1, "chats. Muted. 3 of 10"),
    (10, 2, False, 0, "chats. Muted. 3 of 3 of 10"),
    (0, 0, False, 0, "chats. Muted. Empty."),
    (2, 0, True, 0, "chats. 1 of 1 of 2"),
])
def test_focused_status(q, records, count, pos, speak, beep, want):
    q.create_buffer("chats")
    b = q.buffers[0]
    b.items.extend("m%d" % i for i in range(count))
    b.pos, b.speak = pos, speak
    q.g_.bufferbeep = beep
    q.speakfocusedbuffer()
    assert records.spoken() == [want]


def test_focus_kept_inside_the_list(q, records):
    for op in ("firstbuffer", "lastbuffer", "bufferleft", "bufferright", "speakfocusedbuffer",
               "nextbufferitem", "copy_buffer_item", "activate_buffer", "translate_buffer_item"):
        getattr(q, op)()                             # no buffers: nothing at all
    assert records.spoken() == [] and cues(records, q.g_.bpos) == []
    q.create_buffer("a")
    q.create_buffer("b")
    q.create_buffer("c")
    q.g_.bufferpos = 2
    q.rembuf("c")                                    # the focused buffer goes
    q.speakfocusedbuffer()
    assert q.g_.bufferpos == 1 and records.spoken() == ["b. Empty."]
    q.g_.bufferpos = -5
    q.bufferright()
    assert q.g_.bufferpos == 1
    q.buffers[1].items.append("x")
    q.buffers[1].pos = 9                             # a review position past the end
    q.speakfocusedbuffer()
    assert records.spoken()[-1] == "b. 1 of 1" and q.buffers[1].pos == 0


@pytest.mark.parametrize("op, focus, spoken", [
    ("bufferleft", 1, ["b. Empty."]),     # the new last buffer, not the one before it
    ("bufferright", 2, []),               # nothing to the right of the end
    ("lastbuffer", 1, ["b. Empty."]),
])
def test_moves_after_the_focused_last_buffer_went(q, records, op, focus, spoken):
    for name in ("a", "b", "c"):
        q.create_buffer(name)
    q.g_.bufferpos = 2
    q.rembuf("c")
    getattr(q, op)()
    assert q.g_.bufferpos == focus and records.spoken() == spoken
    assert cues(records, q.g_.bpos) == ([[1, 2, False]] if spoken else [])


def test_flag_switches(q, records):
    q.create_buffer("chats")
    b = q.buffers[0]
    for _ in range(2):
        q.toggle_speak_buffer()
        q.activate_buffer()
        q.interrupt_buffer()
    assert records.spoken() == ["chats muted.", "chats deactivated.", "chats interrupting.",
                                "chats unmuted.", "chats activated.", "chats not interrupting."]
    assert (b.speak, b.active, b.interrupt) == (True, 1, 0)
    b.active = 5
    q.activate_buffer()
    assert b.active == 5 and len(records.spoken()) == 6


def test_total_size(q, records):
    q.speak_total_buffer()
    q.create_all_buffers()
    q.add_buffer_item("chats", "héllo")
    q.add_buffer_item("misc", "x" * 2000)
    q.speak_total_buffer()
    assert records.spoken()[0] == "0 total items, 0 bytes"
    assert records.spoken()[-1] == "4 total items, %s" % q.convert_size(2 * (5 + 2000))


# ---------------------------------------------------------------- export

def test_export(q, workdir, monkeypatch):
    q.create_all_buffers()
    monkeypatch.setattr(q, "get_date", lambda *a: "2024-05-01")
    monkeypatch.setattr(q, "get_time", lambda *a: "2024-05-01 13:45:12.048213")
    q.add_buffer_item("chats", "one")
    q.add_buffer_item("chats", "one")
    q.add_buffer_item("private messages", "pm", "", "bob")
    q.buffers[1].pos = 1
    q.export_buffers()
    header = "exported at 2024-05-01 at 2024-05-01 13:45:12.048213"
    logs = workdir / "logs"
    assert (logs / "chats.log").read_text() == "\n%s\none\none " % header
    assert (logs / "all.log").read_text() == "\n%s\none\none \npm" % header
    assert (logs / "private messages.log").read_text() == "\n%s\npm" % header
    assert sorted(os.listdir(logs)) == ["all.log", "chats.log", "private messages.log"]
    chats = q.buffers[1]
    assert (chats.items, chats.owners, chats.ids, chats.pos) == ([], [], [], 0)
    q.add_buffer_item("chats", "two")
    q.export_buffer("chats")
    q.export_buffer("nothing")
    q.export_buffer("signs")
    assert (logs / "chats.log").read_text() == "\n%s\none\none \n%s\ntwo" % (header, header)
    assert not (logs / "signs.log").exists()
    saved = json.loads(open(saved_path(q), "rb").read())
    assert saved["buffers"][1]["items"] == []


def test_export_that_cannot_write_keeps_the_messages(q, workdir):
    q.create_all_buffers()
    q.add_buffer_item("chats", "keep me")
    (workdir / "logs").mkdir()
    (workdir / "logs" / "chats.log").mkdir()         # a folder where the file should be
    q.export_buffers()
    assert q.buffers[1].items == ["keep me"] and q.buffers[0].items == []


# ---------------------------------------------------------------- translation

class ScriptedMenu:
    """Stands in for the shared menu: records what is asked and answers scripted positions."""

    def __init__(self, answers):
        self.answers = list(answers)
        self.calls = []
        self.items = []
        self.callback2 = None

    def reset(self, everything):
        self.calls.append(("reset", everything))
        self.items = []

    def add_item_tts(self, text, name):
        self.items.append((text, name))

    def run(self, prompt):
        self.calls.append(("run", prompt, len(self.items), self.callback2))
        return self.answers.pop(0)

    def get_item_name(self, position):
        return self.items[position - 1][1]


@pytest.fixture
def menus(q, monkeypatch):
    calls = []
    monkeypatch.setattr(q, "setupmenu", lambda: calls.append("setupmenu"), raising=False)
    monkeypatch.setattr(q, "mainloop", lambda *a: None, raising=False)
    monkeypatch.setattr(q, "writeprefs",
                        lambda: calls.append(("writeprefs", q.g_.sendsourcelang,
                                              q.g_.sendtargetlang)), raising=False)
    monkeypatch.setattr(q, "process_events", lambda: calls.append("events"))
    monkeypatch.setattr(q, "google_get_translation_languages", lambda: ["en", "tr", "de"])
    for f in ("sendsourcelang", "sendtargetlang", "buffersourcelang", "buffertargetlang"):
        monkeypatch.setattr(q.g_, f, "old")

    def use(answers):
        m = ScriptedMenu(answers)
        monkeypatch.setattr(q, "m", m)
        return m, calls
    return use


@pytest.mark.parametrize("answers, source, target, saves, done", [
    ([2, 3], "tr", "de", [("writeprefs", "tr", "old"), ("writeprefs", "tr", "de")], True),
    ([0], "old", "old", [], False),
    ([1, 0], "en", "old", [("writeprefs", "en", "old")], False),
    ([2, 2], "tr", "tr", [("writeprefs", "tr", "old"), ("writeprefs", "tr", "tr")], True),
])
def test_send_language_menus(q, menus, records, answers, source, target, saves, done):
    m, calls = menus(answers)
    q.sendtransmenu()
    assert (q.g_.sendsourcelang, q.g_.sendtargetlang) == (source, target)
    assert [c for c in calls if c != "setupmenu" and c != "events"] == saves
    assert records.spoken() == (["done"] if done else [])
    runs = [c for c in m.calls if c[0] == "run"]
    assert runs[0][1] == "Select the source language you want to use for translating sent " \
                         "messages"
    assert all(r[2] == 3 and r[3] is q.mainloop for r in runs)
    assert calls.count("events") == len(runs)
    assert (q.g_.buffersourcelang, q.g_.buffertargetlang) == ("old", "old")


def test_buffer_language_menus(q, menus, records):
    m, calls = menus([3, 1])
    q.buffertransmenu()
    assert (q.g_.buffersourcelang, q.g_.buffertargetlang) == ("de", "en")
    assert [c[1] for c in m.calls if c[0] == "run"] == [
        "Select the source language you want to use for translating buffer messages",
        "Select the target language you want to use for translating buffer messages"]
    assert m.calls[0] == ("reset", True) and records.spoken() == ["done"]


def _wait_spoken(records, n, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and len(records.spoken()) < n:
        time.sleep(0.01)
    return records.spoken()


@pytest.mark.parametrize("reply, want", [("merhaba", "merhaba"),
                                         (None, "No language selected for translation")])
def test_translate_current_message(q, records, monkeypatch, reply, want):
    q.create_buffer("chats")
    asked = []

    def translate(source, target, text):
        asked.append((source, target, text, threading.current_thread() is threading.main_thread()))
        return reply
    monkeypatch.setattr(q, "google_translate", translate)
    monkeypatch.setattr(q.g_, "buffersourcelang", "en")
    monkeypatch.setattr(q.g_, "buffertargetlang", "tr")
    q.translate_buffer_item()                        # empty buffer: no worker
    time.sleep(0.2)
    assert asked == []
    for t in ("hello", "bye"):
        q.add_buffer_item("chats", t)
    q.buffers[0].pos = 1
    q.translate_buffer_item()
    assert _wait_spoken(records, 1) == [want]
    assert asked == [("en", "tr", "bye", False)]


def test_failing_translation_ends_quietly(q, records, monkeypatch):
    q.create_buffer("chats")
    q.add_buffer_item("chats", "hello")
    done = threading.Event()

    def broken(*a):
        done.set()
        raise RuntimeError("service down")
    monkeypatch.setattr(q, "google_translate", broken)
    q.translate_buffer_item()
    assert done.wait(10)
    time.sleep(0.2)
    assert records.spoken() == []


def test_translation_workers_beside_emptying_and_removal(q, records, monkeypatch):
    """Workers copy the current message while the main thread empties and removes buffers:
    every worker reads a real message or ends without a word, and none fails."""
    failures = []

    def translate(source, target, text):
        if not isinstance(text, str) or not text.startswith("msg"):
            failures.append(text)
        return "t:" + text
    monkeypatch.setattr(q, "google_translate", translate)
    monkeypatch.setattr(q, "unraisable", [], raising=False)
    import sys
    monkeypatch.setattr(sys, "unraisablehook", lambda u: q.unraisable.append(u))
    q.create_buffer("chats")
    q.create_buffer("spare")
    for i in range(300):
        q.add_buffer_item("chats", "msg%d" % i)
        q.g_.bufferpos = 0
        q.buffers[0].pos = len(q.buffers[0].items) - 1
        q.translate_buffer_item()
        if i % 3 == 0:
            q.export_buffers()
        if i % 7 == 0:
            q.rembuf("spare")
            q.g_.bufferpos = 5
            q.create_buffer("spare")
    deadline = time.monotonic() + 20
    seen = -1
    while time.monotonic() < deadline and len(records.spoken()) != seen:
        seen = len(records.spoken())
        time.sleep(0.5)
    spoken = records.spoken()
    assert failures == [] and q.unraisable == []
    assert spoken and all(t.startswith("t:msg") for t in spoken)


def test_the_translation_service_is_asked_within_bounds(workdir, monkeypatch):
    """The companion translation through the client's HTTP client: a reply is the translation;
    an error status, a reply larger than a translation can be, and one that never stalls but
    takes longer than the configured total time leave the text as it was."""
    import translation
    from webfixtures import TrickleServer, WebServer
    site = workdir / "site"
    site.mkdir()
    server = WebServer(site, workdir / "web.ini").start()
    trickle = TrickleServer(size=60, every_s=0.25)
    monkeypatch.setenv("QL_CONFIG", server.config)
    query = "?source=en&target=tr&text=hello+there"
    try:
        server.reply("/ok" + query, 200, "merhaba")
        server.reply("/error" + query, 500, "<html>down</html>")
        server.reply("/large" + query, 200, "m" * (2 << 20))
        for path, want in (("/ok", "merhaba"), ("/error", "hello there"),
                           ("/large", "hello there")):
            server.configure(translation_url=server.base + path)
            assert translation.google_translate("en", "tr", "hello there") == want, path
        server.configure(translation_url=trickle.base + "/slow", web_timeout_seconds=2,
                         translation_max_seconds=2)
        began = time.monotonic()
        assert translation.google_translate("en", "tr", "hello there") == "hello there"
        assert time.monotonic() - began < 6
        assert translation.google_translate("", "tr", "x") is None
    finally:
        trickle.close()
        server.stop()
        monkeypatch.delenv("QL_CONFIG")
        import qlconfig
        qlconfig.reload()


def test_message_goes_to_the_log_of_all_messages(workdir, host):
    proc = host("""
import quorland as q, globals as g
g.savelogs = 1
q.create_all_buffers()
q.add_buffer_item("chats", "hello")
q.add_buffer_item("all", "ping lost")
g.savelogs = 0
q.add_buffer_item("chats", "unlogged")
""")
    assert proc.returncode == 0, proc.stderr
    lines = (workdir / "logs" / "alls.txt").read_text(encoding="utf-8").splitlines()
    assert len(lines) == 1 and lines[0].startswith("hello : ")


@pytest.mark.parametrize("savelogs", [0, 1])
def test_text_that_utf8_cannot_hold_is_stored_spoken_and_logged(workdir, host, records,
                                                                 savelogs):
    # A lone surrogate, as a message decoded with "surrogateescape" carries.
    proc = host("""
import quorland as q, globals as g, json
g.savelogs = %d
q.create_all_buffers()
q.add_buffer_item("chats", "caf\\udce9 ok")
q.log("direct \\udce9", chats=True)
print(json.dumps([b.items for b in q.buffers[:2]]))
""" % savelogs)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert json.loads(proc.stdout.splitlines()[-1]) == [["caf\udce9 ok"], ["caf\udce9 ok"]]
    assert records.spoken() == ["caf? ok"]
    logs = workdir / "logs"
    if savelogs:
        assert (logs / "alls.txt").read_bytes().startswith(b"caf? ok : ")
        assert (logs / "chats.txt").read_bytes().startswith(b"direct ? : ")
    else:
        assert not logs.exists()
    restored = run_dump(host)
    assert [b["items"] for b in restored[:2]] == [["list", ["caf? ok"]]] * 2
