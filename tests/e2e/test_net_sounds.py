"""The sound commands of channel 0, in process: the real client module and dispatch, with the
sound pools, the server loop, the named-loop sounds, the clipboard and the sleep objects
recorded."""
import os
import types

import pytest

from netstandins import calls, w  # noqa: F401  (fixture)

ME = (1, 2, 3)


def play3d(pool, name, x, y, z, *extra):
    return (pool + ".play_3d", name) + ME + (x, y, z, "theta", False) + extra


@pytest.mark.parametrize("message, played, sent", [
    ("play_s bell.ogg", [("p.play_stationary", "bell.ogg", False)], []),
    ("play_s bell.ogg extra words", [("p.play_stationary", "bell.ogg", False)], []),
    # One field fails the word's test: the message is spoken as a notice.
    ("play_s", [("speak", "play_s")], []),
    ("distsound horn 5 6 7 main", [play3d("distpool", "horn.ogg", 5, 6, 7)], []),
    ("distsound horn 5 6 7 town", [], []),
    ("distsound horn 5 6 7", [("speak", "distsound horn 5 6 7")], []),
    ("ogg_file 4 5 6 main big bell ring", [play3d("p", "big bell ring", 4, 5, 6, True)],
     [("playonmap big bell ring.ogg", 0)]),
    ("ogg_file 4 5 6 main", [play3d("p", "ogg_file 4 5 6 main", 4, 5, 6, True)],
     [("playonmap ogg_file 4 5 6 main.ogg", 0)]),
    ("ogg_file 4.5 -5 6 main a.ogg", [play3d("p", "a.ogg", 4.5, -5, 6, True)],
     [("playonmap a.ogg.ogg", 0)]),
    ("ogg_file 4 5 6 town a.ogg", [], []),
    ("gorme", [("p.play_stationary", "warn3.ogg", False),
               ("speak", "A player on your current Map has invissibled! be careful!")], []),
    # Malformed: too few fields, or a number the client cannot hold.
    ("ogg_file 4 5 6", [], []),
    ("ogg_file 1e400 5 6 main a.ogg", [], []),
    ("distsound horn 5 1e999 7 main", [], []),
])
def test_one_shot_sounds(w, message, played, sent):
    w.pump(message)
    assert w.log == played
    assert w.net.sent == sent


LONG = "s" * (1 << 20)        # a sound name far longer than a file name can be


@pytest.mark.parametrize("message", [
    "play_s " + LONG, "playrange %s 0 1 0 1 0 1" % LONG, "distsound %s 1 2 3 main" % LONG,
    "ogg_file 1 2 3 main " + LONG, "ogg_file 1 2 3 main a " + LONG, "loopstart " + LONG,
    "loop_s " + LONG, "internal_play_s " + LONG, "voice_chat 1 2 3 main " + LONG,
    (3, LONG + " 1 2 3 main"), (4, "createmsound m1 %s 1 2 3 main 0" % LONG),
    # Names that leave the sound folder are refused the same way.
    "play_s ../../secret.ogg", "ogg_file 1 2 3 main ../x", (3, "../x 1 2 3 main"),
], ids=lambda m: str(m)[:48])
def test_a_sound_name_that_is_no_plain_name_is_refused(loops, message):
    """Nothing is played, kept, sent back or said: the message is dropped as handled."""
    w = loops
    for name in ("svrsound", "internal"):
        w.monkeypatch.setattr(w.g, name, FakeSound())
    w.monkeypatch.setattr(w.g, "sleepmode", -1, raising=False)
    w.rec("createmsound")
    w.pump(message)
    assert w.log == [] and w.net.sent == [] and w.q.loopsounds == []
    assert [s.log for s in FakeSound.made] == [[], []]


def test_refused_names_reach_neither_the_sound_layer_nor_the_log(w):
    """With the real sound layer: three long names leave the client's log as it was, where each
    name a message plays that no archive holds is reported in it."""
    import diagnostics
    import sound
    import sound_pool
    for pool in ("p", "distpool"):
        w.monkeypatch.setattr(w.g, pool, sound_pool.sound_pool(pool))
    w.monkeypatch.setattr(w.g, "svrsound", sound.sound())
    log = diagnostics.log_path()
    before = os.path.getsize(log) if os.path.exists(log) else 0
    w.pump("play_s a" + LONG, "ogg_file 1 2 3 main b" + LONG, "loop_s c" + LONG)
    assert w.net.sent == []
    after = os.path.getsize(log) if os.path.exists(log) else 0
    assert after - before < 4096
    w.pump("play_s no-such-sound-here.ogg")
    assert "no-such-sound-here.ogg" in open(log, encoding="utf-8").read()


def test_gorme_ends_the_tracking(w):
    w.pump("gorme")
    assert (w.g.trackplayer, w.g.autotracking) == ("", False)


