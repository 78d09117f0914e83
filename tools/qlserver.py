#!/usr/bin/python3
"""Local lobby and game server on ENet, bound to 127.0.0.1 only.

Two modes:

  qlserver.py --script STEPS.jsonl --log RECEIVED.jsonl [--port N] [--time-limit S]
      Plays a script of steps against the first client that connects and exits 0 when every
      step is done, or non-zero with the reason on standard error:
        1  bad options or a bad script
        2  a message did not match an "expect" step
        3  a time-out (a step's own, or the whole run's --time-limit)
        4  the client disconnected while a step still waited for it
      Every message received from that client is appended at once to the log, one JSON object
      a line: {"channel": 0, "text": "...", "reliable": true}; messages on the voice channels 5 and 6, and
      messages that are not valid UTF-8, are logged as {"channel": 5, "hex": "..."}. Connects,
      disconnects and the outcome are logged as {"event": "connect", "port": <the client's
      port>}, {"event": "disconnect"},
      {"event": "done", "code": 0, "reason": "..."}.

  qlserver.py --world [--port N] [--time-limit S] [--log FILE]
      A small world for trying the client by hand: the lobby, the game log-in with a map and a
      start position, movement echoed to the other players and chat relayed to everyone. The
      map has two floors, walls, two zones, a sign, a door, an escalator and a safe box; a
      second player, Robin, walks about the square and answers chat. Accounts created with
      "create" last for the run: their password is checked at log-in, "pr" answers for them;
      any other name logs in with any password. A visitor who chats in the lobby without
      having logged in to it (the account connection) is taken into the lobby as "guest".
      Names are cut to 32 characters, passwords to 64 and chat lines to 1,000, a run keeps at
      most 1,000 accounts, and names are printed quoted.

With --port 0 (the default) the system picks a free port. Once the server listens it prints
one line "listening 127.0.0.1 PORT" on standard output.

The script: JSON lines (blank lines and lines starting with "#" are skipped), one step each.
  {"op": "expect", "channel": 0, "text": "login"}            the next message on that channel
        must equal the text ("prefix": true: must start with it; "hex": "..." instead of
        "text" compares bytes). Messages on other channels wait for their own steps, so
        channels may interleave freely.
  {"op": "expect_any", "channel": 0}                          the next message on that channel,
        whatever it is (without "channel": the next message on any channel); "count": n
        takes n messages.
  {"op": "send", "channel": 0, "text": "loggedin"}            one message to the client
        ("hex": "..." sends bytes; "reliable": false sends it unsequenced).
  {"op": "sleep_ms", "ms": 500}                               keeps serving, sends nothing.
  {"op": "disconnect"}                                        disconnects the client softly
        (what was sent before still arrives) and waits until it is done.
  {"op": "expect_disconnect"}                                 waits for the client to leave.
  {"op": "accept"}                                            waits for the client to leave (as
        expect_disconnect does), then for the next client to connect, which from then on is
        the script's client: later steps expect its messages and send to it. A script with an
        accept step keeps the clients that connect while another one is the script's, with
        what they send, for the accept steps in turn (a script without one drops them).
  {"op": "flood", "channel": 0, "size": 4096, "count": 10000}  sends `count` messages of `size`
        bytes ("text": "..." gives the bytes, repeated to the size; "reliable": false sends them
        unsequenced), never more than about 1 MB ahead of what ENet has put on the wire. The
        flood ends early, without failing, when the client leaves; it logs
        {"event": "flood", "sent": n}. With "per_second": N the messages go at that pace; with
        "numbered": true each "{n}" in the text is the message's number from 0 (and the text is
        not repeated to a size).
Every step that waits accepts "timeout_ms" (default --step-timeout-ms). The first step runs
once a client has connected (within --connect-timeout-ms).
"""
import argparse
import configparser
import json
import os
import sys
import time

import enet

BIND = b"127.0.0.1"
CHANNELS = 20
VOICE_CHANNELS = (5, 6)
EXIT_OK, EXIT_USAGE, EXIT_MISMATCH, EXIT_TIMEOUT, EXIT_LOST = 0, 1, 2, 3, 4

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class ScriptFailure(Exception):
    def __init__(self, code, reason):
        super().__init__(reason)
        self.code = code
        self.reason = reason


class Deadline:
    """The whole run's time limit."""

    def __init__(self, seconds):
        self.at = time.monotonic() + seconds

    def left_ms(self):
        return (self.at - time.monotonic()) * 1000.0


