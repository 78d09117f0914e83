"""The voice chat's menus (quality, output device with the restart question, microphone) and
the volume screen of one player's voice, in process: the real client module and menu set-up,
with the list menu's run scripted and the keys of the volume screen given pass by pass."""

import pytest

from netstandins import calls, w  # noqa: F401  (fixture)


@pytest.fixture
def menus(w):
    """Each run of the shared menu records its prompt and items and answers the next pick."""
    w.runs, w.picks = [], []

    def run(prompt, interrupt=True, *rest):
        w.runs.append((prompt, [(i.text, i.name) for i in w.q.m.items]))
        return w.picks.pop(0)
    w.monkeypatch.setattr(w.q.m, "run", run)
    w.monkeypatch.setattr(w.g, "writeprefs", lambda: w.log.append(("writeprefs",)))
    w.rec("lets_reboot")
    return w


QUALITY = [("Low quality", "8000"), ("Medium quality", "16000"),
           ("High quality (Recommended)", "32000"),
           ("Very high quality (may cause choppiness/lag)", "64000"),
           ("Back to settings", "back")]


@pytest.mark.parametrize("pick, bitrate, saved", [
    (4, 64000, True), (1, 8000, True),
    (3, 32000, True),             # the rate in force: still "Done" and saved
    (5, 32000, False), (0, 32000, False)])
def test_bitrate_menu(menus, pick, bitrate, saved):
    menus.g.bitrate = 32000
    menus.picks = [pick]
    menus.q.bitratemenu()
    assert menus.runs == [("Select quality", QUALITY)]
    assert menus.g.bitrate == bitrate and type(menus.g.bitrate) is int
    assert menus.log == ([("speak", "Done"), ("writeprefs",)] if saved else [])


DEVICES = [b"OpenAL Soft on Speakers (USB Audio)", b"", b"OpenAL Soft on ",
           b"HDMI \xff\xfeOut openal soft on  x"]
LISTED = [("default", None), ("speakers (usb audio)", DEVICES[0]), ("", DEVICES[2]),
          ("hdmi out  x", DEVICES[3]), ("Back to settings", "back")]
RESTART = ("You need to restart the game for the change to take effect, would you like to "
           "restart now?", [("yes", "yes"), ("no", "no")])


@pytest.mark.parametrize("picks, soundcard, rebooted", [
    ([2, 1], DEVICES[0], True),        # Speakers, then "yes"
    ([4, 2], DEVICES[3], False),       # the entry's bytes kept, undecodable ones and all
    ([1, 0], None, False),             # "default"; the question cancelled
    ([5], "old", False), ([0], "old", False)])
def test_output_device_menu(menus, picks, soundcard, rebooted):
    menus.monkeypatch.setattr(menus.q.sound, "get_available_output_devices", lambda: DEVICES)
    menus.g.soundcard = "old"
    menus.picks = list(picks)
    menus.q.outputdevicemenu()
    assert menus.runs[0] == ("Please select the audio output device.", LISTED)
    assert menus.runs[1:] == ([RESTART] if len(picks) == 2 else [])
    assert menus.g.soundcard == soundcard
    # The menu saves nothing itself: only a restart does.
    assert calls(menus.log, "lets_reboot") == ([()] if rebooted else [])
    assert ("writeprefs",) not in menus.log


def test_output_device_menu_without_devices(menus):
    menus.monkeypatch.setattr(menus.q.sound, "get_available_output_devices", lambda: [])
    menus.picks = [1, 2]
    menus.q.outputdevicemenu()
    assert menus.runs == [("Please select the audio output device.",
                           [("default", None), ("Back to settings", "back")]), RESTART]
    assert menus.g.soundcard is None


class Devices:
    """PortAudio's device list, as the microphone menu reads it."""

    def __init__(self, devices):
        self.devices = devices

    def get_device_count(self):
        return len(self.devices)

    def get_device_info_by_index(self, i):
        return dict(self.devices[i])


def device(name, channels=1, api=0, raw=None):
    d = {"name": name, "maxInputChannels": channels, "hostApi": api}
    if raw is not None:
        d["raw_name"] = raw
    return d


MICROPHONES = [device("Line In (USB Audio)", 2), device("Microphone (USB)"),
               device("Stereo Mix (High Definition Audio)", 2),
               device("CABLE Output (VB-Audio Virtual Cable)", 2), device("Speakers", 0),
               device("Mic on another host API", 1, 1), device("Headset Microwave"),
               device("Headset Mic"), device("Caf\ufffd Mic", raw=b"Caf\xe9 Mic")]


