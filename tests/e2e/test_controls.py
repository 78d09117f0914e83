"""Form controls in the real host: the records, and the keys of each frame reaching them."""
import json

# Speech, pool sounds, clipboard copies and saves go to one list, so their order shows.
RECORDING = r'''
import json, sys
import events, timer
import globals as g
import quorland as q
seen = []
q.speak = lambda text, *rest: seen.append(["speak", text] + [bool(r) for r in rest])
from recorders import PlayRecorder
g.p = PlayRecorder(seen)
q.writeprefs = lambda: seen.append(["save", g.keyboardtheme, g.pkeysound, g.crepeat])
g.keyboardtheme, g.pkeysound, g.crepeat = 2, 0, 1

def frames(c, steps, count=None):
    """Queues the key steps and runs one check of `c` per frame until they are used."""
    events.push_keys(steps)
    for _ in range(count or len(steps)):
        events.process_events()
        c.check()

def box(text="", cursor=-1, **fields):
    c = q.control()
    c.type = q.ct_input
    c.text = text
    c.sel_start = cursor
    c.sel_length = 0
    for k, v in fields.items():
        setattr(c, k, v)
    c.focus(True, False)
    del seen[:]
    return c

def result(**kw):
    print("RESULT " + json.dumps(kw))
'''


def run(host, code, env=None):
    r = host(RECORDING + code, env=env)
    lines = [l for l in r.stdout.splitlines() if l.startswith("RESULT ")]
    assert r.returncode == 0 and lines, r.stderr[-3000:]
    return json.loads(lines[-1][len("RESULT "):])


def test_records_start_from_their_defaults(workdir, host):
    out = run(host, r'''
c, d, e = q.control(), q.control(), q.list_item()
fields = ["caption", "text", "password_mask", "highlight_selection_speech_text",
          "highlight_unselection_speech_text", "delete_speech_text", "hotkey_letter", "list",
          "list_multiselect", "type", "echo_flag", "speak_erval", "max_items", "hotkey",
          "list_index", "list_length", "list_position", "sel_start", "sel_highlight",
          "sel_length", "max_length", "minvalue", "maxvalue", "slide_erval", "speak_global",
          "visible", "enabled", "checked", "overwrite", "read_only", "multiline", "pressed",
          "focused", "primary", "cancel", "active"]
c.list.append(e)
c.caption = 5             # the host may store what it likes, as in its own classes
c.extra = "kept"
result(values=[repr(getattr(d, f)) for f in fields], item=[e.item, e.checked],
       own_list=len(d.list), caption=c.caption, extra=c.extra, name=d.type_to_name(),
       progress=[d.progress, d.percentage_speech_text, d.beeping_progress, d.speech_output,
                 type(d.progress_time).__name__])
''')
    assert out["values"] == [
        "''", "''", "''", "'selected'", "'unselected'", "'deleted'", "''", "[]", "False", "-1",
        "None", "0", "0", "''", "-1", "-1", "-1", "0", "0", "0", "0", "0", "100", "5", "0",
        "True", "True", "False", "False", "False", "False", "False", "False", "False", "False",
        "True"]
    assert out["item"] == ["", False]
    assert out["own_list"] == 0 and out["caption"] == 5 and out["extra"] == "kept"
    assert out["name"] == ""
    assert out["progress"] == [0, "percent", False, 0, "timer"]


def test_typing_editing_and_moving_through_the_frames_keys(workdir, host):
    out = run(host, r'''
c = box("abc")
frames(c, ["text x", "text yz", "key BACKSPACE", "key LEFT", "key LSHIFT+RIGHT",
           "key LSHIFT+RIGHT", "key DELETE", "key HOME", "key END", "key UP"])
result(seen=seen, text=c.text, cursor=c.sel_start)
''')
    assert out["text"] == "xbc" and out["cursor"] == 3
    assert out["seen"] == [
        ["speak", "x", True],                   # typed into a new box: at the start
        ["speak", "yz", True],                  # two characters in one frame, in order
        ["speak", "z deleted", True],
        ["speak", "y", True],                   # left onto the y
        ["speak", "y selected", True],          # shift+right names what it passed
        ["speak", "a selected", True],
        ["speak", "ya deleted", True],          # delete takes exactly that
        ["speak", "x", True], ["speak", "Blank", True],
        ["speak", "xbc", True]]                 # up in a one-line box reads it


def test_echo_and_clicks_follow_the_settings_and_the_mask(workdir, host):
    out = run(host, r'''
g.pkeysound = 1
q.random = lambda lo, hi: 3
c = box("", 0)
frames(c, ["text A", "text \\s"])
plain = list(seen); del seen[:]
c.echo_flag = q.textflag_none
frames(c, ["text b"])
quiet = list(seen); del seen[:]
m = box("", 0, password_mask="*")
frames(m, ["text p", "key BACKSPACE"])
result(plain=plain, quiet=quiet, masked=seen, secret=m.text)
''')
    assert out["plain"] == [["play", "keyboard2type3.ogg", False], ["speak", "Cap A", True],
                            ["play", "keyboard2space.ogg", False], ["speak", "Space", True]]
    assert out["quiet"] == [["play", "keyboard2type3.ogg", False], ["speak", "", True]]
    assert out["masked"] == [["play", "keyboard2type3.ogg", False], ["speak", "Star", True],
                             ["speak", "Star deleted", True],
                             ["play", "keyboard2delete.ogg", False]]
    assert out["secret"] == ""