@pytest.mark.parametrize("message, played", [
    # The low corner is played, then the range reaches over the box.
    ("playrange hum.ogg 10 14 20 23 0 2",
     [play3d("p", "hum.ogg", 10, 20, 0), ("p.update_sound_range_3d", "p-1", 0, 4, 0, 3, 0, 2,
                                          "theta")]),
    ("playrange hum.ogg 1.5 2 0 1 0 0",
     [play3d("p", "hum.ogg", 1.5, 0, 0), ("p.update_sound_range_3d", "p-1", 0, 0.5, 0, 1, 0, 0,
                                          "theta")]),
    # Without the upper z the sound plays without a range.
    ("playrange hum.ogg 10 14 20 23 0", [play3d("p", "hum.ogg", 10, 20, 0)]),
    ("playrange hum.ogg 10 14 20 23", []),
    ("playrange hum.ogg 10 1e400 20 23 0 2", []),
])
def test_playrange(w, message, played):
    w.pump(message)
    assert w.log == played


def test_a_failing_range_leaves_the_sound_playing(w):
    def refuse(*a):
        raise RuntimeError("no range")
    w.g.p.update_sound_range_3d = refuse
    w.pump("playrange hum.ogg 10 14 20 23 0 2", "play_s after.ogg")
    assert w.log == [play3d("p", "hum.ogg", 10, 20, 0), ("p.play_stationary", "after.ogg", False)]


class FakeSound:
    made = []

    def __init__(self):
        self.log = []
        self.player = types.SimpleNamespace(stationary=False, alhrtf=True)
        FakeSound.made.append(self)

    def __getattr__(self, attr):
        if attr.startswith("_") or attr in ("sndname",):
            raise AttributeError(attr)
        return lambda *a: self.log.append((attr,) + a + (self.player.stationary,
                                                         self.player.alhrtf))


@pytest.fixture
def loops(w):
    FakeSound.made = []
    w.monkeypatch.setattr(w.q, "sound", types.SimpleNamespace(sound=FakeSound))
    w.monkeypatch.setattr(w.q, "loopsounds", [])
    return w


def test_named_loops_start_and_stop_by_name(loops):
    w = loops
    w.pump("loopstart rain.ogg", "loopstart wind.ogg", "loopstart rain.ogg")
    rain1, wind, rain2 = FakeSound.made
    assert w.q.loopsounds == [rain1, wind, rain2]
    assert [s.sndname for s in w.q.loopsounds] == ["rain.ogg", "wind.ogg", "rain.ogg"]
    # Loaded, then made stationary without HRTF, then looped.
    assert rain1.log == [("load", "rain.ogg", False, True), ("play_looped", True, False)]
    w.pump("loopstop rain.ogg")
    assert w.q.loopsounds == [wind]
    assert rain1.log[-1][0] == rain2.log[-1][0] == "close"
    assert wind.log[-1][0] == "play_looped"
    w.pump("loopstop nothing.ogg", "loopstop", "loopstart")
    assert w.q.loopsounds == [wind] and len(FakeSound.made) == 3
    # Leaving for the lobby or the menu closes what is left.
    w.q.close_named_loops()
    assert w.q.loopsounds == [] and wind.log[-1][0] == "close"


def test_the_server_loop(w):
    w.monkeypatch.setattr(w.g, "svrsound", FakeSound())
    svr = w.g.svrsound
    w.pump("loop_s first.ogg", "loop_s second.ogg", "stoploop_s", "loop_s")
    assert [c[:2] for c in svr.log] == [("load", "first.ogg"), ("play_looped", False),
                                        ("load", "second.ogg"), ("play_looped", False),
                                        ("stop", False)]
    assert calls(w.log, "speak") == [("loop_s",)]


def test_internal_play_s_plays_once_through_the_internal_sound(w):
    w.monkeypatch.setattr(w.g, "internal", FakeSound())
    w.pump("internal_play_s note.ogg")
    assert [c[:2] for c in w.g.internal.log] == [("load", "note.ogg"), ("play", False)]


def test_clip_removes_every_occurrence_of_the_word(w):
    w.rec("clipboard_copy_text")
    w.pump("clip copy this clip here", "clip")
    assert calls(w.log, "clipboard_copy_text") == [("copy this here",), ("clip",)]


def test_sleep_fades_the_pools_and_plays_the_sleep_sound(w):
    # The companions supply the sleep objects.
    for name in ("sleeptimer", "sleepstart", "sleeping", "fade_pool", "fade"):
        assert hasattr(w.q, name), name
    order = w.log
    w.monkeypatch.setattr(w.q, "sleeptimer", types.SimpleNamespace(
        restart=lambda: order.append(("sleeptimer.restart",))))
    w.monkeypatch.setattr(w.q, "sleepstart", types.SimpleNamespace(
        load=lambda n: order.append(("sleepstart.load", n)),
        play=lambda: order.append(("sleepstart.play",))))
    w.monkeypatch.setattr(w.q, "sleeping", "the sleeping sound")
    w.monkeypatch.setattr(w.q, "fade_pool",
                          lambda pool, v, s: order.append(("fade_pool", pool._name, v, s)))
    w.rec("fade")
    w.pump("sleepstart", "sleepstop")
    assert order == [("sleeptimer.restart",), ("fade_pool", "p", -100, 10),
                     ("fade_pool", "mpool", -100, 10), ("sleepstart.load", "sleepstart.ogg"),
                     ("sleepstart.play",),
                     ("fade", "the sleeping sound"), ("fade_pool", "p", 0, 40),
                     ("fade_pool", "mpool", 0, 10)]