@pytest.mark.parametrize("pick, index, stored", [
    (3, 8, "Caf%E9 Mic"),        # the third listed is device 8; its name kept byte for byte
    (1, 1, "Microphone (USB)"),
    (4, None, None), (0, None, None)])
def test_input_device_menu(menus, pick, index, stored):
    menus.monkeypatch.setattr(menus.q, "p", Devices(MICROPHONES))
    menus.monkeypatch.setattr(menus.g, "inputdevice", -1)
    menus.monkeypatch.setattr(menus.g, "inputdevicename", "")
    store = {}
    menus.monkeypatch.setattr(menus.g, "sd", type("Store", (), {"add": lambda s, k, v: store.update({k: v})})())
    menus.picks = [pick]
    menus.q.inputdevicemenu()
    assert menus.runs == [("Please select the device you want to use.",
                           [("Microphone (USB)", "1"), ("Headset Mic", "7"),
                            ("Caf\ufffd Mic", "8"), ("Back to settings", "back")])]
    if index is None:
        assert (menus.g.inputdevice, menus.g.inputdevicename, store, menus.log) == (-1, "", {}, [])
    else:
        assert (menus.g.inputdevice, menus.g.inputdevicename) == (index, stored)
        assert store == {"g.inputdevicename": stored} and menus.log == [("writeprefs",)]


def test_input_device_menu_when_every_device_is_dropped(menus):
    menus.monkeypatch.setattr(menus.q, "p", Devices(MICROPHONES[:1]))
    menus.picks = [1]
    menus.q.inputdevicemenu()
    assert menus.runs == [("Please select the device you want to use.",
                           [("Back to settings", "back")])]


# ---------------------------------------------------------------- one player's voice volume

OPENING = ("Current volume %d. Use the arrow keys to change the volume in 1%% increments, page "
           "up and page down for 10%% increments.")


@pytest.fixture
def volume(w):
    """The volume screen with its keys given pass by pass: a list of sets of key names, the
    keys held (and pressed) in that pass."""
    w.passes = []
    w.monkeypatch.setattr(w.g, "playervolumes", {})
    for n in ("p1", "p2", "p3", "p4", "p5"):
        w.monkeypatch.setattr(w.g, n, [])
    w.ticks = []

    def keys():
        return w.passes[0] if w.passes else {"K_RETURN"}

    def process_events():
        if w.ticks and w.passes:     # a pass ends where the next one pumps the events
            w.passes.pop(0)
        w.ticks.append("events")
    w.monkeypatch.setattr(w.q, "process_events", process_events)
    w.monkeypatch.setattr(w.q, "mainloop", lambda *a: w.ticks.append("tick"))
    w.monkeypatch.setattr(w.q, "key_holding", lambda k: k in {getattr(w.q, n) for n in keys()})
    w.monkeypatch.setattr(w.q, "key_pressed", lambda k: k in {getattr(w.q, n) for n in keys()})
    w.rec("serverside_menu")
    return w


def said(w):
    return [c[1] for c in w.log if c[0] == "speak"]


def changes(w):
    return [c for c in w.log if c[0] == "p.play_stationary"]


def test_a_name_without_an_entry_opens_at_50_and_leaving_creates_none(volume):
    for leave in ("K_RETURN", "K_ESCAPE"):
        volume.log.clear()
        volume.ticks.clear()
        volume.passes = [{leave}]
        volume.q.change_voicechat_volume("Ann Marie")
        assert said(volume) == [OPENING % 50, "Volume changed to 50"]
        assert volume.g.playervolumes == {} and calls(volume.log, "serverside_menu") == []


@pytest.mark.parametrize("start, keys, values, final", [
    (0, ["K_DOWN", "K_LEFT", "K_HOME", "K_PAGEDOWN"], [], 0),
    (100, ["K_UP", "K_RIGHT", "K_END", "K_PAGEUP"], [], 100),
    (7, ["K_PAGEDOWN"], [0], 0), (95, ["K_PAGEUP"], [100], 100),
    (50, ["K_PAGEUP", "K_PAGEUP"], [60, 70], 70), (50, ["K_PAGEDOWN", "K_PAGEDOWN"], [40, 30], 30),
    (90, ["K_PAGEUP", "K_PAGEUP"], [100], 100), (10, ["K_PAGEDOWN", "K_PAGEDOWN"], [0], 0),
    (37, ["K_HOME"], [0], 0), (37, ["K_END"], [100], 100),
    (50, ["K_DOWN", "K_DOWN", "K_DOWN"], [49, 48, 47], 47),
])
def test_keys_one_pass_each(volume, start, keys, values, final):
    volume.g.playervolumes["ann"] = start
    volume.passes = [{k} for k in keys] + [{"K_ESCAPE"}]
    volume.q.change_voicechat_volume("ann")
    assert said(volume) == [OPENING % start] + [str(v) for v in values] + [
        "Volume changed to %d" % final]
    assert len(changes(volume)) == len(values)
    assert all(c == ("p.play_stationary", "windows_background.ogg", False)
               for c in changes(volume))
    assert volume.g.playervolumes["ann"] == final
    assert volume.ticks.count("tick") == len(keys) + 1   # one world tick every pass


