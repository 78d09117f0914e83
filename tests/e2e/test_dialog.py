"""The spoken message box, the sound wait, the list-menu set-up and the yes/no question."""
import json
import os
import wave

import pytest

# Speech, pool sounds and clipboard copies go to one list, so their order shows.
RECORDING = r'''
import json, time
import events, sound
import globals as g
import quorland as q
seen = []
q.speak = lambda text, *rest: seen.append(["speak", text])
q.clipboard_copy_text = lambda text: seen.append(["copy", text])
from recorders import PlayRecorder
g.p = PlayRecorder(seen)
'''


def run(host, code, env=None):
    r = host(RECORDING + code, env=env)
    lines = [l for l in r.stdout.splitlines() if l.startswith("RESULT ")]
    assert r.returncode == 0 and lines, r.stderr[-3000:]
    return json.loads(lines[-1][len("RESULT "):])


def test_box_speaks_repeats_copies_and_closes_once(workdir, host):
    out = run(host, r'''
events.push_keys(["key c UP", "key LEFT", "key KP_ENTER", "key DOWN RIGHT",
                  "key ESCAPE RETURN", "key UP"])
q.dlg("hello", "alert.ogg", "bye.ogg")
print("RESULT " + json.dumps({"seen": seen, "left": events.pending_steps()}))
''')
    assert out["seen"] == [
        ["play", "alert.ogg", False], ["speak", "hello"],
        ["speak", "Copied"], ["copy", "hello"], ["speak", "hello"],   # C and Up, one frame
        ["speak", "hello"],                                            # Left
        ["speak", "hello"], ["speak", "hello"],                        # keypad Enter: no close
        ["play", "bye.ogg", False]]                                    # Escape + Enter: once
    assert out["left"] == 1   # the box returned at once; the last key was not taken


def test_box_without_sounds_takes_an_empty_alert_and_closes_silently(workdir, host):
    out = run(host, r'''
events.push_keys(["key c", "key RETURN"])
q.dlg("")
print("RESULT " + json.dumps({"seen": seen}))
''')
    assert out["seen"] == [["play", "", False], ["speak", ""], ["speak", "Copied"],
                           ["copy", ""]]


def test_copy_reaches_the_clipboard(workdir, host):
    r = host(r'''
import events, clipboard, quorland as q
events.push_keys(["key c", "key ESCAPE"])
q.dlg("some text")
print("RESULT", clipboard.get_text())
''')
    assert r.returncode == 0, r.stderr[-2000:]
    assert "RESULT some text" in r.stdout


SOUND_PROBE = r'''
mine = [c for c in sound.calls if c.get("object") is not None and "pool" not in c]
print("RESULT " + json.dumps({"calls": [[c["call"]] + c["args"] for c in mine],
                              "took": took, "frames": events.frame}))
'''


