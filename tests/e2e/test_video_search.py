"""The video search and the choice of a video: youtubesearch against a local web server standing
for the video service, youtube() in process with the text entry, the menu, the resolver and the
media player recorded (the worker is a real thread), and once in a host process where the
chosen video's audio plays through libVLC into a wave file and the server's words act on it."""
import json
import os
import socket
import threading
import time

import pytest

from netstandins import CONNECTED, calls, w, wait_for  # noqa: F401  (fixture)
from test_net_video import Player, Resolver, stream_of, wave_peak, write_tone
from webfixtures import TrickleServer, web_server  # noqa: F401  (fixture)

SEARCH = "/youtube/v3/search"


def query(term, n, key="KEY-1", token=None):
    q = "%s?part=snippet&q=%s&type=video&maxResults=%d&key=%s" % (SEARCH, term, n, key)
    return q + ("&pageToken=" + token if token else "")


def item(title, vid):
    return {"snippet": {"title": title}, "id": {"videoId": vid} if vid is not None else {}}


def page(items, token=None):
    body = {"items": items}
    if token:
        body["nextPageToken"] = token
    return json.dumps(body)


@pytest.fixture
def service(web_server):
    web_server.configure(video_api_host=web_server.base, video_web_host="https://v.example",
                         web_timeout_seconds=2)
    return web_server


def watch(vid):
    return "https://v.example/watch?v=" + vid


def test_one_request_for_the_programs_fifty_whatever_the_next_page(q_module, service):
    service.reply(query("caf%C3%A9+au+lait", 50), 200, page(
        [item("A", "x1"), item("B", "b2"), item("no id", None), item("A", "y3"),
         item("unsafe", "a&b"), item("C", 42)], token="T2"))
    got = q_module.youtubesearch("KEY-1", "café au lait")
    assert list(got.items()) == [("A", watch("y3")), ("B", watch("b2")), ("C", watch("42"))]
    assert service.paths() == [query("caf%C3%A9+au+lait", 50)]


def test_pages_follow_the_next_page_token(q_module, service):
    service.reply(query("x", 50), 200, page([item("p1", "a")], "T2"))
    service.reply(query("x", 50, token="T2"), 200, page([item("p2", "b")], "T3"))
    service.reply(query("x", 20, token="T3"), 200, page([item("p3", "c")], "T4"))
    got = q_module.youtubesearch("KEY-1", "x", 120)
    assert list(got) == ["p1", "p2", "p3"]
    assert service.paths() == [query("x", 50), query("x", 50, token="T2"),
                               query("x", 20, token="T3")]
    # A page without a next page ends the search early.
    service.reply(query("y", 50), 200, page([item("p1", "a")], "T2"))
    service.reply(query("y", 50, token="T2"), 200, page([item("p2", "b")]))
    assert list(q_module.youtubesearch("KEY-1", "y", 120)) == ["p1", "p2"]
    assert len(service.paths()) == 5


@pytest.mark.parametrize("status, body, maxresults, error", [
    (403, json.dumps({"error": {"code": 403, "message": "bad key"}}), 50, ValueError),
    (200, "<html>maintenance</html>", 50, ValueError),
    (200, page([item(None, "a")]), 50, ValueError),          # a result without a title
    (200, page([item("A", "a")], "T2"), 51, ValueError),     # a later page without an id
])
def test_replies_that_fail_the_search(q_module, service, status, body, maxresults, error):
    service.reply(query("z", 50), status, body)
    service.reply(query("z", 1, token="T2"), 200, page([item("B", None)]))
    with pytest.raises(error):
        q_module.youtubesearch("KEY-1", "z", maxresults)


def test_a_service_that_cannot_be_reached_or_does_not_answer_fails_in_time(q_module, service):
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(1)                      # accepts, and never answers
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))         # nothing listens
    try:
        for address in ("http://127.0.0.1:%d" % silent.getsockname()[1],
                        "http://127.0.0.1:%d" % closed.getsockname()[1]):
            service.configure(video_api_host=address, video_search_max_seconds=3)
            began = time.monotonic()
            with pytest.raises(OSError):
                q_module.youtubesearch("KEY-1", "z")
            assert time.monotonic() - began < 6
    finally:
        silent.close()
        closed.close()


def test_the_configured_total_time_ends_a_reply_that_never_stalls(q_module, service):
    """A reply that sends a byte every quarter second for 15 s: the stall time-out never fires,
    and the search ends when its configured total time (2 s here, 20 s by default) is up."""
    trickle = TrickleServer(size=60, every_s=0.25)
    try:
        service.configure(video_api_host=trickle.base, video_search_max_seconds=2)
        began = time.monotonic()
        with pytest.raises(OSError):
            q_module.youtubesearch("KEY-1", "z")
        assert time.monotonic() - began < 6
    finally:
        trickle.close()


@pytest.fixture
def q_module():
    import quorland
    return quorland


# ---------------------------------------------------------------- youtube(), in process

RESULTS = {"title %d" % i: "https://v.example/watch?v=id%d" % i for i in range(1, 13)}


