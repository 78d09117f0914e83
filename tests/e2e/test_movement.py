"""Walking, climbing, jumping, falling and landing, the door and escalator triggers, death and the
camera cursor, in the host.

The client runs in this process with the real companion modules (rotation, timers, doors). The
main sound pool and the network client are replaced by recorders, time is driven by the timer
module's manual clock, and the client's operations of other subsystems (mainloop, input_box,
speak, resume_all_sources) are observed by replacing their names.
"""
import re
import itertools
import types

import pytest

import timer
from recorders import Recorder


@pytest.fixture(scope="module")
def q():
    import quorland
    return quorland


@pytest.fixture
def w(q, workdir, monkeypatch):
    """A small world: a 10 x 10 grass floor at height 0, the player at 5, 5, 0 facing north."""
    import globals as g
    clock = timer.use_manual_clock()
    log = []
    # g.p gives each play a new handle.
    monkeypatch.setattr(g, "p", Recorder(log, "p", returns=itertools.count(1).__next__))
    monkeypatch.setattr(g, "n", Recorder(log, "n"))
    monkeypatch.setattr(g, "map", ["0:10:0:10:0:0:grass"])
    monkeypatch.setattr(g, "tile_cache", {})
    for field in ("doors", "escalators"):
        monkeypatch.setattr(g, field, [])
    for field, value in (("playing", True), ("facing", 0), ("jumping", False),
                         ("falling", False), ("dmoving", False), ("inspaceship", False),
                         ("inhorse", False), ("parachute", False), ("follow", False),
                         ("can_move", True), ("jumptime", 100), ("falltime", 100),
                         ("jumpup", 0), ("jumplandz", 0), ("falldistance", 0),
                         ("camerawall", 1), ("firing", False), ("frozen", False),
                         ("died", False), ("nodied", True)):
        monkeypatch.setattr(g, field, value)
    for t in ("wallhittimer", "jumptimer", "falltimer"):
        monkeypatch.setattr(g, t, timer.timer())
    monkeypatch.setattr(g, "me", g.position(5, 5, 0))
    monkeypatch.setattr(g, "mr", g.position(5, 5, 0))
    monkeypatch.setattr(g, "max", g.position(10, 10, 10))
    monkeypatch.setattr(g, "camera", g.position(5, 5, 0))
    monkeypatch.setattr(q, "shift_is_down", lambda: False)
    monkeypatch.setattr(q, "random", lambda a, b: 1)   # no body-movement sound unless asked
    monkeypatch.setattr(q, "speak", lambda text, *a: log.append(("q", "speak", (text,))))
    clock.advance(1000)   # every timer starts well past its period
    yield types.SimpleNamespace(g=g, q=q, log=log, clock=clock)
    timer.reset_clock()


def sent(log):
    """What was sent, as (text, channel); every send goes to the server, peer 0."""
    sends = [a for (who, n, a) in log if n == "send_reliable"]
    assert all(peer == 0 for peer, _, _ in sends)
    return [a[1:] for a in sends]


def played(log):
    return [(n, a) for (who, n, a) in log if who == "p"]


def names(log):
    return [a[0] for (who, n, a) in log if who == "p"]


def pos(g):
    return (g.me.x, g.me.y, g.me.z)


def tiles(g, *boxes):
    g.map = ["0:10:0:10:0:0:grass"] + list(boxes)
    g.tile_cache.clear()


# ------------------------------------------------------------------------ walking

def test_a_free_step_plays_the_footstep_and_reports_the_new_position(w):
    w.q.move_player("Forward")
    assert pos(w.g) == (5, 6, 0)
    assert len(names(w.log)) == 1 and re.fullmatch(r"grassstep[1-5]\.ogg", names(w.log)[0])
    assert played(w.log)[0][1][1] is False
    assert sent(w.log) == [("move_to 5 6 0", 12)]


@pytest.mark.parametrize("facing,word,where", [
    (0, "Backward", (5, 4)), (0, "Left", (4, 5)), (0, "Right", (6, 5)), (90, "Forward", (6, 5)),
])
def test_each_direction_word_steps_relative_to_the_heading(w, facing, word, where):
    w.g.facing = facing
    w.q.move_player(word)
    assert (w.g.me.x, w.g.me.y) == where
    assert sent(w.log) == [("move_to %d %d 0" % where, 12)]


