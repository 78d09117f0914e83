"""The key blocks of the play loop, driven one pass at a time, in the host.

The client runs in this process with the real companion modules (keyboard, rotation, timers).
Keys go down and up through the event layer's queue, one frame per pass; the main sound pool
and the network client are recorders, speech is recorded by replacing `speak`, time is the
timer module's manual clock, and operations of other subsystems are observed by replacing
their names. Each pass runs only the blocks a case names, through `_game_pass_blocks`.
"""
import types

import pytest

import events
import timer
from recorders import Net, Recorder

K = events


@pytest.fixture(scope="module")
def q():
    import quorland
    return quorland


STATE = dict(
    playing=True, can_move=True, facing=0, jumping=False, falling=False, dmoving=False,
    inspaceship=False, inhorse=False, inve=False, parachute=False, follow=False, sit=False,
    sitdo=True, sssit=False, shoes=False, camer=False, coor=False, safe=False, camerawall=1,
    autowalk=1, farekullan=0, movetime=100, walktime=200, space=False, spacetime=100,
    jumptime=100, jumpup=0, jumplandz=0, LDIR=2, admin=False, builder=False, mapname="town",
    currentloc="", pinging=False, beacons=1, weapons=["fists", "pistol", "rifle"], w=0,
    uweapon="", draw_weapon=True, firing=False, weaponauto=False, firetime=300,
    canuseweapon=1, cvc=False, usesc=False, currentlangfile="en", rcontrol=0,
    doors=[], signs=[], escalators=[], text_squares=[], sources=[], ambs=[],
    **{"focus%d" % n: "" for n in (2, 3, 4, 5, 6, 7, 8, 9, 0)})

TIMERS = ("movetimer", "spacetimer", "jumptimer", "vturntimer", "vpitchtimer", "vdowntimer",
          "sittimer", "sssittimer", "firetimer", "cantfiresaytimer", "pingtimer",
          "maploadtimer")


@pytest.fixture
def w(q, workdir, monkeypatch):
    """A 10 x 10 grass floor at height 0, the player at 5, 5, 0 facing north, every timer
    well past its period, a packaged client."""
    import globals as g
    clock = timer.use_manual_clock()
    log = []
    events.clear()
    monkeypatch.setattr(g, "p", Recorder(log, "play", returns=lambda: 1))
    net = Net(log=log)
    net.total_received, net.total_sent = 1234, 567
    monkeypatch.setattr(g, "n", net)
    monkeypatch.setattr(g, "map", ["0:10:0:10:0:0:grass"])
    monkeypatch.setattr(g, "tile_cache", {})
    for field, value in STATE.items():
        monkeypatch.setattr(g, field, list(value) if isinstance(value, list) else value)
    for t in TIMERS:
        monkeypatch.setattr(g, t, timer.timer())
    for field in ("me", "mr", "camera"):
        monkeypatch.setattr(g, field, g.position(5, 5, 0))
    monkeypatch.setattr(g, "max", g.position(10, 10, 10))
    monkeypatch.setattr(q, "SCRIPT_COMPILED", True)
    monkeypatch.setattr(q, "random", lambda a, b: 1)
    monkeypatch.setattr(q, "speak", lambda text, *a: log.append(("speak", text)))
    monkeypatch.setattr(q, "positions", lambda: log.append(("positions",)))
    monkeypatch.setattr(q, "writeprefs", lambda: log.append(("writeprefs",)))
    mouse = {"down": set(), "pressed": set()}
    monkeypatch.setattr(q, "mouse_down", lambda b: b in mouse["down"])
    monkeypatch.setattr(q, "mouse_pressed", lambda b: b in mouse["pressed"])
    clock.advance(5000)
    yield types.SimpleNamespace(g=g, q=q, log=log, clock=clock, mouse=mouse)
    events.clear()
    timer.reset_clock()


def step(w, blocks, down=(), up=(), hold=None):
    """One pass: the keys in `down` go down and those in `up` come up in this frame, then the
    blocks run; gives whether one of them ended the pass."""
    for k in down:
        events.inject_key(k, True)
    for k in up:
        events.inject_key(k, False)
    events.process_events()
    return w.q._game_pass_blocks(blocks)


def tap(w, blocks, *keys, mods=()):
    """The modifiers and keys go down together for one pass, then everything comes up again
    in a frame that runs no block."""
    ended = step(w, blocks, down=list(mods) + list(keys))
    release(w)
    return ended


def release(w):
    for k in list(events._held):
        events.inject_key(k, False)
    events.process_events()


def sent(w):
    return [(t, c) for (kind, *rest) in w.log if kind == "send" for (t, c) in [rest]]


def spoken(w):
    return [r[1] for r in w.log if r[0] == "speak"]


def played(w):
    return [r[2][0] for r in w.log if r[0] == "play"]


# ------------------------------------------------------------------------ camera cursor

def cam(w):
    return (w.g.camera.x, w.g.camera.y, w.g.camera.z)


@pytest.mark.parametrize("keys,where,sounds", [
    ((K.K_LEFT,), (4, 5, 0), ["grassstep1.ogg"]),
    ((K.K_UP,), (5, 6, 0), ["grassstep1.ogg"]),
    ((K.K_DOWN,), (5, 4, 0), ["grassstep1.ogg"]),        # backward, not a level down
    ((K.K_RIGHT,), (6, 5, 0), ["grassstep1.ogg"]),
    ((K.K_PAGEDOWN, K.K_LEFT), (4, 5, -1), ["cameraair.ogg", "cameraair.ogg"]),
    ((K.K_PAGEUP,), (5, 5, 1), ["cameraair.ogg"]),
])
def test_arrows_and_page_keys_move_the_cursor_while_g_is_held(w, keys, where, sounds):
    assert step(w, [20], down=[K.K_g] + list(keys)) is False
    assert cam(w) == where and played(w) == sounds and sent(w) == []


def test_the_cursor_stops_at_the_top_level_and_at_the_map_edge(w):
    w.g.camera.z = 10
    w.g.camera.x = 0
    step(w, [20], down=[K.K_g, K.K_PAGEUP, K.K_LEFT])
    assert cam(w) == (0, 5, 10) and played(w) == []


def test_t_plays_the_tile_and_d_names_it_and_both_end_the_pass(w):
    assert step(w, [20], down=[K.K_g, K.K_t, K.K_d, K.K_LEFT]) is True
    assert played(w) == ["grassstep1.ogg"] and spoken(w) == [] and cam(w) == (5, 5, 0)
    release(w)
    w.log.clear()
    w.g.playing = False                      # T is refused, D is still taken
    w.g.camera.z = 3
    assert step(w, [20], down=[K.K_g, K.K_t, K.K_d]) is True
    assert played(w) == [] and spoken(w) == ["air at 5, 5, 3"]
    release(w)
    w.log.clear()
    w.g.camera.z = 0
    assert step(w, [20], down=[K.K_g, K.K_d]) is True
    assert spoken(w) == ["grass at 5, 5, 0"]


@pytest.mark.parametrize("field,value", [("camer", True), ("can_move", False)])
def test_no_camera_key_acts_outside_its_gate_and_letting_g_go_brings_it_back(w, field, value):
    w.g.camera.x = 2
    setattr(w.g, field, value)
    assert step(w, [20], down=[K.K_g, K.K_LEFT, K.K_d]) is False
    assert cam(w) == (2, 5, 0) and w.log == []
    step(w, [20], up=[K.K_g])
    assert cam(w) == (5, 5, 0)


# ------------------------------------------------------------------------ walking and climbing

@pytest.fixture
def moves(w, monkeypatch):
    monkeypatch.setattr(w.q, "move_player", lambda d: w.log.append(("move", d)))
    return lambda: [r[1] for r in w.log if r[0] == "move"]


