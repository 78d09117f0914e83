"""The settings dialog, the player voice picker and the server list."""
from test_screens_road import run

FIELDS = ["menusesleri", "buffersave", "pkill", "hwindow", "rcontrol", "playlogo", "steam",
          "pitchable", "itembeep", "thunder", "savelogs", "readonlinemsgs", "afkmode",
          "weaponping", "canmusicplay", "levelsound", "kdsound", "isaretbip", "bufferbeep",
          "listen"]

SETUP = r"""
FIELDS = %r
for i, f in enumerate(FIELDS):
    setattr(g, f, [1, 0, 2][i %% 3])
q.writeprefs = lambda: calls.append(["writeprefs", [getattr(g, f) for f in FIELDS], g.svg])
q.readprefs = lambda: calls.append(["readprefs"])
q.anamenu = lambda: (calls.append(["anamenu", [getattr(g, f) for f in FIELDS], g.svg]),
                     done("start"))
""" % FIELDS


def test_ok_writes_every_box_as_0_or_1_and_saves(workdir, host):
    out = run(host, SETUP + r"""
g.svg = "v1"
picks = iter([0, 3])                        # Escape first: the voice stays
q.m.run = lambda prompt, flag: (calls.append(["picking", g.svg]), next(picks))[1]
q.listservers = lambda: calls.append(["listservers", speech.utterance_count()])
real_anamenu = q.anamenu
q.anamenu = lambda: (calls.append(["said", [list(u) for u in speech.transcript
                                            if u[0] == "Settings Saved"]]), real_anamenu())
events.push_keys([
    "wait_speech Enable effects in menus",
    "key SPACE",                            # effects: 1 -> unchecked
    "key TAB", "key SPACE",                 # buffer saving: 0 -> checked
    *["key TAB"] * 19,                      # the voice picker button
    "key RETURN",
    "wait_speech select a player voice",    # focus comes back to its button
    "key RETURN",
    "wait_speech select a player voice",
    *["key TAB"] * 4, "key RETURN",         # the server list
    "wait_speech Server list",              # focus comes back to its button too
    "key TAB", "key RETURN",                # OK
])
q._run_screens(q.optionsmenu2)
""", env={"QL_KEY_SCRIPT_TIMEOUT": "10"})
    assert out["tag"] == "start"
    expected = [[1, 0, 2][i % 3] for i in range(20)]
    expected = [1 if v == 1 else 0 for v in expected]
    expected[0], expected[1] = 0, 1
    assert out["calls"][-3] == ["writeprefs", expected, "v3"]
    assert out["calls"][-2] == ["said", [["Settings Saved", True]]]   # it interrupts
    assert out["calls"][-1][0] == "anamenu"
    assert [c for c in out["calls"] if c[0] == "picking"] == [["picking", "v1"]] * 2
    listed = [c for c in out["calls"] if c[0] == "listservers"][0][1]
    assert "Server list" in out["spoken"][listed:]


def test_cancel_reads_the_settings_back_and_leaves_the_boxes_out_of_g(workdir, host):
    out = run(host, SETUP + r"""
events.push_keys(["wait_speech Enable effects in menus", "key SPACE", "key LSHIFT+TAB",
                  "key RETURN"])
q._run_screens(q.optionsmenu2)
""")
    assert out["calls"][-2] == ["readprefs"]
    assert out["calls"][-1][1] == [[1, 0, 2][i % 3] for i in range(20)]
    assert "Canceled" in out["spoken"]


def test_server_list_offers_only_servers_and_stores_the_chosen_one(workdir, host):
    out = run(host, r"""
q.url_get = lambda url: calls.append(["url", url]) or (
    "Main:game.example.org:32150\r\nbroken\nBad:<html>:80\nBeta:127.0.0.1: 4000 :x\n")
q.writeprefs = lambda: calls.append(["writeprefs", g.netaddress, g.netport])
q.optionsmenu2 = lambda: (calls.append(["optionsmenu2", g.netaddress, g.netport]), done("back"))
picks = iter([2, 3])
def run_menu(prompt, flag):
    calls.append(["menu", prompt, [(i.text, i.name) for i in q.m.items]])
    return next(picks)
q.m.run = run_menu
g.netaddress, g.netport = "old.example", 1
q.listservers()
q._run_screens(q.listservers)
""")
    assert out["calls"][0][1].endswith("/quorland/serverlist.txt")
    menu = out["calls"][1]
    assert menu[1] == "Please select a server"
    assert menu[2] == [["Main", "Main"], ["Beta", "Beta"], ["go back", "back"]]
    assert out["calls"][2] == ["writeprefs", "127.0.0.1", 4000]
    assert out["calls"][-1] == ["optionsmenu2", "127.0.0.1", 4000]
