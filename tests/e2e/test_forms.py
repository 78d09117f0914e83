"""Audio forms: the form model, its controls' queries and setters, lists, the per-frame monitor
with its lobby messages and menu music, driven in a real host with the key queue."""
import json
import os

import pytest

# Common set-up of every run: the world tick and the player positions belong to later parts of
# the client and are observed by recorders; results go out as one JSON line.
PRELUDE = r"""
import json, sys
import globals as g
import quorland as q
import events, speech

trace = []
q.mainloop = lambda *a: trace.append("mainloop")
q.positions = lambda *a: trace.append("positions")

def out(x):
    print("OUT " + json.dumps(x, default=repr))

def said(start):
    return [list(u) for u in speech.transcript[start:]]

# The last error is shared by every form: any form reports it.
_probe = q.audio_form()
def err():
    return _probe.get_last_error()
"""


def run(host, body, **kw):
    proc = host(PRELUDE + body, **kw)
    lines = [l[4:] for l in proc.stdout.splitlines() if l.startswith("OUT ")]
    if proc.returncode != 0 or not lines:
        crash = os.path.join(os.getcwd(), "errors.log")
        report = open(crash, encoding="utf-8").read() if os.path.exists(crash) else ""
        pytest.fail(proc.stdout + report + proc.stderr[-3000:])
    return json.loads(lines[-1])


def test_form_model_window_and_creation(workdir, host):
    r = run(host, r"""
r = {}
g.musiccheck = False   # a new form's reset sets it
f, f2 = q.audio_form(), q.audio_form()
r["new"] = [f.active, len(f.c_form), f.control_counter, f.control_focus, f.active_controls,
            f.speech_output, f.speak_control_attributes_separately, f.c_form is f2.c_form,
            g.musiccheck]

def window(title, change, say, separate):
    w = q.audio_form()
    w.speak_control_attributes_separately = separate
    n = len(speech.transcript)
    w.create_window(title, change, say)
    return [w.active, said(n)]
r["windows"] = [window("Login Options", False, True, False),
                window("Login Options", False, True, True),
                window("Login Options", False, False, True),
                window("", False, True, False)]

# Controls made before the window opens: a button gets no role.
early = q.audio_form()
r["early"] = [early.create_button("&OK", True, True), err(), early.c_form[0].primary,
              early.c_form[0].cancel]

f.create_window("Test", False, False)
pw = f.create_input_box("enter your Password", "", "***")
c = f.c_form[pw]
r["password_box"] = [pw, err(), c.type, c.caption, c.text, c.password_mask, c.max_length,
                     c.sel_start, c.sel_length, c.read_only, c.multiline, c.hotkey,
                     c.hotkey_letter]
cut = f.create_input_box("&Name", "abcdef", "", 3)
r["cut"] = [f.c_form[cut].text, err()]
whole = f.create_input_box("Whole", "abcdef", "", 6)
r["whole"] = [f.c_form[whole].text, err()]
ex = f.create_button("E&xit the game")
c = f.c_form[ex]
r["exit"] = [c.caption, c.hotkey_letter, c.hotkey == q.K_x, c.primary, c.cancel]
ok = f.create_button("&OK", True)
cancel = f.create_button("&Cancel", False, True)
r["roles"] = [f.get_default_button() == ok, f.get_cancel_button() == cancel]
login = f.create_button("&Login Options", True)
r["take_over"] = [f.get_default_button() == login, f.c_form[ok].primary]
keep = f.create_button("&Keep", True, False, False)
r["no_overwrite"] = [f.get_default_button() == login, f.c_form[keep].primary]
marks = f.create_button("A&&b &c")
r["marks"] = [f.c_form[marks].caption, f.c_form[marks].hotkey, f.c_form[marks].hotkey_letter]
lst = f.create_list("&Select Your Gender ")
c = f.c_form[lst]
r["list"] = [c.caption, c.hotkey == q.K_s, c.hotkey_letter, c.list_multiselect, c.max_length,
             len(c.list), c.list_length, c.list_position]
pb = f.create_progress_bar("Download")
pb2 = f.create_progress_bar("Upload")
pb3 = f.create_progress_bar("Other", 2.5, False)
r["bars"] = [f.c_form[pb].speak_erval, f.c_form[pb].speak_global, f.c_form[pb2].speak_global,
             f.c_form[pb3].speak_erval, f.c_form[pb3].speak_global,
             f.c_form[pb].beeping_progress]
sb = f.create_status_bar("Status", "")
r["status"] = [f.c_form[sb].type, f.c_form[sb].text]
r["indexes"] = list(range(f.get_control_count())) == [pw, cut, whole, ex, ok, cancel, login,
                                                       keep, marks, lst, pb, pb2, pb3, sb]
r["set_button_attributes"] = [f.set_button_attributes(pw, True, False), err(),
                              f.set_button_attributes(99, True, False), err()]

# Full forms: 50 counted controls; a deleted progress bar stops counting.
full = q.audio_form()
full.create_window("Full", False, False)
for i in range(49):
    full.create_button("b%d" % i)
bar = full.create_progress_bar("bar")
r["full"] = [full.create_button("x"), err(), full.create_input_box("x"), err(),
             full.control_counter, len(full.c_form)]
r["after_delete"] = [full.delete_control(bar), full.active_controls, full.create_checkbox("y"),
                     err()]

d = q.audio_form()
d.create_button("zero")
r["delete_closed"] = [d.delete_control(0), err()]
d.create_window("D", False, False)
d.create_button("one")
d.focus(1)
r["delete"] = [d.delete_control(-1), err(), d.delete_control(2), err(),
               d.delete_control(0), err(), d.control_focus, d.delete_control(0), err(),
               d.control_counter, d.active_controls, len(d.c_form)]
out(r)
""")
    assert r["new"] == [False, 0, -1, -1, 0, 0, False, False, True]
    assert r["windows"] == [
        [True, [["Login Options", True], ["Dialog", False]]],
        [True, [["Login Options Dialog", True]]],
        [True, [["Login Options", True]]],
        [True, []],
    ]
    assert r["early"] == [0, 5, False, False]
    assert r["password_box"] == [0, 0, 1, "enter your Password", "", "*", 0, -1, 0, False,
                                 False, -1, ""]
    assert r["cut"] == ["abc", 7]
    assert r["whole"] == ["abcdef", 0]
    assert r["exit"] == ["Exit the game", "x", True, False, False]
    assert r["roles"] == [True, True]
    assert r["take_over"] == [True, False]
    assert r["no_overwrite"] == [True, False]
    assert r["marks"] == ["Ab c", -1, "&"]
    assert r["list"] == ["Select Your Gender ", True, "S", False, 0, 0, -1, -1]
    assert r["bars"] == [5000, True, False, 2500.0, False, False]
    assert r["status"] == [4, ""]
    assert r["indexes"] is True
    assert r["set_button_attributes"] == [False, 2, False, 1]
    assert r["full"] == [-1, 6, -1, 6, 49, 50]
    assert r["after_delete"] == [True, 49, 50, 0]
    assert r["delete_closed"] == [False, 5]
    assert r["delete"] == [False, 2, False, 2, True, 0, -1, False, 2, 1, 2, 2]