@pytest.mark.parametrize("state,keys,expected", [
    ({}, (K.K_UP,), ["Forward"]),
    ({}, (K.K_DOWN, K.K_LEFT), ["Backward"]),             # one branch only
    ({}, (K.K_PAGEUP, K.K_UP), ["Up"]),
    ({"autowalk": 0}, (K.K_RIGHT,), ["Right"]),
    ({"autowalk": 2}, (K.K_UP, K.K_PAGEUP), []),
    ({}, (K.K_LALT, K.K_PAGEUP), []),
    ({}, (K.K_LALT, K.K_UP), ["Forward"]),
    ({}, (K.K_LSHIFT, K.K_UP), ["Forward"]),             # move_player itself refuses it
    ({}, (K.K_g, K.K_UP), []),
    ({}, (K.K_s, K.K_UP), []),
    ({"can_move": False}, (K.K_UP,), []),
    ({"playing": False}, (K.K_UP,), []),
    ({"inve": True}, (K.K_UP,), []),
    ({"inspaceship": True}, (K.K_PAGEUP,), []),
    ({"jumping": True}, (K.K_PAGEUP,), []),
    ({"jumping": True}, (K.K_UP,), ["Forward"]),
    ({"inhorse": True}, (K.K_PAGEDOWN,), []),
    ({"map": ["0:10:0:10:0:0:air"]}, (K.K_PAGEUP,), []),
    ({"map": []}, (K.K_PAGEDOWN,), ["Down"]),             # no tile at all: move_player decides
    ({"farekullan": 1}, (K.K_UP,), []),
    ({"farekullan": 1}, (K.K_w,), ["Forward"]),
    ({"farekullan": 1}, (K.K_a, K.K_d), ["Left"]),
    ({"farekullan": 1, "inve": True}, (K.K_d,), ["Right"]),
    ({"farekullan": 0}, (K.K_w,), []),
    ({}, (K.K_KP7,), []),                                 # packaged client
    ({"SCRIPT_COMPILED": False}, (K.K_KP7, K.K_UP), ["Up", "Forward"]),
    ({"SCRIPT_COMPILED": False, "autowalk": 2}, (K.K_KP1,), ["Down"]),
    ({"SCRIPT_COMPILED": False, "jumping": True}, (K.K_KP7,), []),
    ({"SCRIPT_COMPILED": False, "jumping": True}, (K.K_KP1,), []),
    ({"SCRIPT_COMPILED": False, "inhorse": True}, (K.K_KP1,), []),
    ({"SCRIPT_COMPILED": False}, (K.K_LALT, K.K_KP1), []),
])
def test_walking_keys_choose_the_step(w, moves, monkeypatch, state, keys, expected):
    for field, value in state.items():
        monkeypatch.setattr(w.q if field == "SCRIPT_COMPILED" else w.g, field, value)
    w.g.tile_cache.clear()
    step(w, [50], down=keys)
    assert moves() == expected


def test_the_step_interval_is_strict_and_a_refused_climb_keeps_the_timer(w, moves):
    step(w, [50], down=[K.K_UP])                          # held, auto walking on
    assert moves() == ["Forward"]
    w.clock.advance(100)
    step(w, [50])
    assert moves() == ["Forward"]                         # exactly movetime is not enough
    w.clock.advance(1)
    step(w, [50])
    assert moves() == ["Forward", "Forward"]
    release(w)
    w.clock.advance(101)
    step(w, [50], down=[K.K_LALT, K.K_PAGEUP])
    assert moves() == ["Forward", "Forward"]
    release(w)
    step(w, [50], down=[K.K_RIGHT])                       # the refusal did not restart it
    assert moves()[-1] == "Right"


def test_without_auto_walking_an_early_press_is_lost(w, moves):
    w.g.autowalk = 0
    w.g.movetimer.restart()
    step(w, [50], down=[K.K_UP])
    w.clock.advance(500)
    step(w, [50])
    assert moves() == []


def test_a_step_reaches_the_server_through_move_player(w):
    step(w, [50], down=[K.K_UP])
    assert sent(w) == [("move_to 5 6 0", 12)]


@pytest.mark.parametrize("before,after,text", [
    (1, 0, "Auto walking is disabled"), (0, 1, "Auto walking is enabled"), (2, 2, None)])
def test_shift_z_switches_the_walking_mode_and_saves_it(w, before, after, text):
    w.g.autowalk = before
    w.g.can_move = False                                  # not looked at
    tap(w, [10], K.K_z, mods=[K.K_LSHIFT])
    assert w.g.autowalk == after
    assert w.log == ([("speak", text), ("writeprefs",)] if text else [])
    tap(w, [10], K.K_z)                                   # Z alone is no switch
    assert w.g.autowalk == after


def test_a_failed_save_keeps_the_new_walking_mode(w, monkeypatch):
    def broken():
        raise OSError("disk full")
    monkeypatch.setattr(w.q, "writeprefs", broken)
    tap(w, [10], K.K_z, mods=[K.K_LSHIFT])
    assert w.g.autowalk == 0 and spoken(w) == ["Auto walking is disabled"]


# ------------------------------------------------------------------------ jump, horse, vehicle

def test_space_on_foot_starts_a_jump(w):
    w.g.me.z = 0
    step(w, [35], down=[K.K_SPACE])
    g = w.g
    assert (g.jumping, g.jumpup, g.jumplandz) == (True, 1, 0)
    assert played(w) == ["jump.ogg"] and sent(w) == [("jump", 0)]
    assert g.jumptimer.elapsed == 0 and g.spacetimer.elapsed == 0
    w.clock.advance(500)
    step(w, [35])                                         # held: no new jump while jumping
    assert sent(w) == [("jump", 0)]


@pytest.mark.parametrize("state", [
    {"jumping": True}, {"falling": True}, {"can_move": False}, {"playing": False},
    {"sit": True}, {"parachute": True}, {"inhorse": True},
    {"map": ["0:10:0:10:0:0:grass", "5:5:5:5:1:1:air"]},
])
def test_a_refused_jump_does_nothing(w, monkeypatch, state):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    step(w, [35], down=[K.K_SPACE])
    assert w.log == [] and w.g.jumpup == 0


def test_jumps_are_spaced_unless_the_server_lifts_the_spacing(w):
    w.g.spacetimer.restart()
    w.clock.advance(99)
    step(w, [35], down=[K.K_SPACE])
    assert sent(w) == [] and w.g.spacetimer.elapsed == 99   # not restarted
    w.clock.advance(1)
    step(w, [35])
    assert sent(w) == [("jump", 0)]
    w.g.jumping = False
    w.g.space = True
    step(w, [35])
    assert sent(w) == [("jump", 0)] * 2 and w.g.spacetimer.elapsed == 0


def test_in_a_vehicle_space_sounds_the_horn_once_a_press_and_e_starts_the_engine(w):
    w.g.inve = True
    step(w, [35, 49], down=[K.K_SPACE, K.K_e])
    step(w, [35, 49])
    assert sent(w) == [("vehiclehorn", 0), ("vehicleengine", 0)] and not w.g.jumping
    release(w)
    w.g.inve = False
    step(w, [49], down=[K.K_e])
    assert sent(w) == [("vehiclehorn", 0), ("vehicleengine", 0)]


