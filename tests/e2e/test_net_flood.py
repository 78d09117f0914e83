"""A server that floods the client while the client polls nothing.

The received messages wait in the network helper's queue until they are polled; the queue is
bounded in bytes, and a server that sends past the bound loses its connection. The run is a
fresh host process so that its resident memory is the client's alone.
"""
import json

from test_login import PRELUDE, config_id_word, names

MB = 1 << 20
QUEUE_LIMIT = 32 * MB          # the helper's default bound
MARGIN = 8 * MB                # the event records, allocator slack, ENet's own buffers
FLOOD_SIZE = 4096
FLOOD_COUNT = 24000            # 94 MB: three times the bound

FLOOD_BODY = r"""
import time
def rss():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024

def server_log():
    try:
        with open(%(log)r, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]
    except FileNotFoundError:
        return []

n = network.network()
n.setup_client(20, 500)
n.connect("127.0.0.1", %(port)d)
end = time.monotonic() + 10
while n.request().type != network.event_connect and time.monotonic() < end:
    time.sleep(0.001)
base = peak = rss()
# A modal wait: nothing polls until the server has dropped us or has sent everything.
end = time.monotonic() + 60
settle = None
while time.monotonic() < end:
    peak = max(peak, rss())
    seen = [e.get("event") for e in server_log()]
    if "disconnect" in seen or "done" in seen:
        break
    if "flood" in seen:
        settle = settle or time.monotonic() + 1.0
        if time.monotonic() > settle:
            break
    time.sleep(0.01)
for _ in range(20):
    peak = max(peak, rss())
    time.sleep(0.01)
flooded = rss()
received = disconnects = queued = 0
others = []
end = time.monotonic() + 10
while time.monotonic() < end:
    e = n.request()
    if e.type == network.event_receive:
        received += 1
        queued += len(e.message)
    elif e.type == network.event_disconnect:
        disconnects += 1
        break
    elif e.type != network.event_none:
        others.append(e.type)
for _ in range(100):                    # nothing follows the one disconnect
    e = n.request()
    if e.type != network.event_none:
        others.append(e.type)
    time.sleep(0.001)
drained = rss()
calls.append(["flood", {"base": base, "peak": peak, "flooded": flooded, "drained": drained,
                        "received": received, "queued": queued, "disconnects": disconnects,
                        "others": others}])
print("FLOOD " + json.dumps(calls[-1][1]), flush=True)

# The client goes on: a new log-in on a fresh connection.
g.n = n
g.netport = %(port2)d
g.timeouttime = 20000
q._run_screens(q.testlogin)
n.disconnect_peer_softly(n.peer)
n.destroy()
done()
"""


def test_a_flood_past_the_queue_bound_drops_the_server_and_the_client_logs_in_again(
        workdir, host, scripted_server):
    flood = scripted_server([
        {"op": "flood", "channel": 0, "size": FLOOD_SIZE, "count": FLOOD_COUNT},
        {"op": "expect_disconnect", "timeout_ms": 20000}], time_limit=90)
    word = config_id_word()
    again = scripted_server([
        ("expect", 0, word), ("expect", 0, word), ("expect", 0, "login ann pw 1.0 cid1"),
        ("send", 0, "x 3"), ("send", 0, "loggedin"), ("expect_disconnect",)], time_limit=90)
    r = host(PRELUDE + FLOOD_BODY % {"port": flood.port, "log": flood.log_path,
                                     "port2": again.port}, timeout=120)
    figures = json.loads([l for l in r.stdout.splitlines() if l.startswith("FLOOD ")][0][6:])
    print("flood figures:", {k: (v / MB if k in ("base", "peak", "flooded", "drained") else v)
                             for k, v in figures.items()})

    growth = figures["peak"] - figures["base"]
    assert growth < QUEUE_LIMIT + MARGIN, "grew by %.1f MB" % (growth / MB)
    # Once the queue is taken, the memory of the flood is given back.
    assert figures["drained"] - figures["base"] < MARGIN, figures
    assert figures["disconnects"] == 1 and figures["others"] == []
    # What was queued before the bound is still delivered, then the loss; no more than the bound.
    assert 0 < figures["queued"] <= QUEUE_LIMIT
    assert figures["queued"] == figures["received"] * FLOOD_SIZE
    assert flood.wait() == 0, flood.reason()
    sent = [e["sent"] for e in flood.log() if e.get("event") == "flood"]
    assert sent and sent[0] < FLOOD_COUNT

    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    calls = json.loads([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])["calls"]
    assert again.wait() == 0, again.reason()
    games = names(calls, "game")
    assert len(games) == 1 and games[0][1][0] == 3   # "x 3" from the new connection
