"""The volume keys of play: master volume (End, Home), the map stream (Shift+Page Down/Up),
the map music and its file (Alt+Page Down/Up) and the video audio (Shift+End, Shift+Home)."""
import os

from gamefixtures import LEAVE, entry_and_play, play

SETUP = """
import sound
gains = []
sound.listener._set_gain = lambda v: calls.append(["gain", v])
_holding = q.key_holding
def holding(code, *rest):
    fired = _holding(code, *rest)
    if fired and code == events.K_END:
        calls.append(["end"])
    return fired
q.key_holding = holding
class Player:
    def __init__(self, volume, broken=False):
        self.volume, self.broken = volume, broken
    def audio_get_volume(self):
        if self.broken:
            raise RuntimeError("gone")
        return self.volume
    def audio_set_volume(self, v):
        calls.append(["set", v])
        self.volume = v
    def stop(self):
        pass
    def release(self):
        pass
class Music:
    # The sound layer keeps the volume as a fraction, whatever it was given.
    _volume = 0.0
    @property
    def volume(self):
        return self._volume
    @volume.setter
    def volume(self, v):
        self._volume = float(v)
    def __getattr__(self, attr):
        return lambda *a: None
g.mapmusic = Music()
"""


def test_master_volume_steps_in_floating_point_and_ends_the_pass_at_its_bounds(
        workdir, host, scripted_server):
    server = scripted_server([("expect_disconnect",)])
    keys = ["key END", "frames 2"] * 11 + ["key HOME", "frames 2"] + ["key LSHIFT+END"]
    out = play(host, server, keys + LEAVE, setup=SETUP + "g.mastervolume = 1.0",
               watch="g.mastervolume")
    calls = out["calls"]
    gains = [c[1] for c in calls if c[0] == "gain"]
    assert gains[8:10] == [0.10000000000000014, 1e-08] and len(gains) == 11
    assert abs(gains[-1] - 0.1) < 1e-12      # Home from about 1.4e-16
    # The eleventh End is refused: its pass ends before the world tick; the others tick.
    ends = [i for i, c in enumerate(calls) if c == ["end"]]
    assert len(ends) == 11
    for i in ends[:10]:
        assert ["tick"] in calls[i:calls.index(["frame"], i)]
    assert ["tick"] not in calls[ends[10]:calls.index(["frame"], ends[10])]
    assert abs(out["state"]["watch"] - 0.1) < 1e-12
    assert entry_and_play(server.received())[1] == [(0, "close")]


def test_stream_music_and_video_volumes(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    keys = ["key LSHIFT+PAGEDOWN", "frames 2", "key LSHIFT+PAGEUP", "frames 2",
            "key LALT+PAGEDOWN", "frames 2", "key LALT+PAGEDOWN", "frames 2",
            "key LALT+PAGEUP", "frames 2",
            "key LSHIFT+HOME", "frames 2", "key LSHIFT+HOME", "frames 2",
            "wait_speech max volume"]
    out = play(host, server, keys + LEAVE, setup=SETUP + """
class Stream:
    def audio_set_volume(self, v):
        calls.append(["stream", v])
    stop = release = lambda self: None
g.stream = Stream()
g.volumestream = 295
g.media_player = Player(95)
""", watch="[g.volumestream, g.mapmusic.volume]")
    calls = out["calls"]
    assert [c[1] for c in calls if c[0] == "stream"] == [285, 295]
    assert out["state"]["watch"] == [295, -1]
    with open("musicvolume.txt") as f:
        assert f.read() == "-1"
    # Raised to 100 and no further.
    assert [c[1] for c in calls if c[0] == "set"] == [100]
    assert "max volume" in records.spoken()


def test_video_volume_goes_to_0_muted_and_a_broken_player_ends_the_pass(
        workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    os.mkdir("musicvolume.txt")      # the music file cannot be written: the value is kept
    keys = ["key LSHIFT+END", "wait_speech muted", "frames 2",
            "key LALT+PAGEDOWN", "frames 2"]
    out = play(host, server, keys + LEAVE, setup=SETUP + """
g.media_player = Player(5)
_mp = g.media_player
""", watch="[_mp.volume, g.mapmusic.volume]")
    assert out["state"]["watch"] == [0, -1]
    assert records.spoken().count("muted") == 1

    server = scripted_server([("expect_disconnect",)])
    out = play(host, server, ["key LSHIFT+END", "frames 2"] + LEAVE,
               setup=SETUP + "g.media_player = Player(50, broken=True)")
    calls = out["calls"]
    frames = [i for i, c in enumerate(calls) if c == ["frame"]]
    # The pass of Shift+End alone has no world tick; nothing was set.
    assert len([f for f in frames if f > 0 and calls[f - 1] != ["tick"]]) == 1
    assert not [c for c in calls if c[0] == "set"]
