#!/usr/bin/python3
"""A busy world for the soak run: one client in a game with many other players, on ENet,
bound to 127.0.0.1 only.

    soakserver.py [--port N] [--players 50] [--seconds S] [--reload-s 180] [--menu-s 45]
                  [--log FILE]

Once the server listens it prints "listening 127.0.0.1 PORT". The first client that identifies
itself and sends "login" is logged in (any name and password) into a map of 60 by 60; then, for
as long as it stays or until --seconds have passed:
  - every player walks a step once a second (channel 5, "update_player");
  - a few players at a time talk: one Opus packet of 40 ms each, 25 a second, on channel 8
    ("<name> <packet>"), the talkers changing every few seconds;
  - a player chats every two seconds (channel 1), and a sound plays somewhere every second
    (channel 3) and far away every five (channel 0, "distsound");
  - every --menu-s seconds the server opens a menu ("launchmenu") and, half-way between, a
    prompt ("input"); the answers are counted;
  - every --reload-s seconds the map text comes again ("mapdata"), alternately two maps of the
    same name.
At the end it writes one JSON line to standard output, "done {...}" with what it sent and
received. Nothing it receives is ever run or written anywhere but the log.
"""
import argparse
import ctypes
import ctypes.util
import json
import math
import os
import random
import signal
import sys
import time

import enet

BIND = b"127.0.0.1"
CHANNELS = 20
MAP = "soak"
OWNER_SEPARATOR = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"
SIZE = 60
CHATS = ["hello everyone", "anyone at the fountain?", "nice weather", "follow me",
         "brb", "who has the key?", "the door is open", "see you later"]
SOUNDS = ["chat2", "step1", "door", "notify", "online"]

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def identification_word():
    sys.path.insert(0, os.path.join(ROOT, "platform"))
    import qlconfig
    return qlconfig.get("client_identification_word")


def map_text(variant):
    lines = ["mapname:" + MAP, "maxx:%d" % SIZE, "maxy:%d" % SIZE, "maxz:20",
             "platform:0:%d:0:%d:0:0:%s" % (SIZE, SIZE, "grass" if variant else "concrete")]
    for i in range(20):                      # a few rooms, zones and signs, differing by map
        x, y = 3 * i % SIZE, (7 * i + variant * 5) % SIZE
        lines.append("platform:%d:%d:%d:%d:0:0:wood" % (x, x + 2, y, y + 2))
        lines.append("zone:%d:%d:%d:%d:0:20:Room %d:room" % (x, x + 2, y, y + 2, i))
    lines.append("sign:10:10:0:Welcome to the soak map %d." % variant)
    lines.append("door:30:31:5:6:0:0:30:12:0:100:door.ogg:door.ogg:dooropen.ogg:doorclose.ogg")
    return "\n".join(lines)


class Opus:
    """Opus packets of a short tone, made once with the system's libopus."""

    def __init__(self):
        self.packets = []
        name = ctypes.util.find_library("opus")
        if not name:
            return
        lib = ctypes.CDLL(name)
        lib.opus_encoder_create.restype = ctypes.c_void_p
        lib.opus_encoder_create.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int)]
        lib.opus_encode.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16), ctypes.c_int,
                                    ctypes.c_char_p, ctypes.c_int32]
        lib.opus_encoder_destroy.argtypes = [ctypes.c_void_p]
        err = ctypes.c_int()
        enc = lib.opus_encoder_create(48000, 1, 2048, ctypes.byref(err))   # voice over IP
        if not enc or err.value != 0:
            return
        frame = 1920
        for k in range(25):
            pcm = (ctypes.c_int16 * frame)(*[
                int(6000 * math.sin(2 * math.pi * (220 + 10 * k) * (k * frame + i) / 48000))
                for i in range(frame)])
            out = ctypes.create_string_buffer(4000)
            n = lib.opus_encode(enc, pcm, frame, out, 4000)
            if n > 0:
                self.packets.append(out.raw[:n])
        lib.opus_encoder_destroy(enc)


class Bot:
    def __init__(self, n, rnd):
        self.name = "walker%02d" % n
        self.x, self.y = rnd.randrange(SIZE), rnd.randrange(SIZE)


