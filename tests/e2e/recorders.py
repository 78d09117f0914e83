"""Stand-ins for the sound pools and the network client, shared by the in-process tests and by
the code the tests run in host processes (this folder is on the host's module path).

    Log, Recorder    any object whose every method call is recorded as (who, name, args)
    Pool             a sound pool recording every call as ("pool.call", *args)
    PlayRecorder     a sound pool recording each stationary sound as ["play", name, looping]
    Net              the network client: hands out queued events, records what is sent

Nothing here imports a module of the client at import time, so a host process can import it
before it loads the client.
"""
import time


class Log(list):
    """Every call made on the recorders, in order, as (who, name, args)."""


class Recorder:
    """Records every method called on it under the name `who`; a call gives `returns()` when
    that is given (a new handle per play, say), else None."""

    def __init__(self, log, who, returns=None):
        self._log, self._who, self._returns = log, who, returns

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)

        def call(*args):
            self._log.append((self._who, name, args))
            return self._returns() if self._returns is not None else None
        return call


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


class PlayRecorder:
    """The main pool of a screen: each stationary sound is recorded in `calls` as
    ["play", name, looping], or as its name alone with `names_only`; an extended one as
    ["extended", name, *the rest]."""

    def __init__(self, calls, names_only=False):
        self.calls, self.names_only = calls, names_only

    def play_stationary(self, name, looping=False, *rest):
        self.calls.append(name if self.names_only else ["play", name, looping])

    def play_stationary_extended(self, name, *rest):
        self.calls.append(name if self.names_only else ["extended", name, *rest])


class Net:
    """The network client g.n.

    `request()` hands out the queued `events`, one a poll (a callable in the queue is called
    for its event), then what `idle()` gives (an empty event); it counts its polls; `pending()`
    tells the next one's type and channel, and `wait()` hands out the `arrivals` one a call. What is sent
    is kept: `sent` as (text, channel) reliably, `unreliable` as (data, channel). With a list
    `calls`, the calls on the connection are also appended there in order: ["setup_client",
    ...], ["connect", address, port], ["destroy"], ["send", peer, text, channel]; with a `log`
    that other recorders write too, each reliable send is appended there as ("send", text,
    channel), in its place among their calls. `on_connect` events are queued when connect() is
    called, as a server's answers would come. It starts with a host and a peer unless
    `connected` is false; `total_received` and `total_sent` are its traffic counts."""

    def __init__(self, events=(), calls=None, log=None, on_connect=(), connected=True):
        self.events = list(events)
        self.arrivals = []
        self.sent, self.unreliable = [], []
        self.polls = 0
        self.calls, self.log = calls, log
        self.on_connect = list(on_connect)
        self.host = object() if connected else None
        self.peer = "server" if connected else None
        self.total_received = self.total_sent = 0

    def _record(self, *entry):
        if self.calls is not None:
            self.calls.append(list(entry))

    def request(self):
        self.polls += 1
        if self.events:
            e = self.events.pop(0)
            return e() if callable(e) else e
        return self.idle()

    def pending(self):
        """(type, channel) of the event the next request gives, without taking it; (None, None)
        for a callable, whose event is made only when it is taken."""
        import network
        if not self.events:
            return (network.event_none, 0)
        e = self.events[0]
        return (None, None) if callable(e) else (e.type, e.channel)

    def wait(self, seconds):
        """Waits for an event as the client's does: at once when one is queued; otherwise the
        next of `arrivals` (events) comes now, or, when there is none, the whole time passes."""
        if not self.events and self.arrivals:
            self.events.append(self.arrivals.pop(0))
        if self.events:
            return True
        time.sleep(seconds)
        return False

    def idle(self):
        """The event of a poll with nothing queued."""
        import network
        return network.network_event()

    def setup_client(self, *a):
        self._record("setup_client", *a)
        self.host = object()

    def connect(self, address, port):
        self._record("connect", address, port)
        self.peer = "server"
        self.events.extend(self.on_connect)

    def destroy(self):
        self._record("destroy")
        self.host = None

    def send_reliable(self, peer, text, channel):
        self.sent.append((text, channel))
        self._record("send", peer, text, channel)
        if self.log is not None:
            self.log.append(("send", text, channel))

    def send_unreliable(self, peer, data, channel):
        self.unreliable.append((data, channel))

    def get_total_received_data(self):
        return self.total_received

    def get_total_sent_data(self):
        return self.total_sent