def test_function_keys_store_the_setting_before_saving(workdir, host):
    out = run(host, r'''
c = box()
frames(c, ["key F1", "key F2", "key F3"])
c.read_only = True
frames(c, ["key F1"])
result(seen=seen, now=[g.keyboardtheme, g.pkeysound, g.crepeat])
''')
    assert out["seen"] == [
        ["speak", "You are using keyboard theme 3 right now"], ["save", 3, 0, 1],
        ["play", "wpingon.ogg", False], ["speak", "keyboard click sound is enabled"],
        ["save", 3, 1, 1],
        ["play", "wpingoff.ogg", False], ["speak", "characters repeat disabled"],
        ["save", 3, 1, 0]]
    assert out["now"] == [3, 1, 0]


def test_clipboard_copy_paste_and_a_refusing_clipboard(workdir, host):
    out = run(host, r'''
a = box("green apple", 11)
b = box("one two", 4)
frames(a, ["key LSHIFT+HOME", "key LCTRL+c"])
frames(b, ["key LCTRL+v"])
copied = [list(x) for x in seen]; del seen[:]
q.clipboard_copy_text = lambda text: False
frames(a, ["key LCTRL+x"])
result(copied=copied, pasted=b.text, cursor=b.sel_start, refused=seen, kept=a.text)
''')
    assert out["copied"][:2] == [["speak", "green apple selected", True],
                                 ["speak", "Copied: green apple", True]]
    assert out["copied"][2] == ["speak", "Pasted: green apple", True]
    assert out["pasted"] == "one green appletwo" and out["cursor"] == 15
    assert out["refused"] == [["speak", "The clipboard did not take the text", True]]
    assert out["kept"] == "green apple"


def test_developer_reload_acts_for_any_control_but_not_when_packaged(workdir, host):
    code = r'''
loads = []
q.load_language = lambda: loads.append((len(g.t1), len(g.t2)))
g.t1, g.t2 = ["old"], ["alt"]
before = g.t1
c = box("", 0)
frames(c, ["key LSHIFT+s"], 1)
events.push_keys(["text S"]); events.process_events(); c.check()
b = q.control(); b.type = q.ct_button
frames(b, ["key RSHIFT+s"])
result(loads=loads, fresh=g.t1 is not before, text=c.text)
'''
    out = run(host, code)
    assert out["loads"] == [[0, 0], [0, 0]] and out["fresh"] is True
    assert out["text"] == "S"
    packaged = run(host, code.replace(
        "loads = []", "loads = []\nq.SCRIPT_COMPILED = True"))
    assert packaged["loads"] == [] and packaged["fresh"] is False


def test_buttons_check_boxes_and_lists_answer_their_keys(workdir, host):
    out = run(host, r'''
btn = q.control(); btn.type = q.ct_button
frames(btn, ["text q", "key SPACE", "key SPACE"])
chk = q.control(); chk.type = q.ct_checkbox; chk.caption = "Music"; chk.hotkey_letter = "M"
chk.focus(False, True)
frames(chk, ["key SPACE"])
lst = q.control(); lst.type = q.ct_list; lst.list_multiselect = True
for name in ["ann", "bob"]:
    e = q.list_item(); e.item = name; lst.list.append(e)
lst.list_length = 1
frames(lst, ["key DOWN", "key SPACE", "key DOWN", "key DOWN", "key LCTRL+a", "key UP"])
result(seen=seen, pressed=btn.pressed, checked=chk.checked, pos=lst.list_position,
       marks=[e.checked for e in lst.list])
''')
    assert out["seen"] == [
        ["speak", "Pressed"], ["speak", "Pressed"],
        ["speak", "Music", False], ["speak", "Check box", False], ["speak", "Unchecked", False],
        ["speak", "ALT+M", False], ["speak", "Checked", True],
        ["speak", "ann", True], ["speak", "Checked", True], ["speak", "bob", True],
        ["speak", "All items selected", True], ["speak", "ann", True], ["speak", "Checked", False]]
    assert out["pressed"] is True and out["checked"] is True
    assert out["pos"] == 0 and out["marks"] == [True, True]


def test_progress_bar_speaks_or_beeps_at_its_interval(workdir, host, records):
    out = run(host, r'''
clock = timer.use_manual_clock()
bar = q.control(); bar.type = q.ct_progress; bar.speak_erval = 1000; bar.focused = True
bar.progress_time = timer.timer()
bar.progress = 42
clock.advance(999); bar.check()
clock.advance(1); bar.check()
bar.beeping_progress = True; bar.progress = 100
clock.advance(1000); bar.check()
clock.advance(5000); bar.check()
result(seen=seen, paused=bar.progress_time.paused)
''')
    assert out["seen"] == [["speak", "42 percent", True]]
    assert out["paused"] is True
    calls = [(r["call"], r["args"]) for r in records.read("sound")]
    assert ("beep_freq_ms", [1760.0, 40]) in calls
    assert [c for c, _ in calls if c == "tone"] == ["tone"]   # once, then the timer stays paused


def test_positions_count_characters_and_a_failing_call_keeps_what_was_done(workdir, host):
    out = run(host, r'''
c = box("\U0001F600b", 1)
c.add("\u00e9")
after_add = [c.text, c.sel_start]
def broken(*a):
    raise RuntimeError("speech gone")
c.sel_length = 2
q.speak = broken
try:
    c.move_left()
except RuntimeError:
    pass
result(after_add=after_add, word=c.read_word_from_position(1), length=c.sel_length,
       cursor=c.sel_start, far=[c.read_line(50), c.read_word_from_position(-4)])
''')
    assert out["after_add"] == ["\U0001F600\u00e9b", 2]
    assert out["word"] == "\u00e9b"
    assert out["length"] == 0 and out["cursor"] == 1   # moved, then speaking failed
    assert out["far"] == ["Blank", ""]
