"""Cost of what a busy server sends: 10,000 received messages through netloop.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/net_bench.py

The messages are of the kinds a busy server sends most: positions of 50 players on channel 5,
"move" and "setfacing" and player-state words on channel 0, and chat lines on channel 1. The
client drains them with its world tick (the real mainloop and netloop; the tick's map checks,
which are no network work, are no-ops). Beside it, a reference written the plain way in Python
handles the same events: the channel tests in their order, the field split with the text
utility, and the command words tested one after the other in the order of the word table, with
the same work for each handled word. Both sides call the same stand-ins for the sound pools,
speech, the buffers, the logs, positions() and the player module, and must end in the same
state (the players, the local position and heading, the player-state fields).

Printed, timed in turns: each kind of message on its own, client beside reference, and the
whole replay beside the floor, the stand-in calls that the handling of each message makes,
worked out beforehand and replayed alone (what any client must spend). Goals: every kind at
least as fast as the reference, and the whole replay at most 1.35 times the floor.
"""
import os
import random
import re
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.environ.get("QL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))
sys.path[:0] = [os.path.join(ROOT, "platform"), MODULES]
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("ALSOFT_DRIVERS", "null")

MESSAGES = 10000
PLAYERS = 50
ROUNDS = 7
GOAL_FLOOR_RATIO = 1.35
KINDS = ("positions", "move", "setfacing", "state words", "chat lines")
SEP = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"
STATE_WORDS = ("slotTrue", "slotFalse", "cvcTrue", "cvcFalse", "running_shoes_on",
               "running_shoes_off", "now_draw", "not_draw")
# The tick's steps that are no network work.
TICK_CHECKS = ("signloop", "textsquarecheckloop", "itembeeploop", "doorcheckloop",
               "sourcecheckloop", "szcheck", "escalatorcheckloop", "cdcheck", "crcheck",
               "fallloop", "fallingloop")


def messages(rnd):
    """(kind, channel, text) of each message, in the order they arrive."""
    out = []
    for i in range(MESSAGES):
        k = rnd.random()
        if k < 0.50:
            x = rnd.randint(0, 999) if rnd.random() < 0.8 else rnd.randint(0, 9990) / 10
            out.append(("positions", 5, "update_player %s %d %d main player%d" % (
                x, rnd.randint(0, 999), rnd.randint(0, 20), rnd.randrange(PLAYERS))))
        elif k < 0.65:
            out.append(("move", 0, "move %d %d %d" % (rnd.randint(0, 999), rnd.randint(0, 999),
                                                      rnd.randint(0, 20))))
        elif k < 0.75:
            out.append(("setfacing", 0, "setfacing %d" % rnd.randrange(360)))
        elif k < 0.85:
            out.append(("state words", 0, rnd.choice(STATE_WORDS)))
        else:
            out.append(("chat lines", 1, "hello everyone, this is line %d" % i + SEP +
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
    with open(os.path.join(ROOT, "src", "net", "word_table.hpp"), encoding="utf-8") as f:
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
    for _, ch, text in msgs:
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
    import measure
    g, q, network, functions, counts = setup()
    msgs = messages(random.Random(11))
    events = [network.network_event(network.event_receive, ch, text) for _, ch, text in msgs]
    by_kind = {kind: [e for e, (k, _, _) in zip(events, msgs) if k == kind] for kind in KINDS}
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

    def client_run(evs):
        fresh()
        g.n.load(evs)
        t0 = time.perf_counter()
        while g.n.left:
            q.mainloop()
        return time.perf_counter() - t0

    def reference_run(evs):
        fresh()
        g.n.load(evs)
        t0 = time.perf_counter()
        for _ in range(len(evs)):
            ref_netloop()
        return time.perf_counter() - t0

    floor_calls = stand_in_calls(g, q, functions, msgs)

    def floor_run():
        g.n.load(events)
        t0 = time.perf_counter()
        for f, a in floor_calls:
            f(*a)
        return time.perf_counter() - t0

    # Both sides must end in the same state, with the same calls of the stand-ins.
    client_run(events)
    client_state, client_tally = state_of(g), dict(counts)
    reference_run(events)
    assert state_of(g) == client_state, (state_of(g), client_state)
    for c in ("buffer", "log", "speak"):
        assert client_tally[c] == counts[c], (client_tally, counts)

    best = {}
    for _ in range(ROUNDS):
        for kind in KINDS:
            for side, run in (("client", client_run), ("reference", reference_run)):
                key = (kind, side)
                best[key] = min(best.get(key, float("inf")), run(by_kind[kind]))
        for side, run in (("client", lambda: client_run(events)),
                          ("reference", lambda: reference_run(events)), ("floor", floor_run)):
            best[("all", side)] = min(best.get(("all", side), float("inf")), run())
    client, ref, floor = best[("all", "client")], best[("all", "reference")], best[("all", "floor")]
    print("10,000 received messages (50 players' positions, move, setfacing, player state, "
          "chat), best of %d rounds:" % ROUNDS)
    v = measure.Verdicts()
    for kind in KINDS:
        n = len(by_kind[kind])
        c, r = best[(kind, "client")] / n, best[(kind, "reference")] / n
        print("  %-12s %5d messages: client %6.2f us each, reference %6.2f us each" % (
            kind, n, c * 1e6, r * 1e6))
    print("  all          %5d messages: client %6.2f us each (%.0f a second), reference %6.2f us"
          " each" % (MESSAGES, client / MESSAGES * 1e6, MESSAGES / client,
                     ref / MESSAGES * 1e6))
    print("  floor        the stand-in calls of each message replayed alone: %.2f us each; the "
          "client's own work %.2f us a message" % (floor / MESSAGES * 1e6,
                                                   (client - floor) / MESSAGES * 1e6))
    for kind in KINDS:
        v.check("%s against the reference (time ratio)" % kind,
                best[(kind, "client")] / best[(kind, "reference")], 1.0)
    v.check("the whole replay against the floor (time ratio)", client / floor, GOAL_FLOOR_RATIO)
    return v.status()


if __name__ == "__main__":
    sys.exit(main())
