"""The include check (tools/include_arrows --check) on small trees of its own: it fails on an
arrow that runs back up the layers, on a circle and on a folder in no layer, and it reads the
native helpers of platform/native/ as nodes, finding their headers as the build does."""
import os
import subprocess

import pytest

from conftest import ROOT

TOOL = os.path.join(ROOT, "tools", "include_arrows")

# The include path the client's build gives the host: the timer helper's folder.
HOST_CMAKE = ("target_include_directories(quorland_host PRIVATE\n"
              "  ${CMAKE_SOURCE_DIR}/platform/native/timer)\n")

CASES = [
    ("includes that run down the layers",
     {"src/host/host.hpp": "",
      "src/net/netloop.cpp": '#include "host/host.hpp"\n#include <vector>\n',
      "src/world/map/tiles.hpp": '#include "host/host.hpp"\n',
      "src/world/motion/walk.cpp": '#include "world/map/tiles.hpp"\n'},
     0, []),
    ("an arrow back up",
     {"src/host/host.cpp": '#include "net/netloop.hpp"\n',
      "src/net/netloop.hpp": ""},
     1, ["runs back up the layers: host -> net: src/host/host.cpp"]),
    ("an arrow back up from one room to a folder",
     {"src/world/map/tiles.cpp": '#include "tick/tick.hpp"\n',
      "src/tick/tick.hpp": '#include "world/map/tiles.hpp"\n',
      "src/world/map/tiles.hpp": ""},
     1, ["runs back up the layers: world/map -> tick: src/world/map/tiles.cpp",
         "circle: tick <-> world/map"]),
    ("a circle within one layer",
     {"src/web/web.hpp": '#include "forms/forms.hpp"\n',
      "src/forms/forms.hpp": '#include "web/web.hpp"\n'},
     1, ["circle: forms <-> web"]),
    ("a folder in no layer",
     {"src/newroom/room.cpp": '#include "host/host.hpp"\n',
      "src/host/host.hpp": ""},
     1, ["in no layer: newroom (tools/include_arrows, LAYERS)"]),
    ("the host reads a native helper's header through the include path",
     {"src/host/CMakeLists.txt": HOST_CMAKE,
      "src/host/timers.cpp": '#include "qltimer_api.h"\n',
      "platform/native/timer/qltimer_api.h": "",
      "platform/native/timer/timer.cpp": '#include "qltimer_api.h"\n'},
     0, []),
    ("a native helper that includes the client",
     {"src/host/CMakeLists.txt": HOST_CMAKE,
      "src/host/timers.cpp": '#include "qltimer_api.h"\n',
      "platform/native/timer/qltimer_api.h": '#include "web/http.hpp"\n',
      "src/web/http.hpp": ""},
     1, ["runs back up the layers: platform/native/timer -> web: "
         "platform/native/timer/qltimer_api.h"]),
]


def run(root, *args):
    return subprocess.run(["/usr/bin/python3", TOOL, "--root", str(root), *args],
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("files,status,said", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_the_check_fails_on_what_runs_against_the_layers(tmp_path, files, status, said):
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    r = run(tmp_path, "--check")
    assert (r.returncode, sorted(r.stdout.splitlines()), r.stderr) == (status, sorted(said), "")


def test_the_native_helpers_are_nodes_and_their_arrows_are_listed(tmp_path):
    files = {"src/host/CMakeLists.txt": HOST_CMAKE,
             "src/host/timers.cpp": '#include "qltimer_api.h"\n',
             "src/voice/chat/capture.cpp": '#include "host/timers.hpp"\n',
             "src/host/timers.hpp": "",
             "platform/native/timer/qltimer_api.h": "",
             "platform/native/al/tone.cpp": '#include "tone.hpp"\n',
             "platform/native/al/tone.hpp": ""}
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    r = run(tmp_path)
    arrows = [line.split() for line in r.stdout.splitlines() if "->" in line]
    assert r.returncode == 0
    # An include beside its file stays within its helper.
    assert arrows == [["host", "->", "platform/native/timer", "1"],
                      ["voice/chat", "->", "host", "1"]]
    assert run(tmp_path, "--why", "host", "platform/native/timer").stdout == \
        "src/host/timers.cpp\n"
