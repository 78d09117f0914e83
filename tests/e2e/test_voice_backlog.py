"""The microphone sends only what it heard after the player switched it on, with a desktop's
sound server as the microphone: PulseAudio keeps what the client does not read (the stream is
opened when the client loads and read only while voice goes out), where ALSA's own devices let
it overrun.

The room the microphone hears says one tone (BEFORE) while the microphone is off, from a moment
after it went off until a moment before it may be switched on again, and another (AFTER)
otherwise; no packet the server receives may hold the first tone.
"""
import pytest

from audiofixtures import PulseRoom, pulse_missing, tone_power
from gamefixtures import LEAVE, play

FRAME = 1920
BEFORE, AFTER = 500, 1500         # Hz; whole periods in 20 ms

ROOM = r"""
from audiofixtures import RoomSound
_state = {"on": False, "since": time.monotonic()}
def _room():
    # BEFORE from 0.3 s after the microphone went off (or the start) to 2.5 s after it; each
    # switching on in the tests below comes 3 s or more after that.
    on = bool(g.recording or g.recording2)
    now = time.monotonic()
    if on != _state["on"]:
        _state.update(on=on, since=now)
    return %d if not on and 0.3 <= now - _state["since"] <= 2.5 else %d
room = RoomSound(_room)
""" % (BEFORE, AFTER)


@pytest.fixture
def pulse_room(tmp_path):
    missing = pulse_missing()
    if missing:
        # tools/install-deps --test installs them; only a machine whose sound server conflicts
        # with PulseAudio (pipewire-pulse) goes without.
        pytest.skip("%s is not installed" % missing)
    room = PulseRoom(tmp_path / "pulse")
    yield room
    room.stop()


def heard(packets):
    """Each packet decoded: "before", "after" or "neither" by its stronger tone."""
    import quorland as q
    dec = q.OpusDecoder(48000, 1)
    out = []
    for p in packets:
        pcm = dec.decode(p, FRAME)
        before, after = tone_power(pcm, BEFORE), tone_power(pcm, AFTER)
        loud = max(before, after) > 1e5
        out.append("neither" if not loud else "before" if before > after else "after")
    return out


@pytest.mark.parametrize("scenario", ["voice key", "server's switch"])
def test_what_the_microphone_heard_while_off_is_not_sent(workdir, host, scripted_server,
                                                        pulse_room, scenario):
    if scenario == "voice key":
        # The second kind: V switches the microphone on for a second, twice, three seconds
        # apart (the room said BEFORE for most of each wait).
        server = scripted_server([("expect_disconnect",)], time_limit=60)
        keys = ["sleep_ms 3000", "key v", "sleep_ms 1000", "key v",
                "sleep_ms 3000", "key v", "sleep_ms 1000", "key v"]
        channel, seconds = 6, 2
    else:
        # The first kind: the server switches the transmission on for a second, four seconds
        # after the connection.
        server = scripted_server([("sleep_ms", 4000), ("send", 0, "enable_voice_chat"),
                                  ("sleep_ms", 1000), ("send", 0, "disable_voice_chat"),
                                  ("expect_disconnect",)], time_limit=60)
        keys = ["wait_speech Voice transmission turned on", "sleep_ms 1500"]
        channel, seconds = 5, 1
    out = play(host, server, keys + LEAVE, setup=ROOM, after="room.stop()",
               env=pulse_room.env, timeout=90)
    packets = [m for ch, m in server.received() if ch == channel]
    kinds = heard(packets)
    assert kinds.count("before") == 0, kinds
    # One packet per 40 ms of the time the microphone was on, and no more.
    assert 0.6 * 25 * seconds <= len(packets) <= 1.5 * 25 * seconds, kinds
    assert kinds.count("after") >= 0.6 * 25 * seconds