def test_queries_setters_and_text_access(workdir, host):
    r = run(host, r"""
r = {}
f = q.audio_form()
b = f.create_button("&OK")
r["closed"] = [[getattr(f, op)(99), err()] for op in
               ("is_visible", "is_pressed", "get_caption", "get_text", "get_progress",
                "get_control_type", "get_control_attributes", "get_list_position")]
r["closed_focus"] = [f.get_current_focus(), err(), f.focus(0), err()]
f.create_window("Queries", False, False)
box = f.create_input_box("Notes", "", "", 0, True, True)
pw = f.create_input_box("Password", "", "*")
chk = f.create_checkbox("Remember", True, True)
lst = f.create_list("List")
bar = f.create_progress_bar("Bar")
table = [
    ("is_visible", b), ("is_enabled", b), ("is_read_only", box), ("is_read_only", pw),
    ("is_read_only", chk), ("is_read_only", b), ("is_multiline", box), ("is_multiline", chk),
    ("is_checked", chk), ("is_checked", box), ("get_caption", box), ("get_caption", -1),
    ("get_caption", 6), ("get_control_type", lst), ("get_progress", bar),
    ("get_progress", b), ("is_pressed", b), ("is_pressed", chk), ("get_control_attributes", pw),
    ("is_visible", 1.0), ("is_visible", "1"),
]
r["table"] = [[op, i, getattr(f, op)(i), err()] for op, i in table]
f.c_form[b].pressed = True
f.c_form[chk].pressed = True
r["pressed"] = [f.is_pressed(b), err(), f.is_pressed(b), f.is_pressed(chk), err(),
                f.c_form[chk].pressed]

# Setters.
r["mark"] = [f.set_checkbox_mark(chk, False), err(), f.is_checked(chk),
             f.set_checkbox_mark(box, True), err(), f.set_checkbox_mark(-1, True), err()]
r["overwrite"] = [f.set_overwrite_mode(box, True), f.c_form[box].overwrite,
                  f.set_overwrite_mode(chk, True), err()]
r["state"] = [f.set_state(7, False, False), err(), f.set_state(b, False, True), err(),
              f.get_control_attributes(b), f.set_output_mode(5), err(),
              f.set_output_mode(3), err(), [c.speech_output for c in f.c_form]]
r["verbosity"] = [f.set_speech_verbosity_options(b, "on", "off", "gone", "pct",
                                                 q.textflag_none), err(),
                  [f.c_form[b].highlight_selection_speech_text,
                   f.c_form[b].highlight_unselection_speech_text,
                   f.c_form[b].delete_speech_text, f.c_form[b].percentage_speech_text,
                   f.c_form[b].echo_flag]]

# Text and caption access.
r["set_text"] = [f.set_text(box, "one\ntwo\r\nthree\r"), err(), f.get_text(box),
                 f.c_form[box].sel_start, f.set_text(b, "x"), err(), f.set_text(99, "x"), err(),
                 f.set_text(1.5, "x"), err()]
f.c_form[pw].text = "secret"
r["password"] = f.get_text(pw)
f.c_form[box].sel_length = 3
f.set_text(box, "")
r["emptied"] = [f.get_text(box), f.c_form[box].sel_start, f.c_form[box].sel_length]
r["caption"] = [f.set_caption(box, "Not&es"), f.get_caption(box), f.c_form[box].hotkey,
                f.set_caption(b, "New"), err(), f.get_caption(b)]
f.set_text(box, "abc")
r["add_text"] = [f.add_text(box, "Z", 4), err(), f.add_text(box, "X", 3), err(),
                 f.get_text(box), f.add_text(box, "Y"), f.get_text(box), f.add_text(box, "0", 0),
                 f.get_text(box)]
r["edit_text"] = [f.edit_text(box, "!", 1, q.edit_mode_append_to_end), err(), f.get_text(box),
                  f.edit_text(chk, "!", 1), err()]

# Deleting a control: every query refuses it, the count still holds it.
f.focus(lst)
f.delete_control(lst)
r["deleted"] = [f.get_control_type(lst), err(), f.get_caption(lst), err(),
                f.get_control_count(), f.get_current_focus() == lst]
out(r)
""")
    assert [v[1] for v in r["closed"]] == [5] * 8
    assert [v[0] for v in r["closed"]] == [False, False, "", "", -1, -1, "", -1]
    assert r["closed_focus"] == [-1, 5, False, 5]
    want = {
        ("is_visible", 0): [True, 0], ("is_enabled", 0): [True, 0],
        ("is_read_only", 1): [True, 0], ("is_read_only", 2): [False, 0],
        ("is_read_only", 3): [True, 0], ("is_read_only", 0): [False, 2],
        ("is_multiline", 1): [True, 0], ("is_multiline", 3): [False, 2],
        ("is_checked", 3): [True, 0], ("is_checked", 1): [False, 2],
        ("get_caption", 1): ["Notes", 0], ("get_caption", -1): ["", 1],
        ("get_caption", 6): ["", 1], ("get_control_type", 4): [5, 0],
        ("get_progress", 5): [0, 0], ("get_progress", 0): [-1, 2],
        ("is_pressed", 0): [False, 0], ("is_pressed", 3): [False, 2],
        ("get_control_attributes", 2): ["edit protected", 0],
        ("is_visible", 1.0): [False, 1], ("is_visible", "1"): [False, 1],
    }
    for op, i, result, code in r["table"]:
        assert [result, code] == want[(op, i)], (op, i)
    assert r["pressed"] == [True, 0, False, False, 2, True]
    assert r["mark"] == [True, 0, False, False, 2, False, 1]
    assert r["overwrite"] == [True, True, False, 2]
    assert r["state"] == [False, 2, True, 0, "Button Unavailable", False, 0, True, 0,
                          [3, 3, 3, 3, 3, 3]]
    assert r["verbosity"] == [True, 0, ["on", "off", "gone", "pct", 0]]
    assert r["set_text"] == [True, 0, "one\r\ntwo\r\nthree\r", -1, False, 2, False, 1,
                             False, 1]
    assert r["password"] == "secret"
    assert r["emptied"] == ["", -1, 0]
    assert r["caption"] == [True, "Not&es", -1, False, 2, "OK"]
    assert r["add_text"][:5] == [False, 1, True, 0, "abcX"]
    assert r["add_text"][5:] == [True, "abcXY", True, "0abcXY"]
    assert r["edit_text"] == [True, 0, "0abcXY!", False, 2]
    assert r["deleted"] == [-1, 2, "", 2, 6, True]


