"""The build that `make run` starts with (tools/quiet-build, the Makefile's `client` target):
silent while everything is up to date, one line when anything is rebuilt, everything the build
printed when it fails. Run on a project of one small library, so that a case takes seconds."""
import os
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