@pytest.fixture
def yt(w):
    media = []
    w.monkeypatch.setattr(w.q, "MediaPlayer", lambda url, start_ms=0: Player(media, url, start_ms))
    w.resolver = Resolver(media)
    w.monkeypatch.setattr(w.q, "pafy", w.resolver)
    w.monkeypatch.setattr(w.g, "media_player", None)
    w.monkeypatch.setattr(w.g, "video_urls", ["https://v.example/watch?v=old"])
    w.monkeypatch.setattr(w.g, "video_index", 3)
    w.monkeypatch.setattr(w.g, "youtubeend", False)
    w.media = media
    w.typed, w.results, w.picks, w.runs = [""], RESULTS, [0], []
    w.rec("process_events")
    w.monkeypatch.setattr(w.q, "get_input", lambda prompt: (w.log.append(("get_input", prompt)),
                                                           w.typed.pop(0))[1])

    def search(key, term, n):
        w.log.append(("youtubesearch", term, n))
        if isinstance(w.results, Exception):
            raise w.results
        return dict(w.results)
    w.monkeypatch.setattr(w.q, "youtubesearch", search)

    def run(prompt, interrupt=True, *rest):
        w.runs.append((prompt, [(i.text, i.name) for i in w.q.m.items], w.q.m.callback2))
        return w.picks.pop(0)
    w.monkeypatch.setattr(w.q.m, "run", run)
    yield w
    w.q.stop_video()


def spoken(w):
    return [c[1] for c in w.log if c[0] == "speak"]


def test_an_empty_search_text_searches_nothing(yt):
    yt.q.youtube()
    assert yt.log == [("get_input", "Enter something to search for"), ("process_events",)]


@pytest.mark.parametrize("results, said", [
    ({}, ["Please wait ...", "No results found"]),
    (OSError("no connection"), ["Please wait ...",
                                "The video search failed. Please try again later."]),
])
def test_no_results_or_a_failed_search_change_nothing(yt, results, said):
    yt.typed, yt.results = ["cats"], results
    yt.g.media_player = playing = Player(yt.media, "playing")
    yt.q.youtube()
    assert spoken(yt) == said and yt.runs == []
    assert yt.g.video_urls == ["https://v.example/watch?v=old"] and yt.g.media_player is playing
    assert calls(yt.log, "youtubesearch") == [("cats", 50)]
    assert yt.log[-1] == ("process_events",)


def test_a_cancelled_menu_keeps_the_new_playlist_and_nothing_else(yt):
    yt.typed, yt.results = ["cats"], {"only one": "https://v.example/watch?v=one"}
    yt.g.media_player = playing = Player(yt.media, "playing")
    yt.q.youtube()
    assert [r[:2] for r in yt.runs] == [("1 results.",
                                         [("only one", "https://v.example/watch?v=one")])]
    assert yt.runs[0][2] is yt.q.mainloop        # the world ticks while the menu waits
    assert yt.g.video_urls == ["https://v.example/watch?v=one"] and yt.g.video_index == 3
    assert yt.g.media_player is playing and yt.net.sent == [] and yt.media == [("made", "playing", 0)]


def test_choosing_the_fifth_of_twelve_plays_it_as_the_first_entry(yt):
    yt.typed, yt.picks = ["cats"], [5]
    yt.g.media_player = Player(yt.media, "playing")
    yt.q.youtube()
    assert yt.runs[0][0] == "12 results." and yt.g.video_urls == list(RESULTS.values())
    chosen = RESULTS["title 5"]
    # The old player went before "loading" was said.
    assert yt.media[1:3] == [("stop", "playing"), ("release", "playing")]
    assert spoken(yt) == ["Please wait ...", "loading"]
    assert wait_for(lambda: yt.g.media_player is not None)
    assert yt.net.sent == [("youtubeurl " + chosen, 0)]
    assert yt.media[3:] == [("resolve", chosen), ("made", stream_of(chosen), 0),
                            ("play", stream_of(chosen)), ("on_end", stream_of(chosen))]
    assert yt.g.video_index == 0
    # The end of its media, on libVLC's thread, tells the play loop.
    yt.g.media_player.ended()
    assert yt.g.youtubeend is True


def test_the_lines_that_ask_the_player_to_wait_are_marked_so(yt, monkeypatch):
    # Through the speech module's own speak, "Please wait ..." and "loading" are waiting lines,
    # which a result that follows (the results menu, a failure) does not queue behind.
    import speech
    marks = []
    monkeypatch.setattr(speech, "speak", lambda text, interrupt=None, waiting=False:
                        marks.append((text, waiting)))
    monkeypatch.setattr(yt.q, "speak", speech.speak)
    yt.typed, yt.picks = ["cats"], [2]
    yt.q.youtube()
    assert marks == [("Please wait ...", True), ("loading", True)]
    assert wait_for(lambda: yt.g.media_player is not None)


