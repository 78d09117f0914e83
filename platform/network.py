"""The network client: one connection to the game or lobby server over ENet.

The ENet host lives in the native helper `_qlnet`, whose service thread keeps the connection
served (acknowledgements, retransmissions, keep-alives) whether or not anything polls: a modal
box that polls nothing for a minute does not lose the connection. Sends are queued to that
thread; received events wait in a queue until `request` takes them.

Promises to the client:
- `setup_client(channels, timeout)` frees any former host (its connection is dropped with a
  disconnect notice to the server) and makes a fresh one with `channels` channels; `host` is
  then not None. `timeout` is the longest time in milliseconds that replacing or destroying a
  host waits for the former service thread; a thread that needs longer finishes on its own.
- `connect(address, port)` returns at once; success comes later as one `event_connect`, failure
  (an address that does not resolve, a server that never answers) as one `event_disconnect`.
- `request()` never blocks and never raises for a network failure: it returns the oldest event,
  or an event of type `event_none`. A lost connection is reported once, as `event_disconnect`;
  after that the poll gives `event_none`. Without a host it gives `event_none` too.
- `pending()` tells the type and channel of the event that the next `request` would return,
  `(event_none, 0)` when none waits, without taking it; like `request` it never blocks.
- `wait(seconds)` blocks, without holding the interpreter, until an event is pending (at once
  when one is) or `seconds` (at most 10) have passed; it tells whether one is pending. Without
  a host it waits the whole time.
- `send_reliable` and `send_unreliable` may be called from any thread at any moment, also while
  another thread is inside `request`. One message is one ENet packet: texts go as UTF-8 bytes
  without terminator, whole; the messages that one thread sends on one channel leave in that
  order. A message sent while no connection is up is lost without notice, as sends report nothing.
- `disconnect_peer_softly(peer)` ends the connection once what was sent before it has arrived;
  `destroy()` right after it still lets that happen (bounded), then frees the host.
- The received messages waiting to be taken are bounded in bytes (`_qlnet.QUEUE_LIMIT`, 32 MB;
  the environment variable QL_NET_QUEUE_LIMIT, read by `setup_client`, may set another figure
  for tests). A server that sends past the bound while nothing polls loses its connection:
  what was queued before is still delivered, then one `event_disconnect`.
- Channels 7 and 8 carry voice as bytes: their messages are `bytes`; every other channel gives
  `str` (bytes that are not valid UTF-8 are replaced, never raised on).
- `native_client(n)` gives the helper's client that `n.send_unreliable` of this module hands its
  bytes to, for a native caller that queues a message itself without the GIL (the capsule
  `_qlnet.c_api`), exactly as the method does for peer 0; None for any object whose method is
  not this module's own.
"""
import os

import _qlnet

event_none = _qlnet.EVENT_NONE
event_connect = _qlnet.EVENT_CONNECT
event_disconnect = _qlnet.EVENT_DISCONNECT
event_receive = _qlnet.EVENT_RECEIVE

# Channels whose messages are byte strings (voice audio towards the client).
BYTE_CHANNELS = frozenset((7, 8))

_EVENT_NAMES = {event_none: "event_none", event_connect: "event_connect",
                event_disconnect: "event_disconnect", event_receive: "event_receive"}


class network_event:
    """One event taken from the client: type, channel, message, peer_id."""

    __slots__ = ("type", "channel", "message", "peer_id")

    def __init__(self, type=event_none, channel=0, message="", peer_id=0):
        self.type = type
        self.channel = channel
        self.message = message
        self.peer_id = peer_id

    def __repr__(self):
        return "network_event(%s, channel=%d, message=%r, peer_id=%d)" % (
            _EVENT_NAMES.get(self.type, self.type), self.channel, self.message, self.peer_id)


class client_host:
    """Stands for the client host while it exists (what `network.host` holds)."""

    __slots__ = ("channels", "timeout")

    def __init__(self, channels, timeout):
        self.channels = channels
        self.timeout = timeout

    def __repr__(self):
        return "client_host(channels=%d)" % self.channels


class server_peer:
    """The server: the client's only peer (what `network.peer` holds while connected)."""

    __slots__ = ("id", "address", "port")

    def __init__(self, address, port, id=0):
        self.id = id
        self.address = address
        self.port = port

    def __int__(self):
        return self.id

    def __index__(self):
        return self.id

    def __eq__(self, other):
        if isinstance(other, server_peer):
            return (self.id, self.address, self.port) == (other.id, other.address, other.port)
        return NotImplemented

    def __hash__(self):
        return hash((self.id, self.address, self.port))

    def __repr__(self):
        return "server_peer(%s:%d)" % (self.address, self.port)


def _queue_limit():
    """The bound of the received-message queue: QL_NET_QUEUE_LIMIT when it is a positive whole
    number of bytes, else the helper's default (0)."""
    text = os.environ.get("QL_NET_QUEUE_LIMIT", "")
    try:
        value = int(text)
    except ValueError:
        return 0
    return value if value > 0 else 0


def _as_bytes(data):
    if isinstance(data, str):
        return data.encode("utf-8", "replace")
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data)
    raise TypeError("a message is a str or a bytes-like object, not %s" % type(data).__name__)


class network:
    """The network client `g.n`."""

    def __init__(self):
        self._native = _qlnet.Client()
        self._host = None
        self.peer = None

    @property
    def host(self):
        return self._host

    def setup_client(self, channels=20, timeout=500):
        channels = int(channels)
        timeout = int(timeout)
        self._host = None
        self.peer = None
        self._native.setup(channels, timeout, _queue_limit())
        self._host = client_host(channels, timeout)
        return True

    def connect(self, address, port):
        if isinstance(address, bytes):
            address = address.decode("utf-8")
        address = str(address)
        port = int(port)
        self._native.connect(address, port)
        self.peer = server_peer(address, port)
        return self.peer

    def request(self):
        type, channel, data, peer_id = self._native.request()
        if type == event_receive:
            message = data if channel in BYTE_CHANNELS else data.decode("utf-8", "replace")
        else:
            message = ""
        return network_event(type, channel, message, peer_id)

    def pending(self):
        return self._native.pending()

    def wait(self, seconds):
        return self._native.wait(float(seconds))

    def _peer_ok(self, peer):
        # The server is the client's only peer; it is named 0 (or by the peer object).
        if isinstance(peer, server_peer):
            return peer == self.peer
        try:
            return int(peer) == 0
        except (TypeError, ValueError):
            return False

    def send_reliable(self, peer, text, channel):
        if not self._peer_ok(peer):
            return False
        return self._native.send(_as_bytes(text), int(channel), True)

    def send_unreliable(self, peer, data, channel):
        if not self._peer_ok(peer):
            return False
        return self._native.send(_as_bytes(data), int(channel), False)

    def disconnect_peer_softly(self, peer):
        if peer is None:
            return False
        return self._native.disconnect_softly()

    def destroy(self):
        self._host = None
        self._native.destroy()

    def get_total_received_data(self):
        return self._native.total_received

    def get_total_sent_data(self):
        return self._native.total_sent


_OWN = {"send_unreliable": network.send_unreliable, "_peer_ok": network._peer_ok}


def native_client(obj):
    """The helper's client that `obj.send_unreliable(0, data, channel)` hands the bytes to, while
    obj is a network client of this module whose `send_unreliable` and `_peer_ok` are this
    module's own; None otherwise. The client's voice sender then queues its packets there itself,
    without the interpreter."""
    if not isinstance(obj, network):
        return None
    for name, own in _OWN.items():
        if name in vars(obj) or getattr(type(obj), name, None) is not own:
            return None
    return vars(obj).get("_native")