class Soak:
    def __init__(self, args):
        self.args = args
        self.rnd = random.Random(35)
        self.host = enet.Host(enet.Address(BIND, args.port), 4, CHANNELS, 0, 0)
        self.word = identification_word()
        self.bots = [Bot(i + 1, self.rnd) for i in range(args.players)]
        self.opus = Opus()
        self.peer = None
        self.identified = False
        self.playing = False
        self.sent = {}
        self.received = {"menu_answers": 0, "prompt_answers": 0, "moves": 0, "messages": 0}
        self.log = open(args.log, "w", encoding="utf-8") if args.log else None
        self.without = set(w for w in args.without.split(",") if w)

    def send(self, channel, data, reliable=True, kind=None):
        if self.peer is None or (kind in self.without and self.playing):
            return
        if isinstance(data, str):
            data = data.encode("utf-8")
        flags = enet.PACKET_FLAG_RELIABLE if reliable else enet.PACKET_FLAG_UNSEQUENCED
        self.peer.send(channel, enet.Packet(data, flags))
        key = kind or "channel %d" % channel
        self.sent[key] = self.sent.get(key, 0) + 1

    def place_everyone(self):
        for b in self.bots:
            self.send(0, "online %d %d 0 %s %s" % (b.x, b.y, b.name, MAP), kind="online")

    def login(self, text):
        self.send(0, "mapdata " + map_text(0), kind="mapdata")
        for line in ("x 5", "y 5", "z 0", "facing 0"):
            self.send(0, line)
        self.send(0, "loggedin")
        self.send(0, "startmoving")
        self.place_everyone()
        self.playing = True

    def handle(self, event):
        if event.type == enet.EVENT_TYPE_CONNECT:
            if self.peer is None:
                self.peer = event.peer
            else:
                event.peer.disconnect_now()
        elif event.type == enet.EVENT_TYPE_DISCONNECT:
            if self.peer is not None and event.peer.incomingPeerID == self.peer.incomingPeerID:
                self.peer = None
                self.playing = False
                self.identified = False
        elif event.type == enet.EVENT_TYPE_RECEIVE:
            data = event.packet.data
            self.received["messages"] += 1
            if event.channelID in (5, 6):
                return
            text = data.decode("utf-8", "replace")
            if self.log and not text.startswith("login "):
                self.log.write(json.dumps({"channel": event.channelID, "text": text}) + "\n")
            if event.channelID == 0 and text == self.word:
                self.identified = True
            elif event.channelID == 0 and text.startswith("login ") and self.identified:
                self.login(text)
            elif event.channelID == 0 and text.startswith("buy "):
                self.received["menu_answers"] += 1
            elif event.channelID == 0 and text.startswith("say "):
                self.received["prompt_answers"] += 1
            elif event.channelID == 12:
                self.received["moves"] += 1

    def serve(self, ms):
        event = self.host.service(ms)
        while event is not None and event.type != enet.EVENT_TYPE_NONE:
            self.handle(event)
            event = self.host.service(0)

    def run(self):
        print("listening 127.0.0.1 %d" % self.host.address.port, flush=True)
        a = self.args
        began = time.monotonic()
        end = began + a.seconds
        due = {"walk": 0.0, "voice": 0.0, "talkers": 0.0, "chat": 0.0, "sound": 0.0,
               "far": 0.0, "menu": a.menu_s / 4, "prompt": a.menu_s * 3 / 4, "reload": a.reload_s}
        talkers = []
        frame = 0
        variant = 0
        played = None
        try:
            self.play(a, began, end, due, talkers, frame, variant, played)
        except KeyboardInterrupt:
            pass             # stopped from outside: the figures are printed all the same
        self.host.flush()
        print("done " + json.dumps({"seconds": round(time.monotonic() - began, 1),
                                    "sent": self.sent, "received": self.received}), flush=True)
        return 0

    def play(self, a, began, end, due, talkers, frame, variant, played):
        while time.monotonic() < end:
            self.serve(5)
            if not self.playing:
                if played is not None:
                    break            # the client left: the run is over
                continue
            if played is None:
                played = time.monotonic()
            t = time.monotonic() - played
            if t >= due["walk"]:
                due["walk"] += 1.0
                for b in self.bots:
                    b.x = min(SIZE, max(0, b.x + self.rnd.choice((-1, 0, 1))))
                    b.y = min(SIZE, max(0, b.y + self.rnd.choice((-1, 0, 1))))
                    self.send(5, "update_player %d %d 0 %s %s" % (b.x, b.y, MAP, b.name),
                              kind="moves")
            if t >= due["talkers"]:
                due["talkers"] += 4.0
                talkers = self.rnd.sample(self.bots, min(4, len(self.bots)))
            if t >= due["voice"] and self.opus.packets:
                due["voice"] += 0.04
                for b in talkers:
                    packet = self.opus.packets[frame % len(self.opus.packets)]
                    self.send(8, b.name.encode() + b" " + packet, reliable=False, kind="voice")
                frame += 1
            if t >= due["chat"]:
                due["chat"] += 2.0
                b = self.rnd.choice(self.bots)
                self.send(1, "%s: %s%s%s" % (b.name, self.rnd.choice(CHATS), OWNER_SEPARATOR,
                                             b.name), kind="chat")
            if t >= due["sound"]:
                due["sound"] += 1.0
                b = self.rnd.choice(self.bots)
                self.send(3, "%s %d %d 0 %s" % (self.rnd.choice(SOUNDS), b.x, b.y, MAP),
                          kind="sounds")
            if t >= due["far"]:
                due["far"] += 5.0
                self.send(0, "distsound bell 500 500 0 %s" % MAP, kind="sounds")
            if t >= due["menu"]:
                due["menu"] += a.menu_s
                self.send(0, "launchmenu Shop[SPCE]menu buy apple<1\tpear<2\tplum<3 0",
                          kind="menus")
            if t >= due["prompt"]:
                due["prompt"] += a.menu_s
                self.send(0, "input +=10+=1100+=10+=10+=1say+=1Say something", kind="menus")
            if t >= due["reload"]:
                due["reload"] += a.reload_s
                variant = 1 - variant
                self.send(0, "mapdata " + map_text(variant), kind="mapdata")


def main():
    # A stop from outside (the soak's end) ends the run with its figures.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--players", type=int, default=50)
    p.add_argument("--seconds", type=float, default=3600)
    p.add_argument("--reload-s", type=float, default=180)
    p.add_argument("--menu-s", type=float, default=45)
    p.add_argument("--without", default="",
                   help="kinds of traffic left out, joined by commas (voice, chat, sounds, "
                        "moves, menus, mapdata), to see what a figure comes from")
    p.add_argument("--log")
    return Soak(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