def test_walking_into_a_wall_bumps_at_most_once_per_half_second(w):
    g = w.g
    tiles(g, "5:5:6:6:0:0:brickwall")
    w.q.move_player("Forward")
    assert pos(g) == (5, 5, 0)
    assert names(w.log) == ["wallbrick.ogg"] and sent(w.log) == [("hitwall 5 6 0", 0)]
    w.log.clear()
    w.clock.advance(499)
    w.q.move_player("Forward")
    assert pos(g) == (5, 5, 0) and w.log == []
    w.clock.advance(1)
    w.q.move_player("Forward")
    assert names(w.log) == ["wallbrick.ogg"] and sent(w.log) == [("hitwall 5 6 0", 0)]


@pytest.mark.parametrize("start,word,moves", [
    ((5, 9), "Forward", True), ((5, 10), "Forward", False), ((0, 5), "Left", False),
    ((1, 5), "Left", True), ((5, 0), "Backward", False), ((10, 5), "Right", False),
])
def test_the_map_edge_is_inclusive_and_silent(w, start, word, moves):
    w.g.me.x, w.g.me.y = start
    w.q.move_player(word)
    if moves:
        assert sent(w.log) and sent(w.log)[0][1] == 12
    else:
        assert (w.g.me.x, w.g.me.y) == start and w.log == []


def test_shift_unknown_words_and_empty_ground(w, monkeypatch):
    g = w.g
    monkeypatch.setattr(w.q, "shift_is_down", lambda: True)
    w.q.move_player("Forward")
    assert pos(g) == (5, 5, 0) and w.log == []
    monkeypatch.setattr(w.q, "shift_is_down", lambda: False)
    w.q.move_player("forward")
    assert pos(g) == (5, 5, 0) and w.log == []
    g.map = []
    g.tile_cache.clear()
    w.q.move_player("Forward")
    assert names(w.log) == [] and sent(w.log) == [("move_to 5 6 0", 12)]


def test_fractional_positions_are_kept_and_sent_as_the_host_writes_them(w):
    w.g.me.x = 2.5
    w.q.move_player("Forward")
    assert sent(w.log) == [("move_to 2.5 6 0", 12)]


def test_one_footstep_in_three_also_plays_a_body_movement(w, monkeypatch):
    monkeypatch.setattr(w.q, "random", lambda a, b: 2)
    w.q.move_player("Forward")
    assert len(names(w.log)) == 2 and re.fullmatch(r"BMove[1-6]\.ogg", names(w.log)[1])


def test_a_riding_step_only_tells_the_server(w):
    w.q.horsemove()
    assert sent(w.log) == [("horsemove", 0)] and pos(w.g) == (5, 5, 0)


# ------------------------------------------------------------------------ climbing

def test_climbing_up_and_down(w):
    g = w.g
    tiles(g, "5:5:5:5:1:1:stone", "5:5:5:5:2:2:wall")
    w.q.move_player("Up")
    assert g.me.z == 1 and sent(w.log) == [("move_to 5 5 1", 12)]
    assert re.fullmatch(r"stonestep[1-5]\.ogg", names(w.log)[0])
    w.log.clear()
    for _ in range(2):   # every blocked climb is heard, no half-second limit
        w.q.move_player("Up")
    assert g.me.z == 1
    assert names(w.log) == ["wall.ogg", "wall.ogg"]
    assert sent(w.log) == [("hitwall 5 5 2", 0)] * 2
    w.log.clear()
    w.q.move_player("Down")
    assert g.me.z == 0 and sent(w.log) == [("move_to 5 5 0", 12)]


def test_down_onto_walls_and_up_under_nothing(w):
    g = w.g
    g.me.z = 1
    tiles(g, "5:5:5:5:0:0:wallstone")
    w.q.move_player("Down")
    assert g.me.z == 1 and w.log == []
    tiles(g, "5:5:5:5:0:0:stonewall")
    w.q.move_player("Down")
    assert g.me.z == 1 and names(w.log) == ["wallstone.ogg"]
    assert sent(w.log) == [("hitwall 5 5 0", 0)]
    w.log.clear()
    w.q.move_player("Up")   # no tile box at height 2
    assert g.me.z == 1 and w.log == []


def test_bounceback_with_another_value_changes_nothing(w):
    w.q.bounceback(w.q.Forward)
    w.q.bounceback("Up")
    assert w.g.me.z == 0
    w.q.bounceback(w.q.Up)
    assert w.g.me.z == -1


def test_a_step_key_sets_the_check_timer_forward(w):
    w.q.chtimer.restart()
    w.q.move_player("Forward")
    assert w.q.chtimer.elapsed == 500


# ------------------------------------------------------------------------ jumping

def take_off(g):
    g.jumpup, g.jumplandz, g.jumping = 1, g.me.z, True
    g.jumptimer.restart()


def run_jump(w, limit=40):
    steps = 0
    while w.g.jumping and steps < limit:
        w.clock.advance(101)
        w.q.fallloop()
        steps += 1
    return steps


