"""A lossy network between the client and a server on loopback: a UDP relay that drops a share
of the datagrams and delays the rest.

`LossyRelay(server_port, loss=0.10, delay_ms=100, jitter_ms=50, seed=35)` listens on
127.0.0.1 (its `.port`); every client address that sends to it gets a socket of its own towards
the server, so the server sees one peer per client as without the relay. Each datagram, either
way, is dropped with the chance `loss` and otherwise handed on after `delay_ms` ± `jitter_ms`
(uniformly), so datagrams may also arrive out of order. One thread does all of it; `close()`
(or leaving a `with` block) stops it. `.counts` holds what was relayed and dropped each way.

`hang_up()`, once the clients' processes have ended, ends their connections at the server as
ENet's time-out would at last: a client that leaves waits a bounded time for its farewell to
be acknowledged and then ends, and with its disconnect lost the server sees it gone only 5 to
30 s later. The relay sends the server ENet's disconnect in each client's name, behind every
datagram still on its way.

The fixture `lossy_relay(server_port, **options)` starts relays that stop with the test.
"""
import heapq
import random
import select
import socket
import threading
import time

import pytest

__all__ = ["LossyRelay", "lossy_relay"]

BIND = "127.0.0.1"

# ENet's wire format: a datagram begins with the peer's number at the receiving end, with the
# session and two flags in its top bits; a command is 4 bytes of header, the disconnect's 4 more
# of data.
_FLAGS = 3 << 14
_NO_PEER = 0xFFF
_DISCONNECT_UNSEQUENCED = bytes([4 | 0x40, 0xFF, 0, 0, 0, 0, 0, 0])


class LossyRelay:
    def __init__(self, server_port, loss=0.10, delay_ms=100, jitter_ms=50, seed=35):
        self.server = (BIND, server_port)
        self.loss, self.delay, self.jitter = loss, delay_ms / 1000.0, jitter_ms / 1000.0
        self.random = random.Random(seed)
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind((BIND, 0))
        self.port = self.front.getsockname()[1]
        self.backs = {}          # client address -> socket towards the server
        self.clients = {}        # socket towards the server -> client address
        self.due = []            # (time, sequence, socket, data, address)
        self.sequence = 0
        self.counts = {"to_server": 0, "to_client": 0, "dropped": 0}
        self.peers = {}          # socket towards the server -> the client's peer word there
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, name="lossy-relay", daemon=True)
        self.thread.start()

    def _queue(self, sock, data, address, direction):
        if direction == "to_server" and len(data) >= 2:
            word = int.from_bytes(data[:2], "big") & ~_FLAGS
            if word & _NO_PEER != _NO_PEER:
                self.peers[sock] = word
        if self.random.random() < self.loss:
            self.counts["dropped"] += 1
            return
        self.counts[direction] += 1
        at = time.monotonic() + self.delay + self.random.uniform(-self.jitter, self.jitter)
        self._push(at, sock, data, address)

    def _push(self, at, sock, data, address):
        with self.lock:
            self.sequence += 1
            heapq.heappush(self.due, (at, self.sequence, sock, data, address))

    def hang_up(self):
        at = time.monotonic() + self.delay + self.jitter + 0.01
        for sock, word in list(self.peers.items()):
            self._push(at, sock, word.to_bytes(2, "big") + _DISCONNECT_UNSEQUENCED, self.server)

    def _back_for(self, client):
        sock = self.backs.get(client)
        if sock is None:
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind((BIND, 0))
            self.backs[client] = sock
            self.clients[sock] = client
        return sock

    def _run(self):
        while not self.stopping:
            now = time.monotonic()
            with self.lock:
                ready = []
                while self.due and self.due[0][0] <= now:
                    ready.append(heapq.heappop(self.due))
                wait = min(0.01, max(0.0, self.due[0][0] - now)) if self.due else 0.01
            for _, _, sock, data, address in ready:
                try:
                    sock.sendto(data, address)
                except OSError:
                    pass
            readable, _, _ = select.select([self.front] + list(self.clients), [], [], wait)
            for sock in readable:
                try:
                    data, address = sock.recvfrom(65536)
                except OSError:
                    continue
                if sock is self.front:
                    self._queue(self._back_for(address), data, self.server, "to_server")
                else:
                    self._queue(self.front, data, self.clients[sock], "to_client")

    def close(self):
        self.stopping = True
        self.thread.join(5)
        for sock in [self.front] + list(self.clients):
            sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


@pytest.fixture
def lossy_relay():
    relays = []

    def start(server_port, **options):
        relay = LossyRelay(server_port, **options)
        relays.append(relay)
        return relay

    yield start
    for relay in relays:
        relay.close()
