"""Video audio: the server's video commands. In process, with the media player and the
video-stream resolver recorded (the workers are real threads); and once in a host process
against a scripted server, with libVLC playing a file from a local web server into a wave file.
"""
import json
import math
import os
import signal
import struct
import threading
import time
import types
import wave

import pytest

from netstandins import CONNECTED, calls, w, wait_for  # noqa: F401  (fixture)
from webfixtures import web_server  # noqa: F401  (fixture)

URLS = ["https://v.example/watch?v=a", "https://v.example/watch?v=b",
        "https://v.example/watch?v=c"]


def stream_of(address):
    return "https://cdn.example/" + address.rsplit("=", 1)[-1] + ".ogg"


class Player:
    def __init__(self, log, url, start_ms=0):
        self.log, self.url = log, url
        self.ended = None
        log.append(("made", url, start_ms))

    def on_end(self, callback):
        # The end handler is kept, to be called as libVLC would; its attachment is logged.
        self.ended = callback
        self.log.append(("on_end", self.url))

    def __getattr__(self, op):
        if op.startswith("_"):
            raise AttributeError(op)
        return lambda *a: self.log.append((op, self.url) + a)


class PlainResolver:
    """A video-stream resolver that cannot be told to give up; `hold` makes it wait (at most
    5 s) for an address's event."""
    check = None

    def __init__(self, log):
        self.log, self.hold = log, {}

    def new(self, address):
        self.log.append(("resolve", address))
        check, end = self.check, time.monotonic() + 5
        while address in self.hold and not self.hold[address].wait(0.01):
            if check is not None and check():
                raise RuntimeError("ended: a newer video was asked for")
            if time.monotonic() > end:
                break
        if "broken" in address:
            raise RuntimeError("no audio stream")
        return types.SimpleNamespace(
            getbestaudio=lambda: types.SimpleNamespace(url=stream_of(address)))


class Resolver(PlainResolver):
    """The resolver as the client's own is: a wait ends early once the check given to
    stop_when says so, as its program is ended (the address then gives no stream)."""

    def stop_when(self, check):
        self.check = check


@pytest.fixture
def v(w):
    media = []
    w.monkeypatch.setattr(w.q, "MediaPlayer", lambda url, start_ms=0: Player(media, url, start_ms))
    resolver = Resolver(media)
    w.monkeypatch.setattr(w.q, "pafy", resolver)
    w.monkeypatch.setattr(w.g, "media_player", None)
    w.monkeypatch.setattr(w.g, "video_urls", list(URLS))
    w.monkeypatch.setattr(w.g, "video_index", 0)
    w.media, w.resolver = media, resolver
    yield w
    w.q.stop_video()


def playing(v):
    return v.g.media_player.url if v.g.media_player is not None else None


def test_stepping_through_the_playlist(v):
    v.pump("youtubeprevious")
    assert calls(v.log, "speak") == [("no previous track",)] and v.media == []
    v.pump("youtubenext")
    assert v.g.video_index == 1
    assert wait_for(lambda: v.net.sent)
    assert v.net.sent == [("youtubeurl " + URLS[1], 0)]
    assert playing(v) == stream_of(URLS[1])
    # A player of the playlist reports its end, so that the playlist goes on.
    assert v.media == [("resolve", URLS[1]), ("made", stream_of(URLS[1]), 0),
                       ("play", stream_of(URLS[1])), ("on_end", stream_of(URLS[1]))]
    v.g.youtubeend = False
    v.g.media_player.ended()
    assert v.g.youtubeend is True
    v.pump("youtubenext")
    assert v.g.video_index == 2
    assert wait_for(lambda: len(v.net.sent) == 2)
    assert v.media[4:] == [("stop", stream_of(URLS[1])), ("release", stream_of(URLS[1])),
                           ("resolve", URLS[2]), ("made", stream_of(URLS[2]), 0),
                           ("play", stream_of(URLS[2])), ("on_end", stream_of(URLS[2]))]
    v.pump("youtubenext", "youtubeprevious")
    assert calls(v.log, "speak")[1:] == [("no next track",)]
    assert v.g.video_index == 1
    assert wait_for(lambda: playing(v) == stream_of(URLS[1]))


