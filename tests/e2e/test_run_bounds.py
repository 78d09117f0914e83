"""A run of this suite ends, failing with the names of the tests concerned, when a test ends its
process, when a worker is lost and when the run outlasts its deadline: pytest is run, with this
folder's conftest, on small test files of each kind, alone and with two xdist workers."""
import os
import signal
import subprocess

import pytest

from conftest import E2E, HOST

TWO_WORKERS = ["-n", "2", "--dist", "loadgroup"]
RUNS = pytest.mark.parametrize("workers", [[], TWO_WORKERS], ids=["alone", "two workers"])


def run_pytest(folder, files, args=(), env=None, timeout=120):
    """Writes `files` into `folder` and runs pytest there with this suite's conftest, in a
    process group of its own that is killed whole should it outlast `timeout`."""
    for name, text in files.items():
        (folder / name).write_text(text)
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("PYTEST_")}
    full_env.update(PYTHONPATH=E2E, **(env or {}))
    proc = subprocess.Popen(
        [HOST, "-m", "pytest", "-p", "conftest", "-p", "no:cacheprovider", "-q", *args],
        cwd=folder, env=full_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        pytest.fail("the run did not end within %d s:\n%s" % (timeout, out))
    return proc.returncode, out


ENDS = """
import pytest
import windows

def test_ends_its_process():
    windows.kernel32.ExitProcess(0)

def test_means_to_see_the_exit():
    with pytest.raises(windows.ProcessExit) as ended:
        windows.kernel32.ExitProcess(3)
    assert ended.value.code == 3

@pytest.mark.parametrize("i", range(6))
def test_after(i):
    pass
"""


@RUNS
def test_a_test_that_ends_its_process_fails_as_that_test(tmp_path, workers):
    rc, out = run_pytest(tmp_path, {"test_ends.py": ENDS}, workers)
    assert rc == 1, out
    assert "FAILED test_ends.py::test_ends_its_process" in out
    assert "ProcessExit: the process would have ended here, with exit code 0" in out
    assert "1 failed, 7 passed" in out
    assert "lost worker" not in out


LOST = """
import os
import pytest

@pytest.mark.parametrize("i", range(12))
def test_many(i):
    if i == 2:
        os._exit(3)   # the worker ends, as at a crash in native code
"""

# A worker that ends after its tests, before it has told the run it has finished.
DIES_AT_ITS_END = """
import os

def pytest_sessionfinish(session):
    if hasattr(session.config, "workerinput"):
        os._exit(0)
"""
FINE = """
import pytest

@pytest.mark.parametrize("i", range(6))
def test_fine(i):
    pass
"""


@pytest.mark.parametrize("files, args, lost", [
    ({"test_lost.py": LOST}, [], "lost worker gw%s (Not properly terminated) while running "
                                 "test_lost.py::test_many[2]"),
    ({"test_fine.py": FINE, "dies_at_its_end.py": DIES_AT_ITS_END}, ["-p", "dies_at_its_end"],
     "lost worker gw%s (Not properly terminated) between tests"),
], ids=["during a test", "after its tests"])
def test_a_lost_worker_fails_the_run_naming_its_test(tmp_path, files, args, lost):
    rc, out = run_pytest(tmp_path, files, TWO_WORKERS + args)
    assert rc == 1, out
    assert any(lost % n in out for n in "01"), out
    assert "replacing crashed worker" not in out
    if "test_lost.py" in files:
        assert "crashed while running 'test_lost.py::test_many[2]'" in out
        assert "FAILED test_lost.py::test_many[2]" in out


HANGS = """
import subprocess, threading

def test_hangs():
    child = subprocess.Popen(["sleep", "600"])
    with open("child", "w") as f:
        f.write(str(child.pid))
    threading.Event().wait()

def test_quick():
    pass
"""


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@RUNS
def test_the_run_deadline_stops_a_run_naming_what_still_runs(tmp_path, workers):
    rc, out = run_pytest(tmp_path, {"test_hang.py": HANGS}, workers,
                         env={"QL_TEST_RUN_DEADLINE": "15"})
    assert rc == 1, out
    assert "run deadline: the run is still going after 15 s" in out
    assert "The tests still running:\n  test_hang.py::test_hangs\n" in out
    assert "Exit: run deadline: the run was still going after 15 s, running " \
           "test_hang.py::test_hangs" in out
    assert not alive(int((tmp_path / "child").read_text()))


def test_the_run_keeps_out_of_the_home_of_whoever_runs_it():
    # What the platform modules read at their first import (during collection) and what a test
    # without folders of its own would write lie in the run's own home, not the real user's.
    import pwd
    import diagnostics
    import user_folders
    real = pwd.getpwuid(os.getuid()).pw_dir
    for path in (user_folders.DIRECTORY_APPDATA, user_folders.DIRECTORY_TEMP,
                 diagnostics.log_path(), os.path.expanduser("~")):
        assert not (path + "/").startswith(real.rstrip("/") + "/"), path
