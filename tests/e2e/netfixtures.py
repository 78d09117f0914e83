"""Fixtures for end-to-end tests that need a server on loopback.

`scripted_server(steps, **options)` starts tools/qlserver.py with a script on a free port and
returns a handle:
    .port         the UDP port on 127.0.0.1
    .wait(t)      the exit code, waiting at most t seconds (default: the run's time limit + 10);
                  a server still running then is killed and the test fails
    .received()   every message the server received, oldest first, as (channel, text) pairs;
                  voice channels and bytes that are not UTF-8 come as (channel, bytes)
    .log()        the raw JSON-lines log (messages, connects, disconnects, the outcome)
    .reason()     the outcome's reason text ("script completed" on success)
A step is a dict in the script format of tools/qlserver.py or a tuple:
    ("expect", channel, text_or_bytes), ("expect_prefix", channel, text),
    ("expect_any", channel_or_None[, count]), ("send", channel, text_or_bytes),
    ("send_unreliable", channel, text_or_bytes), ("sleep_ms", ms), ("disconnect",),
    ("expect_disconnect",)
Options: time_limit (s, default 120), step_timeout_ms and connect_timeout_ms (default 60000
each), linger_ms (the server's default, or none after a last step that waits for the client
to leave). The limits only guard against a hang, so they are generous: on a loaded
machine many seconds can pass between two steps (the test's own keys and waits in between).

`world_server` starts the default world (--world) and returns a handle with .port.

`unused_port(udp=False)` gives a port on 127.0.0.1 that nothing answers on: a socket stays bound
to it (TCP: never listening, so a connection is refused; UDP: never read) for the rest of the
test process, so no other test, worker or program is handed that port meanwhile.

`add_module_path()` puts platform/ and the built modules ($QL_MODULE_DIR, else build/modules)
on sys.path so that the companion modules and the native helpers import.
"""
import json
import os
import socket
import subprocess
import sys
import time

import pytest

__all__ = ["scripted_server", "world_server", "ScriptedServer", "add_module_path", "step_dict",
           "unused_port", "listening_port"]

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "tools", "qlserver.py")
PYTHON = "/usr/bin/python3"


def module_dir():
    return os.path.abspath(os.environ.get("QL_MODULE_DIR") or os.path.join(ROOT, "build", "modules"))


def add_module_path():
    for path in (module_dir(), os.path.join(ROOT, "platform")):
        if path not in sys.path:
            sys.path.insert(0, path)


_held_ports = []


def unused_port(udp=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if udp else socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    _held_ports.append(s)
    return s.getsockname()[1]


def _data_fields(data):
    if isinstance(data, (bytes, bytearray)):
        return {"hex": bytes(data).hex()}
    return {"text": data}


def step_dict(step):
    if isinstance(step, dict):
        return dict(step)
    op, *args = step
    if op == "expect":
        return {"op": "expect", "channel": args[0], **_data_fields(args[1])}
    if op == "expect_prefix":
        return {"op": "expect", "channel": args[0], "prefix": True, **_data_fields(args[1])}
    if op == "expect_any":
        d = {"op": "expect_any"}
        if args and args[0] is not None:
            d["channel"] = args[0]
        if len(args) > 1:
            d["count"] = args[1]
        return d
    if op in ("send", "send_unreliable"):
        d = {"op": "send", "channel": args[0], **_data_fields(args[1])}
        if op == "send_unreliable":
            d["reliable"] = False
        return d
    if op == "sleep_ms":
        return {"op": "sleep_ms", "ms": args[0]}
    if op in ("disconnect", "expect_disconnect"):
        return {"op": op}
    raise ValueError("unknown step %r" % (step,))


def listening_port(stdout_path, proc, limit_s=15.0):
    """The port a server program of tools/ said it listens on ("listening 127.0.0.1 PORT" in
    its output at `stdout_path`), waiting up to `limit_s`; None once it ended or the time ran
    out."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        try:
            with open(stdout_path, encoding="utf-8") as f:
                for line in f:
                    if line.startswith("listening "):
                        return int(line.split()[2])
        except FileNotFoundError:
            pass
        if proc.poll() is not None:
            break
        time.sleep(0.02)
    return None


class _Process:
    """A server program of tools/ on a port of its own choosing (it prints "listening HOST
    PORT"), its output in `folder`."""

    def __init__(self, args, folder, time_limit, program=None):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.time_limit = time_limit
        self.stdout_path = os.path.join(folder, "server.out")
        self.stderr_path = os.path.join(folder, "server.err")
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.proc = subprocess.Popen([PYTHON, program or SERVER, *args, "--port", "0",
                                          "--time-limit", str(time_limit)],
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         cwd=ROOT)
        self.port = listening_port(self.stdout_path, self.proc)
        if self.port is None:
            self.stop()
            pytest.fail("the server did not start: " + self.stderr())

    def stderr(self):
        try:
            with open(self.stderr_path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait(self, timeout=None):
        if timeout is None:
            timeout = self.time_limit + 10
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            pytest.fail("the server was still running after %s s" % timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                pass


STEP_TIMEOUT_MS = 60000


class ScriptedServer(_Process):
    def __init__(self, steps, folder, time_limit=120, step_timeout_ms=STEP_TIMEOUT_MS,
                 connect_timeout_ms=STEP_TIMEOUT_MS, linger_ms=None):
        os.makedirs(folder, exist_ok=True)
        steps = [step_dict(step) for step in steps]
        if linger_ms is None and steps and steps[-1]["op"] == "expect_disconnect":
            linger_ms = 0     # the client has gone: nothing of the script's is left to deliver
        self.script_path = os.path.join(folder, "script.jsonl")
        self.log_path = os.path.join(folder, "received.jsonl")
        with open(self.script_path, "w", encoding="utf-8") as f:
            for step in steps:
                f.write(json.dumps(step, ensure_ascii=False) + "\n")
        args = ["--script", self.script_path, "--log", self.log_path]
        for name, value in (("--step-timeout-ms", step_timeout_ms),
                            ("--connect-timeout-ms", connect_timeout_ms),
                            ("--linger-ms", linger_ms)):
            if value is not None:
                args += [name, str(int(value))]
        super().__init__(args, folder, time_limit)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def received(self):
        out = []
        for entry in self.log():
            if "channel" in entry:
                out.append((entry["channel"], entry["text"] if "text" in entry
                            else bytes.fromhex(entry["hex"])))
        return out

    def reason(self):
        done = [e for e in self.log() if e.get("event") == "done"]
        return done[-1]["reason"] if done else self.stderr()


@pytest.fixture
def scripted_server(tmp_path):
    servers = []

    def start(steps, **options):
        server = ScriptedServer(steps, str(tmp_path / ("server%d" % len(servers))), **options)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


@pytest.fixture
def world_server(tmp_path):
    server = _Process(["--world", "--log", str(tmp_path / "world" / "received.jsonl")],
                      str(tmp_path / "world"), time_limit=300)
    yield server
    server.stop()
