"""A ticket view far larger than a dialog shows, through the real window under Xvfb: the server's
16 MB transcript and 1 MB title reach the dialog cut to what it shows, the dialog is shown and
read as any other, and the client's memory stays within bounds while it is open."""
import json
import os

from test_ticket_dialogs import (BACK, LABEL, TRANSCRIPT, Session, alone_code, controls,
                                 has_focus, top, window_env)  # noqa: F401  (fixture)
from xfixtures import xvfb  # noqa: F401  (fixture)

MB = 1 << 20
SHOWN = 64 * 1024

# The view arrives on channel 4 as the server sends it. The peak of the resident memory is
# reset once the view is made, so that what the client's handling takes is measured alone.
CALL = r"""
import os
def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
view = "{}[]".join(["viewticket", "T" * MB, "\u00e9" + "m" * (16 * MB) + " points at 7",
                    "false", "true"])
g.n.events.append(network.network_event(network.event_receive, 4, view))
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS")
q.positions = lambda: None
q.netloop()
with open(os.environ["QL_MEMORY"], "w") as f:
    json.dump({"before": before, "peak": status("VmHWM")}, f)
""".replace("MB", str(MB))


def test_a_16_mb_ticket_view_is_shown_cut_and_within_200_mb(window_env, workdir):
    memory = workdir / "memory.json"
    s = Session(alone_code(CALL), dict(window_env, QL_MEMORY=str(memory)))
    try:
        snap = s.wait(has_focus("Ticket messages"), "the dialog", timeout=60)
        assert controls(snap) == [LABEL, TRANSCRIPT, BACK]
        box = [c[3] for c in top(snap)["controls"] if (c[0], c[1]) == TRANSCRIPT][0]
        # Its first 64 KB, cut at a character's start, in lines of at most 1 KB; the title cut
        # the same way.
        assert box.replace("\n", "") == "\u00e9" + "m" * (SHOWN - 2)
        assert max(len(line.encode()) for line in box.split("\n")) == 1024
        assert top(snap)["title"] == "T" * SHOWN
        s.key("Escape")
        s.wait(lambda x: x["where"] == "game", "the dialog closed")
        out = s.finish(leave=False)
    finally:
        if s.proc.poll() is None:
            s.proc.kill()
    assert out["sent"] == []
    use = json.loads(memory.read_text())
    if not os.environ.get("QL_SANITIZED"):    # a sanitizer's allocator keeps what is freed
        assert use["peak"] - use["before"] < 200 * MB, use
