"""The ends of the process when the client runs inside the test's own process: each raises
windows.ProcessExit with its exit code, after the steps it takes before the end, and the test
worker goes on; a host process, and a process forked from the test's, still ends."""
import os
import sys

import pytest

import windows


@pytest.fixture(scope="module")
def q():
    import quorland
    return quorland


class Steps(list):
    """Stand-ins for the window library, the listener, the microphone stream and the save of
    the settings that note each step they are asked for."""

    def step(self, name):
        return lambda *args: self.append(name)

    def install(self, monkeypatch, q):
        sdl = type("Sdl", (), {"quit": staticmethod(self.step("window quit"))})
        listener = type("Listener", (), {"delete": staticmethod(self.step("listener delete"))})
        stream = type("Stream", (), {"stop_stream": staticmethod(self.step("stream stop"))})
        monkeypatch.setattr(q, "sdl", sdl)
        monkeypatch.setattr(q, "sound", type("Sound", (), {"listener": listener}))
        monkeypatch.setattr(q, "pstream", stream, raising=False)
        monkeypatch.setattr(q, "writeprefs", self.step("settings saved"))
        monkeypatch.setattr(q, "delay", lambda ms: None)


def crash(q):
    try:
        raise ValueError("boom in the test's process")
    except ValueError:
        q.handle_exception(*sys.exc_info())


@pytest.mark.parametrize("end, code, steps", [
    (lambda q: windows.kernel32.ExitProcess(3), 3, []),
    (lambda q: windows.kernel32.ExitProcess(None), 1, []),
    (lambda q: q.exit(), 0, ["window quit", "listener delete"]),
    (crash, 1, ["window quit", "stream stop"]),
    (lambda q: q.exitme(), 0, ["settings saved"]),
], ids=["ExitProcess", "ExitProcess without a number", "exit", "crash handler", "exitme"])
def test_an_end_of_the_process_raises_with_its_code(workdir, records, q, monkeypatch, end,
                                                    code, steps):
    done = Steps()
    done.install(monkeypatch, q)
    with pytest.raises(windows.ProcessExit) as ended:
        end(q)
    assert ended.value.code == code
    assert "exit code %d" % code in str(ended.value)
    assert not isinstance(ended.value, Exception)   # it passes every guard of the client
    assert done == steps
    assert records.read("exit") == [{"code": code}]


def test_the_crash_handler_still_reports_before_it_raises(workdir, records, q, monkeypatch):
    Steps().install(monkeypatch, q)
    with pytest.raises(windows.ProcessExit):
        crash(q)
    log = (workdir / "errors.log").read_text(encoding="utf-8")
    assert log.rstrip().endswith("ValueError: boom in the test's process")
    assert [b["title"] for b in records.read("boxes")] == ["Error!"]


@pytest.fixture
def events(workdir):
    import events
    events.clear()
    yield events
    events.clear()


def test_the_key_scripts_exit_step_raises_with_its_code(events):
    events.push_keys(["exit 4"])
    with pytest.raises(windows.ProcessExit) as ended:
        events.process_events()
    assert ended.value.code == 4


def test_a_key_script_wait_past_its_time_raises(events, monkeypatch, capfd):
    import key_script
    monkeypatch.setenv("QL_KEY_SCRIPT_TIMEOUT", "0.05")
    events.push_keys(["wait_speech words nobody says"])
    with pytest.raises(windows.ProcessExit) as ended:
        for _ in range(100000):   # frames until the wait has run out
            events.process_events()
    assert ended.value.code == key_script.SCRIPT_TIMEOUT_EXIT
    assert "words nobody says" in capfd.readouterr().err


FORKED = """
import os, sys, windows
windows.raise_on_exit()
try:
    windows.kernel32.ExitProcess(5)
except windows.ProcessExit as e:
    print("raised", e.code, flush=True)
pid = os.fork()
if pid == 0:
    windows.kernel32.ExitProcess(4)    # a forked process ends as before
    print("not reached in the child", flush=True)
    os._exit(99)
print("child ended", os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), flush=True)
"""


def test_a_host_process_and_a_forked_one_still_end(workdir, host, records):
    r = host("import quorland\nquorland.exit()\nprint('not reached')")
    assert (r.returncode, r.stdout) == (0, ""), r.stderr
    r = host(FORKED)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["raised 5", "child ended 4"]
    assert records.read("exit") == [{"code": 0}, {"code": 5}, {"code": 4}]
