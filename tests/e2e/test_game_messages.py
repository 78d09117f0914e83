"""Typed messages: staff talk, clan, map and chat lines typed into an input box and sent in
the order typed, translated first when translation is on; Shift+slash asks who is online."""
from gamefixtures import LEAVE, entry_and_play, play


def typed(key, line):
    return ["key " + key, "frames 3", "text " + line, "key RETURN", "frames 2"]


def test_each_kind_goes_out_on_its_channel_in_the_order_typed(workdir, host, scripted_server,
                                                              records):
    server = scripted_server([("expect_disconnect",)])
    keys = (typed("BACKSLASH", "hi staff") + ["key SEMICOLON", "frames 2"] +
            typed("QUOTE", "hello map") + typed("SLASH", "slow one") + typed("SLASH", "fast two") +
            typed("SLASH", "nothing back") + ["key SLASH", "wait_speech enter your message",
                                              "key RETURN", "frames 2"] +
            ["key LSHIFT+SLASH", "frames 2", "sleep_ms 600"])
    out = play(host, server, keys + LEAVE, setup="""
g.should_translate = True
g.sendsourcelang, g.sendtargetlang = "en", "tr"
def translate(source, target, text):
    if text == "slow one":
        time.sleep(0.3)          # the line typed first is sent first all the same
    if text == "nothing back":
        return None              # sent as typed
    return text.upper() + " " + source + ">" + target
q.google_translate = translate
""")
    got = entry_and_play(server.received())[1]
    # "whoonline" goes at once from the pass; the typed lines keep their order behind the slow
    # translation.
    assert got.count((0, "whoonline")) == 1
    got.remove((0, "whoonline"))
    assert got == [
        (0, "admintalk HI STAFF en>tr"), (0, "map_message HELLO MAP en>tr"),
        (1, "SLOW ONE en>tr"), (1, "FAST TWO en>tr"), (1, "nothing back"), (0, "close")]
    assert "you are not in any clan" in records.spoken()
    calls = out["calls"]
    # Every pass that opened an input box ended without its world tick, as did the clan key.
    for i, c in enumerate(calls):
        if c == ["closed", "input_box"]:
            assert calls[i + 1] == ["frame"]
    prompts = [c[2] for c in calls if c[:2] == ["open", "input_box"]]
    assert prompts == ["enter your message for sent to admintalk", "type map message"] + \
        ["enter your message..."] * 4


def test_rights_clan_and_playing_gates(workdir, host, scripted_server, records):
    server = scripted_server([("expect_disconnect",)])
    keys = (["key BACKSLASH", "frames 2"] + typed("SEMICOLON", "clan hi") + LEAVE)
    out = play(host, server, keys, setup="""
q.SCRIPT_COMPILED = True       # a packaged client without staff or builder rights
g.inclan = True
""")
    assert entry_and_play(server.received())[1] == [(0, "clanmessage clan hi"), (0, "close")]
    assert [c[2] for c in out["calls"] if c[:2] == ["open", "input_box"]] == ["type clan message"]
