"""The local world's second player: seen on entry, walking, and answering chat."""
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
