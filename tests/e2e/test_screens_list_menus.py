"""The list-menu screens: the main menu, the processor-load question and the first-start guide."""
import pytest

from test_screens_road import run

MENU = r"""
picks = []
def run_menu(prompt, flag):
    calls.append(["menu", prompt, [(i.text, i.name) for i in q.m.items]])
    return picks.pop(0)
q.m.run = run_menu
for n in ("login", "setupaccount", "anamenu", "lets_reboot", "exit", "optionsmenu2"):
    setattr(q, n, (lambda n: lambda *a: calls.append([n, g.netaddress]))(n))
q.writeprefs = rec("writeprefs")
q.delay = rec("delay")
"""


def names(menu_call):
    return [n for _, n in menu_call[2]]


def test_main_menu_items_by_client_kind_and_server(workdir, host):
    out = run(host, MENU + r"""
import qlconfig
beta = qlconfig.get("beta_server_address")
g.name = "ann"
picks[:] = [2, 2, 2]
q.SCRIPT_COMPILED = True
q._run_screens(q.mainmenu)
q.SCRIPT_COMPILED = False
q.betaserver = True
q._run_screens(q.mainmenu)
qlconfig._values["privileged_names"] = "bo, ann"
g.netaddress = beta
q._run_screens(q.mainmenu, False)
done()
""")
    menus = [c for c in out["calls"] if c[0] == "menu"]
    always = ["play", "setup", "create", "precover", "optionsmenu2", "lang", "reboot", "update"]
    assert names(menus[0]) == always + ["exit"]
    assert menus[0][2][0] == ["sign in as ann", "play"]
    assert names(menus[1]) == always[:6] + ["changenet"] + always[6:] + ["beta", "exit"]
    assert names(menus[2])[-3:] == ["beta", "mainserver", "exit"]
    assert [c[0] for c in out["calls"] if c[0] == "setupaccount"] == ["setupaccount"] * 3


@pytest.mark.parametrize("reply,address", [
    ("10.1.2.3\r\n", "10.1.2.3"), ("<html>error</html>", "BETA"), ("", "BETA")])
def test_main_server_address_from_the_web_is_used_only_when_it_is_a_host(workdir, host, reply,
                                                                          address):
    out = run(host, MENU + r"""
import qlconfig
qlconfig._values["privileged_names"] = "ann"
g.name = "ann"
g.netaddress = qlconfig.get("beta_server_address")
q.url_get = lambda url: calls.append(["url", url]) or %r
picks[:] = [len([1 for _ in range(12)])]
def pick_main(prompt, flag):
    items = [i.name for i in q.m.items]
    return items.index("mainserver") + 1
q.m.run = pick_main
q._run_screens(q.mainmenu)
done()
""" % reply)
    import qlconfig
    want = qlconfig.get("beta_server_address") if address == "BETA" else address
    assert out["calls"][0][1].endswith("/quorland/ip.txt")
    assert out["calls"][-1] == ["login", want]


def test_main_menu_cancel_saves_plays_and_exits(workdir, host):
    out = run(host, MENU + r"""
from recorders import PlayRecorder
g.p = PlayRecorder(calls)
picks[:] = [0]
q._run_screens(q.mainmenu)
done()
""")
    assert [c[0] for c in out["calls"][1:]] == ["writeprefs", "play", "delay", "exit"]
    assert out["calls"][2] == ["play", "gamedoorcancel.ogg", False]


def test_cpu_question_asks_again_until_answered(workdir, host):
    out = run(host, MENU + r"""
q.m.run = lambda prompt, flag: (calls.append(["menu", len(prompt), [i.name for i in q.m.items],
                                q.m.click_sound, q.m.enter_sound]), picks.pop(0))[1]
g.cpudecrease, g.cpuask = 7, 7
picks[:] = [0] * 50 + [2]
q.cpuaskmenu()
r = [g.cpudecrease, g.cpuask]
picks[:] = [3]
q.cpuaskmenu()
r += [g.cpudecrease, g.cpuask]
picks[:] = [1]
g.cpuask = 5
q.cpuaskmenu()
r += [g.cpuask]
calls.append(r)
done()
""")
    menus = [c for c in out["calls"] if c[0] == "menu"]
    assert len(menus) == 53 and menus[0][1] == 407 and menus[0][2:] == [["nothing", "yes", "no"], "", ""]
    assert out["spoken"].count("Please select an option") == 50
    assert out["calls"][-1] == [0, 1, 1, 1, 5]
    assert [c[0] for c in out["calls"]].count("writeprefs") == 2


@pytest.mark.parametrize("pick,expected", [(0, "anamenu"), (2, "anamenu"), (1, "returned")])
def test_first_start_guide(workdir, host, pick, expected):
    out = run(host, MENU + r"""
q.dlg = lambda text, *rest: calls.append(["dlg", text])
picks[:] = [%d]
q._run_screens(q.tmenu)
calls.append(["returned"])
done()
""" % pick)
    got = [c for c in out["calls"] if c[0] in ("dlg", "delay", "anamenu", "returned")]
    assert got[-1][0] == expected if expected == "returned" else got[-2][0] == expected
    dlgs = [c[1] for c in got if c[0] == "dlg"]
    if pick == 1:
        assert len(dlgs) == 7 and dlgs[0] == "Well, let's get started!"
        # One pause, after the first text only.
        assert [c[0] for c in got[:3]] == ["dlg", "delay", "dlg"]
        assert [c[0] for c in got].count("delay") == 1
    elif pick == 0:
        assert dlgs == ["well. You did'nt answer the questions, now you directly sending in main menu."]
    else:
        assert dlgs == [] and "Well, have fun!" in out["spoken"]


def test_a_language_change_reads_the_new_lines_instead_of_the_old(workdir, host):
    out = run(host, MENU + r"""
os.mkdir("lang")
with open(os.path.join("lang", "de.lng"), "w", encoding="utf-8") as f:
    f.write("hello=hallo\nbye=tschuess")
g.t1, g.t2 = ["old"], ["alt"]
g.currentlangfile = "en"
q.langmenu = lambda: "de"
def pick_lang(prompt, flag):
    return [i.name for i in q.m.items].index("lang") + 1
q.m.run = pick_lang
q._run_screens(q.mainmenu)
calls.append(["lines", g.currentlangfile, list(g.t1), list(g.t2)])
done()
""")
    assert out["calls"][-1] == ["lines", "de", ["hello", "bye"], ["hallo", "tschuess"]]
    assert ["anamenu", "127.0.0.1"] in out["calls"]