def test_list_items_cursor_and_deletion(workdir, host):
    r = run(host, r"""
r = {}
f = q.audio_form()
f.create_window("Lists", False, False)
b = f.create_button("OK")
one = f.create_list("Single")
multi = f.create_list("Multi", 0, True)
small = f.create_list("Small", 3)

def items(i):
    return [[e.item, e.checked] for e in f.c_form[i].list]

def state(i):
    c = f.c_form[i]
    return [items(i), c.list_length, c.list_position]

for x in ("A", "B"):
    f.add_list_item(one, x, -1, True)
r["insert"] = [f.add_list_item(one, "N", 0), state(one), f.get_list_count(one)]
r["bad_positions"] = [[f.add_list_item(one, "x", p), err()] for p in (4, -2, "1")]
r["append_at_count"] = [f.add_list_item(one, "E", 3), state(one)[0][-1]]
r["multi_marks"] = [f.add_list_item(multi, "A", -1, True), items(multi)]
for x in "ABC":
    f.add_list_item(small, x)
r["full"] = [f.add_list_item(small, "D"), err(), f.edit_list_item(small, "Z", 0), err(),
             f.get_list_count(small)]
r["edit"] = [f.edit_list_item(one, "n", 0), f.get_list_item(one, 0),
             f.edit_list_item(one, "x", 4), err(), f.edit_list_item(one, "x", -1), err()]
r["get_item"] = [f.get_list_item(one, f.get_list_position(one)), err(),
                 f.get_list_item(b, 0), err(), f.get_list_count(b), err()]
r["position"] = [[f.set_list_position(one, p), err()] for p in (-1, 0, 3, 4, -2)]
r["position_default"] = [f.set_list_position(one, 2), f.set_list_position(one),
                         f.get_list_position(one)]

# Selections.
f.clear_list(multi)
for i, x in enumerate("ABCDE"):
    f.add_list_item(multi, x, -1, i in (1, 4))
f.set_list_position(one, 2)
r["selections"] = [f.get_list_selections(one), f.get_list_selections(multi)]
for e in f.c_form[multi].list:
    e.checked = False
f.set_list_position(multi, 3)
r["selections_cursor"] = f.get_list_selections(multi)
f.set_list_position(multi, -1)
r["selections_none"] = f.get_list_selections(multi)

# Deleting one item.
def abc(marked_c=False):
    f.clear_list(one)
    for x in "ABC":
        f.add_list_item(one, x)
    f.c_form[one].list[2].checked = marked_c
    f.set_list_position(one, 2)

abc()
n = len(speech.transcript)
r["delete_reset"] = [f.delete_list_item(one, 1), state(one), said(n)]
abc(True)
n = len(speech.transcript)
r["delete_keep"] = [f.delete_list_item(one, 1, False), state(one), said(n)]
abc()
n = len(speech.transcript)
r["delete_bad"] = [f.delete_list_item(one, 3), err(), f.delete_list_item(one, -1), err(),
                   said(n), f.get_list_count(one)]
f.clear_list(one)
f.add_list_item(one, "only")
f.set_list_position(one, 0)
n = len(speech.transcript)
r["delete_only"] = [f.delete_list_item(one, 0, False), state(one), said(n)]

# Deleting the selections.
def five(marked, cursor):
    f.clear_list(multi)
    for i, x in enumerate("ABCDE"):
        f.add_list_item(multi, x, -1, i in marked)
    f.set_list_position(multi, cursor)

five((0, 2, 3), -1)
n = len(speech.transcript)
r["sel_three"] = [f.delete_list_selections(multi), state(multi), said(n)]
five((1,), -1)
n = len(speech.transcript)
r["sel_one"] = [f.delete_list_selections(multi), said(n)]
five((), -1)
n = len(speech.transcript)
r["sel_none"] = [f.delete_list_selections(multi, False), state(multi), said(n)]
five((1, 3), 4)
n = len(speech.transcript)
r["sel_cursor_end"] = [f.delete_list_selections(multi, False), state(multi)[2], said(n)]
n = len(speech.transcript)
r["quiet"] = [f.delete_list_selections(multi, False, False), f.delete_list_item(multi, 0, True,
              False), said(n)]
f.delete_control(one)
r["deleted_list"] = [f.delete_list_item(one, 9), err(), f.set_list_position(one, 9), err()]
out(r)
""")
    assert r["insert"] == [True, [[["N", False], ["A", False], ["B", False]], 2, -1], 3]
    assert r["bad_positions"] == [[False, 10], [False, 10], [False, 10]]
    assert r["append_at_count"] == [True, ["E", False]]
    assert r["multi_marks"] == [True, [["A", True]]]
    assert r["full"] == [False, 9, False, 9, 3]
    assert r["edit"] == [True, "n", False, 10, False, 10]
    assert r["get_item"] == ["", 10, "", 2, -1, 2]
    assert r["position"] == [[True, 0], [True, 0], [True, 0], [False, 10], [False, 10]]
    assert r["position_default"] == [True, True, -1]
    assert r["selections"] == [[2], [1, 4]]
    assert r["selections_cursor"] == [3]
    assert r["selections_none"] == []
    assert r["delete_reset"] == [True, [[["A", False], ["C", False]], 1, -1],
                                 [["B deleted.", True]]]
    assert r["delete_keep"] == [True, [[["A", False], ["C", True]], 1, 1],
                                [["B deleted.", True], ["C", False], ["Checked", False]]]
    assert r["delete_bad"] == [False, 10, False, 10, [], 3]
    assert r["delete_only"] == [True, [[], -1, -1], [["only deleted.", True]]]
    assert r["sel_three"] == [True, [[["B", False], ["E", False]], 1, -1],
                              [["3 items deleted.", True]]]
    assert r["sel_one"] == [True, [["B deleted.", True]]]
    assert r["sel_none"] == [True, [[["A", False], ["B", False], ["C", False], ["D", False],
                                     ["E", False]], 4, 0],
                             [["0 items deleted.", True], ["A", False]]]
    assert r["sel_cursor_end"] == [True, 2, [["2 items deleted.", True], ["E", False]]]
    assert r["quiet"][2] == []
    assert r["deleted_list"] == [False, 10, False, 2]


