"""The script mode of qlserver: the steps read from a JSON-lines script (their format is in
qlserver's own help) and played against the script's client.
"""
import json
import sys
import time

import enet

from qlserver_framing import (CHANNELS, EXIT_LOST, EXIT_MISMATCH, EXIT_OK, EXIT_TIMEOUT,
                              EXIT_USAGE, Deadline, JsonLog, ScriptFailure, open_host, peer_key,
                              send)


def load_script(path):
    steps = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            try:
                step = json.loads(line)
            except ValueError as e:
                raise ScriptFailure(EXIT_USAGE, "script line %d: not JSON: %s" % (number, e))
            if not isinstance(step, dict) or step.get("op") not in (
                    "expect", "expect_any", "send", "sleep_ms", "disconnect", "expect_disconnect",
                    "flood", "accept"):
                raise ScriptFailure(EXIT_USAGE, "script line %d: unknown step %r" % (number, line))
            op = step["op"]
            if op in ("expect", "send"):
                if not isinstance(step.get("channel"), int) or not 0 <= step["channel"] < CHANNELS:
                    raise ScriptFailure(EXIT_USAGE, "script line %d: channel 0 to 19 needed" % number)
                if ("text" in step) == ("hex" in step):
                    raise ScriptFailure(EXIT_USAGE, "script line %d: give text or hex" % number)
                try:
                    step["data"] = (step["text"].encode("utf-8") if "text" in step
                                    else bytes.fromhex(step["hex"]))
                except (AttributeError, ValueError) as e:
                    raise ScriptFailure(EXIT_USAGE, "script line %d: %s" % (number, e))
            if op == "flood":
                ok = (isinstance(step.get("channel"), int) and 0 <= step["channel"] < CHANNELS
                      and isinstance(step.get("size"), int) and step["size"] >= 0
                      and isinstance(step.get("count"), int) and step["count"] >= 0
                      and isinstance(step.get("text", "x"), str) and step.get("text", "x") != "")
                if not ok:
                    raise ScriptFailure(EXIT_USAGE, "script line %d: flood needs channel, size, "
                                                    "count and a non-empty text" % number)
                unit = step.get("text", "x").encode("utf-8")
                step["data"] = (unit * (step["size"] // len(unit) + 1))[:step["size"]]
                rate = step.get("per_second", 0)
                if not isinstance(rate, (int, float)) or rate < 0:
                    raise ScriptFailure(EXIT_USAGE, "script line %d: per_second must be a "
                                                    "positive number" % number)
            if op == "sleep_ms" and not isinstance(step.get("ms"), (int, float)):
                raise ScriptFailure(EXIT_USAGE, "script line %d: sleep_ms needs ms" % number)
            step["line"] = number
            steps.append(step)
    return steps


class ScriptRun:
    def __init__(self, host, log, deadline, step_timeout_ms, connect_timeout_ms,
                 keep_newcomers=False):
        self.host = host
        self.log = log
        self.deadline = deadline
        self.step_timeout_ms = step_timeout_ms
        self.connect_timeout_ms = connect_timeout_ms
        self.peer = None
        self.key = None
        self.gone = False
        self.pending = []   # (channel, data) received and not yet taken by a step, oldest first
        # With accept steps: clients that connected while another was the script's, oldest
        # first, as [peer, key, pending].
        self.keep_newcomers = keep_newcomers
        self.newcomers = []

    def service(self, wait_ms):
        """Serves the host once, waiting at most wait_ms for the first event."""
        event = self.host.service(max(0, int(wait_ms)))
        while event is not None and event.type != enet.EVENT_TYPE_NONE:
            self.handle(event)
            event = self.host.service(0)

    def current(self, key):
        """True when `key` names the script's client while it is connected."""
        return self.key is not None and key == self.key and not (self.keep_newcomers and self.gone)

    def newcomer(self, key):
        for entry in self.newcomers:
            if entry[1] == key:
                return entry
        return None

    def handle(self, event):
        if event.type == enet.EVENT_TYPE_CONNECT:
            if self.peer is None and not self.gone:
                self.peer, self.key = event.peer, peer_key(event.peer)
                self.log.write({"event": "connect", "port": event.peer.address.port})
            elif self.keep_newcomers:
                self.newcomers.append([event.peer, peer_key(event.peer), []])
                self.log.write({"event": "connect", "port": event.peer.address.port})
            else:
                event.peer.disconnect_now()   # the script talks to one client only
        elif event.type == enet.EVENT_TYPE_DISCONNECT:
            key = peer_key(event.peer)
            if self.current(key):
                self.gone = True
                self.log.write({"event": "disconnect"})
            elif self.keep_newcomers and self.newcomer(key):
                self.newcomers.remove(self.newcomer(key))
                self.log.write({"event": "disconnect"})
        elif event.type == enet.EVENT_TYPE_RECEIVE:
            key = peer_key(event.peer)
            if self.current(key):
                pending = self.pending
            elif self.keep_newcomers and self.newcomer(key):
                pending = self.newcomer(key)[2]
            else:
                return
            data = event.packet.data
            reliable = bool(event.packet.flags & enet.PACKET_FLAG_RELIABLE)
            self.log.message(event.channelID, data, reliable)
            pending.append((event.channelID, data))

    def wait_until(self, ready, timeout_ms, what):
        """Serves until ready() is true; bounded by the step's time-out and the run's limit."""
        step_end = time.monotonic() + timeout_ms / 1000.0
        while True:
            result = ready()
            if result:
                return result
            left = min((step_end - time.monotonic()) * 1000.0, self.deadline.left_ms())
            if left <= 0:
                if self.deadline.left_ms() <= 0:
                    raise ScriptFailure(EXIT_TIMEOUT, "time limit reached while waiting for " + what)
                raise ScriptFailure(EXIT_TIMEOUT, "time-out waiting for " + what)
            self.service(min(left, 20))

    def take(self, channel):
        for i, (ch, data) in enumerate(self.pending):
            if channel is None or ch == channel:
                return self.pending.pop(i)
        if self.gone:
            raise ScriptFailure(EXIT_LOST, "the client disconnected")
        return None

    def run(self, steps):
        self.wait_until(lambda: self.peer is not None, self.connect_timeout_ms, "a client to connect")
        for step in steps:
            op = step["op"]
            timeout_ms = step.get("timeout_ms", self.step_timeout_ms)
            where = "step on script line %d (%s)" % (step["line"], op)
            if op == "expect":
                channel, want = step["channel"], step["data"]
                ch, got = self.wait_until(lambda: self.take(channel), timeout_ms,
                                          "%r on channel %d (%s)" % (want, channel, where))
                ok = got.startswith(want) if step.get("prefix") else got == want
                if not ok:
                    raise ScriptFailure(EXIT_MISMATCH, "%s: expected %r on channel %d, got %r" % (
                        where, want, channel, got))
            elif op == "expect_any":
                channel = step.get("channel")
                for _ in range(int(step.get("count", 1))):
                    self.wait_until(lambda: self.take(channel), timeout_ms,
                                    "a message on %s (%s)" % (
                                        "any channel" if channel is None else "channel %d" % channel,
                                        where))
            elif op == "send":
                if self.gone:
                    raise ScriptFailure(EXIT_LOST, "the client disconnected before " + where)
                send(self.peer, step["channel"], step["data"], step.get("reliable", True))
                self.host.flush()
            elif op == "sleep_ms":
                end = time.monotonic() + step["ms"] / 1000.0
                while time.monotonic() < end:
                    if self.deadline.left_ms() <= 0:
                        raise ScriptFailure(EXIT_TIMEOUT, "time limit reached in " + where)
                    self.service(min((end - time.monotonic()) * 1000.0, 20))
            elif op == "disconnect":
                if not self.gone:
                    self.peer.disconnect_later()
                    self.wait_until(lambda: self.gone, timeout_ms, "the disconnect (%s)" % where)
            elif op == "expect_disconnect":
                self.wait_until(lambda: self.gone, timeout_ms, "the client to leave (%s)" % where)
            elif op == "accept":
                self.wait_until(lambda: self.gone, timeout_ms, "the client to leave (%s)" % where)
                self.wait_until(lambda: self.newcomers, timeout_ms,
                                "a new client to connect (%s)" % where)
                self.peer, self.key, self.pending = self.newcomers.pop(0)
                self.gone = False
            elif op == "flood":
                self.flood(step, where)

    def flood(self, step, where):
        """Sends the flood's messages while serving, keeping at most about 1 MB not yet sent."""
        # The host's count of bytes put on the wire grows for the whole run (a peer's own count
        # is cleared every second by ENet's bandwidth throttle).
        ahead_limit = 1 << 20
        handed = 0
        start = self.host.totalSentData
        sent = 0
        rate = step.get("per_second", 0)
        began = time.monotonic()
        numbered = step.get("numbered", False)
        while sent < step["count"] and not self.gone:
            if self.deadline.left_ms() <= 0:
                raise ScriptFailure(EXIT_TIMEOUT, "time limit reached in " + where)
            if rate and sent >= (time.monotonic() - began) * rate:
                self.service(1)    # ahead of the pace: serve until the next one is due
                continue
            if handed - (self.host.totalSentData - start) < ahead_limit:
                data = (step["text"].replace("{n}", str(sent)).encode("utf-8") if numbered
                        else step["data"])
                send(self.peer, step["channel"], data, step.get("reliable", True))
                handed += len(data)
                sent += 1
                if sent % 64 == 0:
                    self.service(0)
            else:
                self.host.flush()
                self.service(1)
        self.host.flush()
        self.log.write({"event": "flood", "sent": sent})

    def linger(self, ms):
        """Keeps serving a little so that the last sends are delivered and acknowledged."""
        self.host.flush()
        end = time.monotonic() + ms / 1000.0
        while time.monotonic() < end and self.deadline.left_ms() > 0:
            self.service(min((end - time.monotonic()) * 1000.0, 20))


def run_script(args):
    log = JsonLog(args.log)
    code, reason = EXIT_OK, "script completed"
    try:
        steps = load_script(args.script)
        host = open_host(args.port, 4)
        run = ScriptRun(host, log, Deadline(args.time_limit), args.step_timeout_ms,
                        args.connect_timeout_ms, any(s["op"] == "accept" for s in steps))
        try:
            run.run(steps)
        except ScriptFailure as failure:
            code, reason = failure.code, failure.reason
        run.linger(args.linger_ms)
    except ScriptFailure as failure:
        code, reason = failure.code, failure.reason
    except OSError as e:
        code, reason = EXIT_USAGE, str(e)
    log.write({"event": "done", "code": code, "reason": reason})
    if code:
        print("qlserver: " + reason, file=sys.stderr, flush=True)
    return code
