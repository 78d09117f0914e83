"""The client over a lossy network: between it and the scripted server a relay drops 10 % of
the datagrams each way and delays the rest by 100 ms ± 50 ms (lossyrelay). The log-in, the
lobby and its chat, a builder's round trip, a step and a chat line both ways in the game, and
the reconnection after a dropped connection all still work, as they do on a clean loopback.
"""
import types

import pytest

from buildfixtures import answered, checkpoint, map_text, reached, script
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
    only when its peer times out (5 to 30 s)."""
    steps = list(steps)
    assert steps[-1] == ("expect_disconnect",)
    steps[-1] = {"op": "expect_disconnect", "timeout_ms": 40000}
    return steps


def through(server, relay):
    """The server as the client sees it: its port is the relay's, and the wait for its end
    allows for the farewell's time-out (see patient)."""
    return types.SimpleNamespace(port=relay.port, wait=lambda timeout=None: server.wait(60),
                                 reason=server.reason, received=server.received)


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
    assert server.wait() == 0, server.reason()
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
    assert server.wait() == 0, server.reason()
    assert records.spoken().count(LOST) == 1
    # Two log-ins, each on a host of its own, one host alive in either game.
    connects = [e for e in server.log() if e.get("event") == "connect"]
    assert len(connects) == 2 and connects[0]["port"] != connects[1]["port"]
    assert [e[3] for e in out["entries"]] == [1, 1]
    assert relay.counts["dropped"] > 0