# The dialog used by the key tests: an input box, a check box, a list and two buttons.
DIALOG = r"""
f = q.audio_form()
f.create_window("Sign up", False, True)
name = f.create_input_box("&Name")
box = f.create_checkbox("&Remember me")
colour = f.create_list("Co&lour")
for x in ("Red", "Green"):
    f.add_list_item(colour, x)
ok = f.create_button("&OK", True)
cancel = f.create_button("&Cancel", False, True)
f.focus(name)

def frames(steps, shortcuts=False):
    # One monitor call per queued step; what each frame said and the presses it made.
    events.push_keys(steps)
    got = []
    while events.pending_steps():
        n = len(speech.transcript)
        f.monitor()
        if shortcuts:
            f.check_shortcuts()
        got.append([said(n), f.control_focus, f.is_pressed(ok), f.is_pressed(cancel)])
    return got
"""


def test_dialog_keys_move_focus_and_press_buttons(workdir, host):
    r = run(host, DIALOG + r"""
r = {}
r["tabs"] = frames(["key TAB", "key TAB", "key TAB", "key TAB", "key TAB",
                    "key LSHIFT+TAB", "key RSHIFT+TAB", "key LALT+TAB"])
f.focus(name)
r["enter_in_input"] = frames(["key RETURN"])
r["escape"] = frames(["key ESCAPE"])
f.focus(cancel)
r["enter_on_button"] = frames(["key RETURN"])
f.focus(box)
r["space_and_enter_on_check_box"] = frames(["key SPACE", "key RETURN"])
r["checked"] = f.is_checked(box)
f.focus(box)
r["hotkey"] = frames(["key LALT+c", "key SPACE", "key RALT+o", "key LALT+o", "key RETURN"],
                     shortcuts=True)
q.stop_speech = lambda: trace.append("stop_speech")
frames(["key LCTRL"])
r["one_ctrl"] = trace.count("stop_speech")
frames(["key LCTRL+RCTRL"])
r["both_ctrl"] = trace.count("stop_speech")
r["ticks"] = trace.count("mainloop")
out(r)
""")
    # Tab goes round the five controls and back; Shift+Tab goes back; Alt+Tab does nothing.
    foci = [frame[1] for frame in r["tabs"]]
    assert foci == [1, 2, 3, 4, 0, 4, 3, 3]
    firsts = [frame[0][0] if frame[0] else None for frame in r["tabs"]]
    assert firsts == [["Remember me Check box", True], ["Colour List", True],
                      ["OK Button", True], ["Cancel Button", True], ["Name Edit", True],
                      ["Cancel Button", True], ["OK Button", True], None]
    assert ["ALT+R", False] in r["tabs"][0][0]
    assert ["ALT+O", False] in r["tabs"][2][0]
    # Enter in a single-line input box presses the default button; Escape the cancel button.
    assert [fr[2:] for fr in r["enter_in_input"]] == [[True, False]]
    assert [fr[2:] for fr in r["escape"]] == [[False, True]]
    # Enter on a focused button presses that button, not the default one.
    assert [fr[2:] for fr in r["enter_on_button"]] == [[False, True]]
    # Space toggles the check box; Enter there presses the default button.
    space, enter = r["space_and_enter_on_check_box"]
    assert space[0] == [["Checked", True]] and space[2:] == [False, False]
    assert enter[2:] == [True, False]
    assert r["checked"] is True
    # Left Alt with a hotkey letter moves the focus to its button, which then takes the press;
    # right Alt does nothing.
    alt_c, space, ralt_o, lalt_o, enter = r["hotkey"]
    assert alt_c[1] == 4 and alt_c[0][0] == ["Cancel Button", True]
    assert space[2:] == [False, True]
    assert ralt_o[1] == 4 and ralt_o[0] == []
    assert lalt_o[1] == 3 and lalt_o[0][0] == ["OK Button", True]
    assert enter[2:] == [True, False]
    # Speech stops only when both Ctrl keys go down together.
    assert [r["one_ctrl"], r["both_ctrl"]] == [0, 1]
    # The world tick runs in every frame.
    assert r["ticks"] == 20


