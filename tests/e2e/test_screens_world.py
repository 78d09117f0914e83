"""The local world's second player: seen on entry, walking, and answering chat."""
from test_network import close, connected_client, receive

SEPARATOR = "owner[SPLITS_THE_OWNER_OF_BUFFER]::$$::$$!"


def test_the_second_player_walks_and_answers_chat(world_server):
    import qlconfig
    word = qlconfig.get("client_identification_word")
    n = connected_client(world_server.port)
    for text in (word, "login bea secret 1.0 cid"):
        n.send_reliable(0, text, 0)
    got = receive(n, 8)
    assert got[6] == (0, "loggedin")
    first = got[7]
    assert first[0] == 5 and first[1].startswith("update_player ") and first[1].endswith(" main Robin")
    step = receive(n, 1, limit_s=5)[0]           # a step a second
    assert step[0] == 5 and step[1] != first[1] and step[1].endswith(" Robin")
    n.send_reliable(0, "hi there", 1)
    lines = [m for c, m in receive(n, 4, limit_s=5) if c == 1]
    assert "bea: hi there" + SEPARATOR + "bea" in lines
    assert "Robin: Hello bea, nice to see you here." + SEPARATOR + "Robin" in lines
    close(n)
