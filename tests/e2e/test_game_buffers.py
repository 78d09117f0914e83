"""The message-buffer keys of play: the Delete menu with its refusals and its two messages to
the server, Alt+Backspace, Shift+C and the keys that move between buffers and messages."""
from gamefixtures import LEAVE, entry_and_play, play

OWN = ("exiting...", "Trying to connect to the server, please wait...")


def separator():
    import qlconfig
    qlconfig.reload()
    return qlconfig.get("buffer_action_separator")


SETUP = """
import qlconfig
SEP = qlconfig.get("buffer_action_separator")
q.SCRIPT_COMPILED = True          # a packaged client: no developer rights
q.create_all_buffers()
q.speak = lambda text, *rest: __import__("speech").speak(text, *rest)
def fill(index, messages):
    b = q.buffers[index]
    b.items = [m[0] for m in messages]
    b.owners = [m[1] for m in messages]
    b.ids = [m[2] for m in messages]
    b.pos = 0
    b.speak = False
fill(1, [("hello from bob", "bob", 11), ("This message was deleted by staff", "ann", 12),
         ("my own line", "ann", 13), ("shared text", "bob", 14), ("notice", "none", 15),
         ("evil " + SEP + " text", "ann", 16)])
fill(2, [("shared text", "ann", 21)])
g.bufferpos = 1
"""

DELETE = ["key DELETE", "wait_speech Select an option", "key DOWN", "key RETURN", "frames 3"]
REPORT = ["key DELETE", "wait_speech Select an option", "key DOWN", "key DOWN", "key RETURN"]
NEXT = ["key PERIOD", "frames 2"]


def test_delete_and_report(workdir, host, scripted_server, records):
    sep = separator()
    server = scripted_server([("expect_disconnect",)])
    keys = (DELETE + NEXT) * 6 + [
        # Report the separator message (refused), then the first with a reason holding the
        # separator, then with no reason at all.
        "key LSHIFT+PERIOD", "frames 2"] + REPORT + ["frames 3", "key LSHIFT+COMMA", "frames 2"] + \
        REPORT + ["wait_speech Type the reason", "text rude" + sep + "ness", "key RETURN",
                  "frames 3"] + \
        REPORT + ["wait_speech Type the reason", "key RETURN", "frames 3"] + \
        ["key DELETE", "wait_speech Select an option", "key END", "key RETURN", "frames 3"]
    out = play(host, server, keys + LEAVE, setup=SETUP)
    said = [t for t in records.spoken() if t in (
        "You can't delete this message", "nothing found to delete",
        "You can't delete a message that has already been deleted.")]
    assert said == ["You can't delete this message",
                    "You can't delete a message that has already been deleted.",
                    "You can't delete this message", "You can't delete this message",
                    "You can't delete this message",      # no owner
                    "You can't delete this message"]      # the separator in the text
    assert entry_and_play(server.received())[1] == [
        (0, "bufferdelete" + sep + "my own line" + sep + "13" + sep + "2"),
        (0, "messagereport" + sep + "hello from bob" + sep + "rudeness"),
        (0, "close")]
    calls = out["calls"]
    # A report sent ends its pass; an empty reason lets the pass go on to its tick.
    closes = [i for i, c in enumerate(calls) if c == ["closed", "input_box"]]
    assert calls[closes[0] + 1] == ["frame"]
    assert ["tick"] in calls[closes[1]:calls.index(["frame"], closes[1])]


def test_staff_deletes_any_owned_message_but_never_one_without_owner(workdir, host,
                                                                     scripted_server, records):
    sep = separator()
    server = scripted_server([("expect_disconnect",)])
    out = play(host, server, DELETE + ["key PERIOD", "key PERIOD", "key PERIOD", "key PERIOD",
                                       "frames 2"] + DELETE + LEAVE,
               setup=SETUP + "g.admin = True")
    assert entry_and_play(server.received())[1] == [
        (0, "bufferdelete" + sep + "hello from bob" + sep + "11" + sep + "0"), (0, "close")]
    assert "You can't delete this message" in records.spoken()


def test_clear_copy_and_moves(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    keys = ["key LSHIFT+c", "frames 2",                 # an empty buffer: nothing copied
            "key RIGHTBRACKET", "frames 2", "key LSHIFT+c", "frames 2",
            "key COMMA", "frames 2",                    # at the first message: nothing
            "key PERIOD", "frames 2", "key LSHIFT+PERIOD", "frames 2",
            "key LSHIFT+LEFTBRACKET", "frames 2", "key LEFTBRACKET", "frames 2",
            "key LSHIFT+RIGHTBRACKET", "frames 2",
            "key LALT+BACKSPACE", "frames 2"]
    out = play(host, server, keys + LEAVE, setup=SETUP + """
q.buffers.append(q.buffer("extra", ""))
g.bufferpos = 0
_save = q.save_buffers
q.save_buffers = lambda: (calls.append(["saved", len(q.buffers), g.bufferpos]), _save())[1]
""", watch="[g.bufferpos, len(q.buffers), sum(len(b.items) for b in q.buffers)]")
    spoken = [t for t in records.spoken() if t not in OWN]
    assert spoken.count("Copyed.") == 1
    assert "my own line" not in spoken[:spoken.index("Copyed.")]
    after_copy = spoken[spoken.index("Copyed.") + 1:]
    assert after_copy[:2] == ["This message was deleted by staff", "evil " + separator() + " text"]
    assert after_copy[-1] == "all buffer have been cleared"
    # The standard buffers again, all empty, the focus inside the list, the file rewritten.
    count = out["state"]["watch"][1]
    assert out["state"]["watch"] == [count - 1, count, 0]
    assert [c for c in out["calls"] if c[0] == "saved"][-1] == ["saved", count, count - 1]
    assert entry_and_play(server.received())[1] == [(0, "close")]
