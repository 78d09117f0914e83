"""The network client on a scripted loopback server: framing, threads, long waits, hosts."""
import os
import threading
import time

import pytest

from netfixtures import add_module_path, scripted_server  # noqa: F401  (fixture)

add_module_path()
import network  # noqa: E402


def poll_until(n, done, limit_s=10.0):
    """Polls n until done(event) is true for one event; returns every non-empty event seen."""
    seen = []
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        e = n.request()
        if e.type != network.event_none:
            seen.append(e)
            if done(e):
                return seen
        else:
            time.sleep(0.001)
    pytest.fail("no such event within %s s; saw %r" % (limit_s, seen))


def connected_client(port):
    n = network.network()
    n.setup_client(20, 500)
    assert n.host is not None
    n.connect("127.0.0.1", port)
    poll_until(n, lambda e: e.type == network.event_connect)
    return n


def receive(n, count, limit_s=10.0):
    got = []
    end = time.monotonic() + limit_s
    while len(got) < count and time.monotonic() < end:
        e = n.request()
        if e.type == network.event_receive:
            got.append((e.channel, e.message))
        elif e.type == network.event_disconnect:
            pytest.fail("connection lost; received so far %r" % got)
        else:
            time.sleep(0.001)
    assert len(got) == count, got
    return got


def close(n):
    if n.peer is not None:
        n.disconnect_peer_softly(n.peer)
        n.peer = None
    n.destroy()


def test_texts_from_main_and_four_workers_arrive_whole_once_and_in_order(scripted_server):
    per_thread = 120
    senders = ["main", "w1", "w2", "w3", "w4"]
    channels = {"main": (0, 1), "w1": (1, 2), "w2": (2, 3), "w3": (3, 1), "w4": (4, 2)}

    def text(who, channel, i):
        # Short lines, lines with blanks and line feeds, and a few far over one datagram.
        body = ("ünïcödé line\nwith  blanks " * 300) if i % 17 == 0 else ("x" * (i % 5))
        return "%s %d %d %s" % (who, channel, i, body)

    total = len(senders) * per_thread
    server = scripted_server([("expect", 0, "start"), ("expect_any", None, total),
                              ("expect", 19, "end")], step_timeout_ms=20000)
    n = connected_client(server.port)
    n.send_reliable(0, "start", 0)
    go = threading.Event()

    def work(who):
        go.wait(5)
        for i in range(per_thread):
            ch = channels[who][i % 2]
            n.send_reliable(0, text(who, ch, i), ch)

    workers = [threading.Thread(target=work, args=(w,)) for w in senders[1:]]
    for w in workers:
        w.start()
    go.set()
    for i in range(per_thread):
        ch = channels["main"][i % 2]
        n.send_reliable(0, text("main", ch, i), ch)
        n.request()   # the main thread is polling while the workers send
    for w in workers:
        w.join(20)
    n.send_reliable(0, "end", 19)
    assert server.wait() == 0, server.reason()
    close(n)

    got = server.received()
    assert got[0] == (0, "start") and got[-1] == (19, "end")
    body = got[1:-1]
    assert len(body) == total
    expected = {(who, ch): [text(who, ch, i) for i in range(per_thread) if channels[who][i % 2] == ch]
                for who in senders for ch in channels[who]}
    seen = {key: [] for key in expected}
    for channel, message in body:
        who, ch = message.split(" ", 2)[:2]
        assert int(ch) == channel
        seen[(who, channel)].append(message)
    assert seen == expected
    assert all(entry.get("reliable") for entry in server.log() if "channel" in entry)


def test_server_messages_keep_their_kind_and_the_counters_grow(scripted_server):
    big = "mapdata " + "\n".join("platform:%d:%d:0:10:0:0:grass" % (i, i + 1) for i in range(4000))
    voice = bytes(range(256)) * 2
    server = scripted_server([
        ("expect", 0, "hello"),
        ("expect", 5, voice),
        ("send", 0, "loggedin"),
        ("send", 7, voice),
        ("send", 8, b"alice " + voice),
        ("send", 1, "line one\nline  two"),
        ("send", 2, b"bad \xff\xfe utf-8"),
        ("send", 0, big),
        ("expect", 0, "bye"),
    ])
    n = network.network()
    assert n.get_total_sent_data() == 0 and n.get_total_received_data() == 0
    n.setup_client(20, 500)
    n.connect("127.0.0.1", server.port)
    poll_until(n, lambda e: e.type == network.event_connect)
    n.send_reliable(0, "hello", 0)
    n.send_unreliable(0, voice, 5)
    got = receive(n, 6)
    sent_before_bye = n.get_total_sent_data()
    n.send_reliable(0, "bye", 0)
    assert server.wait() == 0, server.reason()

    assert got[:4] == [(0, "loggedin"), (7, voice), (8, b"alice " + voice), (1, "line one\nline  two")]
    assert got[4][0] == 2 and isinstance(got[4][1], str) and "\ufffd" in got[4][1]
    assert got[5] == (0, big)
    voice_entry = [e for e in server.log() if e.get("channel") == 5]
    assert voice_entry and voice_entry[0]["reliable"] is False
    assert sent_before_bye >= len("hello") + len(voice)
    assert n.get_total_received_data() >= len(big) + 3 * len(voice)
    time.sleep(0.2)
    assert n.get_total_sent_data() > sent_before_bye
    close(n)


