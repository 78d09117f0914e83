"""What bounds a whole end-to-end run: a lost worker ends it, and so does its deadline; either
fails the run and names the tests concerned.

A lost worker. A pytest-xdist worker can end under the run: a crash in native code, the time
limits' watchdog stopping a test that nothing else could stop (time_limits.py), a test whose
code ends its process. xdist replaces such a worker unless --max-worker-restart says otherwise,
and under --dist loadgroup the xdist of Debian 12 (3.1.0) then loses the run: the lost worker's
tests go back to the queue with those it had finished, which are handed out again as empty
batches, and a new worker is handed one test where a worker waits for a second before it runs
the first, so every worker ends up waiting and the run with them, for ever. A run here replaces
no worker (--max-worker-restart 0, unless one is given): xdist reports the test the worker was
running as failed ("worker 'gw1' crashed while running ..."), the other workers run the tests
they hold and the run ends there. The summary names each lost worker and its test, and a worker
lost between tests, which xdist lets pass, fails the run too.

The deadline. The run (collection, every test, the end) has DEFAULT_S seconds;
QL_TEST_RUN_DEADLINE in the environment gives another (0: none), and QL_TEST_TIME_LIMITS=0 turns
it off with the tests' own limits. When it is up, a watchdog process, which nothing in the run
can hold up, writes the tests still running to the run's stderr, kills every process the run
started (the workers and what the tests started) and signals the run, which stops (pytest.exit)
with a failure that names them again. A run that has not ended GRACE_S later is killed.

The conftest registers both in the process that runs the session (not in xdist's workers); run
as a program, this file is the deadline's watchdog.
"""
import json
import os
import select
import signal
import subprocess
import sys
import threading
import time

import pytest

from time_limits import _started, descendants, kill_all

# 25 minutes: the whole run takes about two on 15 cores and a few times that on the sanitizer
# build or a small machine; the ctest entry "e2e" gives the same command 30 minutes, and CI has
# 90 for both runs of it.
DEFAULT_S = 1500
GRACE_S = 30
ENV = "QL_TEST_RUN_DEADLINE"
PHASES = ("setup", "call", "teardown")


class LostWorkers:
    def __init__(self):
        self.lost = []   # [worker id, what xdist said, the test it was running or None]

    @pytest.hookimpl(optionalhook=True)
    def pytest_testnodedown(self, node, error):
        if error:
            self.lost.append([node.gateway.id, str(error), None])

    @pytest.hookimpl(optionalhook=True)
    def pytest_handlecrashitem(self, crashitem, report, sched):
        worker = report.node.gateway.id
        for entry in reversed(self.lost):
            if entry[0] == worker and entry[2] is None:
                entry[2] = crashitem
                return

    def pytest_sessionfinish(self, session):
        if self.lost and session.exitstatus == pytest.ExitCode.OK:
            session.exitstatus = pytest.ExitCode.TESTS_FAILED

    def pytest_terminal_summary(self, terminalreporter):
        for worker, error, test in self.lost:
            terminalreporter.write_line(
                "lost worker %s (%s) %s; the run replaces no worker and ends when the others "
                "have run the tests they hold" % (
                    worker, error, "while running " + test if test else "between tests"),
                red=True)


