"""Language files: enciphered at start-up when plain, loaded into the translation lists."""
import json
import os

import security
import qlconfig

from test_startup import run_main

KEY = qlconfig.get("language_file_key")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_start_enciphers_plain_files_once_and_still_loads_them(workdir, host):
    os.makedirs("lang/sub")
    write("lang/.lng", b"x=y")
    write("lang/plain.lng", "Hello=Merhaba\nGood bye=G\u00fcle g\u00fcle\n".encode("utf-8"))
    write("lang/other.lng", security.encrypt_bytes(b"a=b", KEY))
    write("lang/cut.lng", security.encrypt_bytes(b"a=b", KEY)[:-3])
    write("lang/empty.lng", b"")
    write("lang/notes.txt", b"not a language file")
    write("lang/sub/inner.lng", b"k=v")
    before_other = read("lang/other.lng")
    before_cut = read("lang/cut.lng")

    probe = "{'t1': g.t1, 't2': g.t2}"
    out = run_main(host, setup="g.currentlangfile = 'plain'", probe=probe)
    assert out["error"] is None
    assert not os.path.exists("lang/.lng")
    for name in ("plain.lng", "notes.txt"):
        assert security.is_encrypted(read("lang/" + name)), name
    assert read("lang/other.lng") == before_other          # enciphered exactly once
    assert read("lang/cut.lng") == before_cut              # damaged, still never twice
    assert read("lang/empty.lng") == b""
    assert read("lang/sub/inner.lng") == b"k=v"              # folders are not entered
    assert security.decrypt_bytes(read("lang/notes.txt"), KEY) == b"not a language file"
    assert out["t1"] == ["Hello", "Good bye"]
    assert out["t2"] == ["Merhaba", "G\u00fcle g\u00fcle"]
    assert out["t2"][out["t1"].index("Hello")] == "Merhaba"

    # The next start finds nothing left to encipher and loads the same table.
    enciphered = read("lang/plain.lng")
    out = run_main(host, setup="g.currentlangfile = 'plain'", probe=probe)
    assert read("lang/plain.lng") == enciphered
    assert out["t1"] == ["Hello", "Good bye"]


LOAD = r'''
import json, security
import globals as g
import quorland as q
results = {}
for name in NAMES:
    g.t1, g.t2 = [], []
    g.currentlangfile = name
    q.load_language()
    if name == "twice":
        q.load_language()
    results[name] = [g.t1, g.t2]
print("RESULT " + json.dumps(results))
'''


def test_load_language_reads_plain_and_enciphered_files(workdir, host):
    os.mkdir("lang")
    text = b"Hello=Merhaba\r\nno equals\n\na=b=c\n=empty source\n"
    write("lang/plain.lng", text)
    write("lang/secret.lng", security.encrypt_bytes(text, KEY))
    write("lang/wrongkey.lng", security.encrypt_bytes(text, "another key"))
    write("lang/twice.lng", b"k=v\nm=n")
    write("lang/none.lng", b"nothing to see")
    sealed = security.encrypt_bytes(text, KEY)
    write("lang/cut.lng", sealed[:-1])
    write("lang/header.lng", sealed[:5])
    write("lang/flipped.lng", sealed[:20] + bytes([sealed[20] ^ 4]) + sealed[21:])
    # A name that is no plain file name is no file of "lang", even when the path it makes
    # would reach one.
    names = ["plain", "secret", "wrongkey", "twice", "none", "", "missing", "cut", "header",
             "flipped", "../lang/plain"]
    r = host(LOAD.replace("NAMES", repr(names)))
    assert r.returncode == 0, r.stderr[-3000:]
    out = json.loads([l for l in r.stdout.splitlines() if l.startswith("RESULT ")][-1][7:])
    table = [["Hello", "a", ""], ["Merhaba", "b", "empty source"]]
    assert out["plain"] == table and out["secret"] == table
    assert out["twice"] == [["k", "m", "k", "m"], ["v", "n", "v", "n"]]
    for name in ("wrongkey", "none", "", "missing", "cut", "header", "flipped", "../lang/plain"):
        assert out[name] == [[], []], name