def open_host(port, peers):
    try:
        host = enet.Host(enet.Address(BIND, port), peers, CHANNELS, 0, 0)
    except (OSError, MemoryError) as e:
        raise ScriptFailure(EXIT_USAGE, "cannot listen on 127.0.0.1:%d: %s" % (port, e))
    print("listening 127.0.0.1 %d" % host.address.port, flush=True)
    return host


def peer_key(peer):
    # ENet clears a peer's connect ID before its disconnect event is handed out; the peer's
    # slot number stays the same for the whole connection.
    return peer.incomingPeerID


def send(peer, channel, data, reliable=True):
    if isinstance(data, str):
        data = data.encode("utf-8")
    flags = enet.PACKET_FLAG_RELIABLE if reliable else enet.PACKET_FLAG_UNSEQUENCED
    peer.send(channel, enet.Packet(data, flags))


class JsonLog:
    def __init__(self, path):
        self.file = open(path, "w", encoding="utf-8") if path else None

    def write(self, obj):
        if self.file:
            self.file.write(json.dumps(obj, ensure_ascii=False) + "\n")
            self.file.flush()

    def message(self, channel, data, reliable=None):
        entry = {"channel": channel}
        if reliable is not None:
            entry["reliable"] = reliable
        text = None
        if channel not in VOICE_CHANNELS:
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError:
                pass
        if text is None:
            entry["hex"] = data.hex()
        else:
            entry["text"] = text
        self.write(entry)


# ----------------------------------------------------------------------------------------------
# Script mode


