"""The forms the game server opens during play: personal information and the name change."""
from test_screens_road import run

SENT = r"""
sent = []
g.n.send_reliable = lambda peer, text, channel: sent.append([peer, text, channel])
g.playing = True
"""


def test_personal_information_checks_in_their_order_then_sends(workdir, host):
    out = run(host, SENT + r"""
q.countrytest = "Atlantis\nNew Land\n"
events.push_keys([
    "wait_speech Select Your Gender", *["key TAB"] * 7, "key RETURN",
    "wait_speech You must choose gender!",
    "key TAB", "key DOWN", "key RETURN",           # gender: male; Enter on a list presses nothing
    "key LSHIFT+TAB", "key RETURN",
    "wait_speech you must choose the type of your character!",
    "key LSHIFT+TAB", "key LSHIFT+TAB", "key DOWN",  # type: police
    "key LSHIFT+TAB",                               # year: none yet
    "key LSHIFT+TAB", "key DOWN",                   # month: january
    "key LSHIFT+TAB", "key DOWN", "key DOWN",       # day: 2
    "key LSHIFT+TAB", "key DOWN", "key DOWN",       # country: New Land
    *["key TAB"] * 6, "key RETURN",
    "wait_speech You must choose year!",
    *["key LSHIFT+TAB"] * 3, "key DOWN",            # year: 2023
    *["key TAB"] * 3, "key RETURN",
])
q.beginnermenu()
calls.append(["after", sent, g.inmenu])
done()
""")
    after = out["calls"][-1]
    assert after[1] == [[0, "personinfo male New Land 2 january 2023 police", 0]]
    assert after[2] is False
    spoken = out["spoken"]
    assert spoken.index("You must choose gender!") < spoken.index(
        "you must choose the type of your character!") < spoken.index("You must choose year!")


def test_name_change_refuses_then_sends_and_its_ways_out(workdir, host):
    out = run(host, SENT + r"""
q.anamenu = lambda: (calls.append(["anamenu", events.key_down(events.K_RALT), sent]),
                     done("start"))
events.push_keys([
    "wait_speech type your new username",
    "text new\\tname", "key TAB", "text new\\tname", *["key TAB"] * 3, "key RETURN",
    "wait_speech No spaces are allowed in a username!",
])
def first():
    q.rename()
    calls.append(["returned", list(sent)])
# Escape leaves without sending.
events.push_keys(["key ESCAPE"])
first()
sent.clear()
events.push_keys([
    "wait_speech type your new username",
    "text bea", "key TAB", "text be a", *["key TAB"] * 3, "key RETURN",
    "wait_speech No spaces are allowed in a name!",   # a blank in the confirmation box
    *["key LSHIFT+TAB"] * 3, "key LCTRL+a", "key BACKSPACE", "text Bea",
    *["key TAB"] * 3, "key RETURN",
    "wait_speech error, those name do not match.",
    *["key LSHIFT+TAB"] * 3, "key BACKSPACE", "key BACKSPACE", "key BACKSPACE", "text bea",
    *["key TAB"] * 3, "key RETURN",
    "wait_speech error, you have to accept the rules",
    "key LSHIFT+TAB", "key SPACE", "key TAB", "key RETURN",
])
q.rename()
calls.append(["returned", list(sent)])
sent.clear()
events.push_keys(["wait_speech type your new username", "key F4", "frames 3",
                  "hold RALT", "key F4"])
q._run_screens(q.rename)
""")
    returned = [c for c in out["calls"] if c[0] == "returned"]
    assert returned[0] == ["returned", []]
    assert returned[1] == ["returned", [[0, "rename bea", 0]]]
    assert out["calls"][-1] == ["anamenu", True, []]


def test_server_forms_nest_only_a_few_levels(workdir, host):
    out = run(host, SENT + r"""
depth = [0, 0]
real_form = q.audio_form
def form():
    depth[0] += 1
    depth[1] = max(depth[1], depth[0])
    f = real_form()
    if depth[0] < 10:
        q.rename()          # the server asks again from inside the form's frame
    depth[0] -= 1
    events.push_keys(["key ESCAPE"])
    return f
q.audio_form = form
q.rename()
calls.append(["deepest", depth[1]])
done()
""")
    assert out["calls"][-1] == ["deepest", 3]