def test_stop_empties_the_playlist_and_keeps_the_position(v):
    v.pump("youtubenext")
    assert wait_for(lambda: playing(v))
    v.pump("youtubestop", "youtubenext")
    assert v.g.media_player is None and v.g.video_urls == [] and v.g.video_index == 1
    assert v.media[-2:] == [("stop", stream_of(URLS[1])), ("release", stream_of(URLS[1]))]
    assert calls(v.log, "speak") == [("no next track",)]


def test_a_named_video_replaces_the_playing_one_from_its_start(v):
    v.g.video_index = 2
    v.pump("youtubeurl https://v.example/watch?v=z")
    assert wait_for(lambda: playing(v))
    v.pump("youtubeurl2 https://v.example/watch?v=y 60000")
    assert wait_for(lambda: playing(v) == stream_of("=y"))
    assert v.g.video_index == 0 and v.net.sent == []
    assert [m for m in v.media if m[0] in ("made", "stop", "release")] == [
        ("made", stream_of("=z"), 0), ("stop", stream_of("=z")), ("release", stream_of("=z")),
        ("made", stream_of("=y"), 60000)]
    # The playlist is kept: the next step goes from its first entry. A video the server names
    # is no entry of it and reports no end.
    assert v.g.video_urls == URLS
    assert [m for m in v.media if m[0] == "on_end"] == []


@pytest.mark.parametrize("message", [
    "youtubeurl file:///etc/passwd", "youtubeurl --extraintf=lua", "youtubeurl screen://",
    "youtubeurl", "youtubeurl2 https://v.example/watch?v=y", "youtubeurl2 http:// 10",
    "youtubeurl2 https://v.example/watch?v=y 1e999",
])
def test_addresses_that_are_not_opened(v, message):
    v.pump(message)
    time.sleep(0.1)
    assert v.media == [] and v.g.media_player is None


def test_a_failing_resolver_leaves_no_player(v):
    v.g.video_urls = [URLS[0], "https://v.example/watch?v=broken"]
    v.pump("youtubeurl " + URLS[0])
    assert wait_for(lambda: playing(v))
    v.pump("youtubenext")
    assert wait_for(lambda: ("resolve", "https://v.example/watch?v=broken") in v.media)
    time.sleep(0.1)
    assert v.g.media_player is None and v.net.sent == [] and v.g.video_index == 1
    assert ("release", stream_of(URLS[0])) in v.media


def test_an_overtaken_switch_releases_what_it_made(v):
    # A resolver that cannot be told to give up: the newer switch waits for it to end.
    v.resolver = PlainResolver(v.media)
    v.monkeypatch.setattr(v.q, "pafy", v.resolver)
    slow = threading.Event()
    v.resolver.hold[URLS[1]] = slow
    v.pump("youtubenext")                       # resolves slowly
    assert wait_for(lambda: ("resolve", URLS[1]) in v.media)
    v.pump("youtubeurl https://v.example/watch?v=z")
    slow.set()
    assert wait_for(lambda: playing(v) == stream_of("=z"))
    assert ("release", stream_of(URLS[1])) in v.media
    assert ("play", stream_of(URLS[1])) not in v.media and v.net.sent == []
    # A stop while a switch is resolving: the switch ends with nothing stored.
    hold = threading.Event()
    v.resolver.hold["https://v.example/watch?v=q"] = hold
    v.pump("youtubeurl https://v.example/watch?v=q")
    assert wait_for(lambda: ("resolve", "https://v.example/watch?v=q") in v.media)
    v.pump("youtubestop")
    hold.set()
    assert wait_for(lambda: ("release", stream_of("=q")) in v.media)
    assert v.g.media_player is None


def test_an_overtaken_resolver_gives_up_and_the_newest_video_plays(v):
    for held in (URLS[1], "https://v.example/watch?v=y"):
        v.resolver.hold[held] = threading.Event()          # never set: would wait 5 s
    v.pump("youtubenext")
    assert wait_for(lambda: ("resolve", URLS[1]) in v.media)
    v.pump("youtubeurl https://v.example/watch?v=y", "youtubeurl https://v.example/watch?v=z")
    assert wait_for(lambda: playing(v) == stream_of("=z"), limit=2)
    # The slow ones gave up and made nothing.
    assert [m for m in v.media if m[0] == "made"] == [("made", stream_of("=z"), 0)]
    assert v.media[-3] == ("resolve", "https://v.example/watch?v=z")
    assert v.net.sent == [] and v.resolver.check is None