def test_pending_and_wait_tell_the_next_event_and_leave_it_for_request(scripted_server):
    server = scripted_server([("send", 0, "one"), ("send", 8, b"bob \x01"), ("expect", 0, "bye")])
    n = network.network()
    assert n.pending() == (network.event_none, 0)          # no host yet
    start = time.monotonic()
    assert n.wait(0.05) is False and time.monotonic() - start >= 0.04
    n.setup_client(20, 500)
    n.connect("127.0.0.1", server.port)
    seen = []
    for _ in range(3):
        assert n.wait(10) is True                           # as soon as one is there
        kind = n.pending()
        assert n.wait(10) is True and n.pending() == kind  # at once: nothing was taken
        e = n.request()
        assert (e.type, e.channel) == kind
        seen.append((e.type, e.channel, e.message))
    assert seen == [(network.event_connect, 0, ""), (network.event_receive, 0, "one"),
                    (network.event_receive, 8, b"bob \x01")]
    assert n.pending() == (network.event_none, 0)
    start = time.monotonic()
    assert n.wait(0.05) is False and time.monotonic() - start >= 0.04
    n.send_reliable(0, "bye", 0)
    assert server.wait() == 0, server.reason()
    close(n)


@pytest.mark.slow
def test_forty_seconds_without_polling_keep_the_connection(scripted_server):
    server = scripted_server([
        ("expect", 0, "before the wait"),
        ("sleep_ms", 3000),
        ("send", 0, "sent during the wait"),
        ("sleep_ms", 30000),
        ("send", 3, "sent late in the wait"),
        {"op": "expect", "channel": 0, "text": "after the wait", "timeout_ms": 30000},
    ], time_limit=120)
    n = connected_client(server.port)
    n.send_reliable(0, "before the wait", 0)
    time.sleep(40)   # a modal box that polls nothing
    n.send_reliable(0, "after the wait", 0)
    got = receive(n, 2)
    assert got == [(0, "sent during the wait"), (3, "sent late in the wait")]
    assert server.wait() == 0, server.reason()
    assert {"event": "disconnect"} not in server.log()
    close(n)


def _net_thread_wakeups():
    """{thread id: voluntary context switches} of this process's network service threads."""
    out = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/comm" % tid) as f:
                if f.read().strip() != "ql-net":
                    continue
            with open("/proc/self/task/%s/status" % tid) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        out[tid] = int(line.split()[1])
        except FileNotFoundError:
            continue
    return out