@pytest.mark.parametrize("state,keys,words", [
    ({"autowalk": 1}, [K.K_UP], ["horsemove"]),
    ({"autowalk": 0}, [K.K_UP], ["horsemove"]),
    ({"farekullan": 1}, [K.K_UP], []),
    ({}, [K.K_UP, K.K_g], []),
    ({}, [K.K_UP, K.K_s], []),
    ({"can_move": False}, [K.K_UP], []),
])
def test_the_horse_step(w, monkeypatch, state, keys, words):
    w.g.inhorse = True
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    step(w, [49], down=keys)
    assert [t for t, c in sent(w)] == words
    opened = not (set(keys) & {K.K_g, K.K_s}) and w.g.can_move
    assert (w.g.movetimer.elapsed == 0) == bool(opened)   # restarted whether a word went or not


def test_riding_with_auto_walking_sends_a_horse_step_every_80_ms(w):
    w.g.inhorse = True
    step(w, [49], down=[K.K_UP])
    w.clock.advance(80)
    step(w, [49])
    w.clock.advance(1)
    step(w, [49])
    assert sent(w) == [("horsemove", 0)] * 2


def test_vehicle_steering_words_and_their_spacing(w):
    w.g.inve = True
    step(w, [52], down=[K.K_RIGHT, K.K_LEFT, K.K_UP, K.K_DOWN])
    assert sent(w) == [("vright", 0), ("vup", 0), ("vdown", 0)]
    w.log.clear()
    w.clock.advance(25)
    step(w, [52])
    assert sent(w) == [("vup", 0)]
    w.log.clear()
    w.clock.advance(25)
    step(w, [52])
    assert sent(w) == [("vup", 0), ("vdown", 0)]
    w.log.clear()
    w.clock.advance(451)
    step(w, [52], up=[K.K_RIGHT, K.K_LEFT, K.K_UP, K.K_DOWN])
    assert sent(w) == [("vnoturn", 0)]                   # one for both, no turn once let go
    w.log.clear()
    step(w, [52], down=[K.K_LEFT])
    assert sent(w) == [("vleft", 0)]
    w.g.inve = False
    w.log.clear()
    step(w, [52], up=[K.K_LEFT])
    assert sent(w) == []


# ------------------------------------------------------------------------ facing and position

@pytest.mark.parametrize("mode,mods,speaks", [
    (0, [], True), (0, [K.K_LSHIFT], False), (1, [K.K_LSHIFT], True), (1, [], False),
])
def test_the_facing_report_has_one_key_in_each_input_mode(w, mode, mods, speaks):
    w.g.farekullan = mode
    w.g.facing = 92.5
    tap(w, [16, 18], K.K_f, mods=mods)
    assert spoken(w) == (["You are facing east"] if speaks else [])
    w.g.playing = False
    tap(w, [16, 18], K.K_f, mods=mods)
    assert len(spoken(w)) == (1 if speaks else 0)


@pytest.mark.parametrize("state,text", [
    ({}, "5, 5, 0"), ({"coor": True}, None), ({"playing": False}, None)])
def test_c_speaks_the_position(w, monkeypatch, state, text):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    w.g.mr.x = 2.5
    w.g.me.z = -1
    tap(w, [48], K.K_c)
    assert spoken(w) == ([text.replace("5, 5, 0", "2.5, 5, -1")] if text else [])
    assert sent(w) == []


def test_q_and_e_snap_to_the_neighbouring_directions(w):
    tap(w, [48], K.K_q)
    assert w.g.facing == 315
    assert w.log == [("speak", "northwest"), ("send", "facing 315", 0), ("positions",)]
    w.log.clear()
    w.g.facing = 100.5
    tap(w, [48], K.K_q, K.K_e)                            # left first, then right of that
    assert spoken(w) == ["northeast", "east"] and w.g.facing == 90
    assert sent(w) == [("facing 45", 0), ("facing 90", 0)]


@pytest.mark.parametrize("state", [{"can_move": False}, {"inve": True}, {"playing": False}])
def test_snap_turns_are_refused_silently(w, monkeypatch, state):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    tap(w, [48], K.K_q, K.K_e)
    assert w.log == [] and w.g.facing == 0


@pytest.mark.parametrize("start,key,after", [
    (0, K.K_LEFT, 359), (359, K.K_RIGHT, 0), (360, K.K_LEFT, 359), (360, K.K_RIGHT, 0),
    (12.5, K.K_LEFT, 11.5), (90.0, K.K_RIGHT, 91.0), (7, K.K_RIGHT, 8),
])
def test_shift_with_left_and_right_turns_one_degree(w, start, key, after):
    w.g.facing = start
    tap(w, [57], key, mods=[K.K_LSHIFT])
    assert w.g.facing == after and type(w.g.facing) is type(after)
    assert w.log == [("send", "facing %s" % after, 0), ("speak", "%s degrees" % after)]
    w.log.clear()
    tap(w, [57], key)                                     # without Shift: nothing
    assert w.log == []


def test_both_one_degree_turns_in_one_pass(w):
    w.g.facing = 0
    tap(w, [57], K.K_LEFT, K.K_RIGHT, mods=[K.K_RSHIFT])
    assert sent(w) == [("facing 359", 0), ("facing 0", 0)] and w.g.facing == 0


def test_shift_up_and_down_step_the_look_direction_within_its_bounds(w):
    tap(w, [57], K.K_UP, mods=[K.K_LSHIFT])
    assert w.g.LDIR == 1
    assert w.log == [("play", "play_stationary", ("turn.ogg", False)),
                     ("speak", "you are looking streight_up"), ("send", "lookto streight_up", 0)]
    w.log.clear()
    tap(w, [57], K.K_UP, mods=[K.K_LSHIFT])
    assert w.log == [] and w.g.LDIR == 1
    tap(w, [57], K.K_DOWN, mods=[K.K_LSHIFT])
    tap(w, [57], K.K_DOWN, mods=[K.K_LSHIFT])
    tap(w, [57], K.K_DOWN, mods=[K.K_LSHIFT])
    assert w.g.LDIR == 3
    assert sent(w) == [("lookto streight_forward", 0), ("lookto streight_down", 0)]


# ------------------------------------------------------------------------ duck and stand

DUCK = [("play", "play_stationary", ("duck.ogg", False)), ("send", "playonmap duck.ogg", 0),
        ("send", "sitTrue", 13)]
STAND = [("play", "play_stationary", ("unduck.ogg", False)), ("send", "sitFalse", 13),
         ("send", "playonmap unduck.ogg", 0)]


@pytest.fixture
def window(monkeypatch):
    import sdl
    state = {"active": True}
    monkeypatch.setattr(sdl, "get_active", lambda: state["active"])
    return state


def test_alt_z_ducks_until_z_comes_up(w, window):
    g = w.g
    step(w, [25, 54, 59], down=[K.K_LALT, K.K_z])
    assert w.log == DUCK and g.sit is True and g.walktime == 500 and g.sittimer.elapsed == 0
    w.log.clear()
    w.clock.advance(50)
    step(w, [25, 54, 59], up=[K.K_LALT])                  # Alt up, Z still held: stays down
    assert w.log == [] and g.sit is True
    step(w, [25, 54, 59], up=[K.K_z])
    assert w.log == STAND and g.sit is False and g.sssit is True and g.walktime == 200


@pytest.mark.parametrize("state", [
    {"jumping": True}, {"can_move": False}, {"follow": True}, {"sssit": True},
    {"sitdo": False}, {"playing": False}, {"sit": True},
])
def test_a_refused_duck_changes_nothing(w, window, monkeypatch, state):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    step(w, [25], down=[K.K_LALT, K.K_z])
    assert w.log == [] and w.g.walktime == 200 and w.g.sittimer.elapsed == 5000


def test_z_without_alt_is_no_duck(w, window):
    step(w, [25], down=[K.K_z])
    assert w.log == [] and not w.g.sit