# A resolver program standing for yt-dlp: it notes its start and its end, each with how many
# other copies of it run then, and after a while prints the stream of the address.
FAKE_RESOLVER = r"""#!/usr/bin/python3
import os, sys, time
me = os.path.realpath(__file__).encode()
def others():
    n = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                words = f.read().split(b"\0")
            with open("/proc/%s/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        n += state != "Z" and me in words
    return n
address = sys.argv[-1]
def note(what):
    with open(me.decode() + ".log", "a") as f:
        f.write("%s %s %d\n" % (what, address, others()))
note("start")
time.sleep(2)
note("end")
print("https://cdn.example/" + address.rsplit("=", 1)[-1] + ".ogg")
"""


def test_paced_switches_run_one_resolver_at_a_time_and_the_last_one_plays(v, workdir,
                                                                          web_server):
    """50 "youtubeurl" 25 ms apart, with the client's own resolver running a program: never two
    programs at once, each overtaken one ended early, and the last video is the one that plays."""
    import pafy
    program = workdir / "fake-resolver"
    program.write_text(FAKE_RESOLVER)
    program.chmod(0o755)
    web_server.configure(video_resolver=str(program))
    v.monkeypatch.setattr(v.q, "pafy", pafy)
    addresses = ["https://v.example/watch?v=s%d" % i for i in range(50)]
    for a in addresses:
        v.pump("youtubeurl " + a)
        time.sleep(0.025)
    assert wait_for(lambda: playing(v) == stream_of(addresses[-1]), limit=20)
    notes = [l.split(" ") for l in (workdir / "fake-resolver.log").read_text().splitlines()]
    assert notes and all(n[2] == "0" for n in notes), notes
    # Only the last one ran to its end; it started after every other had been ended.
    assert [n[1] for n in notes if n[0] == "end"] == [addresses[-1]]
    assert notes[-2:] == [["start", addresses[-1], "0"], ["end", addresses[-1], "0"]]
    assert [m for m in v.media if m[0] == "made"] == [("made", stream_of(addresses[-1]), 0)]


# A resolver program standing for a yt-dlp that hangs on a network read, with a child of its
# own: it writes its pid, its child's and its process group, then waits for an answer that
# never comes.
HANGING_RESOLVER = r"""#!/usr/bin/python3
import os, socket, subprocess, sys
child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
path = os.path.realpath(__file__) + ".pids"
with open(path + ".new", "w") as f:
    f.write("%d %d %d" % (os.getpid(), child.pid, os.getpgrp()))
os.replace(path + ".new", path)
ours, theirs = socket.socketpair()
ours.recv(1)
"""

# A client whose video switch runs that program; once the test has seen the program run (the
# file `go`), it ends by the client's own exit, or waits to be killed.
CLIENT_RESOLVING = r"""
import os, time
import globals as g
import quorland as q
import network
from recorders import Net
g.n = Net()
g.playing = True
g.e = network.network_event()
g.n.events.append(network.network_event(network.event_receive, 0,
                                        "youtubeurl https://v.example/watch?v=h"))
q.netloop()
end = time.monotonic() + 60
while not os.path.exists(%(go)r) and time.monotonic() < end:
    time.sleep(0.01)
if %(exit)r:
    q.exit()
time.sleep(600)
"""