def test_enter_in_a_multi_line_box_and_after_a_tab_of_the_same_frame(workdir, host):
    r = run(host, DIALOG + r"""
r = {}
notes = f.create_input_box("Notes", "", "", 0, False, True)
f.focus(notes)
r["multi_line"] = frames(["key RETURN"])
r["tab_and_enter"] = []
for start in (ok, cancel):
    f.focus(start)
    r["tab_and_enter"] += frames(["key TAB RETURN"])
out(r)
""")
    # Enter is the multi-line box's own: no button is pressed.
    assert [fr[2:] for fr in r["multi_line"]] == [[False, False]]
    # The Tab moves the focus on (from OK to Cancel, from Cancel to the multi-line box), but
    # Enter takes the button focused before it.
    assert [fr[1:] for fr in r["tab_and_enter"]] == [[4, True, False], [5, False, True]]


def test_shortcuts_clear_a_pair_that_no_longer_agrees(workdir, host):
    r = run(host, DIALOG + r"""
r = {}
f.focus(name)
f.c_form[cancel].hotkey = q.K_q   # its letter is still "C"
r["mismatch"] = frames(["key LALT+q", "key LALT+c"], shortcuts=True)
r["pair"] = [f.c_form[cancel].hotkey_letter, f.c_form[cancel].hotkey]
r["others"] = frames(["key LALT+o"], shortcuts=True)
out(r)
""")
    # Neither the stale key nor the letter moves the focus; the pair is cleared for good.
    assert [fr[1] for fr in r["mismatch"]] == [0, 0]
    assert r["pair"] == ["", -1]
    assert [fr[1] for fr in r["others"]] == [3]


def test_typing_echo_follows_the_echo_flag(workdir, host):
    r = run(host, DIALOG + r"""
r = {}
r["default"] = frames(["text a", "text b"])
f.set_speech_verbosity_options(name, "selected", "unselected", "deleted", "", q.textflag_words)
r["words"] = frames(["text c"])
f.set_speech_verbosity_options(name, "selected", "unselected", "deleted", "", q.textflag_none)
r["none"] = frames(["text d"])
r["text"] = f.get_text(name)
out(r)
""")
    assert [fr[0] for fr in r["default"]] == [[["a", True]], [["b", True]]]
    assert [fr[0] for fr in r["words"]] == [[["c", True]]]
    # No character is named while the echo is off (an empty utterance may still be made).
    assert [[u for u in fr[0] if u[0]] for fr in r["none"]] == [[]]
    assert r["text"] == "abcd"


def test_tab_search_ends_without_a_focusable_control(workdir, host):
    r = run(host, r"""
r = {}
f = q.audio_form()
f.create_window("Hidden", False, False)
for i in range(3):
    f.create_button("b%d" % i)
for i in range(3):
    f.set_state(i, True, False)
events.push_keys(["key TAB"])
n = len(speech.transcript)
f.monitor()
r["none_focused"] = [f.control_focus, err(), said(n)]
f.set_state(1, True, True)
f.focus(1)
events.push_keys(["key TAB"])
n = len(speech.transcript)
f.monitor()
r["back_at_start"] = [f.control_focus, err(), said(n)]
f.set_state(2, True, True)
f.delete_control(2)
f.focus(1)
events.push_keys(["key LSHIFT+TAB"])
f.monitor()
r["deleted_skipped"] = [f.control_focus, err()]
closed = q.audio_form()
closed.create_button("x")
events.push_keys(["key TAB"])
closed.monitor()
r["closed"] = [closed.control_focus, err()]
out(r)
""", timeout=30)
    assert r["none_focused"] == [-1, 12, []]
    assert r["back_at_start"] == [1, 12, []]
    assert r["deleted_skipped"] == [1, 12]
    assert r["closed"] == [-1, 5]