def test_a_jump_on_flat_ground_rises_six_levels_and_lands(w):
    g = w.g
    take_off(g)
    w.clock.advance(100)
    w.q.fallloop()   # exactly the period: no step
    assert g.me.z == 0 and w.log == []
    assert run_jump(w) == 13
    heights = [int(t.split()[3]) for t, ch in sent(w.log) if ch == 12]
    assert heights == [1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0]
    assert all(t.startswith("move_to_a 5 5 ") for t, ch in sent(w.log) if ch == 12)
    assert sent(w.log)[-1] == ("land", 0) and names(w.log) == ["grassland.ogg"]
    assert g.jumping is False and g.jumpup == 0


def test_a_jump_waits_while_a_door_carries_the_player(w):
    g = w.g
    take_off(g)
    w.clock.advance(101)
    w.q.fallloop()
    g.dmoving = True
    w.clock.advance(500)
    w.q.fallloop()
    assert g.me.z == 1 and len(sent(w.log)) == 1
    g.dmoving = False
    w.q.fallloop()   # long past the period: the next step comes at once
    assert g.me.z == 2


def test_a_jump_over_an_edge_becomes_a_fall_that_lands_hard(w):
    g = w.g
    take_off(g)
    tiles(g, "5:5:5:5:-3:-3:wood")   # the floor at the take-off point is gone
    g.map.remove("0:10:0:10:0:0:grass")
    run_jump(w)
    assert g.falling is True and g.falldistance == 0 and g.me.z == 0
    assert ("fall", 0) not in sent(w.log) and names(w.log) == []
    w.log.clear()
    for _ in range(5):
        w.clock.advance(101)
        w.q.fallingloop()
    assert [t for t, _ in sent(w.log)] == ["move_to_a 5 5 -1", "move_to_a 5 5 -2",
                                           "move_to_a 5 5 -3", "hardland 3"]
    assert names(w.log) == ["woodhardland.ogg"] and g.falling is False


# ------------------------------------------------------------------------ falling

@pytest.mark.parametrize("drop,end,sound", [
    (1, ("land", 0), "woodland.ogg"),
    (2, ("land", 0), "woodland.ogg"),
    (3, ("hardland 3", 0), "woodhardland.ogg"),
])
def test_falls_of_one_two_and_three_levels(w, drop, end, sound):
    g = w.g
    g.me.z = drop
    tiles(g, "5:5:5:5:%d:%d:air" % (drop, drop), "5:5:5:5:0:0:wood")
    w.q.fallcheck()
    assert names(w.log) == ["fall.ogg"] and sent(w.log) == [("fall", 0)]
    w.log.clear()
    w.clock.advance(100)
    w.q.fallingloop()   # exactly the period: no step
    assert w.log == []
    for _ in range(drop + 1):
        w.clock.advance(1)
        w.q.fallingloop()
        w.clock.advance(100)
    levels = [("move_to_a 5 5 %d" % z, 12) for z in range(drop - 1, -1, -1)]
    assert sent(w.log) == levels + [end]
    assert names(w.log) == [sound] and g.falling is False and g.me.z == 0


def test_a_hard_landing_with_a_parachute_or_while_following(w):
    g = w.g
    g.parachute = True
    g.me.z = 3
    tiles(g, "5:5:5:5:1:3:air")
    w.q.fallcheck()
    for _ in range(5):
        w.clock.advance(101)
        w.q.fallingloop()
    assert names(w.log)[-1] == "grassland.ogg" and sent(w.log)[-1] == ("hardland 3", 0)
    w.log.clear()
    g.parachute, g.follow, g.me.z = False, True, 3
    w.q.fallcheck()
    for _ in range(5):
        w.clock.advance(101)
        w.q.fallingloop()
    assert names(w.log) == ["fall.ogg"] and g.falling is False
    assert [t for t, _ in sent(w.log)][-1] == "move_to_a 5 5 0"


def test_riding_reports_every_level_as_a_horse_move(w):
    g = w.g
    g.inhorse, g.falling, g.me.z = True, True, 1
    g.falltimer.restart()
    w.clock.advance(101)
    w.q.fallingloop()
    assert sent(w.log) == [("move_to_a 5 5 0", 12), ("horsemoveto 5 5 0", 0)]


