"""Voice chat keys (V in toggle and push-to-talk mode, Shift+V, Alt+V, receiving switched
off, no input device, one capture worker at a time) and the quick voice commands of S."""
from gamefixtures import LEAVE, entry_and_play, play

OWN = ("exiting...", "Trying to connect to the server, please wait...")
NO_DEVICE = ("Error. No input device configured. Please set your input device from game "
             "settings.")

CAPTURE = """
import threading
active = [0]
most = [0]
runs = [0]
def record_voice2():
    runs[0] += 1
    active[0] += 1
    most[0] = max(most[0], active[0])
    try:
        while g.recording2:
            time.sleep(0.05)
            if DIES:
                raise OSError("the microphone went away")
    finally:
        active[0] -= 1
q.record_voice2 = record_voice2
q.pstream = object()
DIES = False
_writeprefs = q.writeprefs
q.writeprefs = lambda: (calls.append(["writeprefs"]), _writeprefs())[1]
"""


def played(calls):
    return [c[1] for c in calls if c[0] == "sound"]


def test_toggle_and_push_to_talk(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    keys = ["key v", "frames 3", "key v", "frames 1", "key v", "sleep_ms 200",   # on, off, on
            "key v", "sleep_ms 200",                                           # off
            "key LALT+v", "frames 2", "key LALT+LSHIFT+v", "frames 2",
            "key LSHIFT+v", "frames 2",                                         # push-to-talk
            "hold v", "frames 3", "hold LSHIFT", "release v", "frames 3",       # still on
            "release LSHIFT", "frames 2", "sleep_ms 200"]
    out = play(host, server, keys + LEAVE, setup=CAPTURE,
               after="state.update(most=most[0], runs=runs[0], push=g.push2)")
    words = [t for ch, t in entry_and_play(server.received())[1]]
    assert words == ["voiceon2", "voiceoff2", "voiceon2", "voiceoff2", "talking2",
                     "voiceon2", "voiceoff2", "close"]
    spoken = [t for t in records.spoken() if t not in OWN]
    assert spoken == ["microphone activated", "Microphone disabled", "microphone activated",
                      "Microphone disabled", "push to talk on"]
    assert played(out["calls"]) == ["voice_on.ogg", "voice_off.ogg", "voice_on.ogg",
                                    "voice_off.ogg", "voice_active.ogg", "voice_on.ogg",
                                    "voice_off.ogg"]
    # Off and on again within one capture cycle: the running worker goes on, no second one.
    assert out["state"]["most"] == 1
    assert ["writeprefs"] in out["calls"] and out["state"]["push"] is True


def test_a_dying_capture_and_receiving_switched_off(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    out = play(host, server, ["key v", "sleep_ms 300"] + LEAVE, setup=CAPTURE + "DIES = True",
               watch="g.recording2")
    assert [t for ch, t in entry_and_play(server.received())[1]] == ["voiceon2", "voiceoff2",
                                                                     "close"]
    assert out["state"]["watch"] is False
    before = len(records.spoken())

    server = scripted_server([("expect_disconnect",)])
    keys = ["key v", "frames 4"] + ["key v", "frames 2"] * 3
    out = play(host, server, keys + LEAVE, setup=CAPTURE + """
_tick2 = q.mainloop
def off_later(*a):
    if g.recording2 and events.frame > 4:
        g.voicechat2 = 0        # receiving switched off while the microphone is on
    return _tick2()
q.mainloop = off_later
g.voicepresstimer2.restart()
""", watch="g.recording2")
    # Switched off in the next pass with "voiceoff2" only; later presses give the notice at
    # most once per 1000 ms, and none came within the first 1000 ms.
    assert [t for ch, t in entry_and_play(server.received())[1]] == ["voiceon2", "voiceoff2",
                                                                     "close"]
    spoken = [t for t in records.spoken()[before:] if t not in OWN]
    assert spoken == ["microphone activated"]
    assert played(out["calls"]) == ["voice_on.ogg"]


def test_without_a_device(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    keys = ["key v", "frames 2", "key LSHIFT+v", "frames 2",
            "hold v", "frames 5", "release v", "frames 2", "hold v", "frames 3", "release v"]
    out = play(host, server, keys + LEAVE, setup="q.pstream = None")
    spoken = [t for t in records.spoken() if t not in OWN]
    # Toggle: once per press, ending the pass; push-to-talk: once per press while the world
    # keeps ticking.
    assert spoken == [NO_DEVICE, "push to talk on", NO_DEVICE, NO_DEVICE]
    assert [t for ch, t in entry_and_play(server.received())[1]] == ["close"]
    calls = out["calls"]
    frames = [i for i, c in enumerate(calls) if c == ["frame"]]
    without_tick = [f for f in frames[1:] if calls[f - 1] != ["tick"]]
    assert len(without_tick) == 2          # the toggle press and Shift+V


def test_quick_voice_commands(workdir, host, scripted_server):
    server = scripted_server([("expect_disconnect",)])
    keys = ["hold s", "key RIGHT+LEFT", "frames 2", "key y", "frames 20", "key h+n",
            "frames 2", "release s", "key o", "frames 20", "hold s"]
    play(host, server, keys + ["frames 2", "release s"] + LEAVE, setup="""
import timer
clock = timer.use_manual_clock()
clock.advance(1500)
_tick3 = q.mainloop
def later(*a):
    clock.advance(100)
    return _tick3()
q.mainloop = later
""")
    # Right wins over Left; Y within 1500 ms is refused and does not restart the timer; then
    # H wins over N; O without S is no voice command but the information key's "idontknow".
    assert entry_and_play(server.received())[1] == [(0, "svgvoice right"), (0, "svgvoice help"),
                                                    (0, "idontknow"), (0, "close")]