def test_duck_and_release_in_one_pass_and_the_guard_of_one_second(w, window):
    g = w.g
    g.shoes = True
    events.inject_key(K.K_LALT, True)
    events.inject_key(K.K_z, True)
    events.inject_key(K.K_z, False)
    events.process_events()
    w.q._game_pass_blocks([25, 54])
    assert w.log == DUCK + STAND and g.walktime == 100 and g.sssit is True
    w.log.clear()
    w.clock.advance(999)
    step(w, [25, 54], down=[K.K_z])
    assert w.log == [] and g.sssit is True
    step(w, [25, 54], up=[K.K_z])
    w.clock.advance(1)
    step(w, [25, 54])
    assert g.sssit is False and g.sssittimer.elapsed == 0
    step(w, [25, 54], down=[K.K_z])
    assert w.log == DUCK


def test_a_release_of_z_sets_the_latch_again(w, window):
    w.g.sit, w.g.sitdo = True, False                      # made to sit by the server
    step(w, [25], down=[K.K_z])
    step(w, [25], up=[K.K_z])
    assert w.log == STAND and w.g.sitdo is True


def test_leaving_the_window_stands_up_once_the_guard_has_gone(w, window):
    g = w.g
    g.sit, g.sssit, g.sitdo = True, True, False
    g.sssittimer.restart()
    window["active"] = False
    step(w, [54, 59])
    assert w.log == [] and g.sit is True
    w.clock.advance(1000)
    step(w, [54, 59])
    assert w.log == STAND and g.sit is False and g.sitdo is False
    w.log.clear()
    step(w, [54, 59])
    assert w.log == []


# ------------------------------------------------------------------------ weapons

# The number keys 2 to 9 and 0, in the order the pass tests them, each with its own binding.
NUMBERS = [(getattr(K, "K_%d" % n), "focus%d" % n) for n in (2, 3, 4, 5, 6, 7, 8, 9, 0)]
EVERY = ["w%d" % n for n in (2, 3, 4, 5, 6, 7, 8, 9, 0)]


@pytest.mark.parametrize("state,keys,mods,words,speech,uweapon", [
    # All ten keys in one pass, given in reverse: each draws its own weapon, in the order 1,
    # 2, ..., 9, 0.
    ({field: "w" + field[-1] for _, field in NUMBERS},
     [K.K_0, K.K_9, K.K_8, K.K_7, K.K_6, K.K_5, K.K_4, K.K_3, K.K_2, K.K_1], [],
     [("draw fists", 11)] + [("draw " + name, 11) for name in EVERY], ["fists"] + EVERY, "w0"),
    ({}, [K.K_1], [], [("draw fists", 11)], ["fists"], "fists"),
    ({"mapname": "mafia_tasks"}, [K.K_1], [], [("mafiafuck", 0), ("draw fists", 11)],
     ["fists"], "fists"),
    ({"focus3": "rifle"}, [K.K_3], [], [("draw rifle", 11)], ["rifle"], "rifle"),
    ({"focus0": "laser"}, [K.K_0], [], [("draw laser", 11)], ["laser"], "laser"),
    ({"mapname": "mafia_tasks"}, [K.K_5], [], [], [], ""),              # unbound
    ({"focus2": "fists", "mapname": "mafia_tasks"}, [K.K_2], [], [],
     ["You'v already draw this weapon"], ""),
    ({"focus2": "rifle", "w": -1}, [K.K_2], [], [], ["You'v already draw this weapon"], ""),
    ({"focus2": "rifle", "w": 7}, [K.K_2], [], [("draw rifle", 11)], ["rifle"], "rifle"),
    ({"focus2": "rifle", "w": "x"}, [K.K_2], [], [("draw rifle", 11)], ["rifle"], "rifle"),
    ({"focus9": "pistol"}, [K.K_9, K.K_1], [], [("draw fists", 11), ("draw pistol", 11)],
     ["fists", "pistol"], "pistol"),
    ({}, [K.K_1], [K.K_LSHIFT, K.K_LALT], [], [], ""),
    ({}, [K.K_1], [K.K_LALT], [], [], ""),
    ({"weapons": []}, [K.K_1], [], [], [], ""),
    ({"draw_weapon": False}, [K.K_1], [], [], [], ""),
    ({"can_move": False}, [K.K_1], [], [], [], ""),
])
def test_number_keys_draw(w, monkeypatch, state, keys, mods, words, speech, uweapon):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    before = w.g.w
    tap(w, [51], *keys, mods=mods)
    assert sent(w) == words and spoken(w) == speech and w.g.uweapon == uweapon
    assert w.g.w == (0 if K.K_1 in keys and words else before)


def test_a_bound_key_draws_again_while_the_current_position_is_another_weapon(w):
    w.g.focus4 = "rifle"
    tap(w, [51], K.K_4)
    tap(w, [51], K.K_4)
    assert sent(w) == [("draw rifle", 11)] * 2 and w.g.w == 0


def test_shift_with_each_number_binds_that_number_alone(w):
    w.g.uweapon, w.g.w = "pistol", 1
    for i, (key, _) in enumerate(NUMBERS):
        tap(w, [51], key, mods=[K.K_LSHIFT])
        bound = [f for _, f in NUMBERS if getattr(w.g, f) == "pistol"]
        assert bound == [f for _, f in NUMBERS[:i + 1]], key
    assert spoken(w) == ["pistol set on this number"] * 9 and sent(w) == []


@pytest.mark.parametrize("state,bound", [
    ({"uweapon": "pistol", "w": 1}, True),
    ({"uweapon": "pistol", "w": 0}, False),              # the position holds the fists
    ({"uweapon": "", "w": 1}, False),
    ({"uweapon": "pistol", "w": 9}, True),               # no current weapon: no fists either
    ({"uweapon": "pistol", "w": 1, "can_move": False}, False),
])
def test_shift_with_a_number_binds_the_weapon_in_hand(w, monkeypatch, state, bound):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    w.g.focus6 = "old"
    tap(w, [51], K.K_6, K.K_1, mods=[K.K_LSHIFT])
    assert sent(w) == []
    if bound:
        assert w.g.focus6 == "pistol" and spoken(w) == ["pistol set on this number"]
        assert played(w) == ["fwhisper.ogg"]
    else:
        assert w.g.focus6 == "old" and w.log == []


# ------------------------------------------------------------------------ reload, ammunition, firing

@pytest.mark.parametrize("state,keys,mods,mouse,words", [
    ({}, [K.K_r], [], (), [("reload", 11)]),
    ({"mapname": "mafia_tasks"}, [K.K_r], [], (), [("mafiafuck", 0), ("reload", 11)]),
    ({}, [K.K_r], [K.K_LCTRL], (), []),
    ({"can_move": False}, [K.K_r], [], (), []),
    ({"mapname": "mafia_tasks"}, [K.K_r], [K.K_LSHIFT], (), [("unload", 0)]),
    ({}, [K.K_r], [K.K_LSHIFT, K.K_LCTRL], (), []),
    ({"farekullan": 1}, [], [], (1,), [("reload", 11)]),
    ({"farekullan": 1, "jumping": True, "canuseweapon": 0}, [], [K.K_LSHIFT], (1,),
     [("reload", 11)]),
    ({"farekullan": 1}, [], [K.K_LCTRL], (1,), []),
    ({"farekullan": 0}, [], [], (1,), []),
    ({}, [K.K_a], [], (), [("ammocheck", 11)]),
    ({"farekullan": 1}, [K.K_a], [], (), []),
    ({}, [K.K_a], [K.K_LSHIFT], (), [("accounts", 0)]),
    ({"farekullan": 1}, [K.K_x], [K.K_LSHIFT], (), [("ammocheck", 11)]),
    ({}, [K.K_x], [], (), []),
    ({"mapname": "mafia_tasks", "farekullan": 1}, [K.K_x], [], (), [("ammocheck", 11)]),
])
def test_reload_unload_and_ammunition_keys(w, monkeypatch, state, keys, mods, mouse, words):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    w.mouse["pressed"] = set(mouse)
    tap(w, [12, 43, 45], *keys, mods=mods)
    assert sent(w) == words and spoken(w) == []


