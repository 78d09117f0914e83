"""Every data channel and one command word through the real network client, one event a call.

A scripted server logs the client in with the real log-in and then sends one message on each
channel, in the order in which netloop tests the channels: 19, 7, 8, 6, 0, 1, 2, 3, 4, 5;
then a ticket view whose dialog (a stand-in) runs nested netloop calls, which take the two
messages that follow it. The stand-in game waits until the network client holds all of them,
then calls netloop once at a time and notes what changed after each call. The voice chat's
consumers (`buffer_audio`, `play_for_voicechat2`) and the ticket dialog are recorders here.
"""
import json

OWNER = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"
TICKET = "{}[]"

RUN = r"""
import json, os, sys, time
import faulthandler; faulthandler.dump_traceback_later(40, exit=True)   # a hang shows where
import globals as g
import quorland as q
import network, sound

MESSAGES = [(channel, bytes.fromhex(data)) for channel, data in json.loads(%(messages)r)]
out = {"calls": [], "audio": [], "voice": [], "tickets": [], "nested": []}
g.n = network.network()
g.netaddress, g.netport = "127.0.0.1", %(port)d
g.timeouttime = 20000
g.name, g.password, g.surum, g.compid = "ann", "pw", "1.0", "cid1"
q.cfu = q.cfus = lambda: None
for name in ("clan_messages", "chats", "misc"):
    q.create_buffer(name)
q.buffer_audio = lambda data: out["audio"].append(data.hex())

def play_for_voicechat2():
    # The voice queue: takes the newest packet of the second kind, once.
    if g.vcdata2 is not None:
        out["voice"].append(g.vcdata2.hex())
        g.vcdata2 = None
q.play_for_voicechat2 = play_for_voicechat2
g.vcdata2 = None
q.strtobool = lambda text: text == "true"

taken = []          # the channel of every event taken from the network, in order
_request = g.n.request
def request():
    e = _request()
    if e.type == network.event_receive:
        taken.append(e.channel)
    return e
g.n.request = request

def ticket_dialog(title, messages, closed, pending):
    # A modal dialog: its timer pumps the network until the two messages after it are handled.
    out["tickets"].append([title, messages, closed, pending])
    end = time.monotonic() + 10
    while len(out["nested"]) < 2 and time.monotonic() < end:
        had = len(taken)
        q.netloop()
        out["nested"] += taken[had:]
q.ticket_dialog = ticket_dialog

def buffer(name):
    return [[i for i in b.items] for b in q.buffers if b.name == name][0]

def plays():
    return [c for c in sound.calls if c["call"] in ("play_3d", "play_stationary")]

def effects():
    return {"inv": g.inv, "vcdata2": g.vcdata2, "audio": len(out["audio"]),
            "voice": len(out["voice"]), "clan_messages": len(buffer("clan_messages")),
            "chats": len(buffer("chats")), "misc": len(buffer("misc")),
            "players": [[p.name, p.x, p.y, p.z] for p in g.players],
            "msounds": len(g.msounds), "sounds": len(plays()), "facing": g.facing,
            "tickets": len(out["tickets"])}

def charge(data):
    return len(data) + 64      # what the client's queue counts for each event

def game():
    g.playing = True
    g.sleepmode = -1           # awake: one-shot sounds are heard
    total = sum(charge(d) for _, d in MESSAGES)
    end = time.monotonic() + 10
    while g.n._native.queued_bytes < total and time.monotonic() < end:
        time.sleep(0.002)
    out["queued"] = g.n._native.queued_bytes
    first_plays = len(plays())
    for _ in range(len(MESSAGES)):
        before, had = effects(), len(taken)
        q.netloop()
        after = effects()
        out["calls"].append([taken[had:], sorted(k for k in after if after[k] != before[k]),
                             g.n._native.queued_bytes])
        if not g.n._native.queued_bytes:
            break
    out["plays"] = plays()[first_plays:]
    out["inv"] = g.inv
    out["buffers"] = {n: buffer(n) for n in ("clan_messages", "chats", "misc")}
    out["chat_owners"] = [list(b.owners) for b in q.buffers if b.name == "chats"][0]
    out["players"] = effects()["players"]
    out["msounds"] = [[m.id, m.sound, m.x, m.y, m.z, m.map, m.volume, m.looping]
                      for m in g.msounds]
    out["facing"] = g.facing
    out["charges"] = [charge(d) for _, d in MESSAGES]
    g.n.disconnect_peer_softly(g.n.peer)
    g.n.destroy()
    q._hand_over(lambda: None)
q.game = game

q._run_screens(q.testlogin)
print("OUT " + json.dumps(out))
"""

