"""The door to Python: its error rule at guards of every kind the client has, and the failure of
an operation the door runs directly. The client runs in this process with the stand-in network
client (netstandins.py)."""
import types

import pytest

import functions
from netstandins import calls, w  # noqa: F401  (fixture)

# A guard ends these where it stands ...
ORDINARY = (ValueError, OSError)
# ... and lets these go on up: the player's and the process's (the screen hand-over is added by
# the test, as the client module defines it).
GOES_UP = (KeyboardInterrupt, SystemExit, GeneratorExit)


def raising(kind):
    def f(*a, **k):
        raise kind("raised inside the guard")
    return f


# One guard of each way the client once wrote which failures a guard lets pass. Each runs its
# guarded call failing with `kind`, and checks that the client then went on as after a failure.

def the_update_check(w, kind):
    w.monkeypatch.setattr(w.q, "updater", types.SimpleNamespace(check=raising(kind)))
    assert w.q.cfu() is None


def the_restart_the_server_orders(w, kind):
    w.monkeypatch.setattr(w.q, "lets_reboot", raising(kind))
    w.rec("exit")
    del w.log[:]
    w.pump("killupdate")
    assert calls(w.log, "exit") == [()]   # the server still wants this client to end


def using_an_item(w, kind):
    w.monkeypatch.setattr(w.g, "inv", "stone=1")
    w.monkeypatch.setattr(w.g, "invpos", 0)
    w.monkeypatch.setattr(w.net, "send_reliable", raising(kind))
    del w.log[:]
    w.q.useitem()
    assert calls(w.log, "speak") == [("CRITICAL ERROR!",)]


def closing_the_named_loops(w, kind):
    closed = []

    class Loop:
        def __init__(self, name, close):
            self.name, self.close_as = name, close

        def close(self):
            closed.append(self.name)
            self.close_as()
    w.monkeypatch.setattr(w.q, "loopsounds", [Loop("a", raising(kind)), Loop("b", lambda: None)])
    try:
        w.q.close_named_loops()
    finally:
        assert closed[0] == "a"
    assert closed == ["a", "b"]   # one loop that cannot close keeps the others from nothing


def restoring_the_saved_messages(w, kind):
    before = list(w.q.buffers)
    w.monkeypatch.setattr(w.g, "buffersave", 1)
    w.monkeypatch.setattr(w.q, "file_exists", lambda path: True)
    w.monkeypatch.setattr(w.q, "file_get_contents", raising(kind))
    w.q.restore_buffers()
    assert w.q.buffers == before   # the standard buffers stay, without a word


GUARDS = [the_update_check, the_restart_the_server_orders, using_an_item,
          closing_the_named_loops, restoring_the_saved_messages]


@pytest.mark.parametrize("guard", GUARDS, ids=lambda g: g.__name__)
def test_a_guard_ends_ordinary_errors_and_lets_the_players_and_the_processs_go_on_up(w, guard):
    for kind in ORDINARY:
        guard(w, kind)
    for kind in GOES_UP + (w.q.ScreenHandover,):
        with pytest.raises(kind, match="raised inside the guard"):
            guard(w, kind)


def test_a_cpp_failure_of_an_operation_run_directly_is_the_error_the_interpreter_gives(w):
    # The restart cannot start the new client: lets_reboot, the client's own operation, fails
    # in C++. Called through the interpreter, pybind11 makes a RuntimeError of it.
    w.rec("writeprefs")
    w.rec("exit")
    w.monkeypatch.setattr(functions, "run", lambda *a, **k: -1)
    with pytest.raises(RuntimeError) as through_the_interpreter:
        w.q.lets_reboot()
    # The restart question's "yes" and the server's order run it directly through the door.
    w.monkeypatch.setattr(w.q, "setupmenu", lambda *a: None)
    w.monkeypatch.setattr(w.q, "m", types.SimpleNamespace(
        add_item_tts=lambda *a: None, run=lambda *a: 1, get_item_name=lambda position: "yes"))
    with pytest.raises(RuntimeError) as run_directly:
        w.q.restartmenu()
    assert str(run_directly.value) == str(through_the_interpreter.value) == \
        "the client could not be started again"
    # The server's order guards it: the failure reaches the guard as a Python error it may end,
    # and the client ends all the same.
    del w.log[:]
    w.pump("killupdate")
    assert [c[0] for c in w.log] == ["writeprefs", "exit"]