def test_jumping_refusals_share_one_message_a_second(w):
    w.g.jumping, w.g.canuseweapon = True, 0
    tap(w, [12], K.K_r)
    tap(w, [12], K.K_r, mods=[K.K_LSHIFT])
    assert spoken(w) == ["You can't reload your weapon while you are jumping!"]
    w.clock.advance(1000)
    tap(w, [12], K.K_r, mods=[K.K_LSHIFT])
    assert spoken(w)[1:] == ["You can't unload your weapon while you are jumping!"]
    w.g.weaponauto, w.g.cvc = True, True
    w.clock.advance(999)
    step(w, [58], down=[K.K_LCTRL])
    assert len(spoken(w)) == 2 and sent(w) == []
    w.clock.advance(1)
    step(w, [58])
    assert spoken(w)[2:] == ["You can't shoot while you'r jumping!"] and not w.g.firing
    w.g.cvc = False                                       # barred only while cvc is on
    step(w, [58])
    assert sent(w) == [("firestart fists", 11)]


def test_automatic_fire_starts_and_stops_with_the_trigger(w):
    g = w.g
    g.weaponauto, g.uweapon, g.mapname = True, "smg", "mafia_tasks"
    step(w, [58], down=[K.K_LCTRL])
    step(w, [58])
    assert sent(w) == [("mafiafuck", 0), ("firestart smg", 11)]
    assert g.firing is True and g.firedevice == g.FIRE_DEVICE_KEYBOARD
    step(w, [58], up=[K.K_LCTRL])
    assert sent(w)[2:] == [("mafiafuck", 0), ("firestop", 11)] and g.firing is False
    w.log.clear()
    w.clock.advance(299)
    step(w, [58], down=[K.K_RCTRL])                        # the right Control is no trigger
    step(w, [58], down=[K.K_LCTRL])
    assert sent(w) == []                                   # the interval has not passed
    w.clock.advance(1)
    step(w, [58])
    assert sent(w) == [("mafiafuck", 0), ("firestart smg", 11)]


def test_in_mouse_mode_the_left_button_fires_and_its_release_stops(w):
    g = w.g
    g.weaponauto, g.farekullan = True, 1
    w.mouse["down"] = {0}
    step(w, [58], down=[K.K_LCTRL])
    assert sent(w) == [("firestart fists", 11)] and g.firedevice == g.FIRE_DEVICE_MOUSE
    w.mouse["down"] = set()
    step(w, [58])                                          # Control still held
    assert sent(w)[1:] == [("firestop", 11)]
    w.clock.advance(300)
    step(w, [58])
    assert sent(w)[2:] == [("firestart fists", 11)] and g.firedevice == g.FIRE_DEVICE_KEYBOARD


def test_a_button_left_held_from_mouse_mode_does_not_keep_keyboard_fire_going(w):
    g = w.g
    g.weaponauto = True
    w.mouse["down"] = {0}                                  # keyboard mode: the mouse is not read
    step(w, [58], down=[K.K_LCTRL])
    step(w, [58], up=[K.K_LCTRL])
    assert sent(w) == [("firestart fists", 11), ("firestop", 11)] and not g.firing


def test_a_single_shot_weapon_fires_once_a_press_within_its_interval(w):
    g = w.g
    g.w = 1
    step(w, [58], down=[K.K_LCTRL])
    step(w, [58])
    assert sent(w) == [("fire pistol", 11)] and g.firing is False
    step(w, [58], up=[K.K_LCTRL])
    w.clock.advance(100)
    step(w, [58], down=[K.K_LCTRL])
    assert sent(w) == [("fire pistol", 11)]
    release(w)
    w.clock.advance(200)
    w.g.farekullan = 1
    w.mouse["pressed"] = {0}
    step(w, [58])
    assert sent(w)[1:] == [("fire pistol", 11)] and g.firedevice == g.FIRE_DEVICE_MOUSE


@pytest.mark.parametrize("state,words", [
    ({"safe": True}, []),
    ({"can_move": False}, []),
    ({"uweapon": "", "w": 5}, []),                        # nothing in hand to name
    ({"uweapon": "", "w": -1}, [("fire rifle", 11)]),
])
def test_shots_need_a_weapon_the_right_to_act_and_no_safe_zone(w, monkeypatch, state, words):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    step(w, [58], down=[K.K_LCTRL])
    assert sent(w) == words and spoken(w) == []


def test_the_repeat_step_fires_every_150_ms_while_usesc_is_on(w):
    w.g.usesc, w.g.uweapon, w.g.mapname = True, "bow", "mafia_tasks"
    step(w, [58])
    w.clock.advance(149)
    step(w, [58])
    w.clock.advance(1)
    step(w, [58])
    assert sent(w) == [("fire bow", 11)] * 2


# ------------------------------------------------------------------------ information and requests

INFO = [9, 19, 22, 24, 27, 29, 33, 37, 39, 42, 46, "whoonline"]


@pytest.fixture
def inventory(w, monkeypatch):
    for op in ("invmenu", "useitem", "signcheck", "doorcheck"):
        monkeypatch.setattr(w.q, op, lambda op=op: w.log.append((op,)), raising=False)
    monkeypatch.setattr(w.q, "cycle_inv", lambda d: w.log.append(("cycle_inv", d)),
                        raising=False)
    return lambda: [r for r in w.log if r[0] in ("invmenu", "useitem", "signcheck",
                                                 "doorcheck", "cycle_inv")]


@pytest.mark.parametrize("keys,mods,state,words,ends", [
    ([K.K_k], [], {}, ["animalinfo"], False),
    ([K.K_k], [], {"can_move": False}, [], False),
    ([K.K_z], [K.K_LCTRL], {}, ["build"], False),
    ([K.K_z], [K.K_LALT], {}, [], False),
    ([K.K_d], [], {}, ["dragonwhere"], False),
    ([K.K_d], [], {"farekullan": 1}, [], False),
    ([K.K_d], [], {"playing": False}, [], False),
    ([K.K_m, K.K_t, K.K_p], [], {}, ["whatnear", "requestplayerlist", "whonear"], False),
    ([K.K_m, K.K_t, K.K_p, K.K_u], [], {"can_move": False}, [], False),
    ([K.K_l], [], {}, ["levelcheck"], False),
    ([K.K_l], [K.K_LSHIFT], {}, ["level_menu"], False),
    ([K.K_l], [K.K_LALT], {}, [], False),
    ([K.K_l], [K.K_LSHIFT, K.K_LCTRL], {}, [], False),
    ([K.K_F1, K.K_F6], [], {}, ["motd", "playerl"], False),
    ([K.K_F6], [K.K_LSHIFT], {}, [], False),
    ([K.K_F2, K.K_F5, K.K_F7], [], {}, ["checkmapanimals", "lchannel", "uptime"], False),
    ([K.K_F2], [], {"can_move": False}, [], False),
    ([K.K_h, K.K_y, K.K_o], [], {}, ["healthcheck", "maybeiknow"], False),
    ([K.K_o], [], {}, ["idontknow"], False),
    ([K.K_h, K.K_y, K.K_o, K.K_s], [], {}, [], False),
    ([K.K_u], [], {}, ["wmenu"], False),
    ([K.K_u], [], {"safe": True}, [], False),
    ([K.K_SLASH, K.K_p], [K.K_LSHIFT], {}, ["whonear", "whoonline"], True),
    ([K.K_SLASH], [], {}, [], False),
    ([K.K_u, K.K_i], [K.K_LALT], {}, [], True),           # the inventory ends the pass
    ([K.K_i], [], {"can_move": False}, [], False),
])
def test_request_keys(w, inventory, monkeypatch, keys, mods, state, words, ends):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    assert tap(w, INFO, *keys, mods=mods) is ends
    assert sent(w) == [(word, 0) for word in words]
    assert inventory() == ([("invmenu",)] if K.K_i in keys and ends else [])


