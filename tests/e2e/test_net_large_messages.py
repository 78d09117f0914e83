"""Messages as large as a server may send, in the play loop against the scripted server.

A 1 MB message that no word takes (spoken by the fallback) and a 16 MB private message leave the
client's resident memory where it was, the speech transcript and "buffers.dat" within their
bounds, and the chat lines that follow are handled at once, with little written to disk. The
run is a fresh host process, so its memory and its writes are the client's alone.
"""
import os

from gamefixtures import LEAVE, play

MB = 1 << 20
OWNER = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"

SETUP = r"""
import speech
q.create_all_buffers()
q.speak = lambda text, *rest: speech.speak(text, *rest)

def rss():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024

def written():
    with open("/proc/self/io") as f:
        for line in f:
            if line.startswith("wchar:"):
                return int(line.split()[1])

def items(name):
    return [b for b in q.buffers if b.name == name][0].items

marks = {}
_inner_tick = q.mainloop
def _measured(*a):
    r = _inner_tick()
    if "before" not in marks and "warm up" in items("chats"):
        marks["before"] = rss()
    if "pm" not in marks and items("private messages"):
        marks["pm"] = [time.monotonic(), written()]
    if "lines" not in marks and len(items("chats")) >= 201:
        marks["lines"] = [time.monotonic(), written()]
        # What the large messages took is given back once they are handled.
        for _ in range(50):
            marks["after"] = rss()
            if marks["after"] - marks["before"] < 20 * (1 << 20):
                break
            time.sleep(0.02)
    return r
q.mainloop = _measured
"""

AFTER = r"""
state["marks"] = marks
state["transcript_bytes"] = sum(len(t.encode("utf-8")) for t, _ in speech.transcript)
state["longest_utterance"] = max(len(t) for t, _ in speech.transcript)
path = os.path.join(q.DIRECTORY_APPDATA, "kestrow", "quorland_python", "buffers.dat")
state["saved_size"] = os.path.getsize(path)
saved = json.loads(open(path, "rb").read())
state["saved_chats"] = [b["items"] for b in saved["buffers"] if b["name"] == "chats"][0]
state["saved_pm"] = [len(t) for b in saved["buffers"] if b["name"] == "private messages"
                     for t in b["items"]]
"""


def test_large_messages_leave_memory_speech_and_the_saved_buffers_bounded(
        workdir, host, scripted_server):
    unknown = "notaword " + "u" * (MB - 9)
    pm = "pm " + "p" * (16 * MB) + OWNER + "bob"
    lines = [(1, "line %d%sbob" % (i, OWNER)) for i in range(200)]
    server = scripted_server(
        # The entry's six messages and its "listen ...": the player is in the game.
        [("expect_any", 0, 6), ("expect_prefix", 0, "listen "),
         ("send", 1, "warm up" + OWNER + "bob"),
         ("sleep_ms", 500), ("send", 0, unknown), ("send", 0, pm)]
        + [("send", c, t) for c, t in lines] + [("expect_disconnect",)],
        time_limit=120, step_timeout_ms=60000)
    out = play(host, server, ["wait_speech line 199", "frames 5"] + LEAVE, setup=SETUP,
               after=AFTER, timeout=120)
    state = out["state"]
    marks = state["marks"]
    if not os.environ.get("QL_SANITIZED"):    # a sanitizer's allocator keeps what is freed
        assert marks["after"] - marks["before"] < 20 * MB, marks
    # The 200 lines after the private message: within a second, under 10 MB written.
    (pm_at, pm_written), (lines_at, lines_written) = marks["pm"], marks["lines"]
    assert lines_at - pm_at < 1.0, marks
    assert lines_written - pm_written < 10 * MB, marks
    assert state["transcript_bytes"] <= 4 * MB and state["longest_utterance"] <= 4000
    # Leaving the game wrote what waited: every line, and the message cut to 64 KB.
    assert state["saved_chats"] == ["warm up"] + ["line %d" % i for i in range(200)]
    assert state["saved_pm"] == [64 * 1024]
    assert state["saved_size"] < 1 * MB