MAKE_FRAME = r"""
import math, struct
import quorland as q
pcm = struct.pack("<960h", *[int(8000 * math.sin(2 * math.pi * 440 * i / 48000))
                             for i in range(960)])
frame = q.opus_encoder.encode(pcm, 960)
assert len(q.opus_decoder.decode(frame, 960)) == 1920   # a real frame of 960 samples
print("FRAME " + frame.hex())
"""


def opus_frame(host):
    r = host(MAKE_FRAME)
    assert r.returncode == 0, r.stderr[-2000:]
    return bytes.fromhex([l for l in r.stdout.splitlines() if l.startswith("FRAME ")][0][6:])


def test_each_channel_has_its_effect_one_event_a_call_and_a_modal_handler_nests(
        workdir, host, scripted_server):
    import qlconfig
    qlconfig.reload()
    word = qlconfig.get("client_identification_word")
    frame = opus_frame(host)
    data = [
        (19, '{"apple": 3, "key": 1}'),
        (7, frame),
        (8, b"bob " + frame),
        (6, "clan text"),
        (0, "forcespawn 3 4 0 main bob"),
        (1, "hello all" + OWNER + "bob"),
        (2, "misc text"),
        (3, "bell 10 20 0 main"),
        (4, "createmsound m1 river.ogg 1 2 0 main 50"),
        (5, "update_player 7 8 0 main bob"),
        # A ticket view that runs nested netloop calls, and the two messages they take.
        (4, TICKET.join(["viewticket", "Lost item", "I lost my sword", "false", "true"])),
        (0, "setfacing 45"),
        (2, "misc after"),
    ]
    as_bytes = [(c, d.encode() if isinstance(d, str) else d) for c, d in data]
    send = lambda text: ("send", 0, text)
    server = scripted_server(
        [("expect", 0, word), ("expect", 0, word), ("expect", 0, "login ann pw 1.0 cid1"),
         send("x 5"), send("y 6"), send("z 0"), send("facing 0"),
         send("mapdata mapname:main\nplatform:0:30:0:30:0:0:grass"), send("loggedin")]
        + [("send", c, d) for c, d in as_bytes] + [("expect_disconnect",)], time_limit=40)
    messages = json.dumps([[c, d.hex()] for c, d in as_bytes])
    r = host(RUN % {"port": server.port, "messages": messages}, timeout=60)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    assert server.wait() == 0, server.reason()
    out = json.loads([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])

    # Each call took exactly one event (the client's queue shrank by that one message) and
    # had that channel's effect only; the ticket view's call took its two followers through
    # the dialog's nested calls, each handled once, and did not handle the last one again.
    charges = out["charges"]
    assert out["queued"] == sum(charges)
    left = [sum(charges[i + 1:]) for i in range(10)] + [0]
    assert out["calls"] == [[c, sorted(k), q] for (c, k), q in zip([
        ([19], {"inv"}),
        ([7], {"audio"}),
        ([8], {"vcdata2"}),
        ([6], {"clan_messages", "voice", "vcdata2"}),   # the packet of the call before queued
        ([0], {"players"}),
        ([1], {"chats", "sounds"}),
        ([2], {"misc"}),
        ([3], {"sounds"}),
        ([4], {"msounds", "sounds"}),
        ([5], {"players"}),
        ([4, 0, 2], {"tickets", "misc", "facing"}),
    ], left)]
    assert out["nested"] == [0, 2]
    assert out["tickets"] == [["Lost item", "I lost my sword", False, True]]

    # What each channel did.
    assert out["inv"] == "apple=3\nkey=1"
    assert out["audio"] == [frame.hex()]
    assert out["voice"] == [(b"bob " + frame).hex()]
    assert out["buffers"] == {"clan_messages": ["clan text"], "chats": ["hello all"],
                              "misc": ["misc text", "misc after"]}
    assert out["chat_owners"] == ["bob"]
    assert out["players"] == [["bob", 7, 8, 0]]
    assert out["msounds"] == [["m1", "river.ogg", 1, 2, 0, "main", 50, True]]
    assert out["facing"] == 45
    # Heard from the local player at 5, 6, 0: the chat cue, the one-shot sound at its place,
    # the moving sound in its own pool, looping.
    plays = [(p["pool"], p["call"], p["args"]) for p in out["plays"]]
    assert plays == [("p", "play_stationary", ["chat2.ogg", False]),
                     ("p", "play_3d", ["bell.ogg", 5, 6, 0, 10, 20, 0, 0.0, False]),
                     ("mpool", "play_3d", ["river.ogg", 5, 6, 0, 1, 2, 0, 0.0, True])]