def test_the_inventory_key_is_taken_by_its_place_on_the_keyboard(w, inventory):
    w.q._game_pass_blocks([22])                           # no key went down in this frame
    assert inventory() == []
    events.process_events()
    w.g.current_scancode = 12                             # whatever character the layout gives
    assert w.q._game_pass_blocks([22]) is True and inventory() == [("invmenu",)]


@pytest.mark.parametrize("state,developer,text", [
    ({}, False, "current location: Unknown area."),
    ({"currentloc": "the market"}, False, "current location: the market."),
    ({"admin": True}, False, "current location: Unknown area./town"),
    ({"builder": True, "currentloc": "dock"}, False, "current location: dock./town"),
    ({}, True, "current location: Unknown area./town"),
])
def test_b_speaks_the_location(w, monkeypatch, state, developer, text):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    monkeypatch.setattr(w.q, "SCRIPT_COMPILED", not developer)
    w.g.can_move = False
    tap(w, [22], K.K_b)
    assert spoken(w) == [text] and sent(w) == []


def test_shift_f6_counts_the_map_objects_in_the_developer_client(w, monkeypatch):
    w.g.doors = [1, 2, 3]
    tap(w, [27], K.K_F6, mods=[K.K_LSHIFT])
    assert w.log == []
    monkeypatch.setattr(w.q, "SCRIPT_COMPILED", False)
    tap(w, [27], K.K_F6, mods=[K.K_LSHIFT])
    w.g.doors, w.g.signs, w.g.ambs = [1], [1, 2], [1]
    tap(w, [27], K.K_F6, mods=[K.K_LSHIFT])
    w.g.doors, w.g.signs, w.g.ambs = [], [], []
    tap(w, [27], K.K_F6, mods=[K.K_LSHIFT])
    assert spoken(w) == ["3 g.doors spawned", "1 g.doors spawned2 signs spawned, 1 ambiances spawned",
                         ""]
    assert sent(w) == []


def test_f3_pings_once_until_the_answer(w):
    tap(w, [29], K.K_F3)
    assert w.log == [("play", "play_stationary_extended",
                      ("pingstart.ogg", False, 0, 0, 0, 150, False, False)),
                     ("speak", "Pinging."), ("send", "ping", 0)]
    assert w.g.pinging is True and w.g.pingtimer.elapsed == 0
    w.log.clear()
    tap(w, [29], K.K_F3)
    assert w.log == []


@pytest.mark.parametrize("before,after,text,word", [
    (1, 0, "beacons disabled.", "beacondisable"), (0, 1, "beacons enabled.", "beaconenable"),
    (7, 1, "beacons enabled.", "beaconenable")])
def test_f4_switches_the_beacons(w, before, after, text, word):
    w.g.beacons = before
    tap(w, [29], K.K_F4, mods=[K.K_RSHIFT])
    assert w.g.beacons == after and w.log == [("speak", text), ("send", word, 0)]
    tap(w, [29], K.K_F4, mods=[K.K_LALT])
    assert w.g.beacons == after


def test_f8_tells_the_traffic_and_the_map_load_time(w):
    w.g.maploadtimer.restart()
    w.clock.advance(42)
    w.g.maploadtimer.pause()
    tap(w, [33], K.K_F8)
    assert spoken(w) == ["Since connecting, You have received a total of 1234 Bytes. You have "
                         "sent 567 Bytes of server data. Total map loading time: 42ms"]


@pytest.mark.parametrize("keys,mods,state,calls,words", [
    ([K.K_TAB], [], {}, [("cycle_inv", 1)], []),
    ([K.K_TAB], [K.K_LSHIFT], {}, [("cycle_inv", 0)], []),
    ([K.K_TAB], [K.K_LALT], {}, [], []),
    ([K.K_RETURN], [], {}, [("useitem",)], []),
    ([K.K_KP_ENTER], [], {}, [("useitem",)], []),
    ([K.K_RETURN], [K.K_LSHIFT], {}, [("signcheck",), ("doorcheck",)], ["enter"]),
    # The main Enter key acts whatever g.can_move holds; keypad Enter needs it.
    ([K.K_RETURN], [K.K_LSHIFT], {"can_move": False}, [("signcheck",), ("doorcheck",)],
     ["enter"]),
    ([K.K_RETURN], [], {"can_move": False}, [("useitem",)], []),
    ([K.K_KP_ENTER], [], {"can_move": False}, [], []),
    ([K.K_KP_ENTER], [K.K_LSHIFT], {"can_move": False}, [], []),
])
def test_tab_and_enter_reach_the_inventory_signs_and_doors(w, inventory, monkeypatch, keys, mods,
                                                         state, calls, words):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    assert tap(w, [33], *keys, mods=mods) is False
    assert inventory() == calls and sent(w) == [(word, 0) for word in words]


def test_inventory_keys_do_nothing_while_the_inventory_is_not_built(w, monkeypatch):
    for op in ("invmenu", "cycle_inv", "useitem"):
        monkeypatch.delattr(w.q, op, raising=False)
    assert tap(w, [22], K.K_i) is True
    tap(w, [33], K.K_TAB)
    tap(w, [33], K.K_RETURN)
    assert w.log == []


# ------------------------------------------------------------------------ command entry and staff keys

@pytest.fixture
def typed(w, monkeypatch):
    answer = {"text": ""}

    def input_box(prompt):
        w.log.append(("input_box", prompt))
        return answer["text"]
    monkeypatch.setattr(w.q, "input_box", input_box)
    return answer


@pytest.mark.parametrize("state,developer,text,log,ends", [
    ({"builder": True, "admin": True}, False, "put wall",
     [("input_box", "Enter an admin command."), ("send", "put wall", 7)], True),
    ({"admin": True}, False, "kick bob",
     [("input_box", "Enter an admin command."), ("send", "c kick bob", 3)], True),
    ({}, True, "kick bob",
     [("input_box", "Enter an admin command."), ("send", "c kick bob", 3)], True),
    ({"admin": True}, False, "", [("input_box", "Enter an admin command.")], True),
    ({}, False, "kick bob", [], False),
])
def test_shift_equals_is_the_staff_command_line(w, typed, monkeypatch, state, developer, text,
                                                log, ends):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    monkeypatch.setattr(w.q, "SCRIPT_COMPILED", not developer)
    typed["text"] = text
    assert tap(w, [40], K.K_EQUALS, mods=[K.K_LSHIFT]) is ends
    assert w.log == log


@pytest.mark.parametrize("text,log", [
    ("sit down", [("input_box", "enter a valid command"), ("send", "sit down", 4)]),
    ("", [("input_box", "enter a valid command")]),
])
def test_equals_is_the_command_line_of_every_player(w, typed, text, log):
    typed["text"] = text
    assert tap(w, [40], K.K_EQUALS) is True
    assert w.log == log


def test_the_command_line_follows_the_key_at_the_equals_place(w, typed):
    typed["text"] = "x"
    events.process_events()
    w.g.current_scancode = 46
    assert w.q._game_pass_blocks([40]) is True and sent(w) == [("x", 4)]


@pytest.fixture
def langfile(workdir):
    (workdir / "lang").mkdir()
    path = workdir / "lang" / "en.lng"
    path.write_text("hello=merhaba\nbye=hoscakal\n", encoding="utf-8")
    return path