# A network client that hands out prepared events, for the monitor's poll.
FAKE_NET = r"""
import network
from recorders import Net, PlayRecorder
class fake_net(Net):
    # With `fail`, a poll fails as the operating system's poll would.
    fail = False
    def request(self):
        if self.fail:
            raise OSError("poll failed")
        return super().request()

def recv(text, channel=0):
    return network.network_event(network.event_receive, channel, text)

g.n = fake_net(connected=False)
g.n.host = "host"
opened = []
q.lobbymenu = lambda: opened.append(["lobbymenu", list(g.lobbyplayers), g.motd])
q.anamenu = lambda: opened.append(["anamenu"])
played = []
g.p = PlayRecorder(played)

def frame(form, *evs):
    # One monitor call inside the screen dispatcher; a hand-over runs the recorded screen.
    g.n.events.extend(evs)
    n = len(speech.transcript)
    before = len(opened)
    q._run_screens(form.monitor)
    return [said(n), opened[before:]]
"""


def test_lobby_messages_in_the_monitor(workdir, host):
    r = run(host, FAKE_NET + r"""
r = {}
lobby = q.audio_form()
lobby.create_window("Lobby", False, False)
chat_box = lobby.create_input_box("chat")
hist_box = lobby.create_input_box("history", "", "", 0, True, True)
q.chathistoryy = hist_box
g.motd = "old"
cases = {}
cases["chat"] = frame(lobby, recv("chat Ann: hello  there"))
cases["chat2"] = frame(lobby, recv("chat Bob: hi"))
r["history"] = [lobby.get_text(hist_box), list(g.hist), g.lobby]
cases["channel7"] = frame(lobby, recv("chat voice", 7))
cases["play"] = frame(lobby, recv("play_s2 door.ogg extra"))
cases["play_unsafe"] = frame(lobby, recv("play_s2 ../../secret.ogg"))
cases["play_long"] = frame(lobby, recv("play_s2 " + "s" * 256))
cases["play_bare"] = frame(lobby, recv("play_s2"))
cases["putname"] = frame(lobby, recv("putname Carl Smith"))
r["lobbyname"] = g.lobbyname
cases["putname_bare"] = frame(lobby, recv("putname"))
r["lobbyname_after_bare"] = g.lobbyname
cases["motd_same"] = frame(lobby, recv("motd old"))
cases["motd_new"] = frame(lobby, recv("motd welcome all"))
cases["relobby"] = frame(lobby, recv("relobby ann, bob carl"))
cases["addlobbyplayer"] = frame(lobby, recv("addlobbyplayer dan"))
r["players"] = list(g.lobbyplayers)
cases["join"] = frame(lobby, recv("join"))
cases["oflobby"] = frame(lobby, recv("oflobby Eve left"))
cases["lobbynumber"] = frame(lobby, recv("lobbynumber 12"))
r["lobbynumber"] = g.lobbynumber
cases["lobbynumber_bare"] = frame(lobby, recv("lobbynumber"))
cases["Chat"] = frame(lobby, recv("Chat upper"))
cases["bytes"] = frame(lobby, network.network_event(network.event_receive, 8, b"chat x"))
r["cases"] = cases
r["positions"] = trace.count("positions")
r["played"] = played

# A chat line while another dialog runs reaches the history list only.
other = q.audio_form()
other.create_window("Other", False, False)
other.create_input_box("zero")
other.create_input_box("one")
before = list(g.hist)
frame(other, recv("chat Fay: psst"))
r["other"] = [other.get_text(hist_box), g.hist[len(before):]]

# In the game the lobby words are not read.
g.playing = True
g.n.events.append(recv("chat in game"))
g.e = g.n.request()
frame(lobby)
r["in_game"] = g.hist[-1]
out(r)
""")
    c = r["cases"]
    assert c["chat"] == [[["Ann: hello  there", False]], []]
    assert r["history"] == ["Ann: hello  there\r\nBob: hi\r\n",
                            ["Ann: hello  there", "Bob: hi"], True]
    assert c["channel7"] == [[], []]
    assert r["played"] == [["play", "door.ogg", False]]
    assert c["putname"] == [[], []] and r["lobbyname"] == "Carl"
    assert r["lobbyname_after_bare"] == "Carl"
    assert c["motd_same"] == [[], []]
    assert c["motd_new"] == [[], [["lobbymenu", [], "welcome all"]]]
    assert c["relobby"] == [[], [["lobbymenu", ["ann, bob carl"], "welcome all"]]]
    assert c["addlobbyplayer"] == [[], []]
    assert r["players"] == ["ann, bob carl", "dan"]
    assert c["join"] == [[["join", True]], [["lobbymenu", ["ann, bob carl", "dan"],
                                             "welcome all"]]]
    assert c["oflobby"] == [[["Eve left", True]], []]
    assert c["lobbynumber"] == [[], []] and r["lobbynumber"] == 12
    assert c["lobbynumber_bare"] == [[], []]
    assert c["Chat"] == [[], []]
    assert c["bytes"] == [[], []]
    # positions() runs once for every message off channel 7 outside the game.
    assert r["positions"] == 18
    assert r["other"] == ["", ["Fay: psst"]]
    assert r["in_game"] == "Fay: psst"


