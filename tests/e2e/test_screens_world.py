"""The local world's second player: seen on entry, walking, and answering chat; what a visitor
can make the world keep and print is bounded."""
from test_network import close, connected_client, receive

SEPARATOR = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"


def test_the_second_player_walks_and_answers_chat(world_server):
    import qlconfig
    word = qlconfig.get("client_identification_word")
    n = connected_client(world_server.port)
    for text in (word, "login bea secret 1.0 cid"):
        n.send_reliable(0, text, 0)
    got = receive(n, 9)
    assert got[6:8] == [(0, "loggedin"), (0, "startmoving")]
    first = got[8]
    assert first[0] == 5 and first[1].startswith("update_player ") and first[1].endswith(" main Robin")
    step = receive(n, 1, limit_s=5)[0]           # a step a second
    assert step[0] == 5 and step[1] != first[1] and step[1].endswith(" Robin")
    n.send_reliable(0, "hi there", 1)
    lines = [m for c, m in receive(n, 4, limit_s=5) if c == 1]
    assert "bea: hi there" + SEPARATOR + "bea" in lines
    assert "Robin: Hello bea, nice to see you here." + SEPARATOR + "Robin" in lines
    close(n)


def test_the_world_creates_accounts_and_answers_recovery(world_server):
    import qlconfig
    word = qlconfig.get("client_identification_word")
    n = connected_client(world_server.port)
    n.send_reliable(0, word, 0)
    for text in ("create cy pw1 cid cy@example.org", "create cy pw2 cid x@example.org",
                 "pr cy", "pr nobody", "login cy wrong 1.0 cid"):
        n.send_reliable(0, text, 0)
    assert [m for _, m in receive(n, 5)] == [
        "created", "alreadyexists", "checkeml", "errored There is no account named nobody.",
        "wrongpass"]
    close(n)
    with open(world_server.folder + "/received.jsonl", encoding="utf-8") as f:
        log = f.read()
    assert "pw1" not in log and "create cy <password withheld>" in log


def test_the_world_bounds_names_and_chat_lines_and_prints_names_quoted(world_server):
    import json
    import qlconfig
    word = qlconfig.get("client_identification_word")
    n = connected_client(world_server.port)
    evil = "\x1b[2J\x1b[Hroot" + "x" * 100000
    for text in (word, "create %s pw cid e@example.org" % evil, "login %s pw 1.0 cid" % evil):
        n.send_reliable(0, text, 0)
    got = receive(n, 10)
    assert got[0] == (0, "created") and got[7:9] == [(0, "loggedin"), (0, "startmoving")]
    n.send_reliable(0, "c" * 200000, 1)
    lines = [m for c, m in receive(n, 2, limit_s=5) if c == 1]
    name = evil[:32]
    assert lines[0] == name + ": " + "c" * 1000 + SEPARATOR + name
    close(n)
    with open(world_server.folder + "/server.out", encoding="utf-8") as f:
        printed = f.read().splitlines()
    for said in ("created ", "login "):
        line = [l for l in printed if l.startswith(said)][0]
        assert line == said + json.dumps(name) and "\x1b" not in line