@pytest.mark.parametrize("mods,state,developer,sends", [
    ([K.K_LCTRL], {"admin": True}, False, True),
    ([K.K_LCTRL, K.K_LSHIFT], {"admin": True}, False, True),
    ([K.K_LCTRL, K.K_LALT], {}, True, True),
    ([K.K_LCTRL], {"builder": True}, False, False),
    ([], {"admin": True}, False, False),
])
def test_control_l_sends_the_language_file(w, langfile, monkeypatch, mods, state, developer,
                                           sends):
    for field, value in state.items():
        monkeypatch.setattr(w.g, field, value)
    monkeypatch.setattr(w.q, "SCRIPT_COMPILED", not developer)
    assert tap(w, [53], K.K_l, mods=mods) is False
    assert sent(w) == ([("updatelangfile en hello=merhaba\nbye=hoscakal\n", 0)] if sends else [])


@pytest.mark.parametrize("name,broken,text", [
    ("../en", False, "updatelangfile ../en "),          # not a plain name: not read
    ("lang/en", False, "updatelangfile lang/en "),
    ("missing", False, "updatelangfile missing "),
    ("en", True, "updatelangfile en "),                 # the reader fails
])
def test_a_language_file_that_cannot_be_read_is_sent_empty(w, langfile, monkeypatch, name, broken,
                                                           text):
    (langfile.parent.parent / "en.lng").write_text("secret=1\n")
    w.g.admin, w.g.currentlangfile = True, name
    if broken:
        def fail(*a):
            raise OSError("unreadable")
        monkeypatch.setattr(w.q, "file_get_contents", fail)
    tap(w, [53], K.K_l, mods=[K.K_LCTRL])
    assert sent(w) == [(text, 0)]


def test_shift_s_reloads_the_language_in_the_developer_client(w, langfile, monkeypatch):
    w.g.t1, w.g.t2 = ["old"], ["alt"]
    tap(w, [15], K.K_s, mods=[K.K_LSHIFT])
    assert w.g.t1 == ["old"]                              # packaged client: nothing
    monkeypatch.setattr(w.q, "SCRIPT_COMPILED", False)
    tap(w, [15], K.K_s, mods=[K.K_LSHIFT])
    tap(w, [15], K.K_s, mods=[K.K_LSHIFT])
    assert (w.g.t1, w.g.t2) == (["hello", "bye"], ["merhaba", "hoscakal"])
    assert w.log == []


# ------------------------------------------------------------------------ every key in pass order

PASS = [9, 10, 12, 15, 16, 18, 19, 20, 22, 24, 25, 27, 29, 33, 35, 37, "whoonline", 39, 40, 42,
        43, 45, 46, 48, 49, 50, 51, 52, 53, 54, 57, 58, 59]

# script keys, what the server receives while the player may act, and while dead
EVERY_KEY = [
    ("k", [("animalinfo", 0)], []),
    ("z", [("build", 0)], [("build", 0)]),
    ("lshift+z", [], []),
    ("r", [("reload", 11)], []),
    ("lshift+r", [("unload", 0)], []),
    ("lshift+s", [], []),
    ("f", [], []),
    ("d", [("dragonwhere", 0)], []),
    ("g+d", [("dragonwhere", 0)], []),
    ("g+left", [], []),
    ("m", [("whatnear", 0)], []),
    ("b", [], []),
    ("l", [("levelcheck", 0)], [("levelcheck", 0)]),
    ("lshift+l", [("level_menu", 0)], [("level_menu", 0)]),
    ("p+i", [], []),                                   # I ends the pass before P
    ("t", [("requestplayerlist", 0)], []),
    ("lalt+z", [("playonmap duck.ogg", 0), ("sitTrue", 13)], []),
    ("f1", [("motd", 0)], [("motd", 0)]),
    ("f6", [("playerl", 0)], [("playerl", 0)]),
    ("lshift+f6", [], []),
    ("f2", [("checkmapanimals", 0)], []),
    ("f3", [("ping", 0)], [("ping", 0)]),
    ("f4", [("beacondisable", 0)], [("beacondisable", 0)]),
    ("f5", [("lchannel", 0)], [("lchannel", 0)]),
    ("f7", [("uptime", 0)], [("uptime", 0)]),
    ("f8", [], []),
    ("tab", [], []),
    ("return", [], []),
    ("lshift+return", [("enter", 0)], [("enter", 0)]),   # the main Enter key, dead or alive
    ("lshift+kp_enter", [("enter", 0)], []),
    ("space", [("jump", 0)], []),
    ("h", [("healthcheck", 0)], [("healthcheck", 0)]),
    ("lshift+slash", [("whoonline", 0)], [("whoonline", 0)]),
    ("slash", [], []),
    ("y+o", [("maybeiknow", 0)], [("maybeiknow", 0)]),
    ("o", [("idontknow", 0)], [("idontknow", 0)]),
    ("equals+p", [("cmd", 4)], [("cmd", 4)]),
    ("lshift+equals", [], []),
    ("p", [("whonear", 0)], []),
    ("a", [("ammocheck", 11)], []),
    ("lshift+a", [("accounts", 0)], [("accounts", 0)]),
    ("x", [], []),
    ("u", [("wmenu", 0)], []),
    ("c", [], []),
    ("q", [("facing 315", 0)], []),
    ("e", [("facing 45", 0)], []),
    ("up", [("move_to 5 6 0", 12)], []),
    ("pageup", [], []),
    ("K_1", [("draw fists", 11)], []),
    ("lshift+K_2", [], []),
    ("lctrl+l", [("fire fists", 11)], []),             # Control is the trigger too
    ("lshift+left", [("facing 359", 0)], [("facing 359", 0)]),
    ("lshift+up", [("lookto streight_up", 0)], [("lookto streight_up", 0)]),
    ("lctrl", [("fire fists", 11)], []),
]


@pytest.fixture
def whole_pass(w, inventory, typed, window, monkeypatch):
    typed["text"] = "cmd"
    return w


@pytest.mark.parametrize("alive", [True, False], ids=["alive", "dead"])
@pytest.mark.parametrize("keys,when_alive,when_dead", EVERY_KEY, ids=[k[0] for k in EVERY_KEY])
def test_every_key_of_a_pass_alive_and_dead(whole_pass, keys, when_alive, when_dead, alive):
    w = whole_pass
    if not alive:
        w.g.can_move, w.g.firing = False, False           # as the death handling leaves them
    events.push_keys(["key " + keys])
    events.process_events()
    w.q._game_pass_blocks(PASS)
    events.process_events()
    assert sent(w) == (when_alive if alive else when_dead)


VEHICLE_KEYS = [
    ("space", [("vehiclehorn", 0)]),
    ("e", [("vehicleengine", 0)]),
    ("q", []),
    ("right", [("vright", 0)]),
    ("up", [("vup", 0)]),
    ("down+pagedown", [("vdown", 0)]),
    ("lshift+left", [("vleft", 0), ("facing 359", 0)]),
]


@pytest.mark.parametrize("keys,words", VEHICLE_KEYS, ids=[k[0] for k in VEHICLE_KEYS])
def test_keys_in_a_vehicle(whole_pass, keys, words):
    w = whole_pass
    w.g.inve = True
    events.push_keys(["key " + keys])
    events.process_events()
    w.q._game_pass_blocks(PASS)
    assert sent(w) == words and not w.g.jumping and (w.g.me.x, w.g.me.y) == (5, 5)


