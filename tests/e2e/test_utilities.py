"""The client's small utilities, called in the host as other subsystems call them."""
import os
import re

import pytest

from recorders import PlayRecorder


@pytest.fixture(scope="module")
def q():
    import quorland
    return quorland


@pytest.fixture
def g(q):
    import globals
    return globals


def test_number_and_truth_conversions(q):
    assert [q.int_to_bool(v) for v in (1, 0, 2, -1, 1.0)] == [True, False, False, False, True]
    assert [q.bool_to_int(v) for v in (True, False, 1, 0)] == [1, 0, 1, 0]
    assert q.lenstr("") == "0" and q.lenstr([1, 2, 3]) == "3" and q.lenstr("äbc") == "3"
    assert q.dummy(v := object()) is v
    assert q.stn("12") == 12 and q.stn("-2.5") == -2.5


def test_random_text_stays_within_bounds(q):
    assert {q.randomstr(4, 4) for _ in range(20)} == {"4"}
    seen = {q.randomstr(1, 5) for _ in range(300)}
    assert seen == {"1", "2", "3", "4", "5"}


def test_linear_and_delinear(q):
    assert q.linear([]) == ""
    assert q.linear(["a", "b"]) == "a\nb\n"
    assert q.delinear("a\n\nb") == ["a", "", "b"]
    with pytest.raises(TypeError):
        q.linear(["a", 3])


def test_look_direction_words(q, g):
    cases = [(g.LDIR_STREIGHT_UP, "streight_up"), (g.LDIR_STREIGHT_FORWARD, "streight_forward"),
             (g.LDIR_STREIGHT_DOWN, "streight_down"), (object(), "unknown")]
    for value, word in cases:
        assert q.ldir_to_string(value) == word


def test_player_index_takes_the_first_match(q, g, monkeypatch):
    class P:
        def __init__(self, name):
            self.name = name
    monkeypatch.setattr(g, "players", [])
    assert q.get_player_index("ann") == -1
    monkeypatch.setattr(g, "players", [P("bob"), P("ann"), P("ann")])
    assert q.get_player_index("ann") == 1 and q.get_player_index_from("ann") == 1
    assert q.get_player_index("zed") == -1


def test_sound_number_only_in_sleep_mode(q, g, monkeypatch):
    cases = [("12.5", True), ("-3", True), ("1a", False)]
    monkeypatch.setattr(g, "sleepmode", -1)
    assert [q.is_sound_number(t) for t, _ in cases] == [want for _, want in cases]
    monkeypatch.setattr(g, "sleepmode", 0)
    assert [q.is_sound_number(t) for t, _ in cases] == [False, False, False]


def test_distance_and_pan(q):
    assert q.calculate_distance(0, 0, 0, 3, 4, 0) == 5.0
    assert q.calculate_distance(2, 2, 2, 2, 2, 2) == 0.0
    got = [q.convert_to_pan(5, i, -100, 100) for i in (0, 2, 4, 8, -3)]
    assert [repr(v) for v in got] == ["-100", "0.0", "100.0", "300.0", "-100"]
    assert {q.convert_to_pan(1, i, -100, 100) for i in (0, 1, 7)} == {-100}


class _Handle:
    def __init__(self):
        self.volume = 0


class _Item:
    def __init__(self, handle):
        self.handle = handle


class _Pool:
    def __init__(self, n):
        self.items = [_Item(_Handle()) for _ in range(n)] + [_Item(None)]
        self.destroyed = 0

    def destroy_all(self):
        self.destroyed += 1


def test_fading_a_pool_steps_twenty_times(q):
    pool = _Pool(2)
    q.fade_pool_out(pool, False)
    assert [i.handle.volume for i in pool.items[:2]] == [-20, -20] and pool.destroyed == 0
    q.fade_pool_in(pool)
    assert [i.handle.volume for i in pool.items[:2]] == [0, 0]
    empty = _Pool(0)
    q.fade_pool_out(empty)
    assert empty.destroyed == 20


def test_private_log_records(q, workdir):
    q.kayit("first")
    q.kayit("second")
    text = (workdir / "gunluk" / "log.txt").read_text(encoding="utf-8")
    assert re.fullmatch(r"\nfirst \d{4}-\d{2}-\d{2}\n\nsecond \d{4}-\d{2}-\d{2}\n", text)


def test_runnetloop_runs_until_the_in_game_flag_drops(q, monkeypatch):
    calls = []

    def netloop(*args):
        calls.append(args)
        if len(calls) == 3:
            q.ingame = False
    monkeypatch.setattr(q, "netloop", netloop, raising=False)
    monkeypatch.setattr(q, "ingame", True)
    q.runnetloop()
    assert calls == [("foo", True)] * 3


def test_go_plays_the_wrong_input_sound(q, g, monkeypatch):
    played = []
    monkeypatch.setattr(g, "p", PlayRecorder(played))
    q.go()
    assert played == [["play", "inputwrong.ogg", False]]


def test_modifier_queries_and_right_control_setting(q, g, monkeypatch):
    import events
    events.clear()

    def hold(*codes):
        for code in (events.K_LSHIFT, events.K_RSHIFT, events.K_LALT, events.K_RALT,
                     events.K_LCTRL, events.K_RCTRL):
            events.inject_key(code, code in codes)
        events.process_events()

    hold(events.K_RCTRL)
    monkeypatch.setattr(g, "rcontrol", 0)
    assert q.control_is_down() is False
    monkeypatch.setattr(g, "rcontrol", 1)
    assert q.control_is_down() is True
    hold(events.K_LCTRL)
    for rc in (0, 1):
        monkeypatch.setattr(g, "rcontrol", rc)
        assert q.control_is_down() is True
    hold(events.K_RSHIFT, events.K_LALT)
    assert (q.shift_is_down(), q.altdown(), q.alt_is_down()) == (True, True, True)
    hold()
    assert (q.shift_is_down(), q.altdown(), q.control_is_down()) == (False, False, False)
    events.clear()
