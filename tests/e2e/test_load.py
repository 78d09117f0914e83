"""Loading the client module in a real host: state, hooks, the crash handler and the exit."""
import json

HOOKS = ["netloop", "fallloop", "fallingloop", "writeprefs", "readprefs", "mainloop",
         "get_reverb_at", "get_echo_at", "get_eaxreverb_at"]

PROBE = """
import json, sys
import globals as g
import quorland as q
out = {}
out["hooks"] = {h: (getattr(g, h, None) is getattr(q, h, object())) if hasattr(q, h)
                else ("absent" if not hasattr(g, h) else "stray") for h in %r}
out["tile_cache"] = repr(g.tile_cache)
out["p_lists"] = [type(getattr(g, "p%%d" %% i)).__name__ + ":" + str(len(getattr(g, "p%%d" %% i)))
                  for i in range(1, 6)]
out["p_distinct"] = len({id(getattr(g, "p%%d" %% i)) for i in range(1, 6)})
out["bufferpos"] = repr(g.bufferpos)
out["youtubeend"] = repr(g.youtubeend)
out["round"] = [repr(q.round(2.5)), repr(q.round(2.75, 1)), repr(q.round(-3))]
try:
    q.input_box("a", "b")
    out["input_box_two"] = "accepted"
except TypeError:
    out["input_box_two"] = "refused"
q.get_input = lambda t: "typed:" + t
out["input_box"] = q.input_box("name?")
out["excepthook"] = sys.excepthook is q.handle_exception
out["frozen"] = q.SCRIPT_COMPILED
out["consts"] = [q.ct_button, q.ct_slider, q.form_error_none, q.form_error_no_controls_visible,
                 q.textflag_characters_words, q.edit_mode_append_to_end, q.chathistoryy]
out["state"] = [repr(q.ingame), repr(q.buffers), repr(q.loopsounds), q.cx, q.MOUSE_X,
                repr(q.left_button_pressed), repr(q.true), repr(q.false)]
out["timer_from_escalator"] = q.timer is __import__("timer").timer
out["menu"] = type(q.m).__name__
out["spoken"] = len(__import__("speech").transcript)
print(json.dumps(out))
""" % (HOOKS,)


def test_load_leaves_module_and_g_in_their_loaded_state(workdir, host):
    r = host(PROBE)
    assert r.returncode == 0, r.stderr
    out = json.loads(r.stdout.strip().splitlines()[-1])
    # Every hook in g is the client's own operation.
    for hook, state in out["hooks"].items():
        assert state is True, hook
    assert out["tile_cache"] == "{}"
    assert out["p_lists"] == ["list:0"] * 5 and out["p_distinct"] == 5
    assert out["bufferpos"] == "0" and out["youtubeend"] == "False"
    assert out["round"] == ["2.5", "2.75", "-3"]
    assert out["input_box_two"] == "refused"
    assert out["input_box"] == "typed:name?"
    assert out["excepthook"] is True
    assert out["frozen"] is False
    assert out["consts"] == [0, 6, 0, 12, 3, 2, -1]
    assert out["state"] == ["False", "[]", "[]", 0, 0, "False", "True", "False"]
    assert out["timer_from_escalator"] is True
    assert out["menu"] == "menu"
    assert out["spoken"] == 0   # loading speaks nothing: main has not run


def test_packaged_flag_makes_script_compiled_true(workdir, host):
    r = host("import sys; sys.frozen = True\nimport quorland; print(quorland.SCRIPT_COMPILED)")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split()[-1] == "True"


def test_globals_without_me_fails_the_load_after_the_handler_and_before_any_hook(workdir, host):
    r = host("""
        import sys, globals as g
        del g.me
        try:
            import quorland
        except ImportError as e:
            # The host reports a failed extension load as ImportError caused by the failure.
            print("failed:", type(e.__cause__).__name__, e.__cause__)
        print("handler:", getattr(sys.excepthook, "__name__", ""))
        print("hooks:", [h for h in ("bufferpos", "p1", "pcleartimer", "tile_cache", "youtubeend")
                         if hasattr(g, h)])
    """)
    assert r.returncode == 0, r.stderr
    assert "failed: AttributeError" in r.stdout and "'me'" in r.stdout
    assert "handler: handle_exception" in r.stdout
    assert "hooks: []" in r.stdout


def test_uncaught_failure_appends_report_shows_box_and_exits_1(workdir, host, records):
    (workdir / "errors.log").write_text("earlier report\n", encoding="utf-8")
    r = host("""
        import quorland
        def deep():
            raise ValueError("boom in the main thread")
        deep()
    """)
    assert r.returncode == 1
    log = (workdir / "errors.log").read_text(encoding="utf-8")
    assert log.startswith("earlier report\n")
    assert "Traceback (most recent call last)" in log and "in deep" in log
    assert log.rstrip().endswith("ValueError: boom in the main thread")
    boxes = records.read("boxes")
    assert len(boxes) == 1
    assert boxes[0]["title"] == "Error!" and boxes[0]["style"] == 16
    assert boxes[0]["text"].startswith("A critical error has occurred")
    assert records.read("exit") == [{"code": 1}]


def test_crash_in_unwritable_folder_still_ends_the_process(workdir, host, records):
    (workdir / "errors.log").mkdir()   # cannot be opened for appending
    r = host("import quorland\nraise RuntimeError('x')")
    assert r.returncode == 1
    assert [b["title"] for b in records.read("boxes")] == ["Error!"]


def test_exit_quits_window_deletes_listener_and_ends_with_0(workdir, host, records):
    r = host("""
        import quorland, sound
        quorland.exit()
        print("not reached")
    """)
    assert r.returncode == 0, r.stderr
    assert "not reached" not in r.stdout
    calls = [c["call"] for c in records.read("sound")]
    assert any(c.endswith("delete") for c in calls), calls
    assert records.read("exit") == [{"code": 0}]


# Stand-ins for the window library, the listener and the microphone stream that print each
# shutdown step as it happens, so the order survives the immediate end of the process.
SHUTDOWN_STEPS = """
import quorland as q
class Step:
    def __init__(self, name):
        self.name = name
    def __call__(self, *args):
        print("step:", self.name, flush=True)
class Sdl:
    quit = Step("window quit")
class Listener:
    delete = Step("listener delete")
class Sound:
    listener = Listener()
class Stream:
    stop_stream = Step("stream stop")
q.sdl = Sdl()
q.sound = Sound()
"""


def steps(out):
    return [l[len("step: "):] for l in out.splitlines() if l.startswith("step: ")]


def test_exit_and_crash_shut_down_in_order(workdir, host):
    r = host(SHUTDOWN_STEPS + "q.exit()\nprint('step: not reached')")
    assert r.returncode == 0, r.stderr
    assert steps(r.stdout) == ["window quit", "listener delete"]

    r = host(SHUTDOWN_STEPS + "q.pstream = Stream()\nraise ValueError('boom')")
    assert r.returncode == 1, r.stderr
    assert steps(r.stdout) == ["window quit", "stream stop"]

    r = host(SHUTDOWN_STEPS + "q.pstream = None\nraise ValueError('boom')")
    assert r.returncode == 1, r.stderr
    assert steps(r.stdout) == ["window quit"]