def test_a_video_the_resolver_rejects_is_said_to_fail(yt):
    yt.typed, yt.picks = ["cats"], [2]
    yt.results = {"a": "https://v.example/watch?v=a", "b": "https://v.example/watch?v=broken"}
    yt.q.youtube()
    assert wait_for(lambda: len(spoken(yt)) == 3)
    assert spoken(yt) == ["Please wait ...", "loading", "This video cannot be played."]
    assert yt.net.sent == [("youtubeurl https://v.example/watch?v=broken", 0)]
    assert yt.g.media_player is None


def test_a_choice_overtaken_while_it_resolves_gives_up_without_a_word(yt):
    yt.typed, yt.picks = ["cats"], [1]
    chosen = RESULTS["title 1"]
    yt.resolver.hold[chosen] = threading.Event()           # never set
    yt.q.youtube()
    assert wait_for(lambda: ("resolve", chosen) in yt.media)
    yt.pump("youtubeurl https://v.example/watch?v=z")
    assert wait_for(lambda: yt.g.media_player is not None)
    assert yt.g.media_player.url == stream_of("=z")
    time.sleep(0.1)
    assert spoken(yt) == ["Please wait ...", "loading"]


# ---------------------------------------------------------------- the audio, through libVLC

SESSION = CONNECTED + r"""
g.playing, g.mapname, g.facing = True, "main", 0
g.me = g.position(1, 2, 3)
q.positions = lambda: None
q.get_input = lambda prompt: "tones"
menus = []
def run(prompt, interrupt=True):
    menus.append([prompt, [i.text for i in q.m.items]])
    return 2
q.m.run = run
players = []   # each player seen playing: [its last time, the index then]
done = []
q.speak = lambda text, *rest: done.append(text)
last = None
end = time.monotonic() + 40
while "that is all" not in done and time.monotonic() < end:
    q.netloop()
    mp = g.media_player
    if mp is not None and mp.is_playing():
        if mp is not last:
            last = mp
            players.append([0, g.video_index])
            # The server goes on once it knows the video plays (libVLC may be slow to start).
            g.n.send_reliable(g.n.peer, "seen " + str(g.video_index), 18)
        players[-1][0] = max(players[-1][0], mp.get_time())
    time.sleep(0.005)
out({"players": players, "done": done, "menus": menus, "urls": g.video_urls,
     "player": repr(g.media_player)})
g.n.disconnect_peer_softly(g.n.peer)
time.sleep(0.3)
"""


def test_a_chosen_video_plays_through_libvlc_and_the_servers_words_act_on_it(
        host, workdir, web_server, scripted_server):
    write_tone(os.path.join(web_server.root, "tone.wav"), seconds=6)
    ids = ["one", "two", "three"]
    web_server.reply(query("tones", 50, key="K"), 200, page(
        [item("Tone %s" % i, i) for i in ids]))
    watch_of = {i: "https://v.example/watch?v=" + i for i in ids}
    table = workdir / "streams.json"
    table.write_text(json.dumps({a: web_server.base + "/tone.wav" for a in watch_of.values()}))
    wav = workdir / "out.wav"
    web_server.configure(video_api_host=web_server.base, video_web_host="https://v.example",
                         video_api_key="K", video_streams=str(table),
                         media_options="--aout=afile --audiofile-file=%s --no-video --quiet" % wav)
    server = scripted_server([
        ("send", 0, "youtube"), ("expect", 0, "youtubeurl " + watch_of["two"]),
        ("expect", 18, "seen 0"),
        ("sleep_ms", 800), ("send", 0, "youtubepause"), ("sleep_ms", 300),
        ("send", 0, "youtuberesume"), ("sleep_ms", 300),
        ("send", 0, "youtubenext"), ("expect", 0, "youtubeurl " + watch_of["two"]),
        ("expect", 18, "seen 1"), ("sleep_ms", 600),
        ("send", 0, "youtubenext"), ("expect", 0, "youtubeurl " + watch_of["three"]),
        ("expect", 18, "seen 2"), ("sleep_ms", 600),
        ("send", 0, "youtubeprevious"), ("expect", 0, "youtubeurl " + watch_of["two"]),
        ("expect", 18, "seen 1"),
        ("sleep_ms", 600), ("send", 0, "youtubestop"), ("sleep_ms", 300),
        ("send", 0, "that is all"), ("expect_disconnect",)], time_limit=60)
    run = host(SESSION % {"port": server.port}, timeout=90)
    lines = [l for l in run.stdout.splitlines() if l.startswith("OUT ")]
    assert run.returncode == 0 and lines, run.stdout + run.stderr
    res = json.loads(lines[-1][4:])
    assert server.wait() == 0, server.reason()
    # The titles were offered; the second was chosen and played as the first entry.
    assert res["menus"] == [["3 results.", ["Tone one", "Tone two", "Tone three"]]]
    assert res["done"][:2] == ["Please wait ...", "loading"]
    # The chosen video, then next (index 1), next (2) and previous (1).
    assert [p[1] for p in res["players"]] == [0, 1, 2, 1]
    assert res["players"][0][0] > 500
    assert res["player"] == "None" and res["urls"] == []
    assert wave_peak(str(wav)) > 0.1