def test_a_fall_start_depends_on_the_door_and_the_tile(w):
    g = w.g
    g.map = []
    g.tile_cache.clear()
    g.dmoving = True
    w.q.fallcheck()   # nothing under the player while a door carries it: a silent start
    assert g.falling is True and w.log == []
    w.clock.advance(500)
    w.q.fallingloop()
    assert g.me.z == 0   # frozen while the door rides
    g.falling = False
    g.map = ["0:10:0:10:0:0:air"]
    g.tile_cache.clear()
    w.q.fallcheck()   # over air a door ride starts no fall
    assert g.falling is False


def test_a_fall_looks_up_where_the_player_is_not_a_stale_copy(w):
    g = w.g
    tiles(g, "5:5:8:8:0:0:air")
    g.me.y = 8          # carried here by an escalator or a door, after the last tick
    w.q.fallcheck()     # the copy g.mr still names the grass at 5, 5
    assert g.falling is True and sent(w.log) == [("fall", 0)]
    g.mr.y = 5
    w.clock.advance(101)
    w.q.fallingloop()
    assert sent(w.log)[-1] == ("move_to_a 5 8 -1", 12)


def test_a_jump_looks_up_where_the_player_is_not_a_stale_copy(w):
    g = w.g
    tiles(g, "5:5:8:8:1:1:stone")
    take_off(g)
    g.me.y = 8
    w.clock.advance(101)
    w.q.fallloop()
    assert g.me.z == 1 and g.jumpup == 0   # the stone above ended the rise


# ------------------------------------------------------------------------ escalators and doors

def box(x, mx, y, my, z, mz, **more):
    return types.SimpleNamespace(dx=x, dmx=mx, dy=y, dmy=my, dz=z, dmz=mz, moving=False, **more)


def test_the_escalator_whose_box_holds_the_player_first_starts(w):
    g = w.g
    w.q.escalatorcheck()   # no escalators: nothing
    far, edge, second = box(0, 1, 0, 1, 0, 0), box(2, 5, 5, 6, 0, 0), box(5, 5, 5, 5, 0, 0)
    g.escalators = [far, edge, second]
    w.q.escalatorcheck()
    assert (far.moving, edge.moving, second.moving) == (False, True, False)
    w.q.escalatorcheck()
    assert edge.moving is True and w.log == []


def door(x, mx, y, my, password="", tag="a"):
    return box(x, mx, y, my, 0, 0, password=password, ds3=tag + "start.ogg",
               ds2=tag + "loop.ogg", doorsound2=None)


def test_a_door_without_password_starts_at_once(w):
    g = w.g
    d = door(5, 6, 4, 5)
    g.doors = [door(0, 1, 0, 1), d]
    w.q.doorcheck()
    assert g.dmoving is True and g.can_move is False and d.moving is True
    assert played(w.log) == [("play_stationary", ("astart.ogg", False)),
                             ("play_stationary", ("aloop.ogg", True))]
    assert d.doorsound2 == 2
    assert sent(w.log) == [("playonmap astart.ogg", 0), ("iamdmoving aloop.ogg", 0)]


def test_one_call_starts_only_the_first_door_holding_the_player(w):
    g = w.g
    first, second = door(4, 6, 4, 6, tag="a"), door(5, 5, 5, 5, tag="b")
    g.doors = [first, second]
    w.q.doorcheck()
    assert first.moving is True and second.moving is False and second.doorsound2 is None
    assert names(w.log) == ["astart.ogg", "aloop.ogg"]
    assert sent(w.log) == [("playonmap astart.ogg", 0), ("iamdmoving aloop.ogg", 0)]


@pytest.mark.parametrize("answer", ["wrong", "", "Secret"])
def test_a_refused_password_leaves_everything_as_it_was(w, monkeypatch, answer):
    g = w.g
    first, second = door(5, 5, 5, 5, "secret"), door(5, 5, 5, 5)
    g.doors = [first, second]
    prompts = []
    monkeypatch.setattr(w.q, "input_box", lambda t: prompts.append(t) or answer)
    w.q.doorcheck()
    assert prompts == ["Please enter the password for this door to go further in"]
    assert names(w.log) == ["warn1.ogg"] and sent(w.log) == []
    assert ("q", "speak", ("Incorrect password",)) in w.log
    assert g.dmoving is False and g.can_move is True and not first.moving and not second.moving


def test_the_right_password_starts_the_door(w, monkeypatch):
    g = w.g
    d = door(5, 5, 5, 5, "secret")
    g.doors = [d]
    monkeypatch.setattr(w.q, "input_box", lambda t: "secret")
    w.q.doorcheck()
    assert names(w.log) == ["warn1.ogg", "astart.ogg", "aloop.ogg"] and d.moving is True


