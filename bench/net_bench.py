"""Cost of what a busy server sends: 10,000 received messages through netloop.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/net_bench.py

The messages are of the kinds a busy server sends most: positions of 50 players on channel 5,
"move" and "setfacing" and player-state words on channel 0, and chat lines on channel 1. The
client drains them with its world tick (the real mainloop and netloop; the tick's map checks,
which are no network work, are no-ops). Beside it, a reference written the plain way in Python
handles the same events: the channel tests in their order, the field split with the text
utility, and the command words tested one after the other in the order of the word table, with
the same work for each handled word. Both sides call the same stand-ins for the sound pools,
speech, the buffers, the logs, positions() and the player module.

Printed: messages per second for both sides and their ratio. Goals: the client at least 10
times faster than the reference, and at least 20,000 messages per second drained by the tick.
"""
import os
import random
import re
import sys
import time
import types

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.environ.get("QL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))
sys.path[:0] = [os.path.join(ROOT, "platform"), MODULES]
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("ALSOFT_DRIVERS", "null")

MESSAGES = 10000
PLAYERS = 50
ROUNDS = 7
GOAL_RATIO = 10.0
GOAL_RATE = 20000.0
SEP = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"
STATE_WORDS = ("slotTrue", "slotFalse", "cvcTrue", "cvcFalse", "running_shoes_on",
               "running_shoes_off", "now_draw", "not_draw")
# The tick's steps that are no network work.
TICK_CHECKS = ("signloop", "textsquarecheckloop", "itembeeploop", "doorcheckloop",
               "sourcecheckloop", "szcheck", "escalatorcheckloop", "cdcheck", "crcheck",
               "fallloop", "fallingloop")


def messages(rnd):
    out = []
    for i in range(MESSAGES):
        k = rnd.random()
        if k < 0.50:
            x = rnd.randint(0, 999) if rnd.random() < 0.8 else rnd.randint(0, 9990) / 10
            out.append((5, "update_player %s %d %d main player%d" % (
                x, rnd.randint(0, 999), rnd.randint(0, 20), rnd.randrange(PLAYERS))))
        elif k < 0.65:
            out.append((0, "move %d %d %d" % (rnd.randint(0, 999), rnd.randint(0, 999),
                                              rnd.randint(0, 20))))
        elif k < 0.75:
            out.append((0, "setfacing %d" % rnd.randrange(360)))
        elif k < 0.85:
            out.append((0, rnd.choice(STATE_WORDS)))
        else:
            out.append((1, "hello everyone, this is line %d" % i + SEP +
                        "player%d" % rnd.randrange(PLAYERS)))
    return out


class Net:
    """The network client: hands out the prepared events one a poll, then nothing."""

    def __init__(self, network):
        self.host, self.peer = object(), "server"
        self._none = network.network_event()
        self._events = iter(())
        self.left = 0

    def load(self, events):
        self._events, self.left = iter(events), len(events)

    def request(self):
        e = next(self._events, None)
        if e is None:
            return self._none
        self.left -= 1
        return e

    def send_reliable(self, peer, text, channel):
        pass


class Quiet:
    """A sound pool that plays nothing."""

    def __getattr__(self, name):
        return lambda *a, **k: None


def word_table():
    """The command words in their test order, with their conditions, as the client lists them."""
    with open(os.path.join(ROOT, "src", "net", "word_table.cpp"), encoding="utf-8") as f:
        text = f.read()
    return re.findall(r'\{"([^"]+)", Condition::(\w+), Group::\w+\}', text)


CONDITIONS = {
    "none": "", "more_than_1": " and len(parsed) > 1", "more_than_2": " and len(parsed) > 2",
    "more_than_5": " and len(parsed) > 5", "at_least_2": " and len(parsed) >= 2",
    "at_least_4": " and len(parsed) >= 4", "at_least_11": " and len(parsed) >= 11",
    "at_least_15": " and len(parsed) >= 15",
    "field1_longer_than_1": " and len(parsed[1]) > 1",
    "can_move": " and g.can_move == True", "pinging": " and g.pinging == True",
}


def reference(g, q, network, functions):
    """netloop written the plain way: every test in its order, every field split by the text
    utility, the command words one `elif` each."""
    string_split, string_contains = functions.string_split, functions.string_contains
    stn = functions.string_to_number

    def move(parsed):
        g.me.x = stn(parsed[1])
        g.me.y = stn(parsed[2])
        g.me.z = stn(parsed[3])
        q.positions()

    def setfacing(parsed):
        g.facing = stn(parsed[1])

    def state(word):
        if word == "slotTrue":
            g.haveslot = True
        elif word == "slotFalse":
            g.haveslot = False
        elif word == "cvcTrue":
            g.cvc = True
        elif word == "cvcFalse":
            g.cvc = False
        elif word == "running_shoes_on":
            g.walktime = 100
            g.shoes = True
        elif word == "running_shoes_off":
            g.walktime = 200
            g.shoes = False
        elif word == "now_draw":
            g.draw_weapon = True
        elif word == "not_draw":
            g.draw_weapon = False

    lines = ["def commands(e, parsed):"]
    for i, (word, cond) in enumerate(word_table()):
        test = "if" if i == 0 else "elif"
        lines.append("    %s parsed[0] == %r%s:" % (test, word, CONDITIONS[cond]))
        if word == "move":
            lines.append("        move(parsed)")
        elif word == "setfacing":
            lines.append("        setfacing(parsed)")
        elif word in STATE_WORDS:
            lines.append("        state(parsed[0])")
        else:
            lines.append("        pass")
    lines += ["    elif string_contains(e.message, 'ql_voice', 1) == -1:",
              "        q.speak(e.message)"]
    scope = dict(g=g, q=q, move=move, setfacing=setfacing, state=state,
                 string_contains=string_contains)
    exec("\n".join(lines), scope)
    commands = scope["commands"]
    receive, disconnect = network.event_receive, network.event_disconnect

    def netloop(foo="foo", test=False, request=True):
        q.play_for_voicechat2()
        if g.n.host is not None and request:
            g.e = g.n.request()
        if not g.playing:
            return
        e = g.e
        if g.e.type == disconnect:
            raise RuntimeError("no connection is lost in this run")
        if g.e.type == receive:
            q.positions()
            if g.e.channel == 19:
                pass
            if g.e.channel == 7:
                pass
            if g.e.channel == 8:
                g.vcdata2 = g.e.message
            if g.e.channel == 6:
                q.add_buffer_item("clan_messages", g.e.message)
            if e.channel == 0:
                parsed = string_split(e.message, " ", True)
                if string_contains(e.message, "bufferdelete", 1) > -1:
                    return
                commands(e, parsed)
            if e.channel == 1:
                g.p.play_stationary("chat2.ogg", False)
                pieces = string_split(e.message, SEP, True)
                q.add_buffer_item("chats", pieces[0], "", pieces[1])
                q.log(e.message, False, True)
            if e.channel == 2:
                q.add_buffer_item("misc", e.message)
            if e.channel == 3:
                pass
            if e.channel == 4:
                pass
            elif e.channel == 5:
                parsed = string_split(e.message, " ", False)
                if parsed[0] == "update_player" and len(parsed) > 5:
                    q.update_player_coordinates(parsed[5], stn(parsed[1]), stn(parsed[2]),
                                                stn(parsed[3]), parsed[4])
    return netloop


def stand_in_calls(g, q, functions, msgs):
    """The stand-in calls the handling of each message makes, with their arguments worked out
    beforehand: replayed alone, they are the part of both sides' time that neither can save."""
    stn = functions.string_to_number
    none = (lambda: None)
    calls = []
    for ch, text in msgs:
        calls += [(g.n.request, ()), (q.play_for_voicechat2, ()), (q.positions, ())]
        if ch == 5:
            f = text.split(" ")
            calls.append((q.update_player_coordinates, (f[5], stn(f[1]), stn(f[2]), stn(f[3]),
                                                        f[4])))
        elif ch == 1:
            text_part, owner = text.split(SEP)
            calls += [(g.p.play_stationary, ("chat2.ogg", False)),
                      (q.add_buffer_item, ("chats", text_part, "", owner)),
                      (q.log, (text, False, True))]
        elif text.startswith("move "):
            calls.append((q.positions, ()))
        else:
            calls.append((none, ()))
    return calls


def setup():
    import globals as g
    import quorland as q
    import functions
    import network
    import player
    import sound
    sound.audio_ready()
    for pool in ("p", "itempool", "mpool", "mapmusic"):
        setattr(g, pool, Quiet())
    counts = {"positions": 0, "buffer": 0, "log": 0, "speak": 0}

    def count(name):
        def f(*a, **k):
            counts[name] += 1
        return f
    q.positions = count("positions")
    q.add_buffer_item = count("buffer")
    q.log = count("log")
    q.speak = count("speak")
    q.play_for_voicechat2 = lambda: None
    q.update_player_coordinates = player.update_player_coordinates
    for name in TICK_CHECKS:
        setattr(q, name, lambda: None)
    g.n = Net(network)
    g.e = network.network_event()
    g.playing, g.can_move, g.pinging, g.mapname, g.sleepmode = True, True, False, "main", -1
    g.me = g.position(500, 500, 0)
    g.facing = 0
    g.players[:] = []
    g.msounds[:] = []
    rnd = random.Random(5)
    for i in range(PLAYERS):
        player.spawn_player(rnd.randint(0, 999), rnd.randint(0, 999), 0, "main",
                            "player%d" % i)
    q.mainloop()   # makes the voice sources
    return g, q, network, functions, counts


def state_of(g):
    return {
        "players": [(p.name, p.x, p.y, p.z, p.map) for p in g.players],
        "facing": g.facing,
        "me": (g.me.x, g.me.y, g.me.z),
        "player state": tuple(getattr(g, f, None) for f in ("haveslot", "cvc", "walktime",
                                                            "shoes", "draw_weapon")),
    }


def main():
    g, q, network, functions, counts = setup()
    events = [network.network_event(network.event_receive, ch, text)
              for ch, text in messages(random.Random(11))]
    ref_netloop = reference(g, q, network, functions)
    start = [(p, p.x, p.y, p.z, p.map) for p in g.players]

    def fresh():
        """The same starting state for each side's run."""
        for p, x, y, z, m in start:
            p.x, p.y, p.z, p.map = x, y, z, m
        g.me = g.position(500, 500, 0)
        g.facing = 0
        g.haveslot, g.cvc, g.walktime, g.shoes, g.draw_weapon = None, None, None, None, None
        for c in counts:
            counts[c] = 0

    def client_run():
        g.n.load(events)
        ticks = 0
        t0 = time.perf_counter()
        while g.n.left:
            q.mainloop()
            ticks += 1
        return time.perf_counter() - t0, ticks

    def reference_run():
        g.n.load(events)
        t0 = time.perf_counter()
        for _ in range(MESSAGES):
            ref_netloop()
        return time.perf_counter() - t0

    floor_calls = stand_in_calls(g, q, functions, messages(random.Random(11)))

    def floor_run():
        g.n.load(events)
        t0 = time.perf_counter()
        for f, a in floor_calls:
            f(*a)
        return time.perf_counter() - t0

    client_times, ref_times, floor_times, states, tallies = [], [], [], {}, {}
    for _ in range(ROUNDS):
        fresh()
        seconds, ticks = client_run()
        client_times.append(seconds)
        states["client"], tallies["client"] = state_of(g), dict(counts)
        fresh()
        ref_times.append(reference_run())
        states["reference"], tallies["reference"] = state_of(g), dict(counts)
        floor_times.append(floor_run())
    # Both sides must have done the same work on what both handle.
    assert states["client"]["players"] == states["reference"]["players"]
    assert states["client"]["facing"] == states["reference"]["facing"]
    # positions() also runs once a tick, and once a "move" where it is handled.
    for c in ("buffer", "log", "speak"):
        assert tallies["client"][c] == tallies["reference"][c], tallies
    unhandled = [what for k, what in (("me", "the local position"),
                                      ("player state", "the player-state fields"))
                 if states["client"][k] != states["reference"][k]]

    client, ref, floor = min(client_times), min(ref_times), min(floor_times)
    rate, ref_rate = MESSAGES / client, MESSAGES / ref
    ratio = ref / client
    ok = ratio >= GOAL_RATIO and rate >= GOAL_RATE
    print("10,000 received messages (50 players' positions, move, setfacing, player state, "
          "chat), best of %d:" % ROUNDS)
    print("  client    %9.0f messages/s  %6.2f us each, %d ticks (goal >= %d/s) %s" % (
        rate, client / MESSAGES * 1e6, ticks, GOAL_RATE,
        "ok" if rate >= GOAL_RATE else "BELOW GOAL"))
    print("  reference %9.0f messages/s  %6.2f us each (plain Python, same stand-ins)" % (
        ref_rate, ref / MESSAGES * 1e6))
    print("  ratio     %9.2fx (goal >= %.0fx) %s" % (ratio, GOAL_RATIO,
                                                     "ok" if ratio >= GOAL_RATIO
                                                     else "BELOW GOAL"))
    print("  stand-ins %9.2f us of each message on both sides (the same calls replayed "
          "alone); without them: client %.2f us, reference %.2f us, ratio %.2fx" % (
              floor / MESSAGES * 1e6, (client - floor) / MESSAGES * 1e6,
              (ref - floor) / MESSAGES * 1e6, (ref - floor) / max(client - floor, 1e-9)))
    if unhandled:
        print("  note: the client leaves %s unchanged: a word of the table without its "
              "handler yet is taken and dropped; the reference does that work" %
              " and ".join(unhandled))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
