"""The order the end-to-end tests are handed out in, so that a parallel run ends soon after its
longest test does.

pytest-xdist (--dist loadgroup) hands the tests out in their collected order: each worker holds
two, the one it runs and the next, and is handed another each time it finishes one, which then
waits behind the one it starts. A long test that starts late ends the run late, and so does one
handed to a worker that has just started another long one. So the longest tests go first, by
the time each took the last time it ran (kept in pytest's cache, .pytest_cache, under
"ql/durations"); a test not timed yet counts as long when it is marked `slow` and as a second
otherwise. The second test of each worker is one of the shortest, and so is the test after each
further long one: a long test is not handed to a worker just after another.

Every worker must collect the same order: the durations are read once, by the process that
hands the tests out, and given to its workers (`workerinput`).

The conftest registers `RunOrder`.
"""
import pytest

KEY = "ql/durations"
SLOW_UNTIMED_S = float("inf")
UNTIMED_S = 1.0
LONG_S = 3.0            # a test that takes this long or longer is followed by a short one


class RunOrder:
    def __init__(self, config):
        self.config = config
        self.worker = getattr(config, "workerinput", None)
        self.cache = getattr(config, "cache", None)      # none with -p no:cacheprovider
        if self.worker is None:
            self.durations = self.cache.get(KEY, {}) if self.cache else {}
            self.workers = 1
        else:
            self.durations = self.worker.get("ql_durations", {})
            self.workers = self.worker.get("workercount", 1)
        self.taken = {}

    @pytest.hookimpl(optionalhook=True)
    def pytest_configure_node(self, node):
        node.workerinput["ql_durations"] = self.durations

    def expected(self, item):
        seconds = self.durations.get(item.nodeid)
        if seconds is not None:
            return seconds
        return SLOW_UNTIMED_S if item.get_closest_marker("slow") else UNTIMED_S

    def pytest_collection_modifyitems(self, items):
        # Longest first (a stable sort: tests of the same expected time keep their order).
        items.sort(key=self.expected, reverse=True)
        n = self.workers
        longs = sum(1 for item in items if self.expected(item) >= LONG_S)
        if n == 1 or longs == 0:
            return
        head, tail = items[:longs], items[longs:]
        shortest_first = tail[::-1]
        used = min(n, len(tail))
        order = head[:n] + shortest_first[:used]
        for item in head[n:]:
            order.append(item)
            if used < len(tail):
                order.append(shortest_first[used])
                used += 1
        items[:] = order + tail[:len(tail) - used]

    def pytest_runtest_logreport(self, report):
        if self.worker is None:
            self.taken[report.nodeid] = self.taken.get(report.nodeid, 0.0) + report.duration

    def pytest_sessionfinish(self, session):
        if self.worker is None and self.taken and self.cache:
            durations = dict(self.cache.get(KEY, {}))
            durations.update({k: round(v, 3) for k, v in self.taken.items()})
            self.cache.set(KEY, durations)


def register(config):
    config.pluginmanager.register(RunOrder(config), "ql_run_order")
