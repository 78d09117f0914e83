"""The client's log "client.log" in its per-user folder: bounded at each start (one older file
kept), and nothing but its own regular file ever written, moved or waited on at its name."""
import fcntl
import os
import stat
import subprocess
import time

import pytest

from conftest import HOST, ROOT

LAUNCHER = os.path.join(ROOT, "tools", "quorland")
NO_WINDOW = "No window can take keys here"


def log_path():
    import diagnostics
    return diagnostics.log_path()


def bound():
    import diagnostics
    return diagnostics.LOG_BOUND


def start_with_no_window():
    """A start of the client that ends at once: no display, no key script (status 3)."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QL_KEY_SCRIPT")}
    env["SDL_VIDEODRIVER"] = "x11"
    r = subprocess.run([LAUNCHER], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 3, r.stderr


def earlier_runs(size):
    """The text of a log of earlier starts, `size` bytes long."""
    line = "2026-01-02 03:04:05 ALSA lib pcm.c:2664:(snd_pcm_open_noupdate) Unknown PCM\n"
    text = line * (size // len(line) + 1)
    return text[:size - 1] + "\n"


@pytest.mark.parametrize("past_the_bound", [True, False])
def test_a_log_past_the_bound_is_set_aside_at_start_and_a_new_one_begun(workdir,
                                                                      past_the_bound):
    path = log_path()
    older = path + ".1"
    os.makedirs(os.path.dirname(path), mode=0o700)
    before = earlier_runs(bound() + 1 if past_the_bound else bound())
    with open(path, "w") as f:
        f.write(before)
    os.chmod(path, 0o600)
    with open(older, "w") as f:
        f.write("the start before the earlier ones\n")
    os.chmod(older, 0o600)

    start_with_no_window()

    with open(path) as f:
        now = f.read()
    with open(older) as f:
        kept = f.read()
    if past_the_bound:
        # The one older file is the log as it was; the new log holds this start's lines alone.
        assert kept == before
        assert NO_WINDOW in now and "ALSA lib pcm.c" not in now
        assert len(now) < 10000
    else:
        assert kept == "the start before the earlier ones\n"
        assert now.startswith(before) and NO_WINDOW in now[len(before):]
    for name in (path, older):
        assert stat.S_IMODE(os.lstat(name).st_mode) == 0o600
    assert stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode) == 0o700
    assert sorted(os.listdir(os.path.dirname(path))) == ["client.log", "client.log.1"]


@pytest.mark.parametrize("what", ["link", "pipe", "folder"])
def test_what_stands_at_the_logs_name_is_left_alone(workdir, tmp_path, what):
    # A link to a large file elsewhere, a named pipe nobody reads (opening it to write would
    # wait for ever) or a folder: the start ends as usual, and none of them is moved, followed
    # or written.
    path = log_path()
    os.makedirs(os.path.dirname(path), mode=0o700)
    elsewhere = tmp_path / "elsewhere.txt"
    elsewhere.write_text(earlier_runs(bound() + 100))
    if what == "link":
        os.symlink(elsewhere, path)
    elif what == "pipe":
        os.mkfifo(path, 0o600)
    else:
        os.mkdir(path, 0o700)

    start_with_no_window()

    kind = {"link": stat.S_ISLNK, "pipe": stat.S_ISFIFO, "folder": stat.S_ISDIR}[what]
    assert kind(os.lstat(path).st_mode)
    assert not os.path.lexists(path + ".1")
    assert elsewhere.read_text() == earlier_runs(bound() + 100)


def waiting_for_the_lock_on(inode):
    """How many processes wait for a lock on the file of that inode number."""
    with open("/proc/locks") as f:
        return sum(1 for line in f
                   if "->" in line.split()[:2] and any(field.endswith(":%d" % inode)
                                                       for field in line.split()))


def test_of_two_starts_at_once_one_sets_the_log_aside(workdir):
    # This test is the first start: it holds the lock while the second start opens the large
    # log and waits; then it sets the log aside and begins a new one, as a start does, and lets
    # the lock go. The second start finds the new log at the name and leaves it.
    path = log_path()
    os.makedirs(os.path.dirname(path), mode=0o700)
    before = earlier_runs(bound() + 1)
    with open(path, "w") as f:
        f.write(before)
    os.chmod(path, 0o600)
    held = os.open(path, os.O_RDONLY)
    fcntl.flock(held, fcntl.LOCK_EX)
    second = None
    try:
        second = subprocess.Popen([HOST, "-c", "import diagnostics\n"
                                   "diagnostics.log('the second start')\n"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 30
        while waiting_for_the_lock_on(os.fstat(held).st_ino) < 1:
            assert second.poll() is None, second.communicate()
            assert time.monotonic() < deadline, "the second start did not wait for the lock"
            time.sleep(0.02)
        os.rename(path, path + ".1")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        os.write(fd, b"the first start\n")
        os.close(fd)
    finally:
        os.close(held)
        if second is not None:
            out, err = second.communicate(timeout=30)
    assert second.returncode == 0, err
    with open(path + ".1") as f:
        assert f.read() == before
    with open(path) as f:
        lines = f.read().splitlines()
    assert lines[0] == "the first start" and lines[1].endswith(" the second start")
    assert len(lines) == 2