def load_script(path):
    steps = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            try:
                step = json.loads(line)
            except ValueError as e:
                raise ScriptFailure(EXIT_USAGE, "script line %d: not JSON: %s" % (number, e))
            if not isinstance(step, dict) or step.get("op") not in (
                    "expect", "expect_any", "send", "sleep_ms", "disconnect", "expect_disconnect",
                    "flood", "accept"):
                raise ScriptFailure(EXIT_USAGE, "script line %d: unknown step %r" % (number, line))
            op = step["op"]
            if op in ("expect", "send"):
                if not isinstance(step.get("channel"), int) or not 0 <= step["channel"] < CHANNELS:
                    raise ScriptFailure(EXIT_USAGE, "script line %d: channel 0 to 19 needed" % number)
                if ("text" in step) == ("hex" in step):
                    raise ScriptFailure(EXIT_USAGE, "script line %d: give text or hex" % number)
                try:
                    step["data"] = (step["text"].encode("utf-8") if "text" in step
                                    else bytes.fromhex(step["hex"]))
                except (AttributeError, ValueError) as e:
                    raise ScriptFailure(EXIT_USAGE, "script line %d: %s" % (number, e))
            if op == "flood":
                ok = (isinstance(step.get("channel"), int) and 0 <= step["channel"] < CHANNELS
                      and isinstance(step.get("size"), int) and step["size"] >= 0
                      and isinstance(step.get("count"), int) and step["count"] >= 0
                      and isinstance(step.get("text", "x"), str) and step.get("text", "x") != "")
                if not ok:
                    raise ScriptFailure(EXIT_USAGE, "script line %d: flood needs channel, size, "
                                                    "count and a non-empty text" % number)
                unit = step.get("text", "x").encode("utf-8")
                step["data"] = (unit * (step["size"] // len(unit) + 1))[:step["size"]]
                rate = step.get("per_second", 0)
                if not isinstance(rate, (int, float)) or rate < 0:
                    raise ScriptFailure(EXIT_USAGE, "script line %d: per_second must be a "
                                                    "positive number" % number)
            if op == "sleep_ms" and not isinstance(step.get("ms"), (int, float)):
                raise ScriptFailure(EXIT_USAGE, "script line %d: sleep_ms needs ms" % number)
            step["line"] = number
            steps.append(step)
    return steps


class ScriptRun:
    def __init__(self, host, log, deadline, step_timeout_ms, connect_timeout_ms,
                 keep_newcomers=False):
        self.host = host
        self.log = log
        self.deadline = deadline
        self.step_timeout_ms = step_timeout_ms
        self.connect_timeout_ms = connect_timeout_ms
        self.peer = None
        self.key = None
        self.gone = False
        self.pending = []   # (channel, data) received and not yet taken by a step, oldest first
        # With accept steps: clients that connected while another was the script's, oldest
        # first, as [peer, key, pending].
        self.keep_newcomers = keep_newcomers
        self.newcomers = []

    def service(self, wait_ms):
        """Serves the host once, waiting at most wait_ms for the first event."""
        event = self.host.service(max(0, int(wait_ms)))
        while event is not None and event.type != enet.EVENT_TYPE_NONE:
            self.handle(event)
            event = self.host.service(0)

    def current(self, key):
        """True when `key` names the script's client while it is connected."""
        return self.key is not None and key == self.key and not (self.keep_newcomers and self.gone)

    def newcomer(self, key):
        for entry in self.newcomers:
            if entry[1] == key:
                return entry
        return None

    def handle(self, event):
        if event.type == enet.EVENT_TYPE_CONNECT:
            if self.peer is None and not self.gone:
                self.peer, self.key = event.peer, peer_key(event.peer)
                self.log.write({"event": "connect", "port": event.peer.address.port})
            elif self.keep_newcomers:
                self.newcomers.append([event.peer, peer_key(event.peer), []])
                self.log.write({"event": "connect", "port": event.peer.address.port})
            else:
                event.peer.disconnect_now()   # the script talks to one client only
        elif event.type == enet.EVENT_TYPE_DISCONNECT:
            key = peer_key(event.peer)
            if self.current(key):
                self.gone = True
                self.log.write({"event": "disconnect"})
            elif self.keep_newcomers and self.newcomer(key):
                self.newcomers.remove(self.newcomer(key))
                self.log.write({"event": "disconnect"})
        elif event.type == enet.EVENT_TYPE_RECEIVE:
            key = peer_key(event.peer)
            if self.current(key):
                pending = self.pending
            elif self.keep_newcomers and self.newcomer(key):
                pending = self.newcomer(key)[2]
            else:
                return
            data = event.packet.data
            reliable = bool(event.packet.flags & enet.PACKET_FLAG_RELIABLE)
            self.log.message(event.channelID, data, reliable)
            pending.append((event.channelID, data))

    def wait_until(self, ready, timeout_ms, what):
        """Serves until ready() is true; bounded by the step's time-out and the run's limit."""
        step_end = time.monotonic() + timeout_ms / 1000.0
        while True:
            result = ready()
            if result:
                return result
            left = min((step_end - time.monotonic()) * 1000.0, self.deadline.left_ms())
            if left <= 0:
                if self.deadline.left_ms() <= 0:
                    raise ScriptFailure(EXIT_TIMEOUT, "time limit reached while waiting for " + what)
                raise ScriptFailure(EXIT_TIMEOUT, "time-out waiting for " + what)
            self.service(min(left, 20))

    def take(self, channel):
        for i, (ch, data) in enumerate(self.pending):
            if channel is None or ch == channel:
                return self.pending.pop(i)
        if self.gone:
            raise ScriptFailure(EXIT_LOST, "the client disconnected")
        return None

    def run(self, steps):
        self.wait_until(lambda: self.peer is not None, self.connect_timeout_ms, "a client to connect")
        for step in steps:
            op = step["op"]
            timeout_ms = step.get("timeout_ms", self.step_timeout_ms)
            where = "step on script line %d (%s)" % (step["line"], op)
            if op == "expect":
                channel, want = step["channel"], step["data"]
                ch, got = self.wait_until(lambda: self.take(channel), timeout_ms,
                                          "%r on channel %d (%s)" % (want, channel, where))
                ok = got.startswith(want) if step.get("prefix") else got == want
                if not ok:
                    raise ScriptFailure(EXIT_MISMATCH, "%s: expected %r on channel %d, got %r" % (
                        where, want, channel, got))
            elif op == "expect_any":
                channel = step.get("channel")
                for _ in range(int(step.get("count", 1))):
                    self.wait_until(lambda: self.take(channel), timeout_ms,
                                    "a message on %s (%s)" % (
                                        "any channel" if channel is None else "channel %d" % channel,
                                        where))
            elif op == "send":
                if self.gone:
                    raise ScriptFailure(EXIT_LOST, "the client disconnected before " + where)
                send(self.peer, step["channel"], step["data"], step.get("reliable", True))
                self.host.flush()
            elif op == "sleep_ms":
                end = time.monotonic() + step["ms"] / 1000.0
                while time.monotonic() < end:
                    if self.deadline.left_ms() <= 0:
                        raise ScriptFailure(EXIT_TIMEOUT, "time limit reached in " + where)
                    self.service(min((end - time.monotonic()) * 1000.0, 20))
            elif op == "disconnect":
                if not self.gone:
                    self.peer.disconnect_later()
                    self.wait_until(lambda: self.gone, timeout_ms, "the disconnect (%s)" % where)
            elif op == "expect_disconnect":
                self.wait_until(lambda: self.gone, timeout_ms, "the client to leave (%s)" % where)
            elif op == "accept":
                self.wait_until(lambda: self.gone, timeout_ms, "the client to leave (%s)" % where)
                self.wait_until(lambda: self.newcomers, timeout_ms,
                                "a new client to connect (%s)" % where)
                self.peer, self.key, self.pending = self.newcomers.pop(0)
                self.gone = False
            elif op == "flood":
                self.flood(step, where)

    def flood(self, step, where):
        """Sends the flood's messages while serving, keeping at most about 1 MB not yet sent."""
        # The host's count of bytes put on the wire grows for the whole run (a peer's own count
        # is cleared every second by ENet's bandwidth throttle).
        ahead_limit = 1 << 20
        handed = 0
        start = self.host.totalSentData
        sent = 0
        rate = step.get("per_second", 0)
        began = time.monotonic()
        numbered = step.get("numbered", False)
        while sent < step["count"] and not self.gone:
            if self.deadline.left_ms() <= 0:
                raise ScriptFailure(EXIT_TIMEOUT, "time limit reached in " + where)
            if rate and sent >= (time.monotonic() - began) * rate:
                self.service(1)    # ahead of the pace: serve until the next one is due
                continue
            if handed - (self.host.totalSentData - start) < ahead_limit:
                data = (step["text"].replace("{n}", str(sent)).encode("utf-8") if numbered
                        else step["data"])
                send(self.peer, step["channel"], data, step.get("reliable", True))
                handed += len(data)
                sent += 1
                if sent % 64 == 0:
                    self.service(0)
            else:
                self.host.flush()
                self.service(1)
        self.host.flush()
        self.log.write({"event": "flood", "sent": sent})

    def linger(self, ms):
        """Keeps serving a little so that the last sends are delivered and acknowledged."""
        self.host.flush()
        end = time.monotonic() + ms / 1000.0
        while time.monotonic() < end and self.deadline.left_ms() > 0:
            self.service(min((end - time.monotonic()) * 1000.0, 20))


def run_script(args):
    log = JsonLog(args.log)
    code, reason = EXIT_OK, "script completed"
    try:
        steps = load_script(args.script)
        host = open_host(args.port, 4)
        run = ScriptRun(host, log, Deadline(args.time_limit), args.step_timeout_ms,
                        args.connect_timeout_ms, any(s["op"] == "accept" for s in steps))
        try:
            run.run(steps)
        except ScriptFailure as failure:
            code, reason = failure.code, failure.reason
        run.linger(args.linger_ms)
    except ScriptFailure as failure:
        code, reason = failure.code, failure.reason
    except OSError as e:
        code, reason = EXIT_USAGE, str(e)
    log.write({"event": "done", "code": code, "reason": reason})
    if code:
        print("qlserver: " + reason, file=sys.stderr, flush=True)
    return code


# ----------------------------------------------------------------------------------------------
# World mode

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
    "zone:0:40:0:40:0:20:Town:square",
    "zone:15:25:15:25:0:20:Fountain:plaza",
    "sign:7:7:0:Welcome to the local world. The fountain plaza lies north east of here.",
    "door:30:31:5:6:0:0:30:12:0:100:0:door.ogg:door.ogg:dooropen.ogg:doorclose.ogg",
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


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        print("qlserver: " + message, file=sys.stderr)
        sys.exit(EXIT_USAGE)


def main(argv=None):
    parser = Parser(prog="qlserver", description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--script", help="JSON-lines script of steps to play")
    mode.add_argument("--world", action="store_true", help="run the small default world")
    parser.add_argument("--log", help="JSON-lines file that receives every message received")
    parser.add_argument("--port", type=int, default=0, help="UDP port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--time-limit", type=float, default=120.0,
                        help="seconds after which the server stops in any case (default 120)")
    parser.add_argument("--step-timeout-ms", type=int, default=10000,
                        help="default time-out of a waiting step (default 10000)")
    parser.add_argument("--connect-timeout-ms", type=int, default=10000,
                        help="how long to wait for the client to connect (default 10000)")
    parser.add_argument("--linger-ms", type=int, default=300,
                        help="serving time after the last step, so the last sends arrive (default 300)")
    args = parser.parse_args(argv)
    if not 0 <= args.port < 65536:
        parser.error("the port must be from 0 to 65535")
    if args.time_limit <= 0:
        parser.error("the time limit must be positive")
    if args.script and not args.log:
        parser.error("--script needs --log")
    return run_world(args) if args.world else run_script(args)


if __name__ == "__main__":
    sys.exit(main())
