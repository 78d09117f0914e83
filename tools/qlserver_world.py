"""The world mode of qlserver: a small world for trying the client by hand (the lobby, the game
log-in with a map and a start position, movement and chat relayed, a second player who walks
about and answers chat).
"""
import configparser
import json
import os
import sys
import time

import enet

from qlserver_framing import (EXIT_OK, EXIT_USAGE, VOICE_CHANNELS, Deadline, JsonLog,
                              ScriptFailure, open_host, peer_key, send)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

OWNER_SEPARATOR = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"
WORLD_MOTD = "Welcome to the local Quorland server."
WORLD_MAP = "main"
START = ("5", "5", "0")
MAP_TEXT = "\n".join([
    "mapname:" + WORLD_MAP,
    "maxx:40",
    "maxy:40",
    "maxz:20",
    "platform:0:40:0:40:0:0:grass",
    "platform:15:25:15:25:0:0:concrete",
    "platform:0:40:40:40:0:20:wall",
    "platform:40:40:0:40:0:20:wall",
    "platform:2:8:34:39:5:5:concrete",
    # The stair of the escalator below. A ride moves the player a tile per axis a step, y and
    # then z, from the escalator (x 5 to 6, y 28 to 29, at the ground) to its finish on the
    # platform above (5, 36, 5): from 5, 28, 0 through 5, 29, 0; 5, 29, 1; 5, 30, 1; 5, 30, 2
    # and so on to 5, 33, 5, and along the platform. A cell of air on that path would start a
    # fall, so every cell the ride passes through holds a tile: row y at the heights y - 29
    # and y - 28 (a ride begun at y 29 runs a row further north at each height). The stair's
    # lowest step, over the escalator at height 1, is no part of the ride: a player who walks
    # down the stair steps from it onto the ground before the escalator, not onto the
    # escalator, which would carry the player straight back up.
    "platform:5:6:28:28:1:1:concrete",
    "platform:5:6:29:29:1:1:concrete",
    "platform:5:6:30:30:1:2:concrete",
    "platform:5:6:31:31:2:3:concrete",
    "platform:5:6:32:32:3:4:concrete",
    "platform:5:6:33:33:4:5:concrete",
    "zone:0:40:0:40:0:20:Town:square",
    "zone:15:25:15:25:0:20:Fountain:plaza",
    "sign:7:7:0:Welcome to the local world. The fountain plaza lies north east of here.",
    "door:30:31:5:6:0:0:30:12:0:100:door.ogg:door.ogg:dooropen.ogg:doorclose.ogg",
    "escalator:5:6:28:29:0:0:5:36:5:100",
    "safezone:18:22:18:22:0:5",
])

# What one visitor may make the world keep or print: names and passwords are cut to their
# bounds (the same cut at creation and at log-in, so an account still logs in), a chat line is
# cut before it is relayed, and the accounts of a run are few. Names are printed quoted, so a
# name cannot move the terminal's cursor or forge a line of the log.
NAME_LIMIT = 32
PASSWORD_LIMIT = 64
CHAT_LIMIT = 1000
ACCOUNT_LIMIT = 1000


def quoted(name):
    return json.dumps(name)

# The second player of the world: walks a round of the square and answers chat.
BOT_NAME = "Robin"
BOT_ROUND = [(12, 12), (13, 12), (14, 12), (14, 13), (14, 14), (13, 14), (12, 14), (12, 13)]
BOT_STEP_S = 1.0


def identification_word():
    """The word every client sends first; it must equal the client's configured one."""
    try:
        sys.path.insert(0, os.path.join(ROOT, "platform"))
        import qlconfig
        word = qlconfig.get("client_identification_word")
        if word:
            return str(word)
    except Exception:
        pass
    parser = configparser.ConfigParser(interpolation=None)
    files = [os.path.join(ROOT, "config", "quorland.ini")]
    if os.environ.get("QL_CONFIG"):
        files.append(os.environ["QL_CONFIG"])
    parser.read(files, encoding="utf-8")
    for section in parser.sections():
        if parser.has_option(section, "client_identification_word"):
            return parser.get(section, "client_identification_word")
    raise ScriptFailure(EXIT_USAGE, "no client_identification_word in the configuration")