def test_oflobby_and_chat_end_the_frame_before_the_keys(workdir, host):
    r = run(host, FAKE_NET + r"""
r = []
lobby = q.audio_form()
lobby.create_window("Lobby", False, False)
chat = lobby.create_input_box("chat")
cancel = lobby.create_button("Cancel", False, True)
for message in ("oflobby Eve left", "chat Ann: hi", "putname Bo", None):
    lobby.focus(chat)
    events.push_keys(["key ESCAPE TAB"])
    frame(lobby, *([recv(message)] if message else []))
    r.append([message, lobby.control_focus, lobby.is_pressed(cancel)])
out(r)
""")
    # Escape would press Cancel and Tab move the focus to it, unless the message ended the frame.
    assert r == [["oflobby Eve left", 0, False], ["chat Ann: hi", 0, False],
                 ["putname Bo", 1, True], [None, 1, True]]


def test_monitor_handles_each_event_once(workdir, host):
    r = run(host, FAKE_NET + r"""
r = {}
f = q.audio_form()
f.create_window("Lobby", False, False)
hist = f.create_input_box("history", "", "", 0, True, True)
q.chathistoryy = hist
# The world tick's network handler takes a further event after the monitor's own poll.
def tick():
    trace.append("mainloop")
    g.e = g.n.request()
q.mainloop = tick
frame(f, recv("chat one"), recv("chat two"))
r["both"] = list(g.hist)
# A failed poll leaves g.e in place; it is not handled again.
q.mainloop = lambda *a: trace.append("mainloop")
g.n.events.append(recv("chat three"))
frame(f)
g.n.fail = True
for _ in range(3):
    frame(f)
r["after_failures"] = list(g.hist)
g.n.fail = False
# A disconnect without a network host is not answered; with one it is.
g.n.host = None
none_host = frame(f, network.network_event(network.event_disconnect))
g.n.host = "host"
q.reset = lambda: trace.append("reset")
lost = frame(f, network.network_event(network.event_disconnect))
r["disconnect"] = [none_host, lost, trace[-1]]
out(r)
""")
    assert r["both"] == ["one", "two"]
    assert r["after_failures"] == ["one", "two", "three"]
    none_host, lost, last = r["disconnect"]
    assert none_host == [[], []]
    assert lost == [[["Connection lost", False]], [["anamenu"]]]
    assert last == "reset"


def test_menu_music_and_volume_keys(workdir, host):
    r = run(host, r"""
r = {}
class player:
    def __init__(self, owner):
        self.owner = owner
        self.alhrtf = True
        self.stationary = False
    def playing(self):
        return self.owner.playing
class music:
    def __init__(self, files):
        self.files = files
        self.player = None
        self.playing = False
        self.volume = 0
        self.calls = []
    def load(self, name):
        self.calls.append(["load", name])
        if name in self.files:
            self.player = player(self)
            return True
        return False
    def play_looped(self):
        self.calls.append(["play_looped", self.volume])
        self.playing = True
    def stop(self):
        self.calls.append(["stop"])
        self.playing = False

f = q.audio_form()
g.music = music({"horse_map.ogg"})
g.canmusicplay = 0
r["off"] = [f.add_music("horse_map.ogg"), list(g.music.calls)]
g.canmusicplay = 1
g.musvolume = -10
r["missing"] = [f.add_music("nothing.ogg"), g.music.player, q.music_added]
r["first"] = [f.add_music("horse_map.ogg"), g.music.calls[-1], g.music.volume,
              g.music.player.alhrtf, g.music.player.stationary, q.music_added]
r["second"] = [f.add_music("menumus4.ogg"), g.music.calls[-1]]
f.stop_music()
f.play_music()
r["restart"] = g.music.calls[-2:]
g.playing = True
f.play_music()
r["in_game"] = g.music.calls[-1]
g.playing = False

def volume(start, key):
    g.music.volume = start
    g.musvolume = "unset"
    events.push_keys(["key " + key])
    f.monitor()
    return [g.music.volume, g.musvolume]
r["volume"] = [volume(0, "PAGEDOWN"), volume(-100, "PAGEDOWN"), volume(-1, "PAGEUP"),
               volume(0, "PAGEUP")]
g.canmusicplay = 2
r["setting_off"] = volume(-5, "PAGEUP")
g.canmusicplay = 1
g.music.playing = False
r["not_playing"] = volume(-5, "PAGEDOWN")
out(r)
""")
    assert r["off"] == [False, []]
    assert r["missing"] == [False, None, False]
    assert r["first"] == [None, ["play_looped", 0], -10, False, True, True]
    assert r["second"] == [False, ["play_looped", 0]]
    assert r["restart"] == [["stop"], ["play_looped", -10]]
    assert r["in_game"] == ["play_looped", -10]
    assert r["volume"] == [[-1, -1], [-100, "unset"], [0, 0], [0, 0]]
    assert r["setting_off"] == [-5, "unset"]
    assert r["not_playing"] == [-5, "unset"]


