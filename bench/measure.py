"""What the benchmarks share: timing in turns, the replay of recorded platform calls, and the
verdict lines.

Every goal is judged against a reference or a floor measured in the same run, in turns with
the client, so that a machine whose speed drifts (a shared or throttled one) slows both alike.
"""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def median_cost(fn, calls):
    """The median time of one call of fn over `calls` calls, in seconds."""
    costs = []
    clock = time.perf_counter
    for _ in range(calls):
        t0 = clock()
        fn()
        costs.append(clock() - t0)
    return statistics.median(costs)


def in_turns(sides, rounds, calls):
    """{name: the lowest of the rounds' medians} for each side, the sides measured one after
    the other in every round."""
    best = {name: float("inf") for name in sides}
    for _ in range(rounds):
        for name, fn in sides.items():
            best[name] = min(best[name], median_cost(fn, calls))
    return best


def client_folders(top):
    """The folders of a client started by a benchmark, under `top`: its working folder with the
    starter sounds, its home and its runtime folder. Returns (work, home, runtime)."""
    work, home, runtime = (os.path.join(top, d) for d in ("work", "home", "runtime"))
    for d in (work, home):
        os.makedirs(d)
    os.makedirs(runtime, mode=0o700)
    subprocess.run([os.path.join(ROOT, "tools", "make-starter-sounds"), work], check=True,
                   stdout=subprocess.DEVNULL)
    return work, home, runtime


def listening_port(out_path, proc, seconds=20.0):
    """The port a server program of tools/ said it listens on, as the end-to-end tests read it
    (tests/e2e/netfixtures.py), waiting up to `seconds`; None once it ended or the time ran
    out."""
    e2e = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e")
    if e2e not in sys.path:
        sys.path.append(e2e)
    from netfixtures import listening_port as read_port
    return read_port(out_path, proc, seconds)


class Verdicts:
    """The goals of one benchmark: each is printed with its figure and its bound, and the
    benchmark ends with status 1 when one is not met."""

    def __init__(self):
        self.missed = []

    def check(self, label, figure, bound, unit="x", at_most=True):
        met = figure <= bound if at_most else figure >= bound
        print("  goal: %-58s %8.2f%s (%s %.2f%s) %s" % (
            label, figure, unit, "at most" if at_most else "at least", bound, unit,
            "met" if met else "NOT MET"))
        if not met:
            self.missed.append(label)
        return met

    def status(self):
        sys.stdout.flush()
        return 1 if self.missed else 0


# ---- the replay of recorded platform calls ----------------------------------------------------

class Recorder:
    """Records the calls into the platform's Python code that one call of `driver` makes from
    the client's native code (a Python function whose caller is the driver's own frame), with
    their arguments; `counted` timers stand in for the platform's timers, so their reads are
    recorded as well. `replay()` then gives a function that makes the same calls, with the same
    arguments, as straight-line Python: the floor under any client that makes them."""

    def __init__(self):
        self.calls = []          # (kind, target, name, args, kwargs)
        self._timers = {}        # counting timer -> the timer it stands for
        self.here = None         # the frame that runs the recorded call

    # -- timers --
    def counting_timer_type(self, timer_type):
        recorder = self

        # A read or a restart is recorded when the client's native code makes it (the caller
        # is the recording frame); one made by platform code is part of that code's call.
        class CountingTimer(timer_type):
            @property
            def elapsed(self):
                if sys._getframe().f_back is recorder.here:
                    recorder.calls.append(("read", recorder._timers.get(self, self), "elapsed",
                                           (), {}))
                return timer_type.elapsed.__get__(self)

            def restart(self):
                if sys._getframe().f_back is recorder.here:
                    recorder.calls.append(("call", recorder._timers.get(self, self), "restart",
                                           (), {}))
                return timer_type.restart(self)

        self._counting = CountingTimer
        self._elapsed_code = CountingTimer.elapsed.fget.__code__
        self._restart_code = CountingTimer.restart.__code__
        return CountingTimer

    def stand_in(self, original):
        t = self._counting()
        self._timers[t] = original
        return t

    # -- calls --
    def record(self, driver):
        """Runs driver() once and records the platform calls made from native code."""
        import inspect
        own = {self._elapsed_code, self._restart_code}
        here = self.here = sys._getframe()
        calls = self.calls

        def profile(frame, event, arg):
            if event != "call" or frame.f_back is not here or frame.f_code in own:
                return
            code = frame.f_code
            loc = frame.f_locals
            names = code.co_varnames[:code.co_argcount]
            args = [loc[n] for n in names]
            kwargs = {n: loc[n] for n in
                      code.co_varnames[code.co_argcount:code.co_argcount + code.co_kwonlyargcount]}
            if code.co_flags & inspect.CO_VARARGS:
                args += list(loc[code.co_varnames[code.co_argcount + code.co_kwonlyargcount]])
            if names and names[0] == "self":
                # A property's getter is a read of the attribute.
                prop = getattr(type(args[0]), code.co_name, None)
                kind = "read" if isinstance(prop, property) and prop.fget.__code__ is code else "call"
                calls.append((kind, args[0], code.co_name, tuple(args[1:]), kwargs))
            else:
                fn = frame.f_globals.get(code.co_name)
                if getattr(fn, "__code__", None) is not code:
                    raise RuntimeError("cannot replay a call of %s" % code.co_qualname)
                calls.append(("function", fn, code.co_name, tuple(args), kwargs))

        sys.setprofile(profile)
        try:
            driver()
        finally:
            sys.setprofile(None)
            self.here = None

    def count(self, name):
        return sum(1 for c in self.calls if c[2] == name)

    def replay(self):
        """A function of no arguments that makes the recorded calls in order, as straight-line
        Python over local names bound to the recorded objects."""
        values, lines = {}, []

        def local(v):
            key = id(v)
            if key not in values:
                values[key] = ("v%d" % len(values), v)
            return values[key][0]

        for kind, target, name, args, kwargs in self.calls:
            params = [local(a) for a in args] + ["%s=%s" % (k, local(v))
                                                 for k, v in kwargs.items()]
            if kind == "read":
                lines.append("%s.%s" % (local(target), name))
            elif kind == "call":
                lines.append("%s.%s(%s)" % (local(target), name, ", ".join(params)))
            else:
                lines.append("%s(%s)" % (local(target), ", ".join(params)))
        bound = {n: v for n, v in values.values()}
        body = "".join("        %s\n" % line for line in lines)
        source = "def make(%s):\n    def replay():\n%s        return None\n    return replay\n" % (
            ", ".join(bound), body)
        scope = {}
        exec(compile(source, "<recorded platform calls>", "exec"), scope)
        return scope["make"](**bound)