def test_a_map_change_during_the_prompt_never_starts_another_door(w, monkeypatch):
    g = w.g
    asked = door(5, 5, 5, 5, "secret", tag="a")
    g.doors = [asked]
    other = door(4, 6, 4, 6, tag="b")

    def reload_map(text):
        g.doors = [other, door(5, 5, 5, 5, "secret", tag="c")]   # the same door, made anew
        return "secret"
    monkeypatch.setattr(w.q, "input_box", reload_map)
    w.q.doorcheck()
    assert other.moving is False and g.doors[1].moving is True
    assert sent(w.log) == [("playonmap cstart.ogg", 0), ("iamdmoving cloop.ogg", 0)]

    w.log.clear()
    g.doors = [door(5, 5, 5, 5, "secret")]
    g.dmoving, g.can_move = False, True

    def clear_map(text):
        g.doors = []
        return "secret"
    monkeypatch.setattr(w.q, "input_box", clear_map)
    w.q.doorcheck()   # the door went away: nothing starts, nothing breaks
    assert sent(w.log) == [] and g.dmoving is False and g.can_move is True


# ------------------------------------------------------------------------ death

def test_death_runs_one_tick_and_asks_for_a_respawn(w, monkeypatch):
    g = w.g
    g.can_move, g.firing, g.frozen = False, True, True
    g.died, g.nodied, g.jumping = True, False, True
    seen = []
    monkeypatch.setattr(w.q, "mainloop",
                        lambda *a: seen.append(("tick", g.firing, g.frozen, list(sent(w.log)))),
                        raising=False)   # the world tick may not be built yet
    monkeypatch.setattr(w.q, "resume_all_sources", lambda: seen.append(("resume", g.died)))
    w.q.death()
    assert seen == [("tick", False, True, []), ("resume", True)]
    assert (g.can_move, g.frozen, g.died, g.nodied, g.jumping) == (False, False, False, True, False)
    assert sent(w.log) == [("regenerate", 0)]


# ------------------------------------------------------------------------ camera cursor

def test_the_camera_cursor_hears_air_hazard_walls_and_floors(w):
    g, q = w.g, w.q
    tiles(g, "5:5:6:6:0:0:hazard", "5:5:7:7:0:0:air", "5:5:8:8:0:0:brickwall")
    q.cameramove(q.Forward)
    theta = q.calculate_theta(0)
    assert played(w.log) == [("play_3d", ("camerahazard.ogg", 5, 5, 0, 5, 6, 0, theta, False))]
    q.cameramove(q.Forward)
    assert played(w.log)[-1][1][0] == "cameraair.ogg"
    q.cameramove(q.Forward)   # camerawall 1: the cursor stays in the wall
    name, args = played(w.log)[-1]
    assert name == "play_extended_3d" and args[0] == "brickwall.ogg"
    assert args[1:8] == (5, 5, 0, 5, 8, 0, theta)
    assert args[8:] == (0, 0, 0, 0, 0, 0, False, 0.0, 0.0, 0.0, 200.0, False)
    assert (g.camera.x, g.camera.y, g.camera.z) == (5, 8, 0)
    q.cameramove(q.Backward)
    assert played(w.log)[-1][1][0] == "cameraair.ogg"
    q.cameramove(q.Left)
    assert re.fullmatch(r"grassstep[1-5]\.ogg", played(w.log)[-1][1][0])


def test_a_wall_sends_the_cursor_back_when_walls_stop_it(w):
    g, q = w.g, w.q
    g.camerawall = 0
    tiles(g, "5:5:6:7:0:0:wall")
    q.cameramove(q.Forward)
    assert names(w.log) == ["wall.ogg"] and (g.camera.x, g.camera.y, g.camera.z) == (5, 5, 0)
    q.cameramove(q.Up)   # no bound upward; above the map is air
    q.cameramove(q.Down)
    assert names(w.log)[1] == "cameraair.ogg"
    assert re.fullmatch(r"grassstep[1-5]\.ogg", names(w.log)[2])
    assert g.me.z == 0 and sent(w.log) == []


def test_the_cursor_stays_inside_the_map_and_odd_values_only_mark_the_undo_point(w):
    g, q = w.g, w.q
    g.camera = g.position(5, 10, 2)
    q.cameramove(q.Forward)
    assert (g.camera.x, g.camera.y) == (5, 10) and w.log == []
    q.cameramove("north")
    assert (q.cx, q.cy, q.cz) == (5, 10, 2) and w.log == []
    assert q.gct() == ""


def test_playcamera_plays_the_tile_under_the_cursor(w):
    g, q = w.g, w.q
    g.camera = g.position(2, 3, 0)
    q.playcamera()
    q.playcamera(9, 9, 9)
    assert [a[4:7] for _, a in played(w.log)] == [(2, 3, 0)] * 2
