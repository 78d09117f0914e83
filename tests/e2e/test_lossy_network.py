"""The client over a lossy network: between it and the scripted server a relay drops 10 % of
the datagrams each way and delays the rest by 100 ms ± 50 ms (lossyrelay). The log-in, the
lobby and its chat, a builder's round trip, a step and a chat line both ways in the game, and
the reconnection after a dropped connection all still work, as they do on a clean loopback;
another player's voice sent through it degrades without stalling the tick or the walk.
"""
import concurrent.futures
import types

import pytest

from buildfixtures import answered, checkpoint, map_text, reached, script
from conftest import client_folders
from soundfixtures import energy, read_wave
from gamefixtures import LEAVE, entry_and_play, play
from lossyrelay import lossy_relay  # noqa: F401  (fixture)
from test_net_reconnect import LOST, identification_word, login_steps, run_client
from test_screens_road import LOBBY_CHAT, lobby_steps, run

OWNER = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"
SAFE_FORM = ["enter the left x of safe zone", "enter the right x of safe zone",
             "enter the minimum y of safe zone", "enter the maximum y of safe zone",
             "enter the bottom z of safe zone", "enter the top z of safe zone"]

pytestmark = pytest.mark.slow


def patient(steps):
    """The steps with the last wait for the client to leave long enough for ENet's time-out: a
    client that ends at once after leaving may have its farewell lost, and is then seen gone
    only when its peer times out (5 to 30 s), or once the test has the relay hang up."""
    steps = list(steps)
    assert steps[-1] == ("expect_disconnect",)
    steps[-1] = {"op": "expect_disconnect", "timeout_ms": 40000}
    return steps


def farewell_may_be_lost(steps):
    """The steps without the wait for "close": through the lossy relay the client's farewell
    can be dropped, and its resending ends when leaving the game replaces the connection, so
    the server may see only the disconnect. What these walks measure is the voice and the
    walk; the steps still wait for the client to leave."""
    steps = list(steps)
    steps.remove(("expect", 0, "close"))
    return steps


def through(server, relay):
    """The server as the client sees it: its port is the relay's, and the wait for its end,
    once the client has ended, has the relay hang up for it (see patient)."""
    return types.SimpleNamespace(port=relay.port, wait=lambda timeout=None: ended(server, relay),
                                 reason=server.reason, received=server.received)


def ended(server, relay):
    """The server's exit code once the client's process has ended."""
    relay.hang_up()
    return server.wait(60)


def test_lobby_and_its_chat_both_ways(workdir, host, scripted_server, lossy_relay):
    server = scripted_server(patient(lobby_steps() + [
        ("expect", 0, "lobbychat hello there"),
        ("send", 0, "chat bo: hi ann"),
        ("expect", 0, "lobbychat again"),
        ("expect", 0, "offlinelobby ann"),
        ("expect_disconnect",),
    ]), time_limit=90)
    relay = lossy_relay(server.port)
    out = run(host, LOBBY_CHAT % relay.port, timeout=90)
    assert ended(server, relay) == 0, server.reason()
    assert out["tag"] == "back at the start"
    assert "bo: hi ann" in out["g"]["hist"]
    assert out["g"]["motd"] == "Welcome here" and out["g"]["lobbynumber"] == 2
    assert relay.counts["dropped"] > 0


def test_a_builder_round_trip_a_step_and_chat_in_the_game(workdir, host, scripted_server,
                                                          records, lossy_relay):
    record = "addsafezone safezone:1:10:2:20:0:5"
    server = scripted_server(patient(script(
        ("send", 0, "buildsafezone"),
        ("expect", 0, record),
        ("send", 0, "mapdata " + map_text(record, "x:5", "y:5", "z:0")),
        ("expect", 0, "playonmap playersafe.ogg"),
        ("expect", 0, "iamsafe"),
        checkpoint("map loaded"),
        ("expect", 12, "move_to 5 6 0"),
        ("expect", 1, "hello through the storm"),
        ("send", 1, "bo: hi ann" + OWNER + "bo"),
        checkpoint("chat heard"))), time_limit=120)
    relay = lossy_relay(server.port)
    keys = (answered(SAFE_FORM, ["1", "10", "2", "20", "0", "5"]) +
            [reached("map loaded"), "sleep_ms 300", "key UP", "sleep_ms 300",
             "key SLASH", "frames 3", "text hello through the storm", "key RETURN",
             reached("chat heard")] + LEAVE)
    out = play(host, through(server, relay), keys, watch="[g.safe, g.me.x, g.me.y]",
               timeout=90)
    assert out["state"]["watch"] == [True, 5, 6]
    assert ["sound", "chat2.ogg"] in out["calls"]        # the line from bo arrived
    played = entry_and_play(server.received())[1]
    assert played.count((0, record)) == 1 and played.count((1, "hello through the storm")) == 1
    assert relay.counts["dropped"] > 0


