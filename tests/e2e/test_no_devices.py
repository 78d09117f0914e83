"""No devices: no microphone, no audio output and no speech server. The client loads, starts,
logs in and plays, and says once what is missing (the speech server, which cannot be heard, in
the client's log and on the terminal).

ALSA is given a configuration with no usable device (PortAudio then opens neither stream),
OpenAL is given no driver it knows, and no speech server runs (the tests never start one).
"""
import os

import pytest

from audiofixtures import alsa_file_device, audio_env
from gamefixtures import LEAVE, entry_and_play, play
from test_own_files import data_folder, start  # noqa: F401  (fixture)
from webfixtures import web_server  # noqa: F401  (fixture)

MICROPHONE = ("No microphone was found. Voice chat cannot send your voice until one is "
              "connected and the game is started again.")
OUTPUT = "No audio output was found. The game goes on without sound."
SPEECH = "Speech is not available"


@pytest.fixture
def no_devices(workdir, monkeypatch):
    for k, v in audio_env(alsa_file_device(workdir.parent / "dev", capture=False,
                                           playback=False)).items():
        monkeypatch.setenv(k, v)
    monkeypatch.setenv("ALSOFT_DRIVERS", "nonesuch")


def test_a_start_without_devices_logs_in_and_says_once_what_is_missing(no_devices, start):
    out = start()
    assert out["seen"]["netport"] == out["server"].port           # logged in, and played
    assert out["spoken"].count(MICROPHONE) == 1
    assert out["spoken"].count(OUTPUT) == 1
    with open(os.path.join(data_folder(), "client.log"), encoding="utf-8") as f:
        log = f.read()
    assert log.count(SPEECH) == 1
    assert log.count(MICROPHONE) == 1 and log.count(OUTPUT) == 1


def test_play_without_devices_walks_chats_and_leaves(no_devices, host, scripted_server):
    server = scripted_server([("expect_any", 0, 7), ("expect", 12, "move_to 50 51 0"),
                              ("expect", 1, "nobody hears me"), ("send", 1, "bo: hi"),
                              ("expect", 0, "close"), ("expect_disconnect",)])
    keys = (["sleep_ms 300", "key UP", "sleep_ms 300", "key v", "frames 3", "key v",
             "key SLASH", "frames 3", "text nobody hears me", "key RETURN", "sleep_ms 500"]
            + LEAVE)
    out = play(host, server, keys, setup="""
g.me.x, g.me.y, g.me.z = 50, 50, 0
g.voicechat2 = True
out_streams = [q.pstream, q.pstream2]
""", after="""
state["streams"] = [s is None for s in out_streams]
state["ticks"] = len([c for c in calls if c == ["tick"]])
""")
    assert out["state"]["streams"] == [True, True]
    assert out["state"]["ticks"] > 10
    played = entry_and_play(server.received())[1]
    assert (12, "move_to 50 51 0") in played and (1, "nobody hears me") in played