def running(pid):
    """The process lives (a zombie, which nobody may reap here, has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


def group_members(pgid):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == pgid and fields[0] not in ("Z", "X"):
            found.append(int(name))
    return found


@pytest.mark.parametrize("ending", ["exit", "SIGKILL"])
def test_a_resolver_still_running_ends_with_the_client(workdir, web_server, ending):
    """Whether the client quits (its exit ends the process at once) or is killed, the resolver
    program, what it started and its guard end with it: nothing of them is left."""
    import subprocess
    from conftest import HOST
    program = workdir / "hanging-resolver"
    program.write_text(HANGING_RESOLVER)
    program.chmod(0o755)
    pids_file, go = str(program) + ".pids", workdir / "go"
    web_server.configure(video_resolver=str(program))
    client = subprocess.Popen(
        [HOST, "-c", CLIENT_RESOLVING % {"go": str(go), "exit": ending == "exit"}],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    pgid = None
    try:
        assert wait_for(lambda: os.path.exists(pids_file), limit=60), "no resolver ran"
        resolver, child, pgid = map(int, open(pids_file).read().split())
        assert running(resolver) and running(child)
        assert resolver == pgid and child in group_members(pgid)
        go.touch()
        if ending == "exit":
            assert client.wait(30) == 0, client.stderr.read()
        else:
            client.kill()
            client.wait(30)
        assert wait_for(lambda: not group_members(pgid), limit=10), group_members(pgid)
        assert not running(resolver) and not running(child)
    finally:
        if client.poll() is None:
            client.kill()
            client.wait(30)
        if pgid is not None:
            try:
                os.killpg(pgid, signal.SIGKILL)
            except OSError:
                pass
        client.stderr.close()


def test_pause_and_resume_reach_the_player(v):
    v.pump("youtubepause", "youtuberesume")          # no player: nothing
    v.g.media_player = Player(v.media, "s")

    def fails():
        raise RuntimeError("player gone")
    v.pump("youtubepause", "youtubepause", "youtuberesume")
    v.g.media_player.play = fails
    v.pump("youtuberesume", "play_s after.ogg")
    assert v.media == [("made", "s", 0), ("pause", "s"), ("pause", "s"), ("play", "s")]
    assert ("p.play_stationary", "after.ogg", False) in v.log


def test_youtube_opens_the_search(v):
    v.rec("youtube")
    v.pump("youtube")
    assert calls(v.log, "youtube") == [()]


# ---------------------------------------------------------------- libVLC, a real player

def write_tone(path, seconds=4.0):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(44100)
        f.writeframes(b"".join(struct.pack("<h", int(10000 * math.sin(2 * math.pi * 330 * i / 44100)))
                               for i in range(int(44100 * seconds))))


def wave_peak(path):
    with wave.open(path, "rb") as f:
        width, data = f.getsampwidth(), f.readframes(f.getnframes())
    if width == 2:
        return max((abs(s) for (s,) in struct.iter_unpack("<h", data)), default=0) / 32768
    if width == 4:   # afile writes floats by default
        return max((abs(s) for (s,) in struct.iter_unpack("<f", data)), default=0)
    raise AssertionError("sample width %d" % width)


SESSION = CONNECTED + r"""
g.playing, g.mapname, g.facing = True, "main", 0
g.me = g.position(1, 2, 3)
q.positions = lambda: None
g.video_urls = %(urls)r
g.video_index = 0
searches = []
q.youtube = lambda: searches.append(g.video_index)
players = []   # each player seen playing: [first time, last time, index then, type]
done = []
q.speak = lambda text, *rest: done.append(text)
last = None
end = time.monotonic() + 40
while not done and time.monotonic() < end:
    q.netloop()
    mp = g.media_player
    if mp is not None and mp.is_playing():
        t = mp.get_time()
        if mp is not last:
            last = mp
            players.append([t, t, g.video_index, type(mp).__name__])
        players[-1][1] = max(players[-1][1], t)
    time.sleep(0.005)
out({"players": players, "done": done, "player": repr(g.media_player), "index": g.video_index,
     "urls": g.video_urls, "searches": searches})
