"""A time limit for each end-to-end test, so that a hang fails that test and the run goes on.

A test (its set-up, call and tear-down together) has DEFAULT_S seconds; a `slow` one SLOW_S;
`@pytest.mark.time_limit(seconds)` gives a test its own. When a test's time is up:

1. An alarm in the test's own thread kills the processes that the current phase of the test
   started (host processes, servers; and their children), then fails the test, which shows
   where it stood, with the other threads' stacks. Its tear-down runs as usual and the worker
   goes on with the next test.
2. If the test is still running GRACE_S later (the failure was swallowed on its way out, or
   native code holds the interpreter and no alarm can be handled), a watchdog process, which
   nothing in the worker can hold up, writes every thread's stack (faulthandler, on SIGUSR2),
   then kills every process the worker started and the worker itself. pytest-xdist reports the
   test as failed ("worker 'gw1' crashed while running ..."); a lost worker is not replaced,
   and the run ends once the other workers have run the tests they hold (run_bounds.py). A run
   without workers (no -n) ends there too.

The whole run has a deadline of its own (run_bounds.py). QL_TEST_TIME_LIMITS=0 in the
environment turns the limits and the deadline off (for a debugger).

The conftest registers `TimeLimits`; run as a program, this file is the watchdog.
"""
import faulthandler
import os
import select
import signal
import subprocess
import sys
import threading
import time
import traceback

import pytest

DEFAULT_S = 300
SLOW_S = 600
GRACE_S = 30


def _started(pid):
    """The start time of `pid` (clock ticks since boot), or None once it has gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
    except OSError:
        return None
    # The command name in parentheses may hold blanks: the fields after it are counted from its
    # closing parenthesis; the start time is field 22 of the line.
    return int(stat[stat.rindex(b")") + 2:].split()[19])


def descendants(pid):
    """Every living process below `pid`, as {pid: start time}."""
    found, todo = {}, [pid]
    while todo:
        parent = todo.pop()
        try:
            tasks = os.listdir("/proc/%d/task" % parent)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/children" % (parent, task)) as f:
                    children = [int(c) for c in f.read().split()]
            except OSError:
                continue
            for child in children:
                start = _started(child)
                if start is not None and child not in found:
                    found[child] = start
                    todo.append(child)
    return found


def kill_all(processes, spare=()):
    """SIGKILL to each of {pid: start time} that is still that same process."""
    for pid, start in processes.items():
        if pid not in spare and _started(pid) == start:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def _other_stacks():
    """Where every thread but this one stands (the failure's own traceback shows this one)."""
    names = {t.ident: t.name for t in threading.enumerate()}
    out = []
    for ident, frame in sys._current_frames().items():
        if ident == threading.get_ident():
            continue
        out.append("--- thread %s ---\n%s" % (names.get(ident, ident),
                                              "".join(traceback.format_stack(frame))))
    return "\n".join(out)


class TimeLimits:
    def __init__(self, config):
        self.watchdog = None
        self.deadline = None
        self.main = False   # the tests run in the main thread, where the alarm can ring
        self.limit_s = DEFAULT_S
        self.before = {}   # the processes below this one when the current phase began
        # The run's own stderr, taken before any test's output is captured: the watchdog and
        # the stack dump write there.
        self.err = os.fdopen(os.dup(2), "w", buffering=1)
        faulthandler.register(signal.SIGUSR2, file=self.err, all_threads=True)

    def limit(self, item):
        marker = item.get_closest_marker("time_limit")
        if marker:
            return float(marker.args[0])
        return SLOW_S if item.get_closest_marker("slow") else DEFAULT_S

    def tell_watchdog(self, line):
        for _ in range(2):   # a watchdog that has gone is started again
            if self.watchdog is None or self.watchdog.poll() is not None:
                self.watchdog = subprocess.Popen(
                    [sys.executable, os.path.abspath(__file__), str(os.getpid())],
                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self.err)
            try:
                self.watchdog.stdin.write(line.encode("utf-8", "replace") + b"\n")
                self.watchdog.stdin.flush()
                return
            except OSError:
                self.watchdog.kill()
                self.watchdog.wait()

    def alarm(self, signum, frame):
        if self.deadline is None:
            return
        self.deadline = None
        limit = self.limit_s
        spare = {self.watchdog.pid} if self.watchdog else set()
        kill_all({p: s for p, s in descendants(os.getpid()).items() if self.before.get(p) != s},
                 spare)
        pytest.fail("time limit: still running after %g s; what it started meanwhile has been "
                    "killed. The other threads:\n%s" % (limit, _other_stacks()))

    @pytest.hookimpl(hookwrapper=True, tryfirst=True)
    def pytest_runtest_protocol(self, item, nextitem):
        self.limit_s = self.limit(item)
        self.deadline = time.monotonic() + self.limit_s
        self.tell_watchdog("arm %g %s" % (self.limit_s + GRACE_S, item.nodeid))
        self.main = threading.current_thread() is threading.main_thread()
        if self.main:
            self.old_handler = signal.signal(signal.SIGALRM, self.alarm)
        try:
            yield
        finally:
            self.deadline = None
            if self.main:
                signal.setitimer(signal.ITIMER_REAL, 0)
                signal.signal(signal.SIGALRM, self.old_handler)
            self.tell_watchdog("disarm")

    def phase(self):
        """Around set-up, call and tear-down: the alarm rings only inside them, at the test's
        deadline, and kills only what the phase it rings in started."""
        if self.deadline is None or not self.main:
            yield
            return
        self.before = descendants(os.getpid())
        signal.setitimer(signal.ITIMER_REAL, max(0.001, self.deadline - time.monotonic()))
        try:
            yield
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)

    @pytest.hookimpl(hookwrapper=True, tryfirst=True)
    def pytest_runtest_setup(self, item):
        yield from self.phase()

    @pytest.hookimpl(hookwrapper=True, tryfirst=True)
    def pytest_runtest_call(self, item):
        yield from self.phase()

    @pytest.hookimpl(hookwrapper=True, tryfirst=True)
    def pytest_runtest_teardown(self, item, nextitem):
        yield from self.phase()

    def pytest_unconfigure(self, config):
        if self.watchdog is not None and self.watchdog.poll() is None:
            self.watchdog.stdin.close()
            self.watchdog.wait(10)


