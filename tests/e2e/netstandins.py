"""The in-process set-up of the command handlers' tests: the fixture `w` puts the shared
stand-ins (recorders.py: a network client that hands out queued events and records what is sent,
sound pools that record their calls) in place of the game's (the client module itself is the
real one); `wait_for` waits for what the client's worker threads do."""
import time
import types

import pytest

import network
from recorders import Net, Pool  # noqa: F401  (also offered from here)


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
