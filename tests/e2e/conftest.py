"""Shared fixtures of the end-to-end tests.

Every test gets a fresh working folder and fresh per-user folders, the headless device set-up
(SDL's dummy video driver, OpenAL's null output, an ALSA file device where a test asks for
one), and runs the client in a real host process (/usr/bin/python3) so that exits and crashes
can be observed from outside.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLATFORM = os.path.join(ROOT, "platform")
# This folder: the code a test runs in a host process imports the shared stand-ins from here.
E2E = os.path.dirname(os.path.abspath(__file__))
MODULES = os.path.abspath(os.environ.get("QL_MODULE_DIR", os.path.join(ROOT, "build", "modules")))
HOST = "/usr/bin/python3"

sys.path[:0] = [PLATFORM, MODULES, os.path.dirname(os.path.abspath(__file__))]

# The tests never reach the real user's folders. A test that sets up no folders of its own (and
# what the platform modules read when they are first imported, while the test modules are
# collected) would otherwise write the client's log and data into the home of whoever runs the
# suite, set aside their settings as damaged, and talk to their desktop's speech server: the
# run gets a home, data, configuration, cache and runtime folder of its own, removed
# when the run ends; the run's workers, and pytest runs that tests start, share it.
# (Fixtures such as `workdir` give a test fresh folders of its own on top.)
import atexit  # noqa: E402
import shutil  # noqa: E402
import tempfile  # noqa: E402

_OWN_HOME = os.environ.get("QL_TEST_OWN_HOME", "")
if not os.path.isdir(_OWN_HOME):
    _OWN_HOME = os.environ["QL_TEST_OWN_HOME"] = tempfile.mkdtemp(prefix="ql-home-")
    atexit.register(shutil.rmtree, _OWN_HOME, ignore_errors=True)
for _name, _sub in (("HOME", ""), ("XDG_DATA_HOME", ".local/share"),
                    ("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache"),
                    ("XDG_RUNTIME_DIR", "run")):
    _path = os.path.join(_OWN_HOME, _sub)
    os.makedirs(_path, mode=0o700, exist_ok=True)
    os.environ[_name] = _path

# Compiled bytecode is kept, beside the built modules and out of the source tree, whatever
# PYTHONDONTWRITEBYTECODE says: as on a player's machine, a host process then starts without
# compiling the platform's sources, and each test worker collects without compiling (and
# rewriting) every test file again.
PYCACHE = os.path.join(os.path.dirname(MODULES), "pycache")
sys.dont_write_bytecode = False
sys.pycache_prefix = PYCACHE
os.environ.pop("PYTHONDONTWRITEBYTECODE", None)
os.environ["PYTHONPYCACHEPREFIX"] = PYCACHE

# The platform modules read some settings when they are first imported, which for in-process
# tests can be while the test modules are collected, before any fixture has run: the speech
# layer would then let speech-dispatcher start a server of its own that outlives the run.
os.environ["QL_SPEECH_AUTOSPAWN"] = "0"
# Frames keep their short pace when no key is pressed for a while: the cases wait for speech
# and servers with no key down, and a case about the pace itself sets it.
os.environ["QL_IDLE_FRAME_MS"] = "0"

from netfixtures import *  # noqa: E402,F401,F403  (scripted server fixtures)
import run_bounds  # noqa: E402
import run_order  # noqa: E402
import time_limits  # noqa: E402
import windows  # noqa: E402

# The client code a test runs in this process meets ExitProcess and the platform's other ends
# of the process as windows.ProcessExit (carrying the exit code) in place of the end of the test
# worker: the test fails, or sees the exit it expects. A host process ends as a player's does.
windows.raise_on_exit()


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "slow: takes long by design (a long wait); such tests run first, so that in a "
        "parallel run they overlap the rest instead of ending it, and have a longer time limit")
    # A hang fails its own test, not the run (time_limits.py).
    time_limits.register(config)
    # The longest tests first, by the last run's times (run_order.py).
    run_order.register(config)
    # A lost worker or a run past its deadline fails the run, naming its tests (run_bounds.py).
    run_bounds.register(config)


class Records:
    """What the platform layer recorded for one run, one JSON object a line per kind."""

    def __init__(self, folder):
        self.folder = folder

    def read(self, kind):
        path = os.path.join(self.folder, kind + ".jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def spoken(self):
        return [r["text"] for r in self.read("speech")]


def client_folders(base):
    """A fresh working folder and per-user folders under `base`: the working folder and the
    environment values that give them to a client (the device set-up with them)."""
    work = base / "work"
    home = base / "home"
    records = base / "records"
    for d in (work, home, records):
        d.mkdir(parents=True)
    runtime = base / "runtime"
    runtime.mkdir(mode=0o700)
    return work, {
        "HOME": str(home),
        "XDG_DATA_HOME": str(home / ".local" / "share"),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_RUNTIME_DIR": str(runtime),
        "QL_RECORD_DIR": str(records),
        "SDL_VIDEODRIVER": "dummy",
        "SDL_AUDIODRIVER": "dummy",
        "ALSOFT_DRIVERS": "null",
        "QL_SPEECH_AUTOSPAWN": "0",
        "PYTHONPATH": os.pathsep.join([PLATFORM, MODULES, E2E]),
        "QL_MODULE_DIR": MODULES,
        # The launcher runs the client in this folder, not in its own in the per-user folder.
        "QL_WORKDIR": str(work),
    }


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """A fresh working folder and per-user folders, for this process and its children."""
    work, env = client_folders(tmp_path)
    for k, v in env.items():
        monkeypatch.setenv(k, v)
    # The sound layer names its settings file and log for OpenAL in the environment of the
    # process that loads it; a test that loaded it in this process must not hand its files on.
    for k in ("ALSOFT_CONF", "ALSOFT_LOGFILE"):
        monkeypatch.delenv(k, raising=False)
    monkeypatch.chdir(work)
    return work


@pytest.fixture
def records(workdir):
    return Records(os.environ["QL_RECORD_DIR"])


def run_host(code, env=None, timeout=60, cwd=None):
    """Runs `code` in a fresh host process; returns the completed process."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run([HOST, "-c", textwrap.dedent(code)], cwd=cwd or os.getcwd(),
                          env=full_env, capture_output=True, text=True, timeout=timeout)


@pytest.fixture
def host():
    return run_host