def register(config):
    config.addinivalue_line(
        "markers", "time_limit(seconds): the test's own time limit, in place of %d s (%d s for "
        "a slow test)" % (DEFAULT_S, SLOW_S))
    if os.environ.get("QL_TEST_TIME_LIMITS", "1") != "0":
        config.pluginmanager.register(TimeLimits(config), "ql_time_limits")


def watch(worker):
    """The watchdog of one worker: lines "arm SECONDS TEST" and "disarm" on standard input; it
    ends when the worker closes it, and stops the worker when an armed time runs out."""
    deadline, test, pending = None, "", b""
    while True:
        wait = None if deadline is None else max(0.0, deadline - time.monotonic())
        ready, _, _ = select.select([0], [], [], wait)
        if ready:
            data = os.read(0, 65536)
            if not data:
                return
            *lines, pending = (pending + data).split(b"\n")
            for line in lines:
                word, _, rest = line.decode("utf-8", "replace").partition(" ")
                if word == "arm":
                    seconds, _, test = rest.partition(" ")
                    deadline = time.monotonic() + float(seconds)
                else:
                    deadline = None
            continue
        if deadline is None or time.monotonic() < deadline:
            continue
        sys.stderr.write("\ntime limit: %s is still running past its time limit and the grace "
                         "after it; the stacks of its worker (pid %d) follow, then the worker and "
                         "what it started are killed\n" % (test, worker))
        sys.stderr.flush()
        try:
            os.kill(worker, signal.SIGUSR2)
            time.sleep(1)
            os.kill(worker, signal.SIGSTOP)   # it starts nothing more while its tree is read
        except OSError:
            return
        kill_all(descendants(worker), spare={os.getpid()})
        try:
            os.kill(worker, signal.SIGKILL)
        except OSError:
            pass
        return


if __name__ == "__main__":
    watch(int(sys.argv[1]))
