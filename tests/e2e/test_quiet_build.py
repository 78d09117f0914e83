"""The build that `make run` starts with (tools/quiet-build, the Makefile's `client` target):
silent while everything is up to date, one line when anything is rebuilt (on a terminal, one
line that counts the units as they are built), everything the build printed when it fails. Run
on a project of one small library, so that a case takes seconds."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import ROOT

TOOL = os.path.join(ROOT, "tools", "quiet-build")
NOTICE = "building the client…\n"

PROJECT = """cmake_minimum_required(VERSION 3.16)
project(tiny C)
add_library(tiny SHARED tiny.c)
add_custom_target(client)
add_dependencies(client tiny)
"""


def build_on_a_terminal(folder):
    """Runs the tool with its standard output on a pseudo-terminal; gives (status, what the
    terminal received, standard error). The terminal's line ends are given as "\\n"."""
    master, slave = os.openpty()
    p = subprocess.Popen([TOOL, "build", "2", "/usr/bin/python3", "client"], cwd=str(folder),
                         stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
    os.close(slave)
    out = b""
    try:
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:   # EIO: every writer of the terminal has closed it
                break
            if not chunk:
                break
            out += chunk
    finally:
        os.close(master)
    err = p.stderr.read()
    p.stderr.close()
    status = p.wait(120)
    return status, out.decode("utf-8").replace("\r\n", "\n"), err.decode("utf-8")


def build(folder):
    return subprocess.run([TOOL, "build", "2", "/usr/bin/python3", "client"], cwd=str(folder),
                          capture_output=True, text=True, timeout=120)


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is not installed")
def test_the_client_build_says_one_line_when_it_rebuilds_and_nothing_otherwise(tmp_path):
    (tmp_path / "CMakeLists.txt").write_text(PROJECT)
    source = tmp_path / "tiny.c"
    source.write_text("int tiny(void) { return 1; }\n")

    steps = [
        ("a fresh build folder", lambda: None, NOTICE),
        ("everything up to date", lambda: None, ""),
        ("a changed source", lambda: source.write_text("int tiny(void) { return 2; }\n"),
         NOTICE),
        ("up to date again", lambda: None, ""),
    ]
    for what, change, said in steps:
        change()
        r = build(tmp_path)
        assert (r.returncode, r.stdout, r.stderr) == (0, said, ""), what
    assert any(n.startswith("libtiny") for n in os.listdir(tmp_path / "build"))

    # Started by a make that hands down its job server (`make -j4 run`): still silent.
    (tmp_path / "outer.mk").write_text("all:\n\t@+%s build 2 /usr/bin/python3 client\n" % TOOL)
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    r = subprocess.run(["make", "--no-print-directory", "-j4", "-f", "outer.mk"],
                       cwd=str(tmp_path), capture_output=True, text=True, timeout=120, env=env)
    assert (r.returncode, r.stdout, r.stderr) == (0, "", ""), "under a make with a job server"

    # A failing build shows what the compiler said, and its status goes on to make.
    source.write_text("int tiny(void) { return 1 }\n")
    r = build(tmp_path)
    assert r.returncode != 0 and r.stdout == NOTICE
    assert "tiny.c" in r.stderr and "error" in r.stderr

    # So does a set-up that fails.
    (tmp_path / "CMakeLists.txt").write_text(PROJECT + "no_such_command()\n")
    r = build(tmp_path)
    assert r.returncode != 0 and r.stdout == ""
    assert "no_such_command" in r.stderr


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is not installed")
def test_on_a_terminal_the_line_counts_the_units_as_they_are_built(tmp_path):
    (tmp_path / "CMakeLists.txt").write_text(PROJECT.replace("tiny.c", "a.c b.c c.c"))
    for name in "abc":
        (tmp_path / ("%s.c" % name)).write_text("int %s(void) { return 1; }\n" % name)

    # Three sources and the library's link: four units, each redrawing the one line in place.
    status, out, err = build_on_a_terminal(tmp_path)
    assert (status, err) == (0, "")
    assert out.endswith("\n") and out.count("\n") == 1, repr(out)
    drawn = out[:-1].split("\r")
    assert drawn[0] == NOTICE.strip()
    counts = [re.fullmatch(r"building the client… (\d+) units? built \((\d+)%\)", d)
              for d in drawn[1:]]
    assert counts and all(counts), drawn
    units = [int(m.group(1)) for m in counts]
    assert units == sorted(units) and units[-1] == 4, drawn
    assert int(counts[-1].group(2)) == 100

    # Up to date: nothing, on a terminal as elsewhere.
    assert build_on_a_terminal(tmp_path) == (0, "", "")

    # A failing build ends the line, then shows what the compiler said.
    (tmp_path / "b.c").write_text("int b(void) { return 1 }\n")
    status, out, err = build_on_a_terminal(tmp_path)
    assert status != 0 and out.startswith(NOTICE.strip()) and out.endswith("\n")
    assert out.count("\n") == 1, repr(out)
    assert "b.c" in err and "error" in err