def silence(path, ms, rate=8000):
    """A real sound file of `ms` milliseconds, where the sound layer looks for loose files."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\0\0" * (rate * ms // 1000))


@pytest.mark.parametrize("keys,length,stopped", [
    ([], 60, False),                                  # ends by itself
    (["key ESCAPE", "key KP_ENTER"], 400, False),     # other keys are ignored
    (["frames 3", "key RETURN"], 20000, True),        # Enter cuts it short
])
def test_sound_wait(workdir, host, keys, length, stopped):
    silence("sounds/logo.wav", length)
    out = run(host, r'''
events.push_keys(%r)
start = time.monotonic()
q.dlg_play("logo.wav", True, 10)
took = time.monotonic() - start
''' % keys + SOUND_PROBE, env={"QL_SOUND_LENGTH_MS": str(length)})
    calls = out["calls"]
    assert calls[:4] == [["load", "logo.wav"], ["set", "stationary", True],
                         ["set", "alhrtf", False], ["play"]]
    assert (["stop"] in calls) is stopped
    if not stopped:
        assert out["took"] >= length / 1000.0 * 0.9
    else:
        assert out["took"] < 30


def test_sound_wait_given_no_text_plays_nothing(workdir, host):
    out = run(host, r'''
start = time.monotonic()
for value in (None, 5, b"logo.ogg"):
    q.dlg_play(value)
took = 0
''' + SOUND_PROBE)
    assert out["calls"] == [] and out["frames"] == 0


MENU_PROBE = r'''
def fields(m):
    return [m.open_sound, m.enter_sound, m.click_sound, m.edge_sound, m.wrap_sound,
            m.enable_up_and_down, m.submenu, m.enable_left_and_right,
            m.enable_side_scrolling, m.wrap, m.enable_home_and_end, m.repeat_items_at_edges,
            m.enable_first_letter_navigation]
'''


# A menu whose reset leaves every option opposite to the standard one, so each option that
# setupmenu sets shows, also those the menu's own defaults already hold.
CONTRARY_MENU = r'''
class Contrary(type(q.m)):
    def reset(self, everything=True):
        super().reset(everything)
        for name in ("open_sound", "enter_sound", "click_sound", "edge_sound", "wrap_sound"):
            setattr(self, name, "other.ogg")
        for name in ("enable_up_and_down", "enable_home_and_end", "wrap",
                     "repeat_items_at_edges", "enable_first_letter_navigation"):
            setattr(self, name, False)
        for name in ("submenu", "enable_left_and_right", "enable_side_scrolling"):
            setattr(self, name, True)
q.m = Contrary()
'''


@pytest.mark.parametrize("playing,afk", [(False, False), (True, False), (True, True)])
def test_setupmenu_gives_the_standard_options(workdir, host, playing, afk):
    out = run(host, MENU_PROBE + CONTRARY_MENU + r'''
tick = lambda menu: None
q.mainloop = tick
g.playing = %r; g.afk = %r
g.beafktimer.restart()
q.m.add_item_tts("left over", "x"); q.m.callback = "old"; q.m.callback2 = "old2"
q.setupmenu()
print("RESULT " + json.dumps({"fields": fields(q.m), "items": len(q.m.items),
                              "tick": q.m.callback is tick, "callback": repr(q.m.callback),
                              "callback2": repr(q.m.callback2),
                              "paused": g.beafktimer.paused}))
''' % (playing, afk))
    sounds = (["", "", "", "", "menuwrap.ogg"] if playing else
              ["menuopen.ogg", "menuenter.ogg", "menumove.ogg", "menuedge.ogg", "menuwrap.ogg"])
    assert out["fields"] == sounds + [True, False, False, False, True, True, True, True]
    assert out["items"] == 0 and out["callback2"] == "None"
    assert out["tick"] is playing
    if not playing:
        assert out["callback"] == "None"
    assert out["paused"] is (not afk)


@pytest.mark.parametrize("keys,answer", [
    (["key DOWN", "key RETURN"], 1),
    (["key DOWN", "key DOWN", "key RETURN"], 2),
    (["key ESCAPE"], 2),
])
def test_yesno(workdir, host, keys, answer):
    out = run(host, r'''
events.push_keys(%r)
result = q.yesno("Really?")
print("RESULT " + json.dumps({"result": result, "seen": seen,
                              "items": [[i.text, i.name] for i in q.m.items]}))
''' % keys)
    assert out["result"] == answer
    assert out["items"] == [["Yes", "yes"], ["no", "no"]]


def test_yesno_during_play_keeps_the_world_ticking(workdir, host):
    out = run(host, r'''
ticks = []
q.mainloop = lambda menu: ticks.append(menu is q.m)
g.playing = True
events.push_keys(["frames 5", "key DOWN", "key RETURN"])
result = q.yesno("Stay?")
print("RESULT " + json.dumps({"result": result, "ticks": len(ticks), "all_m": all(ticks)}))
''')
    assert out["result"] == 1 and out["ticks"] >= 5 and out["all_m"] is True