@pytest.mark.parametrize("start, spoken", [(50, ["49", "50"]), (0, ["1"]),
                                           (100, ["99", "100"])])
def test_down_and_up_in_one_pass_both_act_down_first(volume, start, spoken):
    volume.g.playervolumes["ann"] = start
    volume.passes = [{"K_DOWN", "K_UP"}, {"K_RETURN"}]
    volume.q.change_voicechat_volume("ann")
    assert said(volume)[1:-1] == spoken and len(changes(volume)) == len(spoken)


def test_leaving_in_the_same_pass_as_an_arrow_leaves_it_unapplied(volume):
    volume.passes = [{"K_RETURN", "K_UP"}]
    volume.q.change_voicechat_volume("ann")
    assert said(volume) == [OPENING % 50, "Volume changed to 50"] and changes(volume) == []


def test_leaving_reopens_the_last_server_menu_and_shortens_all_five_lists(volume):
    for i, n in enumerate(("p1", "p2", "p3", "p4", "p5")):
        setattr(volume.g, n, ["%s-old" % n, "%s-last" % n])
    volume.passes = [{"K_UP"}, {"K_ESCAPE"}]
    volume.q.change_voicechat_volume("ann")
    assert said(volume)[-1] == "Volume changed to 51" and volume.g.playervolumes == {"ann": 51}
    assert calls(volume.log, "serverside_menu") == [("p1-last", "p2-last", "p3-last", "p4-last")]
    assert [getattr(volume.g, n) for n in ("p1", "p2", "p3", "p4", "p5")] == [
        ["p1-old"], ["p2-old"], ["p3-old"], ["p4-old"], ["p5-old"]]
    assert volume.ticks[-1] == "events"


# ---------------------------------------------------------------- from the settings dialog

def test_the_settings_dialog_opens_the_three_menus_and_goes_on(workdir, host):
    from test_screens_road import run
    out = run(host, r"""
runs = []
picks = iter([1, 0, 4])     # the microphone menu's "Back to settings", a cancel, 64000
def run_menu(prompt, flag):
    runs.append([prompt, speech.utterance_count()])
    return next(picks)
q.m.run = run_menu
q.writeprefs = g.writeprefs = lambda: calls.append(["writeprefs", g.bitrate])
q.anamenu = lambda: (calls.append(["anamenu", runs]), done("start"))
events.push_keys([
    "wait_speech Enable effects in menus",
    *["key TAB"] * 21, "key RETURN",             # "&Change sound input device ..."
    "wait_speech Change sound input device",     # the dialog goes on, its button focused
    "key TAB", "key RETURN",                     # "&Change sound output device ..."
    "key TAB", "key RETURN",                     # "&Change voice chat quality..."
    "wait_speech Done", "wait_speech Change voice chat quality",
    "key TAB", "key TAB", "key RETURN",          # "&OK"
])
q._run_screens(q.optionsmenu2)
""", env={"QL_KEY_SCRIPT_TIMEOUT": "10"})
    assert out["tag"] == "start"
    runs = out["calls"][-1][1]
    assert out["calls"][-1][0] == "anamenu" and [r[0] for r in runs] == [
        "Please select the device you want to use.", "Please select the audio output device.",
        "Select quality"]
    # The focus after each picker, as the dialog gives it: back on the microphone button and on
    # the quality button (each said again), and left on the output button (not said again);
    # the next Tab goes on from there.
    (_, inp), (_, outp), (_, quality) = runs

    def said(start, end=None):
        return [t for t in out["spoken"][start:end]
                if t.startswith(("Change", "Server list", "OK", "Done"))]
    assert said(inp, outp) == ["Change sound input device ...", "Change sound output device ..."]
    assert said(outp, quality) == ["Change voice chat quality..."]
    assert said(quality) == ["Done", "Change voice chat quality...", "Server list", "OK"]
    # The quality was saved by its menu, and again by OK.
    assert [c for c in out["calls"] if c[0] == "writeprefs"] == [["writeprefs", 64000]] * 2