class RunDeadline:
    def __init__(self, seconds):
        self.seconds = seconds
        self.running = {}   # the tests started and not finished, in the order they started
        self.ending = False
        # The run's own stderr, taken before any output is captured: the watchdog writes there.
        self.err = os.fdopen(os.dup(2), "w", buffering=1)
        signal.signal(signal.SIGUSR1, self.stop)
        self.watchdog = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), str(os.getpid()), "%g" % seconds],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self.err)

    def tell(self, *words):
        try:
            self.watchdog.stdin.write(json.dumps(words).encode() + b"\n")
            self.watchdog.stdin.flush()
        except (OSError, ValueError):
            pass

    def stop(self, signum, frame):
        """The watchdog's signal at the deadline, once it has killed what the run started."""
        if self.ending:
            return   # the run is ending already; the watchdog kills it if it does not
        self.ending = True
        pytest.exit("run deadline: the run was still going after %g s, running %s" % (
            self.seconds, ", ".join(self.running) or "no test"),
            returncode=pytest.ExitCode.TESTS_FAILED)

    def pytest_runtest_logstart(self, nodeid, location):
        self.running[nodeid] = None
        self.tell("start", nodeid)

    def finished(self, nodeid):
        if self.running.pop(nodeid, 0) is None:
            self.tell("end", nodeid)

    def pytest_runtest_logfinish(self, nodeid, location):
        self.finished(nodeid)

    def pytest_runtest_logreport(self, report):
        # A test whose worker was lost has one report, in no phase, and no finish.
        if report.when not in PHASES:
            self.finished(report.nodeid)

    @pytest.hookimpl(tryfirst=True)
    def pytest_sessionfinish(self, session):
        self.ending = True

    def pytest_unconfigure(self, config):
        if self.watchdog.poll() is None:
            try:
                self.watchdog.stdin.close()
            except OSError:
                pass
            try:
                self.watchdog.wait(10)
            except subprocess.TimeoutExpired:
                self.watchdog.kill()


def deadline_s():
    """The run's deadline in seconds from the environment; 0 for none."""
    text = os.environ.get(ENV, "").strip()
    if not text:
        return DEFAULT_S
    try:
        seconds = float(text)
    except ValueError:
        raise pytest.UsageError("%s must be a number of seconds (0 for no deadline), not %r"
                                % (ENV, text))
    return max(0.0, seconds)


def register(config):
    if hasattr(config, "workerinput"):
        return   # an xdist worker: the process that runs the session bounds the run
    option = config.option
    if hasattr(option, "maxworkerrestart") and option.maxworkerrestart is None:
        option.maxworkerrestart = "0"
    config.pluginmanager.register(LostWorkers(), "ql_lost_workers")
    seconds = deadline_s()
    # The watchdog's signal is handled in the main thread, where pytest runs as a program.
    if (seconds > 0 and os.environ.get("QL_TEST_TIME_LIMITS", "1") != "0"
            and threading.current_thread() is threading.main_thread()):
        config.pluginmanager.register(RunDeadline(seconds), "ql_run_deadline")


def watch(run, seconds):
    """The deadline's watchdog: lines ["start", TEST] and ["end", TEST] on standard input; it
    ends when the run closes it, and stops the run when its deadline comes first."""
    # An interrupt of the run reaches its whole process group: the run ends on it and closes
    # this watchdog's input, which must not end before it has let the run go on.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    started = _started(run)
    deadline = time.monotonic() + seconds
    running, pending = {}, b""
    while True:
        wait = deadline - time.monotonic()
        if wait <= 0:
            break
        if not select.select([0], [], [], wait)[0]:
            continue
        data = os.read(0, 65536)
        if not data:
            return
        *lines, pending = (pending + data).split(b"\n")
        for line in lines:
            try:
                word, test = json.loads(line)
            except ValueError:
                continue
            if word == "start":
                running[test] = None
            else:
                running.pop(test, None)
    sys.stderr.write(
        "\nrun deadline: the run is still going after %g s (%s sets the deadline): "
        "everything it started is killed and it is stopped. %s\n" % (
            seconds, ENV, "The tests still running:\n  " + "\n  ".join(running) if running
            else "No test is running."))
    sys.stderr.flush()
    if _started(run) != started:
        return
    # The run is held while its tree is read and killed: it starts no worker meanwhile, and it
    # takes the signal before it hears of the workers' end.
    os.kill(run, signal.SIGSTOP)
    kill_all(descendants(run), spare={os.getpid()})
    os.kill(run, signal.SIGUSR1)
    os.kill(run, signal.SIGCONT)
    end = time.monotonic() + GRACE_S
    while time.monotonic() < end:
        if select.select([0], [], [], max(0.0, end - time.monotonic()))[0]:
            if not os.read(0, 65536):
                return
    sys.stderr.write("run deadline: the run had not ended %g s after it was stopped: it is "
                     "killed\n" % GRACE_S)
    sys.stderr.flush()
    kill_all(descendants(run), spare={os.getpid()})
    kill_all({run: started})


if __name__ == "__main__":
    watch(int(sys.argv[1]), float(sys.argv[2]))