g.n.disconnect_peer_softly(g.n.peer)
time.sleep(0.3)
"""


def test_libvlc_plays_a_served_file_into_a_wave_file(host, workdir, web_server,
                                                     scripted_server):
    write_tone(os.path.join(web_server.root, "tone.wav"))
    watch = ["https://video.example/watch?v=one", "https://video.example/watch?v=two"]
    table = workdir / "streams.json"
    table.write_text(json.dumps({watch[0]: web_server.base + "/tone.wav",
                                 watch[1]: web_server.base + "/tone.wav"}))
    wav = workdir / "out.wav"
    web_server.configure(video_streams=str(table),
                         media_options="--aout=afile --audiofile-file=%s --no-video --quiet" % wav)
    server = scripted_server([
        ("send", 0, "youtubenext"), ("expect", 0, "youtubeurl " + watch[1]),
        ("sleep_ms", 1000), ("send", 0, "youtubepause"), ("sleep_ms", 400),
        ("send", 0, "youtuberesume"), ("sleep_ms", 400),
        ("send", 0, "youtubeprevious"), ("expect", 0, "youtubeurl " + watch[0]),
        ("sleep_ms", 800), ("send", 0, "youtubeurl2 %s 2000" % watch[1]), ("sleep_ms", 800),
        ("send", 0, "youtubeurl " + watch[0]), ("sleep_ms", 800),
        ("send", 0, "youtube"), ("send", 0, "youtubestop"), ("sleep_ms", 300),
        ("send", 0, "that is all"), ("expect_disconnect",)], time_limit=60)
    run = host(SESSION % {"port": server.port, "urls": watch}, timeout=90)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout + run.stderr
    res = json.loads(lines[-1][4:])
    assert server.wait() == 0, server.reason()
    assert res["done"] == ["that is all"]
    # next, previous, the second video from 2 s in, the first from its start; the pause and
    # the resume keep the same player.
    players = res["players"]
    assert [p[2:] for p in players] == [[1, "MediaPlayer"], [0, "MediaPlayer"],
                                        [0, "MediaPlayer"], [0, "MediaPlayer"]]
    # Times are the players' own positions (ms) at the last look: a video from its start has
    # not got far before the next command, the one from 2 s in is past 2 s.
    assert players[0][1] > 1000 and players[1][1] < 1500, players
    assert players[2][1] >= 2000 and players[3][1] < 1500, players
    assert res["searches"] == [0]
    assert res["player"] == "None" and res["urls"] == [] and res["index"] == 0
    assert "/tone.wav" in web_server.paths()
    assert wave_peak(str(wav)) > 0.1


PLAYER = r"""
import json, sys, threading, time
import quorland as q
def out(x):
    print("OUT " + json.dumps(x)); sys.stdout.flush()
ended = threading.Event()
mp = q.MediaPlayer(%(url)r)
mp.on_end(lambda: ended.set())
mp.play()
res = {"ended": ended.wait(5)}
mp.release()
mp.release()
# After release every call does nothing.
res["after"] = [mp.play(), mp.is_playing(), mp.get_time()]
mp.pause(); mp.stop(); mp.set_time(10)
try:
    q.MediaPlayer("http://127.0.0.1:1/none.wav").play()
    res["unreachable"] = "played"
except Exception as e:
    res["unreachable"] = type(e).__name__
out(res)
"""


def test_the_media_player_reports_the_end_and_is_inert_after_release(host, workdir,
                                                                     web_server):
    write_tone(os.path.join(web_server.root, "short.wav"), seconds=0.5)
    web_server.configure(media_options="--aout=afile --audiofile-file=%s --no-video --quiet"
                         % (workdir / "out.wav"))
    run = host(PLAYER % {"url": web_server.base + "/short.wav"}, timeout=60)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout + run.stderr
    res = json.loads(lines[-1][4:])
    assert res["ended"] is True
    assert res["after"] == [-1, False, -1]
    # An address that cannot be reached makes a player that plays nothing, without a failure.
    assert res["unreachable"] == "played"


def test_the_resolver_takes_and_gives_only_web_addresses(workdir, monkeypatch):
    """The resolver checks the video address and every stream it finds with the client's own
    check: a stream table that answers with a local file or a host-less address finds nothing."""
    import pafy
    import qlconfig
    good = "https://v.example/watch?v=a"
    table = {good: "https://cdn.example/a.ogg",
             "https://v.example/watch?v=file": "file:///etc/passwd",
             "https://v.example/watch?v=nohost": "http:///etc/passwd",
             "https://v.example/watch?v=blank": "https://cdn.example/a b.ogg"}
    (workdir / "streams.json").write_text(json.dumps(table))
    (workdir / "over.ini").write_text("[video]\nvideo_streams = %s\nvideo_resolver = %s\n"
                                      % (workdir / "streams.json", workdir / "no-such-program"))
    monkeypatch.setenv("QL_CONFIG", str(workdir / "over.ini"))
    qlconfig.reload()
    try:
        assert pafy.new(good).getbestaudio().url == "https://cdn.example/a.ogg"
        for address in ("http:///x", "file:///etc/passwd", "--exec=x", "http://a/\0b",
                        "https://v.example/watch?v=file", "https://v.example/watch?v=nohost",
                        "https://v.example/watch?v=blank"):
            with pytest.raises(pafy.NotAvailable):
                pafy.new(address)
    finally:
        monkeypatch.delenv("QL_CONFIG")
        qlconfig.reload()