def test_lobby_server_chat_and_lost_connection(workdir, host, scripted_server):
    server = scripted_server([
        ("expect", 0, "hello lobby"),
        ("send", 0, "chat Ann: hello from the lobby"),
        ("sleep_ms", 300),
        ("disconnect",),
    ])
    r = run(host, r"""
import time
g.n.setup_client(20, 500)
g.n.connect("127.0.0.1", %d)
screens = []
q.anamenu = lambda: screens.append("anamenu")

def dialog():
    # The lobby dialog's state as the lobby screen leaves it, then its loop.
    f = q.audio_form()
    f.create_window("Lobby", False, True)
    f.create_input_box("chat")
    q.chathistoryy = f.create_input_box("history", "", "", 0, True, True)
    f.create_button("&Send")
    f.focus(0)
    sent = False
    end = time.monotonic() + 20
    while time.monotonic() < end:
        f.monitor()
        if not sent and g.e is not None and g.e.type == q.event_connect:
            g.n.send_reliable(0, "hello lobby", 0)
            sent = True
        history = f.get_text(q.chathistoryy)
        time.sleep(0.005)
        dialog.history = history
    dialog.history = "the dialog loop ran out of time"

dialog.history = None
q._run_screens(dialog)
out({"history": dialog.history, "hist": list(g.hist), "screens": screens,
     "said": [t for t, _ in speech.transcript], "host": repr(g.n.host)})
""" % server.port, timeout=60)
    assert server.wait() == 0, server.reason()
    assert r["hist"] == ["Ann: hello from the lobby"]
    assert r["history"] == "Ann: hello from the lobby\r\n"
    assert r["screens"] == ["anamenu"]
    said = r["said"]
    assert "Ann: hello from the lobby" in said
    assert said.index("Connection lost") > said.index("Ann: hello from the lobby")
    assert r["host"] == "None"   # the client's reset dropped the connection


def test_stopped_menu_music_stays_loaded(workdir, host):
    from soundfixtures import make_sounds
    make_sounds(workdir, {"horse_map.ogg": 200, "menumus4.ogg": 200})
    r = run(host, r"""
import sound
r = {}
f = q.audio_form()
g.canmusicplay = 1
g.musvolume = 0

# A sound layer whose `active` tells whether the sound plays.
class player:
    alhrtf, stationary = True, False
class music:
    def __init__(self):
        self.player, self.playing, self.volume, self.loads = None, False, 0, []
    @property
    def active(self):
        return self.playing
    def load(self, name):
        self.loads.append(name)
        self.player = player()
    def play_looped(self):
        self.playing = True
    def stop(self):
        self.playing = False
g.music = music()
f.add_music("horse_map.ogg")
g.music.stop()
r["fake"] = [f.add_music("menumus4.ogg"), g.music.loads]

# The platform's sound: stopped it stays loaded; closed (as the game does) it loads again.
g.music = sound.sound()
r["platform"] = [f.add_music("horse_map.ogg")]
g.music.stop()
r["platform"] += [f.add_music("menumus4.ogg"), g.music.name]
g.music.close()
r["platform"] += [f.add_music("menumus4.ogg"), g.music.name]
out(r)
""")
    assert r["fake"] == [False, ["horse_map.ogg"]]
    assert r["platform"] == [None, False, "horse_map.ogg", None, "menumus4.ogg"]


DEBUG_HOST = "/usr/bin/python3-dbg"


def test_the_client_classes_under_the_debug_interpreter(workdir):
    # A refused construction raises and the interpreter goes on; attributes of one's own (a
    # cycle through one of them too) are kept and let go; the debug interpreter's collector
    # warns of an object freed while it still tracks it, which as an error ends the run.
    import subprocess
    if not os.path.exists(DEBUG_HOST):
        pytest.skip("the debug interpreter (python3-dbg) is not installed")
    code = r"""
import gc, quorland as q
made = {"buffer": lambda: q.buffer("chats", "chat.ogg"), "list_item": q.list_item,
        "control": q.control, "audio_form": q.audio_form}
refused = {"buffer": (), "list_item": (1,), "control": ("x",), "audio_form": (1, 2)}
for name, make in made.items():
    cls = getattr(q, name)
    for _ in range(20):
        try:
            cls(*refused[name])
        except TypeError:
            pass
        else:
            raise SystemExit(name + " took wrong arguments")
        o = make()
        o.mine = [o]
        assert o.mine[0] is o and o.__dict__ == {"mine": [o]}
        class Sub(cls):
            pass
        s = Sub(*(("misc", "") if name == "buffer" else ()))
        s.again = s
gc.collect()
# The fields keep what they are given; a method reads them where they are.
f = q.audio_form()
f.create_window("Lobby", False, False)
i = f.create_input_box("Name", "ann")
assert f.get_text(i) == "ann" and f.c_form[i].text == "ann"
f.c_form[i].text = "bob"
assert f.get_text(i) == "bob"
del f.c_form[i].text
try:
    f.c_form[i].edit("x")
except AttributeError:
    pass
else:
    raise SystemExit("a deleted field was read")
f.control_counter = "first"
try:
    f.get_control_count()
except TypeError as e:
    assert "control_counter" in str(e), e
else:
    raise SystemExit("a field that is no number was taken for one")
try:
    q.audio_form.reset(q.control())
except TypeError:
    pass
else:
    raise SystemExit("a control was taken for a form")
b = q.buffer("chats", "")
b.items.append("hi")
assert repr(b) == "<buffer 'chats' with 1 messages>"
print("done")
"""
    r = subprocess.run([DEBUG_HOST, "-W", "error::ResourceWarning", "-c", code],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and r.stdout.strip().endswith("done"), r.stderr[-3000:]
    assert "not untracked" not in r.stderr