def test_an_idle_connection_wakes_its_thread_seldom_and_sends_still_go_at_once(scripted_server):
    rounds = 5
    steps = [("expect", 0, "hello"), ("sleep_ms", 2500), ("send", 0, "after the quiet")]
    for i in range(rounds):
        steps += [("expect", 0, "ping %d" % i), ("send", 0, "pong %d" % i)]
    server = scripted_server(steps, time_limit=30)
    before = set(_net_thread_wakeups())
    n = connected_client(server.port)
    n.send_reliable(0, "hello", 0)
    time.sleep(0.5)                                        # the greeting acknowledged
    mine = {t: c for t, c in _net_thread_wakeups().items() if t not in before}
    assert len(mine) == 1
    time.sleep(1.5)
    woken = {t: c for t, c in _net_thread_wakeups().items() if t in mine}
    (tid, start), = mine.items()
    # Serving every 10 ms would be about 150 wake-ups; the keep-alive pings need a few.
    assert woken[tid] - start < 50
    assert receive(n, 1) == [(0, "after the quiet")]
    # A send after a quiet while goes at once, not at the next keep-alive service: each round
    # trip on the loopback takes a few milliseconds (a send left for the service would take
    # 50 ms on average).
    trips = []
    for i in range(rounds):
        time.sleep(0.23)                                   # at a new place in each period
        t = time.monotonic()
        n.send_reliable(0, "ping %d" % i, 0)
        assert receive(n, 1) == [(0, "pong %d" % i)]
        trips.append(time.monotonic() - t)
    assert sorted(trips)[rounds // 2] < 0.03, trips
    assert server.wait() == 0, server.reason()
    close(n)


def _fds_and_threads():
    return len(os.listdir("/proc/self/fd")), len(os.listdir("/proc/self/task"))


def test_setup_client_again_frees_the_former_host(scripted_server):
    first = scripted_server([("expect", 0, "first"), ("send", 0, "ack"), ("send", 0, "stale"),
                             ("expect_disconnect",)])
    second = scripted_server([("expect", 0, "second")])
    n = connected_client(first.port)
    n.send_reliable(0, "first", 0)
    poll_until(n, lambda e: e.type == network.event_receive and e.message == "ack")
    time.sleep(0.2)   # "stale" is now waiting in the former host's queue

    n.setup_client(20, 500)
    assert first.wait() == 0, first.reason()   # the server saw the former connection go
    n.connect("127.0.0.1", second.port)
    events = poll_until(n, lambda e: e.type == network.event_connect)
    assert [e.type for e in events] == [network.event_connect]   # nothing of the former host
    n.send_reliable(0, "second", 0)
    assert second.wait() == 0, second.reason()
    close(n)

    before = _fds_and_threads()
    for _ in range(30):
        n.setup_client(20, 500)
        n.connect("127.0.0.1", second.port)   # nobody listens there any more
    n.destroy()
    time.sleep(0.1)
    assert _fds_and_threads() == before
    assert n.host is None


def test_soft_disconnect_delivers_what_was_sent_just_before(scripted_server):
    last_words = "inventory\n" + "item=1\n" * 20000
    server = scripted_server([("expect", 0, "hello"), ("expect", 0, last_words),
                              ("expect", 0, "close"), ("expect_disconnect",)])
    n = connected_client(server.port)
    n.send_reliable(0, "hello", 0)
    n.send_reliable(0, last_words, 0)
    n.send_reliable(0, "close", 0)
    n.disconnect_peer_softly(n.peer)
    n.peer = None
    n.destroy()
    assert n.host is None
    assert n.request().type == network.event_none
    assert server.wait() == 0, server.reason()


def test_a_lost_connection_is_one_disconnect_event_and_polls_never_fail(scripted_server):
    server = scripted_server([("expect", 0, "hi"), ("disconnect",)])
    n = connected_client(server.port)
    n.send_reliable(0, "hi", 0)
    events = poll_until(n, lambda e: e.type == network.event_disconnect)
    assert [e.type for e in events] == [network.event_disconnect]
    assert server.wait() == 0, server.reason()
    n.send_reliable(0, "nobody hears this", 0)   # lost without notice, no exception
    for _ in range(200):
        assert n.request().type == network.event_none
        time.sleep(0.001)
    close(n)
    assert n.request().type == network.event_none


def test_sends_from_workers_while_hosts_come_and_go():
    n = network.network()
    n.setup_client(20, 500)
    stop = threading.Event()
    errors = []

    def hammer():
        try:
            i = 0
            while not stop.is_set():
                n.send_reliable(0, "line %d" % i, i % 20)
                n.send_unreliable(0, b"\x01\x02", 5)
                i += 1
        except Exception as e:   # a failure must reach the test, not vanish with the thread
            errors.append(e)

    workers = [threading.Thread(target=hammer) for _ in range(4)]
    for w in workers:
        w.start()
    try:
        for _ in range(20):
            n.setup_client(20, 500)
            n.connect("127.0.0.1", 9)
            n.request()
            n.destroy()
            assert n.request().type == network.event_none
    finally:
        stop.set()
        for w in workers:
            w.join(10)
    assert not errors
    assert not any(w.is_alive() for w in workers)


def test_the_scripted_server_reports_a_mismatch_and_a_silent_client(scripted_server):
    wrong = scripted_server([("expect", 0, "login")])
    silent = scripted_server([("expect", 0, "anything")], step_timeout_ms=300)
    n = connected_client(wrong.port)
    n.send_reliable(0, "logout", 0)
    assert wrong.wait() == 2 and "'logout'" in wrong.reason()
    close(n)
    n = connected_client(silent.port)
    assert silent.wait() == 3 and "time-out" in silent.reason()
    close(n)


def test_the_world_answers_identified_clients_only(world_server):
    import qlconfig
    word = qlconfig.get("client_identification_word")
    stranger = connected_client(world_server.port)
    stranger.send_reliable(0, "lobbylogin 1.0 cid stranger", 0)
    n = connected_client(world_server.port)
    for text in (word, word, "lobbylogin 1.0 cid alice"):
        n.send_reliable(0, text, 0)
    assert receive(n, 4) == [(0, "motd Welcome to the local Quorland server."),
                             (0, "addlobbyplayer alice"), (0, "lobbynumber 1"), (0, "lobbyloggedin")]
    n.send_reliable(0, "login alice secret 1.0 cid", 0)
    got = receive(n, 7)
    assert got[0][1].startswith("mapdata mapname:main\n")
    assert [m for _, m in got[1:]] == ["x 5", "y 5", "z 0", "facing 0",
                                       "motd Welcome to the local Quorland server.", "loggedin"]
    assert stranger.request().type == network.event_none
    close(stranger)
    close(n)
    with open(os.path.join(world_server.folder, "received.jsonl"), encoding="utf-8") as f:
        assert "secret" not in f.read()


# Many more messages than fit, so that the server cannot have handed them all over before
# the client drops it, however busy the machine.
@pytest.mark.parametrize("size, count", [(4096, 2000), (0, 40000)])
def test_a_flood_past_the_queue_bound_is_one_disconnect_after_what_fit(scripted_server,
                                                                      monkeypatch, size, count):
    # 64 KB: sixteen 4 KB messages, or about a thousand empty ones, since every event counts
    # for its record too.
    limit = 64 * 1024
    monkeypatch.setenv("QL_NET_QUEUE_LIMIT", str(limit))
    # The flood begins once the client has taken its connect event, which counts in the
    # queue too while it waits there.
    server = scripted_server([
        ("expect", 0, "flood"),
        {"op": "flood", "channel": 2, "size": size, "count": count},
        {"op": "expect_disconnect", "timeout_ms": 10000}], time_limit=30)
    n = connected_client(server.port)
    n.send_reliable(0, "flood", 0)
    assert n._native.queue_limit == limit
    assert server.wait() == 0, server.reason()   # the client dropped the server mid-flood
    sent = [e["sent"] for e in server.log() if e.get("event") == "flood"]
    assert sent and sent[0] < count
    events = poll_until(n, lambda e: e.type == network.event_disconnect)
    received = events[:-1]
    assert received and all(e.type == network.event_receive and e.channel == 2 and
                            len(e.message) == size for e in received)
    assert len(received) * (size + 64) <= limit < (len(received) + 1) * (size + 64)
    for _ in range(100):
        assert n.request().type == network.event_none
    assert n._native.queued_bytes == 0
    close(n)


def test_the_native_client_is_given_only_where_the_send_is_the_modules_own():
    class Own(network.network):
        pass

    class Other(network.network):
        def send_unreliable(self, peer, data, channel):
            return False
    shadowed, odd_peer = network.network(), network.network()
    shadowed.send_unreliable = lambda peer, data, channel: False
    odd_peer._peer_ok = lambda peer: False
    for obj in (network.network(), Own()):
        assert network.native_client(obj) is obj._native
    for obj in (Other(), shadowed, odd_peer, object(), None):
        assert network.native_client(obj) is None


def test_a_message_queued_through_the_native_interface_arrives_as_a_send_does(scripted_server):
    import ctypes
    import _qlnet

    class Api(ctypes.Structure):
        _fields_ = [("version", ctypes.c_int),
                    # with the GIL held
                    ("client_of", ctypes.PYFUNCTYPE(ctypes.c_void_p, ctypes.py_object)),
                    # called here without it
                    ("send", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p,
                                              ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_longlong)))]
    pointer = ctypes.pythonapi.PyCapsule_GetPointer
    pointer.restype, pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    api = Api.from_address(pointer(_qlnet.c_api, b"_qlnet.c_api"))
    assert api.version == 1 and api.client_of(object()) is None

    server = scripted_server([("expect", 6, b"\x01 by the method"), ("expect", 6, b"\x02 queued"),
                              ("expect", 0, "the last"), ("expect_disconnect",)])
    n = connected_client(server.port)
    client = api.client_of(network.native_client(n))
    n.send_unreliable(0, b"\x01 by the method", 6)
    queued, at = b"\x02 queued", ctypes.c_longlong(0)
    before = time.monotonic_ns()
    assert api.send(client, queued, len(queued), 6, 0, ctypes.byref(at)) == 1
    # The moment it was in the queue, on the monotonic clock.
    assert before <= at.value <= time.monotonic_ns()
    assert api.send(client, queued, len(queued), 300, 0, None) == 0      # no such channel
    n.send_reliable(0, "the last", 0)
    close(n)
    assert server.wait() == 0, server.reason()
