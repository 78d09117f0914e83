"""Stand-ins for the in-process tests of the command handlers: a network client that hands out
queued events and records what is sent, a sound pool that records its calls, and the fixture
that puts them in place of the game's (the client module itself is the real one); `wait_for`
waits for what the client's worker threads do."""
import time
import types

import pytest

import network


def wait_for(cond, limit=3.0):
    """Waits until cond() is true (what a worker thread of the client does); gives cond()."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.01)
    return cond()


def event(channel, message, type=None):
    return network.network_event(network.event_receive if type is None else type, channel,
                                 message)


class Net:
    """The network client: hands out the queued events (then empty ones), counts its polls and
    records what is sent, reliably and unreliably."""

    def __init__(self):
        self.events, self.sent, self.unreliable = [], [], []
        self.polls = 0
        self.host = object()
        self.peer = "server"

    def request(self):
        self.polls += 1
        return self.events.pop(0) if self.events else network.network_event()

    def send_reliable(self, peer, text, channel):
        self.sent.append((text, channel))

    def send_unreliable(self, peer, data, channel):
        self.unreliable.append((data, channel))


class Pool:
    """A sound pool: every call is logged as (pool.call, *args); play_3d gives a handle."""

    def __init__(self, log, name):
        self._log, self._name, self._n = log, name, 0

    def play_3d(self, *a):
        self._n += 1
        self._log.append((self._name + ".play_3d",) + a)
        return "%s-%d" % (self._name, self._n)

    def __getattr__(self, attr):
        if attr.startswith("_"):
            raise AttributeError(attr)
        return lambda *a: self._log.append((self._name + "." + attr,) + a)


# The start of a host session against a scripted server (its port as %(port)d): the real network
# client, connected; `out(x)` prints one result line.
CONNECTED = r"""
import json, sys, time
import globals as g
import quorland as q
import network
def out(x):
    print("OUT " + json.dumps(x)); sys.stdout.flush()
g.n = network.network()
g.n.setup_client(20, 500)
g.n.connect("127.0.0.1", %(port)d)
end = time.monotonic() + 10
while g.n.request().type != network.event_connect:
    if time.monotonic() > end:
        raise SystemExit("no connection")
    time.sleep(0.005)
"""


def calls(log, name):
    return [c[1:] for c in log if c[0] == name]


@pytest.fixture
def w(workdir, monkeypatch):
    import globals as g
    import quorland as q
    log = []
    net = Net()
    monkeypatch.setattr(g, "n", net)
    for pool in ("p", "distpool", "mpool"):
        monkeypatch.setattr(g, pool, Pool(log, pool))
    for field, value in (("playing", True), ("mapname", "main"), ("facing", 0),
                         ("can_move", True), ("pinging", False), ("vcdata2", None),
                         ("trackplayer", "bob"), ("autotracking", True)):
        monkeypatch.setattr(g, field, value, raising=False)
    monkeypatch.setattr(g, "me", g.position(1, 2, 3))
    monkeypatch.setattr(g, "e", network.network_event())
    monkeypatch.setattr(q, "positions", lambda *a: None)
    monkeypatch.setattr(q, "speak", lambda text, *a: log.append(("speak", text) + a))
    monkeypatch.setattr(q, "calculate_theta", lambda f: "theta")

    def rec(name, result=None):
        def f(*a, **k):
            log.append((name,) + a + tuple(sorted(k.items())))
            return result
        monkeypatch.setattr(q, name, f, raising=False)
        return f

    def pump(*messages):
        """Each text (or (channel, message) pair) as one received event, one netloop each."""
        for m in messages:
            channel, message = m if isinstance(m, tuple) else (0, m)
            net.events.append(event(channel, message))
            q.netloop()

    yield types.SimpleNamespace(g=g, q=q, net=net, log=log, rec=rec, pump=pump,
                                monkeypatch=monkeypatch)
    # A last poll that takes nothing, so that the world tick of a later test does not drain
    # for an event of this one.
    net.events.clear()
    q.netloop()
