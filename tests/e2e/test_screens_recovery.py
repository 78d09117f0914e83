"""The password-recovery form: the request on the open connection and the server's replies."""
import pytest

from test_screens_road import id_word, run

CONNECT = r"""
g.netport = %d
g.n.setup_client(20, 500)
g.n.connect("127.0.0.1", g.netport)
while g.n.request().type != q.event_connect:
    pass
q.dlg = lambda text, *rest: calls.append(["dlg", text])
q.hesapmenu = lambda: (calls.append(["hesapmenu"]), done("options"))
"""


@pytest.mark.parametrize("reply,shown", [
    ("errored no such account", "no such account"),
    # A server that does not begin its reply with the word still ends the wait.
    ("Error: errored no such account", "Error: no such account"),
    ("checkeml", "Success! Your account password has been sent to your e-mail address.")])
def test_recovery_request_and_replies(workdir, host, scripted_server, reply, shown):
    server = scripted_server([
        ("expect", 0, id_word()), ("expect", 0, "pr  ann "),
        ("send", 0, "chat bo: any news?"),   # lobby chat: no reply
        ("send", 0, "checkeml "),
        ("send", 0, reply)])
    out = run(host, CONNECT % server.port + r"""
events.push_keys(["wait_speech Please enter the username", "key TAB", "key RETURN",
                  "wait_speech Username should not be left blank",
                  "key LSHIFT+TAB", "text \sann\s", "key TAB", "key RETURN"])
q._run_screens(q.pr)
""")
    assert server.wait() == 0, server.reason()
    assert out["calls"][-2:] == [["dlg", shown], ["hesapmenu"]]
    assert "Please wait ..." in out["spoken"]


def test_recovery_leaves_on_right_alt_and_f4_never_on_f4_alone(workdir, host):
    out = run(host, r"""
q.hesapmenu = lambda: (calls.append(["hesapmenu", [t for t, _ in speech.transcript][-1],
                                     events.key_down(events.K_RALT)]), done("options"))
q.delay = rec("delay")
sent = []
g.n.send_reliable = lambda peer, text, channel: sent.append(text)
stage = ["form"]
events.push_keys(["wait_speech Please enter the username", "key F4", "frames 3",
                  "hold RALT", "key F4", "release RALT"])
q._run_screens(q.pr)
""")
    # F4 alone left nothing: the form was left only with right Alt held.
    assert out["calls"][-1] == ["hesapmenu", "Canceled", True]


def test_a_name_of_blanks_is_not_empty_and_is_sent(workdir, host, scripted_server):
    server = scripted_server([("expect", 0, id_word()), ("expect", 0, "pr   "),
                              ("send", 0, "checkeml")])
    out = run(host, CONNECT % server.port + r"""
events.push_keys(["wait_speech Please enter the username", "text \\s\\s", "key TAB",
                  "key RETURN"])
q._run_screens(q.pr)
""")
    assert server.wait() == 0, server.reason()
    assert out["calls"][-1] == ["hesapmenu"]
    assert "Username should not be left blank" not in out["spoken"]