def test_queries_put_under_the_clients_names_are_the_ones_asked(w, monkeypatch):
    # The loop reads the platform's own key queries from one copy of the frame's key state;
    # a function put under a query's name instead is called, and its answer counts.
    asked = []

    def pressed(code):
        asked.append(code)
        return code == K.K_c

    monkeypatch.setattr(w.q, "key_pressed", pressed)
    step(w, [48])                                         # no key went down in this frame
    assert spoken(w) == ["5, 5, 0"] and K.K_c in asked
    monkeypatch.undo()
    w.log.clear()
    step(w, [48])
    assert spoken(w) == []
    # The same for the client's own modifier tests: a stand-in Shift is held without a key.
    w.g.facing = 7
    monkeypatch.setattr(w.q, "shift_is_down", lambda: True)
    tap(w, [57], K.K_RIGHT)
    assert w.g.facing == 8


def test_the_copy_of_the_key_state_follows_every_frame(w):
    # C goes down, stays held, comes up and goes down again: spoken in the two frames in which
    # it went down. Shift held from an earlier frame counts until the frame it came up in.
    for down, up in (([K.K_c], []), ([], []), ([], [K.K_c]), ([K.K_c], [])):
        step(w, [48], down=down, up=up)
    assert spoken(w) == ["5, 5, 0", "5, 5, 0"]
    release(w)
    w.log.clear()
    w.g.facing = 7
    for down, up in (([K.K_LSHIFT], []), ([K.K_RIGHT], []), ([], [K.K_RIGHT, K.K_LSHIFT]),
                     ([K.K_RIGHT], [])):
        step(w, [57], down=down, up=up)
    assert w.g.facing == 8 and sent(w) == [("facing 8", 0)]


# ------------------------------------------------------------------------ checks of every pass

def test_the_server_menu_back_stack_is_emptied_once_500_ms_have_passed(w, monkeypatch):
    monkeypatch.setattr(w.g, "pcleartimer", timer.timer())
    for n in ("p1", "p2", "p3", "p4", "p5"):
        monkeypatch.setattr(w.g, n, ["menu"])
    w.clock.advance(500)
    w.q._game_pass_blocks([2])
    assert w.g.p1 == ["menu"] and w.g.p5 == ["menu"]      # exactly 500 is not enough
    w.clock.advance(1)
    w.q._game_pass_blocks([2])
    assert [getattr(w.g, n) for n in ("p1", "p2", "p3", "p4", "p5")] == [[]] * 5
    assert w.g.pcleartimer.elapsed == 0


@pytest.mark.parametrize("inmenu,afkmode,sent_", [(False, 1, [("afk", 0)]), (True, 1, []),
                                                   (False, 0, [])])
def test_automatic_away_waits_for_the_idle_time_and_never_in_a_menu(w, monkeypatch, inmenu,
                                                                   afkmode, sent_):
    for field, value in (("afk", False), ("afkmode", afkmode), ("inmenu", inmenu),
                         ("beafktime", 1000), ("beafktimer", timer.timer())):
        monkeypatch.setattr(w.g, field, value)
    w.clock.advance(999)
    events.process_events()
    w.q._game_pass_blocks([60])
    assert sent(w) == []
    w.clock.advance(1)
    w.q._game_pass_blocks([60])
    assert sent(w) == sent_ and w.g.afk is bool(sent_)


@pytest.mark.parametrize("start,key,after,ends", [
    (1.1, K.K_HOME, 1.1, True),                         # the upper bound: nothing changes
    (1.0999999999999999, K.K_HOME, 1.2, False),         # below it by drift: one more step
    (1.0, K.K_HOME, 1.1, False),
    (0.09, K.K_END, 0.09, True),                        # below 0.1: nothing changes
    (0.1, K.K_END, 0.0, False),
])
def test_master_volume_bounds(w, monkeypatch, start, key, after, ends):
    import sound
    gains = []
    monkeypatch.setattr(sound.listener, "_set_gain", gains.append)
    monkeypatch.setattr(w.g, "mastervolume", start)
    assert tap(w, [6], key) is ends
    assert w.g.mastervolume == pytest.approx(after)
    assert gains == pytest.approx([] if ends else [after if after > 0.1 else 1e-08])


# End held: a step when it goes down, the next once 500 ms have passed, then every 100 ms. The
# repeat counts from this press even when End was last let go in a frame that did not ask it,
# and passes with no key at all change nothing.
@pytest.mark.parametrize("frames,steps", [
    # (keys down, keys up, seconds passed before the frame, whether the End block runs)
    ([([K.K_END], [], 0, True), ([], [], 0.4, True), ([], [], 0.11, True),
      ([], [], 0.05, True), ([], [], 0.06, True), ([], [K.K_END], 0, True),
      ([], [], 0.7, True)], 3),
    ([([K.K_END], [], 0, True), ([], [K.K_END], 0.1, False), ([], [], 1.0, True),
      ([K.K_END], [], 0, False), ([], [], 0.1, True), ([], [], 0.3, True)], 1),
])
def test_end_held_repeats_from_its_own_press(w, monkeypatch, frames, steps):
    import sound
    now = [1000.0]
    monkeypatch.setattr(events, "time",
                        types.SimpleNamespace(monotonic=lambda: now[0], sleep=lambda s: None))
    gains = []
    monkeypatch.setattr(sound.listener, "_set_gain", gains.append)
    monkeypatch.setattr(w.g, "mastervolume", 1.0)
    for down, up, passed, asked in frames:
        now[0] += passed
        step(w, [6] if asked else [], down=down, up=up)
    assert len(gains) == steps
    assert w.g.mastervolume == pytest.approx(1.0 - 0.1 * steps)


@pytest.mark.parametrize("key,calls", [(K.K_F9, ["buffertransmenu"]),
                                       (K.K_F10, ["sendtransmenu"]), (K.K_F8, [])])
def test_f9_and_f10_open_the_translation_menus(w, monkeypatch, key, calls):
    for name in ("buffertransmenu", "sendtransmenu"):
        monkeypatch.setattr(w.q, name, lambda name=name: w.log.append(("menu", name)))
    tap(w, [32], key)
    assert [r[1] for r in w.log if r[0] == "menu"] == calls


@pytest.mark.parametrize("scancode", [100, 49])
def test_the_staff_talk_follows_the_keys_at_the_backslash_places(w, typed, scancode):
    w.g.admin = True
    typed["text"] = "hi"
    events.process_events()
    w.g.current_scancode = scancode
    assert w.q._game_pass_blocks([13]) is True
    assert w.log[0] == ("input_box", "enter your message for sent to admintalk")


def test_the_receiving_off_notice_comes_at_most_once_a_second(w, monkeypatch):
    for field, value in (("push2", 0), ("voicechat2", 0), ("recording2", False),
                         ("voicepresstimer2", timer.timer())):
        monkeypatch.setattr(w.g, field, value, raising=False)
    notice = "You disabled receiving voice chats."
    said = []
    for advance in (1000, 100, 899, 1):
        w.clock.advance(advance)
        w.log.clear()
        ended = tap(w, [31], K.K_v)
        said.append((spoken(w) == [notice], ended))
    assert said == [(True, True), (False, False), (False, False), (True, True)]


@pytest.mark.parametrize("key,message", [
    (K.K_RIGHT, "svgvoice right"), (K.K_LEFT, "svgvoice left"), (K.K_DOWN, "svgvoice down"),
    (K.K_UP, "svgvoice up"), (K.K_o, "svgvoice ok"), (K.K_h, "svgvoice help"),
    (K.K_n, "svgvoice no"), (K.K_y, "svgvoice yes")])
def test_each_quick_voice_command_with_s_held(w, monkeypatch, key, message):
    monkeypatch.setattr(w.g, "voicetimer", timer.timer(), raising=False)
    w.clock.advance(1500)
    tap(w, [36], key, mods=[K.K_s])
    assert sent(w) == [(message, 0)]
