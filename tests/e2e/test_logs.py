"""The chat logs: stamped entries appended to the files their flags select."""
import json
import os
import re

import pytest

ENTRY = re.compile(r"(?s)(.*) : (\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(?:\.\d{6})?) "
                   r"(\d{4}-\d{2}-\d{2})\.\n")


def run(host, code):
    r = host("import globals as g\nimport quorland as q\n" + code)
    assert r.returncode == 0, r.stderr[-3000:]
    return r


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def test_nothing_is_created_while_log_saving_is_off(workdir, host):
    run(host, "g.savelogs = 0\nq.log('hello', True, True, True, True, True, True)")
    assert not os.path.exists("logs")


def test_no_flag_creates_the_folder_and_writes_nothing(workdir, host):
    run(host, "g.savelogs = 1\nq.log('hello')")
    assert os.path.isdir("logs") and os.listdir("logs") == []


@pytest.mark.parametrize("flags,files", [
    ({"all": True}, ["alls.txt"]),
    ({"chats": True, "pm": True}, ["chats.txt", "private_messages.txt"]),
    ({"notify": True, "dk": True, "administration": True},
     ["notifications.txt", "deaths_and_kills.txt", "administration.txt"]),
])
def test_entry_goes_identically_to_every_selected_file(workdir, host, flags, files):
    os.mkdir("logs")
    with open("logs/chats.txt", "w", encoding="utf-8") as f:
        f.write("earlier run\n")
    run(host, "g.savelogs = 1\nq.log('G\u00fcnayd\u0131n\\nsecond line', **%r)" % flags)
    entries = []
    for name in files:
        text = read(os.path.join("logs", name))
        if name == "chats.txt":
            assert text.startswith("earlier run\n")
            text = text[len("earlier run\n"):]
        entries.append(text)
    assert len(set(entries)) == 1
    m = ENTRY.fullmatch(entries[0])
    assert m and m.group(1) == "G\u00fcnayd\u0131n\nsecond line"
    assert set(os.listdir("logs")) == set(files) | {"chats.txt"}


def test_empty_text_and_the_append_primitive(workdir, host):
    run(host, r'''
g.savelogs = 1
q.log("", all=True)
q.write_log("plain.txt", "a")
q.write_log("plain.txt", "b\n")
''')
    assert ENTRY.fullmatch(read("logs/alls.txt")).group(1) == ""
    assert read("logs/alls.txt").startswith(" : ")
    assert read("plain.txt") == "ab\n"


def test_a_file_that_cannot_be_written_is_a_failure_for_the_caller(workdir, host):
    os.makedirs("logs/chats.txt")   # a folder where the log file should be
    r = run(host, r'''
g.savelogs = 1
try:
    q.log("x", chats=True)
    print("RESULT none")
except OSError as e:
    print("RESULT", type(e).__name__, e.filename)
''')
    assert "RESULT IsADirectoryError logs/chats.txt" in r.stdout


def test_time_texts_accept_their_flags(workdir, host):
    r = run(host, "import json\nprint(json.dumps([q.get_time(True, False), q.get_date(True, True),"
                  " q.get_time(), q.get_date()]))")
    t1, d1, t2, d2 = json.loads(r.stdout.strip().splitlines()[-1])
    for t in (t1, t2):
        assert re.fullmatch(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{6})?", t)
    for d in (d1, d2):
        assert re.fullmatch(r"\d{4}-\d{2}-\d{2}", d)


NO_LOGS_FOLDER = "Something that is no folder stands where the folder logs should be"


def test_a_file_named_logs_keeps_the_client_up_and_is_said_once(workdir, host, records):
    # A file where the folder should be (as a server's "writefile logs" once left): chat lines
    # arrive with log saving on; nothing is written, the client goes on, and it is said once.
    with open("logs", "w") as f:
        f.write("x")
    r = run(host, r'''
import netstandins
g.n = netstandins.Net()
g.playing = True
g.savelogs = 1
q.positions = lambda *a: None
q.create_all_buffers()
for text in ("ann: hello", "bob: hi", "ann: bye"):
    g.n.events.append(netstandins.event(1, text))
    q.netloop()
q.log("x", all=True, pm=True)
print("RESULT up", [len(b.items) for b in q.buffers if b.name == "chats"])
''')
    assert "RESULT up [3]" in r.stdout, r.stdout     # every line reached its buffer
    assert read("logs") == "x"
    assert sum(NO_LOGS_FOLDER in t for t in records.spoken()) == 1
