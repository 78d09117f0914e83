"""A busy world for forty-five seconds: tools/soak runs the real client's log-in and game loop
against tools/soakserver.py (fifty players moving and talking, chat, sounds, menus and prompts
answered every five seconds, the map sent again every ten). Memory, threads, open files, OpenAL
sources and the tick's time stay flat over the thirty seconds after the warm-up, which hold
twelve samples, three map reloads and six menus and prompts. `make soak` runs the same for an
hour.
"""
import json
import os
import subprocess

import pytest

from conftest import HOST, MODULES, ROOT


@pytest.mark.slow
def test_a_busy_world_leaves_memory_threads_files_sources_and_the_tick_flat(tmp_path):
    figures = tmp_path / "soak.json"
    # Under a sanitizer the memory is printed but not judged (its allocator keeps what is freed).
    unjudged = ["--memory-unjudged"] if os.environ.get("QL_SANITIZED") else []
    r = subprocess.run([HOST, os.path.join(ROOT, "tools", "soak"), "--seconds", "45",
                        "--sample-s", "2.5", "--warm-up-s", "15", "--reload-s", "10",
                        "--menu-s", "5", "--json", str(figures), "--module-dir", MODULES]
                       + unjudged, capture_output=True, text=True, timeout=300)
    print(r.stdout)
    assert r.returncode == 0, r.stdout + r.stderr[-3000:]
    out = json.loads(figures.read_text())
    first, last = out["first"], out["last"]
    assert out["grew"] == []
    assert last["players"] == 50 and last["threads"] == first["threads"]
    # The server's menus and prompts were opened and answered, the map sent again.
    served = out["server"]
    assert served["received"]["menu_answers"] >= 5 and served["received"]["prompt_answers"] >= 5
    assert served["sent"]["mapdata"] >= 4 and served["sent"]["voice"] > 1000