def test_the_log_in_and_the_reconnection_after_a_drop(workdir, host, records, scripted_server,
                                                      lossy_relay):
    word = identification_word()
    server = scripted_server(patient(
        login_steps(word) + [("sleep_ms", 500), ("disconnect",), {"op": "accept"}]
        + login_steps(word) + [("expect_disconnect",)]), time_limit=120)
    relay = lossy_relay(server.port)
    out = run_client(host, relay.port, 2, False, 100)
    assert ended(server, relay) == 0, server.reason()
    assert records.spoken().count(LOST) == 1
    # Two log-ins, each on a host of its own, one host alive in either game.
    connects = [e for e in server.log() if e.get("event") == "connect"]
    assert len(connects) == 2 and connects[0]["port"] != connects[1]["port"]
    assert [e[3] for e in out["entries"]] == [1, 1]
    assert relay.counts["dropped"] > 0


# ---- voice through the lossy network ----------------------------------------------------------

FRAME = 1920          # samples of one 40 ms voice packet at 48 kHz
VOICE_PACKETS = 200   # eight seconds of speech, one packet every 40 ms
WALK_MS = 6000

# The walk, the tick and the voice as the client met them: the time of every step, the length
# of every world tick, and the voice packets that arrived on channel 8 for the speaker.
MEASURED = r"""
import sound
assert sound.audio_ready()       # the device the voices play on (the pool here plays nothing)
g.autowalk = 1
g.voicechat2 = 1
steps, ticks, arrived = [], [], [0, 0]
_move = q.move_player
def _stepping(direction, *rest):
    steps.append(time.monotonic())
    return _move(direction, *rest)
q.move_player = _stepping
_timed_tick = q.mainloop
def _timing(*a):
    t0 = time.perf_counter()
    try:
        return _timed_tick(*a)
    finally:
        ticks.append(time.perf_counter() - t0)
q.mainloop = _timing
_request = g.n.request
def _counting():
    e = _request()
    # A packet counts once its speaker is known: the spawn comes reliably, and when the relay
    # drops it the resent spawn can come after the first voice packets, which no player takes.
    if e.type == network.event_receive and e.channel == 8:
        arrived[1] += 1
        if any(getattr(p, "name", None) == "bo" for p in g.players):
            arrived[0] += 1
    return e
g.n.request = _counting
"""
MEASURED_AFTER = ("state.update(steps=steps, ticks=ticks, arrived=arrived[0],"
                  " received=arrived[1]); sound.shutdown()")


def tone_packets(count):
    import math
    import struct

    import quorland as q
    enc = q.OpusEncoder(48000, 1, q.APPLICATION_VOIP)
    out = []
    for k in range(count):
        pcm = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * (k * FRAME + i)
                                                              / 48000))) for i in range(FRAME))
        out.append(enc.encode(pcm, FRAME))
    return out


def voiced_runs(path):
    """The stretches of the wave file where a voice plays, in milliseconds: 10 ms windows with
    sound in them, runs of them split by silence."""
    channels, rate, left, right = read_wave(str(path))
    window = rate // 100
    runs, current = [], 0
    for at in range(0, len(left) - window, window):
        if energy(left, at, at + window) + energy(right, at, at + window) > window * 2 * 20 ** 2:
            current += 10
        elif current:
            runs.append(current)
            current = 0
    if current:
        runs.append(current)
    return runs


