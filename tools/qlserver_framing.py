"""The scripted server's framing: the ENet host on 127.0.0.1, the peers, the sends, the log of
what was received, the exit codes and the run's time limit, shared by both modes of qlserver.
"""
import json
import time

import enet

BIND = b"127.0.0.1"
CHANNELS = 20
VOICE_CHANNELS = (5, 6)
EXIT_OK, EXIT_USAGE, EXIT_MISMATCH, EXIT_TIMEOUT, EXIT_LOST = 0, 1, 2, 3, 4


class ScriptFailure(Exception):
    def __init__(self, code, reason):
        super().__init__(reason)
        self.code = code
        self.reason = reason


class Deadline:
    """The whole run's time limit."""

    def __init__(self, seconds):
        self.at = time.monotonic() + seconds

    def left_ms(self):
        return (self.at - time.monotonic()) * 1000.0


def open_host(port, peers):
    try:
        host = enet.Host(enet.Address(BIND, port), peers, CHANNELS, 0, 0)
    except (OSError, MemoryError) as e:
        raise ScriptFailure(EXIT_USAGE, "cannot listen on 127.0.0.1:%d: %s" % (port, e))
    print("listening 127.0.0.1 %d" % host.address.port, flush=True)
    return host


def peer_key(peer):
    # ENet clears a peer's connect ID before its disconnect event is handed out; the peer's
    # slot number stays the same for the whole connection.
    return peer.incomingPeerID


def send(peer, channel, data, reliable=True):
    if isinstance(data, str):
        data = data.encode("utf-8")
    flags = enet.PACKET_FLAG_RELIABLE if reliable else enet.PACKET_FLAG_UNSEQUENCED
    peer.send(channel, enet.Packet(data, flags))


class JsonLog:
    def __init__(self, path):
        self.file = open(path, "w", encoding="utf-8") if path else None

    def write(self, obj):
        if self.file:
            self.file.write(json.dumps(obj, ensure_ascii=False) + "\n")
            self.file.flush()

    def message(self, channel, data, reliable=None):
        entry = {"channel": channel}
        if reliable is not None:
            entry["reliable"] = reliable
        text = None
        if channel not in VOICE_CHANNELS:
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError:
                pass
        if text is None:
            entry["hex"] = data.hex()
        else:
            entry["text"] = text
        self.write(entry)
