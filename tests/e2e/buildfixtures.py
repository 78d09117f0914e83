"""The builder's round trip against the scripted server, for the play loop of gamefixtures.

The server sends a "build..." word, the builder answers the prompts through the key queue,
the client sends one record on channel 0, and the server sends back the map text it makes of
that record, which the client loads.

`map_lines(record)` is the server's rule, written once: a record of a kind that the map text
also has becomes that map record with the same fields; a breakable wall is a tile box of its
type; a travel point or a reward is where it takes the player (the destination map and
point); the other kinds stay with the server. The map text's volumes are whole numbers.

`asked(prompt, answer)` and `chosen(prompt, n)` are the key steps of one input box or list
menu: they wait for its prompt to be spoken, then answer (the empty answer is Return alone;
the n-th entry of a menu, 0 leaves it). `script(*steps)` wraps the server's steps of play: the
client's entry messages first, then the steps, then the client's "close" as it leaves.
`checkpoint(name)` makes the client speak `name` (a text that is no command word), so that
the keys can wait for the server to have got that far: `reached(name)` is the key step.
"""

# The messages the play loop sends on entering the game (gamefixtures' set-up).
ENTRY = 7

FLOOR = "mapname:town\nmaxx:100\nmaxy:100\nmaxz:10\nplatform:0:100:0:100:0:0:grass"

MAP_KINDS = {"safezone", "coor", "camer", "music", "door", "escalator", "zone", "src", "sign",
             "text_square", "platform", "amb", "reverb", "eaxreverb", "camerawall"}


def map_lines(record):
    word, _, rest = record.partition(" ")
    kind, _, data = rest.partition(":")
    fields = data.split(":")
    if kind in ("travelpoint", "autotravelpoint", "revard"):
        lines = ["mapname:" + fields[6]]
        for axis, value in zip("xyz", fields[7:10]):
            if value != "auto":
                lines.append("%s:%s" % (axis, value))
        return lines
    if kind == "breakable_wall":
        return ["platform:" + ":".join(fields[:7])]
    if kind in ("src", "amb") and len(fields) >= 8:
        fields[7] = str(int(float(fields[7])))
        return [kind + ":" + ":".join(fields)]
    if kind in MAP_KINDS:
        return [kind + ":" + data]
    return []


def map_text(record, *more):
    """The map the server sends back for `record`: a floor under it all, the record's lines,
    then `more` lines (the player's position, say)."""
    return "\n".join([FLOOR] + map_lines(record) + list(more))


def asked(prompt, answer):
    steps = ["wait_speech " + prompt]
    if answer:
        steps.append("text " + answer)
    return steps + ["key RETURN"]


def answered(form, answers):
    """Every prompt of a form with its answer."""
    assert len(form) == len(answers)
    return [s for p, a in zip(form, answers) for s in asked(p, a)]


def chosen(prompt, n):
    return ["wait_speech " + prompt] + (["key DOWN"] * n + ["key RETURN"] if n else
                                        ["key ESCAPE"])


def script(*steps):
    return [("expect_any", 0, ENTRY)] + list(steps) + [("expect", 0, "close"),
                                                      ("expect_disconnect",)]


def checkpoint(name):
    return ("send", 0, name)


def reached(name):
    return "wait_speech " + name