class Visitor:
    def __init__(self, peer):
        self.peer = peer
        self.identified = False
        self.where = None       # None, "lobby" or "game"
        self.lobbyname = ""
        self.name = ""
        self.pos = list(START)
        self.facing = "0"
        self.map = WORLD_MAP


class World:
    def __init__(self, host, word, log):
        self.host = host
        self.word = word
        self.log = log
        self.visitors = {}
        self.accounts = {}      # name -> password, for the accounts made in this run
        self.bot_step = 0
        self.bot_next = time.monotonic() + BOT_STEP_S

    def bot_update(self):
        x, y = BOT_ROUND[self.bot_step % len(BOT_ROUND)]
        return "update_player %d %d 0 %s %s" % (x, y, WORLD_MAP, BOT_NAME)

    def tick(self):
        """Moves the second player one step once a second and tells the players in the game."""
        now = time.monotonic()
        if now < self.bot_next:
            return
        self.bot_next = now + BOT_STEP_S
        self.bot_step += 1
        for v in self.visitors.values():
            if v.where == "game":
                send(v.peer, 5, self.bot_update())

    def say(self, text):
        print(text, flush=True)

    def others(self, me, where):
        return [v for v in self.visitors.values() if v is not me and v.where == where]

    def handle(self, event):
        key = peer_key(event.peer)
        if event.type == enet.EVENT_TYPE_CONNECT:
            self.visitors[key] = Visitor(event.peer)
            self.say("connect %s" % event.peer.address)
        elif event.type == enet.EVENT_TYPE_DISCONNECT:
            v = self.visitors.pop(key, None)
            if v is not None:
                self.leave_lobby(v)
                self.say("disconnect %s" % (quoted(v.name or v.lobbyname) if v.name or v.lobbyname
                                            else event.peer.address))
        elif event.type == enet.EVENT_TYPE_RECEIVE:
            v = self.visitors.get(key)
            if v is None:
                return
            data = event.packet.data
            if event.channelID in VOICE_CHANNELS:
                return
            text = data.decode("utf-8", "replace")
            if text.startswith("login ") or text.startswith("create "):
                # The log-in line carries the password: it is never written out.
                parts = text.split(" ")
                self.log.write({"channel": event.channelID,
                                "text": "%s %s <password withheld>" % (parts[0], parts[1])})
            else:
                self.log.message(event.channelID, data)
            self.dispatch(v, event.channelID, text)

    def dispatch(self, v, channel, text):
        if not v.identified:
            if channel == 0 and text == self.word:
                v.identified = True
            return
        if channel == 0 and text == self.word:
            return
        words = text.split(" ")
        if channel == 0:
            if words[0] == "lobbylogin":
                self.lobby_login(v, words)
            elif words[0] == "lobbychat" and v.where in ("lobby", None):
                if v.where is None:
                    # A visitor who chats without having logged in to the lobby (the log-in
                    # options after a refused account creation run on the account connection)
                    # is taken into the lobby, so the line is heard.
                    self.enter_lobby(v, (v.lobbyname or v.name or "guest")[:NAME_LIMIT])
                rest = text[len("lobbychat "):][:CHAT_LIMIT]
                for o in [v] + self.others(v, "lobby"):
                    send(o.peer, 0, "chat %s: %s" % (v.lobbyname, rest))
            elif words[0] == "offlinelobby":
                self.leave_lobby(v)
            elif words[0] == "login":
                self.game_login(v, words)
            elif words[0] == "create" and len(words) >= 5:
                self.create_account(v, words)
            elif words[0] == "pr" and len(words) >= 2:
                name = text[len("pr "):][:NAME_LIMIT]
                send(v.peer, 0, "checkeml" if name in self.accounts
                     else "errored There is no account named %s." % name)
            elif words[0] == "close":
                v.where = None
            elif words[0] == "facing" and len(words) > 1 and v.where == "game":
                if is_number(words[1]):
                    v.facing = words[1]
        elif channel == 1 and v.where == "game":
            line = "%s: %s%s%s" % (v.name, text[:CHAT_LIMIT], OWNER_SEPARATOR, v.name)
            for o in [v] + self.others(v, "game"):
                send(o.peer, 1, line)
            answer = "Hello %s, nice to see you here." % v.name
            for o in [v] + self.others(v, "game"):
                send(o.peer, 1, "%s: %s%s%s" % (BOT_NAME, answer, OWNER_SEPARATOR, BOT_NAME))
        elif channel == 12 and v.where == "game" and words[0] in ("move_to", "move_to_a"):
            if len(words) < 4:
                return
            if not all(is_number(w) for w in words[1:4]):
                return
            v.pos = words[1:4]   # echoed as the client wrote them
            for o in self.others(v, "game"):
                if o.map == v.map:
                    send(o.peer, 5, update_player(v))

    def lobby_login(self, v, words):
        self.enter_lobby(v, words[3][:NAME_LIMIT] if len(words) > 3 and words[3] else "guest")
        members = [v] + self.others(v, "lobby")
        send(v.peer, 0, "motd " + WORLD_MOTD)
        for m in members:
            send(v.peer, 0, "addlobbyplayer " + m.lobbyname)
        send(v.peer, 0, "lobbynumber %d" % len(members))
        send(v.peer, 0, "lobbyloggedin")

    def enter_lobby(self, v, lobbyname):
        """Puts the visitor in the lobby under that name and tells the others there."""
        v.lobbyname = lobbyname
        v.where = "lobby"
        self.say("lobbylogin %s" % quoted(v.lobbyname))
        for o in self.others(v, "lobby"):
            send(o.peer, 0, "addlobbyplayer " + v.lobbyname)
            send(o.peer, 0, "join %s has joined the lobby." % v.lobbyname)

    def leave_lobby(self, v):
        if v.where != "lobby":
            return
        v.where = None
        for o in self.others(v, "lobby"):
            send(o.peer, 0, "oflobby %s has left the lobby." % v.lobbyname)

    def create_account(self, v, words):
        name, password = words[1][:NAME_LIMIT], words[2][:PASSWORD_LIMIT]
        if not name or not password or name == BOT_NAME or name in self.accounts:
            send(v.peer, 0, "alreadyexists")
            return
        if len(self.accounts) >= ACCOUNT_LIMIT:
            send(v.peer, 0, "multiaccount")
            return
        self.accounts[name] = password
        self.say("created %s" % quoted(name))
        send(v.peer, 0, "created")

    def game_login(self, v, words):
        if len(words) < 3 or not words[1] or not words[2]:
            send(v.peer, 0, "doesnotexist")
            return
        name = words[1][:NAME_LIMIT]
        if name in self.accounts and self.accounts[name] != words[2][:PASSWORD_LIMIT]:
            send(v.peer, 0, "wrongpass")
            return
        if any(o.name == name for o in self.others(v, "game")):
            send(v.peer, 0, "alreadyin")
            return
        self.leave_lobby(v)
        v.name, v.where, v.pos, v.map = name, "game", list(START), WORLD_MAP
        self.say("login %s" % quoted(name))
        send(v.peer, 0, "mapdata " + MAP_TEXT)
        send(v.peer, 0, "x " + START[0])
        send(v.peer, 0, "y " + START[1])
        send(v.peer, 0, "z " + START[2])
        send(v.peer, 0, "facing 0")
        send(v.peer, 0, "motd " + WORLD_MOTD)
        send(v.peer, 0, "loggedin")
        # The player may move once in the world (the client starts a log-in unable to).
        send(v.peer, 0, "startmoving")
        send(v.peer, 5, self.bot_update())
        for o in self.others(v, "game"):
            send(v.peer, 5, update_player(o))
            send(o.peer, 5, update_player(v))


def is_number(text):
    try:
        value = float(text)
    except ValueError:
        return False
    return value == value and value not in (float("inf"), float("-inf"))


def update_player(v):
    return "update_player %s %s %s %s %s" % (v.pos[0], v.pos[1], v.pos[2], v.map, v.name)


def run_world(args):
    try:
        word = identification_word()
        host = open_host(args.port, 64)
    except ScriptFailure as failure:
        print("qlserver: " + failure.reason, file=sys.stderr, flush=True)
        return failure.code
    world = World(host, word, JsonLog(args.log))
    deadline = Deadline(args.time_limit)
    while deadline.left_ms() > 0:
        event = host.service(int(min(100, max(0, deadline.left_ms()))))
        while event is not None and event.type != enet.EVENT_TYPE_NONE:
            world.handle(event)
            event = host.service(0)
        world.tick()
    host.flush()
    return EXIT_OK
