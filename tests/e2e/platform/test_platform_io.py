"""Speech, sound, menus, keyboard, text input and the SDL helper of the companion layer.

In-process cases drive the key queue with events.push_keys; cases that need a fresh process
(the key script file, exit codes, what reaches stderr, the speech worker) run in the host.
"""
import ast
import importlib.util
import json
import os
import sys
import textwrap
import threading
import time

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PLATFORM = os.path.join(ROOT, "platform")
if PLATFORM not in sys.path:
    sys.path.insert(0, PLATFORM)

from conftest import run_host  # noqa: E402
from soundfixtures import make_sounds  # noqa: E402

import events  # noqa: E402
import input as text_input  # noqa: E402
import menu_system  # noqa: E402
import sound  # noqa: E402
import sound_pool  # noqa: E402
import sound_positioning  # noqa: E402
import sound_progress  # noqa: E402
import speech  # noqa: E402

HAVE_SDL = importlib.util.find_spec("_qlsdl") is not None


@pytest.fixture
def keys(workdir):
    """A clean keyboard; the recording folder of `workdir` receives the records."""
    events.clear()
    yield events
    events.clear()


def spoken_since(start):
    return [t for t, _ in speech.utterances_since(start)[0]]


def read_jsonl(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def write_script(folder, text):
    path = os.path.join(str(folder), "keys.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(text).lstrip())
    return path


# ---------------------------------------------------------------- keyboard frames

def test_key_press_lasts_one_frame_and_hold_lasts_until_release(keys):
    keys.push_keys(["key RETURN", "hold LSHIFT", "key TAB", "frames 2", "release LSHIFT"])
    seen = []
    for _ in range(6):
        keys.process_events()
        seen.append((keys.key_pressed(keys.K_RETURN), keys.key_down(keys.K_RETURN),
                     keys.key_released(keys.K_RETURN), keys.key_pressed(keys.K_TAB),
                     keys.key_down(keys.K_LSHIFT), keys.key_released(keys.K_LSHIFT)))
    assert seen == [
        (True, True, False, False, False, False),   # Return goes down
        (False, False, True, True, True, False),    # Return up; Shift held, Tab pressed with it
        (False, False, False, False, True, False),  # frames 2 (first)
        (False, False, False, False, True, False),  # frames 2 (second)
        (False, False, False, False, False, True),  # Shift released
        (False, False, False, False, False, False),
    ]
    assert keys.key_up(keys.K_LSHIFT)


class _Clock:
    """The time module as the keyboard layer sees it, with time that passes only in sleep."""

    def __init__(self):
        self.now = 1000.0

    def monotonic(self):
        return self.now

    def sleep(self, seconds):
        self.now += max(0.0, seconds)


@pytest.fixture
def clock(keys, monkeypatch):
    """The frame pace on a clock of its own: 5 ms frames, 20 ms ones after 100 ms quiet."""
    clock = _Clock()
    monkeypatch.setattr(keys, "time", clock)
    # The pace's own record of time, put back afterwards with the real clock.
    monkeypatch.setattr(keys, "_last_frame_start", 0.0)
    monkeypatch.setattr(keys, "_last_activity", 0.0)
    monkeypatch.setattr(keys, "FRAME_MS", 5.0)
    monkeypatch.setattr(keys, "IDLE_FRAME_MS", 20.0)
    monkeypatch.setattr(keys, "IDLE_AFTER_MS", 100.0)
    return clock


def test_frames_are_paced_short_at_the_keyboard_and_longer_after_a_quiet_while(
        keys, monkeypatch, clock):

    def gaps(n):
        starts = []
        for _ in range(n):
            keys.process_events()
            starts.append(clock.now)
        return [round((b - a) * 1000) for a, b in zip(starts, starts[1:])]

    keys.push_keys(["hold a"])
    assert set(gaps(40)) == {5}                       # held for 200 ms: never the long pace
    keys.push_keys(["release a"])
    quiet = gaps(40)
    assert quiet[:19] == [5] * 19 and set(quiet[21:]) == {20}   # 100 ms after the last event
    keys.inject_key(keys.K_b, True)                   # seen at the next frame, then short again
    assert gaps(4) == [5, 5, 5]
    keys.inject_key(keys.K_b, False)
    # A frame rate without the long pace, as the tests and QL_IDLE_FRAME_MS=0 ask.
    monkeypatch.setattr(keys, "IDLE_FRAME_MS", 0.0)
    assert set(gaps(60)) == {5}


def test_the_wait_of_a_long_frame_is_offered_to_the_between_frames_hook(keys, monkeypatch,
                                                                        clock):
    offered, serving = [], {"on": True}

    def serve(seconds):
        offered.append((round((clock.now - 1000.0) * 1000), round(seconds * 1000)))
        if not serving["on"]:
            return False
        clock.sleep(seconds)          # served until the frame is due
        return True

    monkeypatch.setattr(keys, "serve_between_frames", serve)

    def frames(n):
        starts = []
        for _ in range(n):
            keys.process_events()
            starts.append(round((clock.now - 1000.0) * 1000))
        return starts

    keys.push_keys(["key a"])
    frames(23)                        # 100 ms after the key: 5 ms frames, nothing offered
    assert offered == []
    for on in (True, False):          # served, or refused (the pace sleeps itself)
        serving["on"] = on
        del offered[:]
        starts = frames(3)
        assert [b - a for a, b in zip(starts, starts[1:])] == [20, 20]
        assert offered == [(s - 20, 20) for s in starts]


def test_a_tap_between_two_frames_is_held_in_one_and_comes_up_in_the_next(keys, monkeypatch):
    # What the window reports between two frames, frame by frame.
    reports = [
        [(keys.KEYDOWN, keys.K_SPACE, 0, 0, ""), (keys.KEYUP, keys.K_SPACE, 0, 0, "")],
        [],
        # Down, up and down again: held, and stays held.
        [(keys.KEYDOWN, keys.K_a, 0, 0, ""), (keys.KEYUP, keys.K_a, 0, 0, ""),
         (keys.KEYDOWN, keys.K_a, 0, 0, "")],
        [(keys.MOUSEBUTTONDOWN, 1, 3, 4, ""), (keys.MOUSEBUTTONUP, 1, 3, 4, "")],
        [(keys.KEYUP, keys.K_a, 0, 0, "")],
        [],
    ]
    monkeypatch.setattr(keys._sdl, "pump", lambda: reports.pop(0) if reports else [])
    seen = []
    for _ in range(6):
        keys.process_events()
        seen.append((keys.key_pressed(keys.K_SPACE), keys.key_down(keys.K_SPACE),
                     keys.key_released(keys.K_SPACE), keys.key_down(keys.K_a),
                     keys.mouse_pressed(1), keys.mouse_down(1), keys.mouse_released(1)))
    assert seen == [
        (True, True, False, False, False, False, False),    # Space tapped: held in this frame
        (False, False, True, False, False, False, False),   # and up in the next
        (False, False, False, True, False, False, False),   # A down, up and down: held
        (False, False, False, True, True, True, False),     # a click held for one frame
        (False, False, False, False, False, False, True),   # A up; the click comes up
        (False, False, False, False, False, False, False),
    ]


@pytest.mark.parametrize("first, second, key, modifier, lingers", [
    # Alt down; F4 down and Alt up in one report: Alt+F4 in that frame, Alt up in the next.
    ("K_LALT", "K_F4", "K_F4", "K_LALT", True),
    ("K_RCTRL", "K_v", "K_v", "K_RCTRL", True),
    # Another key let go as one goes down comes up at once; so does a modifier let go alone.
    ("K_UP", "K_LEFT", "K_LEFT", "K_UP", False),
    ("K_LALT", None, None, "K_LALT", False),
])
def test_a_modifier_let_go_as_its_key_goes_down_holds_that_frame(keys, monkeypatch, first,
                                                                  second, key, modifier,
                                                                  lingers):
    def code(name):
        return getattr(keys, name)
    second_report = [(keys.KEYUP, code(first), 0, 0, "")]
    if second:
        second_report.insert(0, (keys.KEYDOWN, code(second), 0, 0, ""))
    reports = [[(keys.KEYDOWN, code(first), 0, 0, "")], second_report, [], []]
    monkeypatch.setattr(keys._sdl, "pump", lambda: reports.pop(0) if reports else [])
    keys.process_events()
    assert keys.key_down(code(modifier))
    keys.process_events()
    if key:
        assert keys.key_pressed(code(key))
    assert keys.key_down(code(modifier)) == lingers
    keys.process_events()
    assert keys.key_up(code(modifier))


CLOSE = (events.WINDOWEVENT, 14, 0, 0, "")      # SDL_WINDOWEVENT_CLOSE
QUIT = (events.QUIT, 0, 0, 0, "")


def alt_key(keys, down, code):
    return (keys.KEYDOWN if down else keys.KEYUP, code, 0, 0, "")


@pytest.mark.parametrize("before, report, alt, held", [
    # Closed with the mouse: the left Alt stands in. SDL follows its last window's close with a
    # quit; together they are one request.
    ([], [CLOSE, QUIT], "K_LALT", False),
    ([], [QUIT], "K_LALT", False),
    # The manager's Alt+F4: the Alt key held, or gone up again before the request came.
    ([(True, "K_RALT")], [CLOSE, QUIT], "K_RALT", True),
    ([], [(True, "K_LALT"), (False, "K_LALT"), CLOSE, QUIT], "K_LALT", False),
    ([(True, "K_RALT")], [(False, "K_RALT"), CLOSE], "K_RALT", False),
])
def test_a_close_request_of_the_window_is_alt_f4_for_one_frame(keys, monkeypatch, before,
                                                                report, alt, held):
    def report_of(steps):
        return [alt_key(keys, *s[:1], getattr(keys, s[1])) if len(s) == 2 else s for s in steps]
    reports = [report_of(before), report_of(report), [], []]
    monkeypatch.setattr(keys._sdl, "pump", lambda: reports.pop(0) if reports else [])
    keys.process_events()
    keys.process_events()
    other = keys.K_RALT if alt == "K_LALT" else keys.K_LALT
    assert keys.key_pressed(keys.K_F4) and keys.key_down(getattr(keys, alt))
    assert keys.key_up(other)
    assert keys.current_scancode == keys.K_F4
    assert [e.key for e in keys.lastevents if e.type == keys.KEYDOWN].count(keys.K_F4) == 1
    keys.process_events()
    assert keys.key_released(keys.K_F4) and keys.key_up(keys.K_F4)
    assert keys.key_down(getattr(keys, alt)) == held   # a stand-in Alt comes up with F4


def test_several_keys_in_one_frame_and_combined_names(keys):
    keys.push_keys(["key c UP", "key LCTRL+v"])
    keys.process_events()
    assert keys.key_pressed(keys.K_c) and keys.key_pressed(keys.K_UP)
    keys.process_events()
    assert keys.key_down(keys.K_LCTRL) and keys.key_pressed(keys.K_v)
    assert not keys.key_down(keys.K_c)


def test_key_holding_repeats_after_delay(keys):
    keys.inject_key(keys.K_PAGEDOWN, True)
    fired = []
    start = time.monotonic()
    while time.monotonic() - start < 0.25:
        keys.process_events()
        # asked twice per frame: the answer is the frame's, not a second repeat step
        a = keys.key_holding(keys.K_PAGEDOWN, 100, 50)
        b = keys.key_holding(keys.K_PAGEDOWN, 100, 50)
        assert a == b
        if a:
            fired.append(time.monotonic() - start)
        time.sleep(0.005)
    keys.inject_key(keys.K_PAGEDOWN, False)
    keys.process_events()
    assert not keys.key_holding(keys.K_PAGEDOWN, 100, 50)
    assert fired[0] < 0.02                       # the press itself
    assert all(t >= 0.095 for t in fired[1:])    # nothing before the delay
    assert 2 <= len(fired) <= 5                  # then every 50 ms (0.1, 0.15, 0.2, 0.25)


def test_get_characters_collects_until_asked_and_starts_frames_itself(keys):
    keys.push_keys(["text ab", "text c", "key ESCAPE"])
    keys.process_events()
    keys.process_events()
    assert keys.get_characters() == "abc"
    # a loop that never calls process_events still sees the next key press, once
    hits = 0
    for _ in range(4):
        keys.get_characters()
        hits += keys.key_pressed(keys.K_ESCAPE)
    assert hits == 1


def test_script_line_errors_are_refused(keys):
    for bad in ("key NOSUCHKEY", "frames many", "jump 3", "wait_speech"):
        with pytest.raises(ValueError):
            keys.push_keys([bad])


def test_mouse_steps_reach_lastevents(keys):
    keys.push_keys(["mouse_move 40 12", "mouse_down 1", "frames 2", "mouse_up 1", "click 3"])
    keys.process_events()
    first = keys.lastevents
    assert keys.mouse_down(1) and keys.mouse_pressed(1)
    assert keys.get_mouse_position() == (40, 12)
    assert [(e.type, e.button) for e in first if e.type != keys.MOUSEMOTION] == [
        (keys.MOUSEBUTTONDOWN, 1)]
    keys.process_events()
    assert keys.mouse_down(1) and not keys.mouse_pressed(1)
    keys.process_events()
    kinds = [(e.type, e.button) for e in keys.lastevents]
    assert kinds == [(keys.MOUSEBUTTONUP, 1), (keys.MOUSEBUTTONDOWN, 3)]
    keys.process_events()
    assert [(e.type, e.button) for e in keys.lastevents] == [(keys.MOUSEBUTTONUP, 3)]
    assert (keys.MOUSEBUTTONDOWN, keys.MOUSEBUTTONUP) == (0x401, 0x402)


# ---------------------------------------------------------------- list menu

def make_menu(*names):
    m = menu_system.menu()
    m.reset(True)
    for n in names:
        m.add_item_tts(n.capitalize(), n)
    return m


def test_menu_choice_escape_and_item_names(keys):
    m = make_menu("play", "options", "quit")
    m.wrap = True
    start = speech.utterance_count()
    keys.push_keys(["key DOWN", "key DOWN", "key DOWN", "key DOWN", "key DOWN", "key RETURN"])
    assert m.run("Main menu", True) == 2
    assert spoken_since(start) == ["Main menu", "Play", "Options", "Quit", "Play", "Options"]
    assert m.get_item_name(2) == "options"

    keys.push_keys(["key END", "key ESCAPE"])
    assert m.run("Main menu") == 0
    assert m.get_item_name(0) == ""
    assert m.get_item_name(99) == ""
    m.add_item_tts("Nameless")
    assert m.get_item_name(4) is None


def test_menu_edges_letters_and_sounds(keys):
    m = make_menu("apple", "banana", "avocado")
    m.click_sound, m.edge_sound, m.enter_sound = "move.ogg", "edge.ogg", "enter.ogg"
    m.repeat_items_at_edges = True
    first_call = len(sound.calls)
    start = speech.utterance_count()
    keys.push_keys(["key UP", "key UP", "text a", "text a", "text b", "key HOME", "key RETURN"])
    assert m.run("Fruit") == 1
    # Up with nothing focused and no wrap opens on the first item; Up again meets the edge and
    # presents it again; "a" finds the next a-word round the list; Home goes back to the top.
    assert spoken_since(start) == ["Fruit", "Apple", "Apple", "Avocado", "Apple", "Banana",
                                   "Apple"]
    loaded = [c["args"][0] for c in sound.calls[first_call:] if c["call"] == "load"]
    assert loaded == ["move.ogg", "edge.ogg", "move.ogg", "move.ogg", "move.ogg", "move.ogg",
                      "enter.ogg"]


def test_menu_callbacks_run_once_per_frame(keys):
    m = make_menu("one", "two")
    calls = []
    m.callback = lambda menu: calls.append(("cb", events.frame, menu is m))
    m.callback2 = lambda menu: calls.append(("cb2", events.frame, menu is m))
    keys.push_keys(["frames 3", "key DOWN", "key RETURN"])
    first = events.frame
    assert m.run("Numbers") == 1
    frames = list(range(first + 1, events.frame + 1))
    assert calls == [(name, f, True) for f in frames for name in ("cb", "cb2")]
    assert len(frames) == 5


def test_menu_callback_can_end_reorder_or_stop(keys):
    m = make_menu("a", "b", "c")

    def reorder(menu):
        if menu.position == 0:
            menu.items.reverse()
            menu.choose()
    m.callback = reorder
    keys.push_keys(["key DOWN"])
    assert m.run("x") == 1
    assert m.get_item_name(1) == "c"

    m = make_menu("a", "b")

    def stop(menu):
        menu.reset(True)
        menu.running = False
    m.callback = stop
    assert m.run("y") == 0
    assert not m.running


def test_menu_nested_run_keeps_outer_menu_going(keys):
    # The client shows every menu on one shared object, and the world tick run by a callback
    # can open another menu on it while the first one waits.
    m = make_menu("outer")
    inner_results = []
    opened = []

    def open_inner(menu):
        if not opened:
            opened.append(True)
            keys.push_keys(["key ESCAPE"])
            inner_results.append(menu.run("inner menu"))
            assert menu.running                      # the outer run is still going
            keys.push_keys(["key DOWN", "key RETURN"])
    m.callback = open_inner
    assert m.run("outer menu") == 1                  # the inner Escape did not close it
    assert inner_results == [0] and not m.running


def test_reset_puts_back_defaults_after_a_store(keys):
    m = make_menu("x")
    m.store, m.enable_enter, m.allow_escape = True, False, False
    m.callback = menu_system.storemenuclb
    m.storeitems.append("x")
    m.storeamounts.append(0)
    m.reset(True)
    assert (m.store, m.enable_enter, m.allow_escape, m.callback, m.callback2) == (
        False, True, True, None, None)
    assert m.items == [] and m.position == -1 and m.storeamounts == []


def test_store_callback_changes_amounts_and_buys(keys):
    m = make_menu("sword", "shield", "back")
    m.store, m.enable_enter, m.wrap = True, False, False
    m.storeitems[:] = ["sword", "shield", "back"]
    m.storeamounts[:] = [0, 0, 0]
    m.callback = menu_system.storemenuclb
    start = speech.utterance_count()
    keys.push_keys(["key RETURN", "key DOWN", "key RIGHT", "key RIGHT", "key LEFT", "key DOWN",
                    "key LEFT", "key RETURN"])
    assert m.run("Shop") == 2
    assert m.storeamounts == [1, 0, 0]
    said = spoken_since(start)
    assert said[1].startswith("Nothing picked")        # Return before anything was picked
    assert said[2:] == ["Sword, 0", "1", "2", "1", "Shield, 0"]   # no amount below 0


# ---------------------------------------------------------------- text input

@pytest.mark.parametrize("steps, result", [
    (["text hello", "key BACKSPACE", "text p", "key RETURN"], "hellp"),
    (["text ab", "key BACKSPACE", "key BACKSPACE", "key BACKSPACE", "key KP_ENTER"], ""),
    (["text secret", "key ESCAPE"], ""),
    (["text a b\\s", "key RETURN"], "a b "),
])
def test_get_input(keys, steps, result):
    keys.push_keys(steps)
    assert text_input.get_input("Type") == result


def test_get_input_speaks_prompt_characters_and_deletions(keys):
    keys.inject_text("stale")       # typed before the box opened: not for it
    keys.process_events()
    start = speech.utterance_count()
    keys.push_keys(["text o k", "key BACKSPACE", "key RETURN"])
    assert text_input.get_input("Name?") == "o "
    assert spoken_since(start) == ["Name?", "o", "space", "k", "k"]


# ---------------------------------------------------------------- speech

def test_speak_from_four_threads_never_waits_for_the_voice(workdir):
    # A voice that takes 200 ms per utterance: the callers must not feel it.
    fake = workdir / "fake"
    fake.mkdir()
    (fake / "speechd.py").write_text(textwrap.dedent("""
        import time
        class SSIPClient:
            def __init__(self, name, autospawn=None):
                assert autospawn is False   # the tests switch the server start off
            def speak(self, text):
                time.sleep(0.2)
            def cancel(self):
                pass
            def close(self):
                pass
    """))
    proc = run_host("""
        import sys, threading, time
        sys.path.insert(0, %r)
        import speech
        worst = []
        def talk(n):
            for i in range(50):
                t = time.monotonic()
                speech.speak("t%%d-%%d" %% (n, i), i %% 2 == 0)
                worst.append(time.monotonic() - t)
        threads = [threading.Thread(target=talk, args=(n,)) for n in range(4)]
        t0 = time.monotonic()
        for t in threads: t.start()
        for t in threads: t.join()
        total = time.monotonic() - t0
        assert len(speech.transcript) == 200, len(speech.transcript)
        for n in range(4):
            mine = [t for t, _ in speech.transcript if t.startswith("t%%d-" %% n)]
            assert mine == ["t%%d-%%d" %% (n, i) for i in range(50)]
        print("TOTAL", total, max(worst))
    """ % str(fake), timeout=60)
    assert proc.returncode == 0, proc.stderr
    total, worst = map(float, proc.stdout.split()[1:3])
    assert total < 2.0 and worst < 0.15     # the voice alone would take 40 s
    lines = read_jsonl(os.path.join(os.environ["QL_RECORD_DIR"], "speech.jsonl"))
    assert len(lines) == 200
    assert lines[0]["interrupt"] in (True, False)
    assert sorted(l["text"] for l in lines) == sorted(
        "t%d-%d" % (n, i) for n in range(4) for i in range(50))


def test_speech_log_file_and_wait_for_speech(workdir, tmp_path, monkeypatch):
    log = tmp_path / "said.txt"
    monkeypatch.setenv("QL_SPEECH_LOG", str(log))
    start = speech.utterance_count()
    threading.Timer(0.05, speech.speak, args=("ready now",)).start()
    assert speech.wait_for_speech("ready", start, timeout=5) == start + 1
    assert speech.wait_for_speech("never said", start, timeout=0.05) is None
    assert log.read_text(encoding="utf-8").splitlines()[-1] == "ready now"


@pytest.mark.parametrize("echo", ["1", "0"])
def test_a_told_line_reaches_the_terminal_once_and_the_log(workdir, echo):
    # What the player must hear about is spoken and noted; with the speech echoed on the
    # terminal the echo shows it there, so it is not printed a second time.
    r = run_host("""
import diagnostics, speech
diagnostics.tell("No audio output was found.")
diagnostics.tell("No audio output was found.")
speech.wait_until_handed_over(2.0)
""", env={"QL_ECHO_SPEECH": echo})
    assert r.returncode == 0, r.stderr
    terminal = (r.stdout + r.stderr).splitlines()
    assert terminal.count("No audio output was found.") == 1, terminal
    with open(os.path.join(os.environ["XDG_DATA_HOME"], "kestrow", "quorland_python",
                           "client.log"), encoding="utf-8") as f:
        assert f.read().count("No audio output was found.") == 1


def test_speech_bounds_each_utterance_and_the_transcript_in_bytes(monkeypatch):
    monkeypatch.delenv("QL_RECORD_DIR", raising=False)
    start = speech.utterance_count()
    long_text = "".join("%05d " % i for i in range(2000))          # 12,000 characters
    speech.speak(long_text)
    assert speech.transcript[-1] == (long_text[:speech.UTTERANCE_LIMIT], False)
    # Far more than the transcript holds, in two-byte characters too: the oldest go, the
    # newest stays, and every utterance is still counted.
    for i in range(1200):
        speech.speak(("%d " % i) + ("é" if i % 2 else "e") * 5000, i == 1199)
    kept = sum(len(t.encode("utf-8")) + 64 for t, _ in speech.transcript)
    assert speech.TRANSCRIPT_BYTES * 3 // 4 - 9000 < kept <= speech.TRANSCRIPT_BYTES
    assert speech.transcript[-1][0].startswith("1199 ") and speech.transcript[-1][1] is True
    assert all(len(t) <= speech.UTTERANCE_LIMIT for t, _ in speech.transcript)
    assert speech.utterance_count() == start + 1201
    tail, upto = speech.utterances_since(start)
    assert upto == start + 1201 and tail == speech.transcript and tail[0][0] != long_text[:4000]
    assert speech.wait_for_speech("1199 ", start, timeout=0) == start + 1201


# ---------------------------------------------------------------- key script file

def test_key_script_drives_a_menu_in_a_host_process(workdir, records):
    script = write_script(workdir, """
        # open on the menu, go to the second item and choose it
        wait_speech Main menu
        key DOWN
        key DOWN
        wait_speech Options
        key RETURN
        wait_speech chose
        key ESCAPE
    """)
    proc = run_host("""
        import menu_system, speech
        m = menu_system.menu()
        m.reset(True)
        m.add_item_tts("Play", "play")
        m.add_item_tts("Options", "options")
        r = m.run("Main menu", True)
        speech.speak("chose %s" % m.get_item_name(r))
        r = m.run("Main menu", True)
        speech.speak("then %d %r" % (r, m.get_item_name(r)))
    """, env={"QL_KEY_SCRIPT": script})
    assert proc.returncode == 0, proc.stderr
    # the second run opens on the item the first one left focused
    assert records.spoken() == ["Main menu", "Play", "Options", "chose options", "Main menu",
                                "Options", "then 0 ''"]


def test_key_script_wait_that_never_ends_stops_the_process(workdir, records):
    script = write_script(workdir, "wait_speech something never said\n")
    proc = run_host("""
        import events
        while True:
            events.process_events()
    """, env={"QL_KEY_SCRIPT": script, "QL_KEY_SCRIPT_TIMEOUT": "0.3"}, timeout=30)
    assert proc.returncode == 97
    assert "something never said" in proc.stderr


def test_key_script_exit_step_and_bad_script(workdir):
    good = write_script(workdir, "frames 3\nexit 5\n")
    proc = run_host("""
        import events
        n = 0
        while True:
            n += 1
            print(n, flush=True)
            events.process_events()
    """, env={"QL_KEY_SCRIPT": good})
    assert proc.returncode == 5
    assert proc.stdout.split()[-1] == "4"    # three idle frames, the exit in the fourth
    bad = write_script(workdir, "key RETURN\nkey NOPE\n")
    proc = run_host("import events; events.process_events()", env={"QL_KEY_SCRIPT": bad})
    assert proc.returncode != 0 and "line 2" in proc.stderr


# ---------------------------------------------------------------- sounds

BAD_NAMES = ["/etc/passwd", "../secret.ogg", "music/../../x.ogg", "steps\\wood.ogg",
             "a\0b.ogg", "C:/x.ogg"]


@pytest.mark.parametrize("name", BAD_NAMES + [""])
def test_refused_sound_names_play_nothing(workdir, name):
    s = sound.sound()
    assert s.source is None
    assert s.load(name) is False
    assert s.source is None
    assert s.play() is False and not s.player.playing()
    pool = sound_pool.sound_pool("names")
    handle = pool.play_stationary(name, False)
    assert handle.source is None and pool.items == []
    assert pool.destroy_sound(handle) is False


def test_refused_name_is_reported_once(workdir):
    proc = run_host("""
        import sound, sound_pool
        p = sound_pool.sound_pool("p")
        for _ in range(3):
            sound.sound().load("../x.ogg")
            p.play_3d("/abs.ogg", 0, 0, 0, 1, 1, 0, 0.0, False)
        p.play_stationary("", False)
    """)
    assert proc.returncode == 0, proc.stderr
    # Reported in the client's log, not on the terminal where the player reads speech.
    assert "x.ogg" not in proc.stderr and "abs.ogg" not in proc.stderr
    import diagnostics
    with open(diagnostics.log_path(), encoding="utf-8") as f:
        lines = [l for l in f.read().splitlines() if "sound:" in l]
    assert sum("'../x.ogg'" in l for l in lines) == 1
    assert sum("'/abs.ogg'" in l for l in lines) == 1
    assert len(lines) == 2                     # the empty name is not worth a report


def test_a_long_sound_name_is_reported_by_its_start_and_its_length(workdir):
    """A footstep of a long tile type is a long name no file has: its report is one short line
    of the log, not the name whole, and it is made once."""
    proc = run_host("""
        import sound
        assert sound.audio_ready()
        for _ in range(2):
            assert sound.sound().load("t" * (1 << 20) + "step1.ogg") is False
            assert sound.sound().load("/" + "u" * (1 << 20)) is False
        assert sound.sound().load("nothere.ogg") is False
    """)
    assert proc.returncode == 0, proc.stderr
    import diagnostics
    with open(diagnostics.log_path(), encoding="utf-8") as f:
        lines = [l for l in f.read().splitlines() if "sound:" in l]
    assert len(lines) == 3 and all(len(l) < 300 for l in lines), [l[:300] for l in lines]
    missing, refused, short = lines
    assert "no sound file 'tttt" in missing and "(1048585 characters)" in missing
    assert "refused sound name '/uuu" in refused and "(1048577 characters)" in refused
    assert short.endswith("sound: no sound file 'nothere.ogg'")


def test_the_sound_problems_of_a_run_are_reported_up_to_a_bound(workdir):
    """A server can name missing sounds without end: the log takes a line for each up to the
    bound, then one line saying the rest go unreported."""
    proc = run_host("""
        import sound, sound_record
        assert sound.audio_ready()
        for n in range(sound_record.REPORTS_LIMIT + 500):
            assert sound.sound().load("gone%d.ogg" % n) is False
    """)
    assert proc.returncode == 0, proc.stderr
    import diagnostics
    import sound_record
    with open(diagnostics.log_path(), encoding="utf-8") as f:
        lines = [l for l in f.read().splitlines() if "sound:" in l]
    assert len(lines) == sound_record.REPORTS_LIMIT + 1
    assert lines[-2].endswith("no sound file 'gone%d.ogg'" % (sound_record.REPORTS_LIMIT - 1))
    assert lines[-1].endswith("further sound problems of this run are not reported")


def test_sound_object_lifecycle(workdir, monkeypatch):
    monkeypatch.setattr(sound, "default_length_ms", 60.0)
    make_sounds(workdir, {"logo.ogg": 60})
    s = sound.sound()
    assert s.load("logo.ogg") and s.source is not None
    s.volume = -150
    assert s.volume == -100
    s.player.stationary, s.player.alhrtf = True, False
    assert s.play() and s.player.playing()
    time.sleep(0.1)
    assert not s.player.playing()               # a sound played once ends by itself
    assert s.play_looped()
    time.sleep(0.1)
    assert s.player.playing()
    s.stop()
    assert not s.player.playing()
    s.close()
    assert s.source is None
    mine = [c for c in read_jsonl(os.path.join(os.environ["QL_RECORD_DIR"], "sound.jsonl"))
            if c.get("object") == s.token]
    assert [c["call"] for c in mine] == ["load", "set", "set", "set", "play", "play_looped",
                                         "stop", "close"]
    assert mine[1]["args"] == ["volume", -100.0]


def test_archive_key_is_never_recorded(workdir):
    key = "Ab1$" * 25 + "xy"
    sound.set_sound_storage("sounds.dat")
    sound.set_sound_decryption_key(key)
    text = open(os.path.join(os.environ["QL_RECORD_DIR"], "sound.jsonl"), encoding="utf-8").read()
    assert key not in text and "sounds.dat" in text
    assert all(key not in json.dumps(c) for c in sound.calls)


def test_listener_calls(workdir):
    before = len(sound.calls)
    sound.listener.delete()
    sound.listener = sound.Listener()
    sound.listener.hrtf = 1
    sound.listener._set_gain(1e-08)
    assert [c["call"] for c in sound.calls[before:]] == [
        "listener_delete", "Listener", "listener_set", "listener_set_gain"]
    assert sound.listener.gain == 1e-08


def test_pool_records_and_placement(workdir):
    make_sounds(workdir, {n: 400 for n in ("chat2.ogg", "track.ogg", "behind.ogg", "far.ogg",
                                           "ping.ogg", "late.ogg")})
    p = sound_pool.sound_pool("mpool")
    a = p.play_stationary("chat2.ogg", False)
    b = p.play_3d("track.ogg", 0, 0, 0, 3, 0, 0, 0.0, True)            # east, facing north
    c = p.play_3d("behind.ogg", 0, 0, 0, -2, -4, 0, 0.0, True)         # behind, to the left
    p.behind_pitch_decrease = 5
    p.max_distance = 10
    d = p.play_extended_3d("far.ogg", 0, 0, 0, 30, 0, 0, 0.0, 0, 0, 0, 0, 0, 0, True,
                           0.0, 0.0, 0.0, 70.0, False)
    e = p.play_stationary_extended("ping.ogg", True, 0, 0, 0, 150, False, False)
    for h in (a, b, c, d, e):
        assert h.source is not None and h.player.playing()
    assert [i.handle for i in p.items] == [a, b, c, d, e]
    assert (b.pan, b.volume, b.pitch) == (3.0, -3.0, 100.0)
    assert (c.pan, c.pitch) == (-2.0, 100.0) and c.volume == pytest.approx(-(20 ** 0.5))
    assert (d.volume, d.pitch) == (-100.0, 70.0)          # beyond max_distance: silent
    assert (e.pan, e.volume, e.pitch) == (0.0, 0.0, 150.0)
    # facing east: the track sound is ahead, the other one behind on the right
    p.update_listener_3d(0, 0, 0, 1.5707963267948966)
    assert b.pan == pytest.approx(0.0, abs=1e-9) and b.pitch == 100.0
    assert c.pan == pytest.approx(4.0) and c.pitch == 95.0
    p.update_sound_3d(d, 5, 0, 0)
    assert d.volume == pytest.approx(-5.0)                # back in range, ahead
    # ranges: the nearest point of the box counts
    p.update_sound_range_3d(d, 0, 0, 0, 0, 0, 0)
    p.update_sound_range_3d(e, 0, 0, 0, 0, 0, 0)          # a stationary sound: unchanged
    assert e.volume == 0.0
    # an empty sound object and an unknown handle are ignored
    assert p.destroy_sound(sound.sound()) is False
    assert p.destroy_sound(123456) is False
    assert p.destroy_sound(b) is True and b.source is None
    assert p.resume_sound(c) is True
    sound_pool.fade_pool(p, -100, 10)
    assert all(i.handle.volume == -100 for i in p.items)
    late = p.play_stationary("late.ogg", False)
    assert late.volume == -100                            # the pool stays faded
    p.destroy_all()
    assert p.items == [] and not c.player.playing()
    rec = [r for r in read_jsonl(os.path.join(os.environ["QL_RECORD_DIR"], "sound.jsonl"))
           if r.get("pool") == "mpool"]
    assert [r["call"] for r in rec] == [
        "play_stationary", "play_3d", "play_3d", "play_extended_3d", "play_stationary_extended",
        "update_listener_3d", "update_sound_3d", "update_sound_range_3d",
        "update_sound_range_3d", "destroy_sound", "destroy_sound", "destroy_sound",
        "resume_sound", "fade_pool", "play_stationary", "destroy_all"]
    assert rec[1]["args"] == ["track.ogg", 0, 0, 0, 3, 0, 0, 0.0, True]
    assert rec[1]["handle"] == {"sound": b.token}
    assert len(rec[3]["args"]) == 20


def test_pool_range_box_uses_nearest_point(workdir):
    make_sounds(workdir, {"river.ogg": 100})
    p = sound_pool.sound_pool("ranges")
    h = p.play_3d("river.ogg", 0, 0, 0, 10, -5, 0, 0.0, True)
    p.update_sound_range_3d(h, 0, 0, 0, 10, 0, 0)         # the river runs 10 tiles north
    assert h.volume == pytest.approx(-10.0)               # nearest point (10, 0, 0)
    assert h.pan == pytest.approx(10.0)


def test_pool_drops_finished_sounds_and_skips_unchanged_updates(workdir, monkeypatch):
    monkeypatch.setattr(sound, "default_length_ms", 30.0)
    make_sounds(workdir, {"beep.ogg": 30, "hum.ogg": 100})
    p = sound_pool.sound_pool("items")
    once = p.play_stationary("beep.ogg", False)
    loop = p.play_3d("hum.ogg", 0, 0, 0, 1, 1, 0, 0.0, True)
    kept = p.play_stationary("beep.ogg", False, persistent=True)
    paused = p.play_stationary("hum.ogg", False)
    slowed = p.play_stationary_extended("hum.ogg", False, 0, 0, 0, 25)    # 400 ms at this pitch
    assert p.pause_sound(paused)
    time.sleep(0.2)
    p.play_stationary("beep.ogg", False)
    held = [i.handle for i in p.items]
    assert once not in held and not once.holds_device_source   # its source given back at once
    assert [h in held for h in (loop, kept, paused, slowed)] == [True] * 4
    assert p.sound_is_active(paused) and not p.sound_is_active(once)
    assert p.resume_sound(paused)
    time.sleep(0.45)
    p.play_stationary("beep.ogg", False)
    held = [i.handle for i in p.items]
    assert paused not in held and slowed not in held and loop in held and kept in held
    before = len(sound.calls)
    for _ in range(5):
        p.update_sound_3d(loop, 1, 1, 0)
        p.update_listener_3d(0, 0, 0, 0.0)
    assert [c["call"] for c in sound.calls[before:]] == []


def test_pool_gives_back_sources_of_stopped_sounds_when_none_is_free(workdir):
    # Sixteen sources in all: sounds stopped early hold theirs until they are due to have
    # ended, and a play that finds no source free has them given back first.
    make_sounds(workdir, {"long.ogg": 3000, "hum.ogg": 300})
    conf = workdir / "sixteen.ini"
    conf.write_text("[General]\nsources=16\n")
    proc = run_host("""
        import sound, sound_pool
        p = sound_pool.sound_pool("p")
        loop = p.play_stationary("hum.ogg", True)
        once = [p.play_stationary("long.ogg", False) for _ in range(15)]
        print(all(h.player.playing() for h in once))
        for h in once[:3]:
            h.stop()
        late = [p.play_3d("long.ogg", 0, 0, 0, 1, 1, 0, 0.0, False) for _ in range(4)]
        held = [i.handle for i in p.items]
        print([h.player.playing() for h in late], loop in held,
              [h in held for h in once[:4]])
    """, env={"ALSOFT_CONF": str(conf)})
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.split("\n")[:2] == [
        "True", "[True, True, True, False] True [False, False, False, True]"]


def _private_names(module):
    """(the private names `module` defines, the private attributes it reaches on anything but
    `self`): module names, classes, functions and `self._x` attributes against `obj._x`."""
    tree = ast.parse(open(os.path.join(PLATFORM, module + ".py")).read())
    defined, reached = set(), set()
    for n in ast.walk(tree):
        if isinstance(n, (ast.FunctionDef, ast.ClassDef)):
            defined.add(n.name)
        elif isinstance(n, ast.alias):
            defined.add(n.asname or n.name)
        elif isinstance(n, ast.Name) and isinstance(n.ctx, ast.Store):
            defined.add(n.id)
        elif isinstance(n, ast.Attribute):
            on_self = isinstance(n.value, ast.Name) and n.value.id == "self"
            (defined if on_self else reached).add(n.attr)
    private = {x for x in defined | reached if x.startswith("_") and not x.startswith("__")}
    return defined & private, reached & private


@pytest.mark.parametrize("module, other", [
    ("sound_pool", "sound"), ("sound", "sound_pool"), ("sound_progress", "sound")])
def test_sound_modules_use_each_others_public_members_only(module, other):
    own, reached = _private_names(module)
    theirs, _ = _private_names(other)
    assert reached & (theirs - own) == set()


# ---------------------------------------------------------------- positions and cues

@pytest.mark.parametrize("target, facing, angle, words", [
    ((0, 5), 0, 0.0, "ahead"),
    ((5, 0), 0, 90.0, "to the right"),
    ((0, -5), 0, 180.0, "behind"),
    ((-5, 0), 0, 270.0, "to the left"),
    ((5, 5), 0, 45.0, "ahead and to the right"),
    ((5, 0), 90, 0.0, "ahead"),
    ((0, 5), 90, 270.0, "to the left"),
    ((-1, -1), 0, 225.0, "behind and to the left"),
])
def test_relative_direction(target, facing, angle, words):
    got = sound_positioning.calculate_x_y_angle(0, 0, target[0], target[1], facing)
    assert got == pytest.approx(angle)
    assert sound_positioning.calculate_x_y_string(got) == words


def test_distance_and_progress_cue(workdir):
    assert sound_positioning.get_3d_distance(1, 2, 3, 4, 6, 15) == pytest.approx(13.0)
    assert sound_progress.progress_levels(0, 5) == (70.0, -100.0)
    assert sound_progress.progress_levels(4, 5) == (130.0, 100.0)
    assert sound_progress.progress_levels(0, 1) == (100.0, 0.0)
    assert sound_progress.progress_levels(7, 3) == (100.0, 0.0)
    make_sounds(workdir, {"bufferposbeep.ogg": 300})
    cue = sound.sound()
    cue.load("bufferposbeep.ogg")
    sound_progress.progress_pitch_and_pan(cue, 2, 5, False)
    assert (cue.pitch, cue.pan, cue.player.playing()) == (100.0, 0.0, True)
    sound_progress.progress_pitch_and_pan(cue, 1, 5)
    assert (cue.pitch, cue.pan) == (85.0, -50.0)


def test_tone_generator(workdir):
    b = sound_progress.beep
    b.reset()
    b.waveform_type = 4
    b.set_edge_fades(1, 1)
    b.volume = -10
    b.freq_ms(440.0, 40)
    tone = b.write_wave_sound.sound()
    assert tone.active and tone.play()
    played = [c for c in sound.calls if c["call"] == "tone"]
    assert played[-1]["args"] == [440.0, 40, 4, -10.0, [1, 1]]
    b.reset()
    assert not b.write_wave_sound.sound().active


# ---------------------------------------------------------------- SDL helper

@pytest.mark.skipif(not HAVE_SDL, reason="the native helper _qlsdl is not built")
def test_sdl_helper_headless(workdir):
    proc = run_host("""
        import _qlsdl, sdl, events, clipboard
        assert sdl.available()
        assert not sdl.has_display()               # the dummy driver shows nothing to a person
        assert not sdl.is_window_active()
        assert sdl.init() and sdl.video_driver() == "dummy"
        assert sdl.show_window("Developer client")
        assert sdl.has_window() and sdl.window_title() == "Developer client"
        assert sdl.show_window("Second title") and sdl.window_title() == "Second title"
        assert sdl.is_window_active()
        sdl.set_clipboard_text("copied text")
        assert sdl.get_clipboard_text() == "copied text"
        for name, code in [("Return", events.K_RETURN), ("Escape", events.K_ESCAPE),
                           ("A", events.K_a), ("0", events.K_0), ("F12", events.K_F12),
                           ("Left Shift", events.K_LSHIFT), ("Right Alt", events.K_RALT),
                           ("'", events.K_QUOTE), ("`", events.K_BACKQUOTE),
                           ("/", events.K_SLASH), ("Keypad Enter", events.K_KP_ENTER),
                           ("PageDown", events.K_PAGEDOWN), ("Keypad 7", events.K_KP7)]:
            assert _qlsdl.scancode_from_name(name) == code, name
        assert (_qlsdl.KEYDOWN, _qlsdl.MOUSEBUTTONDOWN) == (events.KEYDOWN, events.MOUSEBUTTONDOWN)
        for _ in range(3):
            events.process_events()
        x, y, buttons = sdl.mouse_state()
        assert all(isinstance(v, int) for v in (x, y, buttons))
        sdl.quit()
        assert not sdl.has_window() and not sdl.is_window_active()
        events.process_events()
        print("ok")
    """, env={"SDL_VIDEODRIVER": "dummy"})
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "ok"


def test_sdl_layer_without_helper(workdir):
    proc = run_host("""
        import sys
        sys.modules["_qlsdl"] = None               # as before the helper is built
        import sdl, events
        assert not sdl.available() and not sdl.init()
        assert not sdl.show_window("t") and not sdl.has_display()
        assert sdl.message_box("a", "b") is False
        sdl.set_clipboard_text("kept")
        assert sdl.get_clipboard_text() == "kept"
        events.push_keys(["key SPACE"])
        events.process_events()
        assert events.key_pressed(events.K_SPACE)
        print("ok")
    """)
    assert proc.returncode == 0, proc.stderr