def walk_with(host, scripted_server, lossy_relay, tmp_path, packets, name):
    """Readies one walk (its server, relay and sound output, and for the walk without voice a
    client's folders of its own, as both walks run at once); gives the function that runs it,
    which gives what the client met and the wave file of what it played."""
    voice = []
    for p in packets:
        voice += [("send_unreliable", 8, b"bo " + p), ("sleep_ms", 40)]
    if not packets:
        voice = [("sleep_ms", 40 * VOICE_PACKETS)]
    server = scripted_server(farewell_may_be_lost(patient(script(
        ("send", 0, "forcespawn 0 12 0 town bo"),
        checkpoint("voice begins"), *voice, checkpoint("voice ends")))), time_limit=120)
    relay = lossy_relay(server.port)
    wav = tmp_path / (name + ".wav")
    conf = tmp_path / (name + ".conf")
    conf.write_text("[general]\ndrivers=wave\nsample-type=int16\n[wave]\nfile=%s\n" % wav)
    env = {"ALSOFT_CONF": str(conf), "ALSOFT_DRIVERS": "wave"}
    cwd = None
    if not packets:
        cwd, own = client_folders(tmp_path / name)
        env.update(own)
    # After the last packet the client stays long enough for what is queued to play out, also
    # on a loaded machine, where the batches can fall seconds behind the speaker.
    keys = [reached("voice begins"), "hold UP", "sleep_ms %d" % WALK_MS, "release UP",
            reached("voice ends"), "sleep_ms 5000"] + LEAVE

    def walk():
        out = play(host, through(server, relay), keys, setup=MEASURED, after=MEASURED_AFTER,
                   timeout=120, env=env, cwd=cwd)
        assert relay.counts["dropped"] > 0
        return out["state"], wav
    return walk


def figures(state):
    """The walk's steps and the longest time between two of them (s), and the tick's mean
    and 99th-percentile time (ms)."""
    t = sorted(state["ticks"])
    gaps = [b - a for a, b in zip(state["steps"], state["steps"][1:])]
    return {"steps": len(state["steps"]), "longest_gap": max(gaps), "ticks": len(t),
            "mean_ms": 1000 * sum(t) / len(t), "p99_ms": 1000 * t[int(len(t) * 0.99)],
            "max_ms": 1000 * t[-1]}


def test_voice_degrades_without_stalling_the_tick_or_the_walk(workdir, host, scripted_server,
                                                               records, lossy_relay, tmp_path):
    """The player walks for six seconds while another player speaks for eight, every voice
    packet sent unreliably through the lossy relay; the same walk without voice, by a second
    client at the same time (so on a machine as busy), is the measure. The walk and the tick
    stay as without voice, and the voice plays what arrived: in batches of twenty packets or
    more, every packet that arrived but the last ones that make no batch."""
    walks = [walk_with(host, scripted_server, lossy_relay, tmp_path, [], "quiet"),
             walk_with(host, scripted_server, lossy_relay, tmp_path,
                       tone_packets(VOICE_PACKETS), "talking")]
    with concurrent.futures.ThreadPoolExecutor(len(walks)) as pool:
        (quiet_state, _), (state, wav) = [f.result() for f in [pool.submit(w) for w in walks]]
    quiet = figures(quiet_state)
    talking = figures(state)
    arrived = state["arrived"]
    runs = voiced_runs(wav)
    batches = [round(ms / 40) for ms in runs]   # a batch's packets, 40 ms each
    print("without voice", quiet, "\nwith voice", talking, "\narrived", arrived,
          "played", batches, runs)
    # The loss shows: some packets never arrive.
    assert 0.75 * VOICE_PACKETS <= state["received"] < VOICE_PACKETS
    assert batches and min(batches) >= 20
    # What played is known to a packet for each run of sound: its two ends to a 10 ms window,
    # and batches played back to back make one run that holds the short gap between them.
    played = sum(runs) / 40
    assert arrived - 19 - len(runs) <= played <= arrived + len(runs)
    # Six seconds of walking at one step each 200 ms, with voice as without.
    assert abs(talking["steps"] - quiet["steps"]) <= 1 and talking["steps"] >= 28
    assert talking["longest_gap"] <= max(quiet["longest_gap"], 0.2) + 0.05
    assert talking["mean_ms"] <= 2 * quiet["mean_ms"] + 0.5
    assert talking["p99_ms"] <= 2 * quiet["p99_ms"] + 2.0
