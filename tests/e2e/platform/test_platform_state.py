"""The state and utility modules of the companion layer, used in-process (no built module)."""
import gzip
import http.server
import importlib
import json
import os
import stat
import subprocess
import sys
import textwrap
import threading
import types

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PLATFORM = os.path.join(ROOT, "platform")
if PLATFORM not in sys.path:
    sys.path.insert(0, PLATFORM)

import functions  # noqa: E402
import qlconfig  # noqa: E402
import rotation  # noqa: E402
import security  # noqa: E402
import settings_store  # noqa: E402
import timer  # noqa: E402
from netfixtures import unused_port  # noqa: E402
from recorders import Net  # noqa: E402


# ---------------------------------------------------------------- fixtures

class FakePool:
    """Records the pool calls; play returns a fresh handle number."""

    def __init__(self, name=None):
        self.calls = []
        self.next = 1

    def _play(self, call, *args):
        self.calls.append((call,) + args)
        self.next += 1
        return self.next

    def play_3d(self, *args):
        return self._play("play_3d", *args)

    def play_stationary(self, *args):
        return self._play("play_stationary", *args)

    def update_sound_3d(self, *args):
        self.calls.append(("update_sound_3d",) + args)

    def destroy_sound(self, handle):
        self.calls.append(("destroy_sound", handle))

    def names(self):
        return [c[0] for c in self.calls]


_STATE_MODULES = ["globals", "variable_management", "user_folders", "settings_store", "player",
                  "item", "door", "source", "moving_sound_client_handler"]


@pytest.fixture
def g(tmp_path, monkeypatch):
    """A fresh `globals` over fake network and sound modules and private per-user folders."""
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    runtime = tmp_path / "run"
    runtime.mkdir(mode=0o700)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(runtime))
    net = types.ModuleType("network")
    net.network = lambda: Net(connected=False)
    snd = types.ModuleType("sound")
    snd.sound = lambda: types.SimpleNamespace(source=None)
    pool = types.ModuleType("sound_pool")
    pool.sound_pool = FakePool
    for name, mod in (("network", net), ("sound", snd), ("sound_pool", pool)):
        monkeypatch.setitem(sys.modules, name, mod)
    for name in _STATE_MODULES:
        monkeypatch.delitem(sys.modules, name, raising=False)
    gmod = importlib.import_module("globals")
    yield gmod
    for name in _STATE_MODULES:
        sys.modules.pop(name, None)


@pytest.fixture
def clock():
    c = timer.use_manual_clock()
    yield c
    timer.reset_clock()


# ---------------------------------------------------------------- text utilities

def test_string_split_matches_the_whole_separator_and_keeps_empty_pieces():
    cases = [
        (("a b c", " "), ["a", "b", "c"]),
        (("a  b ", " "), ["a", "", "b", ""]),
        (("input +=1x+=1+=1y", "+=1"), ["input ", "x", "", "y"]),
        (("1+2=3", "+=1"), ["1+2=3"]),              # characters of the separator alone don't cut
        (("no separator", ":"), ["no separator"]),
        (("", "\n"), [""]),
        (("abc", ""), ["abc"]),
    ]
    for (text, sep), want in cases:
        for flag in (True, False):
            assert functions.string_split(text, sep, flag) == want, (text, sep, flag)


def test_string_to_number_never_raises():
    cases = [("12", 12), ("-3", -3), (" 7 ", 7), ("2.5", 2.5), ("-0.25", -0.25), ("3.0", 3.0),
             ("1e-05", 1e-05), (".5", 0.5), ("", 0), ("abc", 0), ("12abc", 0), ("1_000", 0),
             ("nan", 0), ("inf", 0), ("1e999", 0), (None, 0), (b"42", 42), (5, 5), (True, 1)]
    for text, want in cases:
        got = functions.string_to_number(text)
        assert got == want and type(got) is type(want), (text, got)


def test_text_helpers_table():
    f = functions
    assert f.string_contains("abcabc", "bc", 1) == 1
    assert f.string_contains("abcabc", "bc", 2) == 4
    assert f.string_contains("abcabc", "bc", 3) == -1
    assert f.string_contains("wall", "wall", 1) == 0      # a match at the first character counts
    assert f.string_contains("abc", "x", 1) == -1
    assert f.string_replace("a.b.c", ".", "", True) == "abc"
    assert f.string_replace("a.b.c", ".", "-", False) == "a-b.c"
    assert f.string_replace("abc", "", "x", True) == "abc"
    assert (f.string_left("hello", 2), f.string_right("hello", 2)) == ("he", "lo")
    assert (f.string_trim_left("hello", 2), f.string_trim_right("hello", 2)) == ("llo", "hel")
    assert (f.string_left("hi", 0), f.string_trim_left("hi", 9), f.string_right("hi", 9)) == \
        ("", "", "hi")
    assert [f.string_is_digits(t) for t in ("123", "", "12.5", "١٢", "²")] == \
        [True, False, False, False, False]
    h = f.string_hash("message of the day", 2, False)
    assert h == f.string_hash("message of the day", 2, False) != f.string_hash("other", 2, False)
    assert all(c in "0123456789abcdef" for c in h)


# ---------------------------------------------------------------- files

def test_file_put_contents_replaces_whole_and_keeps_the_old_file_on_failure(tmp_path,
                                                                            monkeypatch):
    path = tmp_path / "buffers.dat"
    functions.file_put_contents(str(path), b"first", "wb")
    functions.file_put_contents(str(path), b"second", "wb")
    assert path.read_bytes() == b"second"

    def broken_replace(src, dst):
        raise OSError("disk full")
    monkeypatch.setattr(os, "replace", broken_replace)
    with pytest.raises(OSError):
        functions.file_put_contents(str(path), b"third", "wb")
    monkeypatch.undo()
    assert path.read_bytes() == b"second"
    assert sorted(os.listdir(tmp_path)) == ["buffers.dat"]     # no temporary file left behind
    functions.file_put_contents(str(path), "ä\n", "a")
    assert path.read_bytes() == "secondä\n".encode()


def test_file_put_contents_is_private_in_the_data_folder_and_never_writes_through_a_link(
        tmp_path, monkeypatch):
    import file_writer
    data = tmp_path / "data"
    data.mkdir()
    monkeypatch.setattr(file_writer, "data_folder", lambda: str(data))
    outside = tmp_path / "system.conf"
    outside.write_bytes(b"system")
    outside.chmod(0o644)
    (data / "motdhash.dat").write_bytes(b"old")
    (data / "motdhash.dat").chmod(0o644)
    shared = tmp_path / "read_me.txt"
    shared.write_bytes(b"old")
    shared.chmod(0o640)
    (data / "link.dat").symlink_to(outside)
    for path, mode, expected in [(data / "motdhash.dat", "w", 0o600),
                                 (data / "buffers.dat", "wb", 0o600),
                                 (data / "appended.txt", "a", 0o600),
                                 (shared, "w", 0o640)]:          # elsewhere the mode stays
        functions.file_put_contents(str(path), "new", mode)
        assert path.read_bytes() == b"new" and stat.S_IMODE(path.stat().st_mode) == expected, path
    for mode in ("w", "a"):
        with pytest.raises(OSError):
            functions.file_put_contents(str(data / "link.dat"), "through", mode)
    assert outside.read_bytes() == b"system" and stat.S_IMODE(outside.stat().st_mode) == 0o644
    assert (data / "link.dat").is_symlink()
    assert not [n for n in os.listdir(data) if n.startswith(".quorland-tmp-")]


def test_enciphered_language_file_reads_as_plain_text_only_without_encoding(tmp_path,
                                                                           monkeypatch):
    key = qlconfig.get("language_file_key")
    lang = tmp_path / "tr.lng"
    lang.write_text("Hello=Merhaba\nYes=Evet\n", encoding="utf-8")
    assert functions.file_get_contents(str(lang), "r", "utf-8") == "Hello=Merhaba\nYes=Evet\n"
    security.file_encrypt(str(lang), key)
    raw = lang.read_bytes()
    assert b"Merhaba" not in raw and security.is_encrypted(raw)
    # The start-up pass reads with a named encoding: an enciphered file gives "" (never twice).
    assert functions.file_get_contents(str(lang), "r", "utf-8") == ""
    assert functions.file_get_contents(str(lang), "r") == "Hello=Merhaba\nYes=Evet\n"
    assert functions.file_get_contents(str(tmp_path / "missing.lng"), "r") == ""
    assert functions.file_get_contents(str(tmp_path / "missing.lng"), "rb") == b""
    # A file enciphered with another key, or damaged, does not decipher.
    other = tmp_path / "x.lng"
    other.write_bytes(security.encrypt_bytes(b"a=b", "another key"))
    assert functions.file_get_contents(str(other), "r") == ""
    flipped = bytearray(raw)
    flipped[30] ^= 1
    with pytest.raises(security.DecryptError):
        security.decrypt_bytes(bytes(flipped), key)
    security.file_decrypt(str(lang), key)
    assert lang.read_text(encoding="utf-8") == "Hello=Merhaba\nYes=Evet\n"


def test_enciphered_files_keep_their_layout_with_the_libsodium_of_pynacl():
    """The layout stands on its own: a file sealed as the layout says with another binding of
    libsodium (PyNaCl) opens, and one sealed here opens there."""
    sodium = pytest.importorskip("nacl.bindings")
    import nacl.encoding
    import nacl.hash
    header = security.MAGIC + bytes([security.VERSION])
    for key, plain in (("language key", b"Hello=Merhaba\n"), (b"\x01" * 40, b""),
                       ("\u043a\u043b\u044e\u0447", bytes(range(256)) * 9)):
        raw = key.encode("utf-8") if isinstance(key, str) else key
        cipher_key = nacl.hash.blake2b(raw, digest_size=32, key=b"quorland enciphered text key v1",
                                       encoder=nacl.encoding.RawEncoder)
        nonce = bytes(range(24))
        theirs = header + nonce + sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
            plain, header, nonce, cipher_key)
        assert security.decrypt_bytes(theirs, key) == plain
        ours = security.encrypt_bytes(plain, key)
        at = len(header)
        assert sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(
            ours[at + 24:], header, ours[at:at + 24], cipher_key) == plain


@pytest.mark.parametrize("key", ["language key", b"\x00" * 32, "\u043a\u043b\u044e\u0447"])
def test_enciphered_texts_refuse_every_damage_and_wrong_keys(key):
    plain = b"Hello=Merhaba\n" * 3
    sealed = security.encrypt_bytes(plain, key)
    assert security.decrypt_bytes(sealed, key) == plain
    assert security.encrypt_bytes(plain, key) != sealed                 # a fresh nonce each time
    assert plain not in sealed and security.is_encrypted(sealed)
    refused = []
    for at in range(len(sealed)):                                      # a flipped byte anywhere
        refused.append(bytes(sealed[:at]) + bytes([sealed[at] ^ 0x10]) + sealed[at + 1:])
    refused += [sealed[:n] for n in range(len(sealed))]                 # cut anywhere
    refused += [sealed + b"\x00"]                                      # grown
    for data in refused:
        with pytest.raises(security.DecryptError):
            security.decrypt_bytes(data, key)
    for wrong in ("another key", "", b"\x00" * 31):
        with pytest.raises(security.DecryptError):
            security.decrypt_bytes(sealed, wrong)
    # Damaged or cut, a file with the header still counts as enciphered: never read as plain
    # text, never enciphered again.
    assert all(security.is_encrypted(d) for d in refused if d[:4] == sealed[:4])
    assert not security.is_encrypted(b"") and not security.is_encrypted(plain)


# ---------------------------------------------------------------- settings store

def test_settings_keep_their_kinds_across_save_and_load(tmp_path):
    path = tmp_path / "kestrow" / "quorland_python" / "settings.dat"
    sd = settings_store.settings_store(str(path))
    values = {"g.netport": 32150, "mastervolume": 0.7, "g.xp": 3.0, "lang": "tr",
              "g.password": "s3cr=t \"x\"", "g.autowalk": True, "g.slot5": ""}
    for k, v in values.items():
        sd.add(k, v)
    sd.save()
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    again = settings_store.settings_store(str(path))
    assert again.exists("g.netport") is False        # nothing until load
    again.load()
    assert again.readn("g.netport") == 32150 and type(again.readn("g.netport")) is int
    assert again.readf("mastervolume") == 0.7
    assert again.readn("mastervolume") == 0.7        # a fraction is not cut by readn
    assert type(again.readf("g.xp")) is float and again.readn("g.xp") == 3
    assert again.read("lang") == "tr" and again.read("g.password") == "s3cr=t \"x\""
    assert again.readn("g.autowalk") == 1 and again.read("g.slot5") == ""
    assert again.read("g.netport") == "32150"
    assert not again.exists("g.never") and again.readn("g.never") == 0
    # load() throws away what was added but not saved
    again.add("lang", "de")
    again.load()
    assert again.read("lang") == "tr"


@pytest.mark.parametrize("damage", ["flipped", "cut", "grown", "other key"])
def test_sealed_password_that_does_not_open_counts_as_not_stored(tmp_path, damage):
    import base64
    path = tmp_path / "settings.dat"
    sd = settings_store.settings_store(str(path))
    sd.add("g.password", "hunter22")
    sd.add("g.name", "ann")
    sd.save()
    stored = json.loads(path.read_text(encoding="utf-8"))
    sealed = base64.b64decode(stored["g.password"]["sealed"])
    assert b"hunter22" not in sealed and security.is_encrypted(sealed)
    if damage == "other key":
        (tmp_path / "settings.dat.key").write_bytes(b"ab" * 32)
    else:
        sealed = {"flipped": sealed[:-3] + bytes([sealed[-3] ^ 2]) + sealed[-2:],
                  "cut": sealed[:-1], "grown": sealed + b"\0"}[damage]
        stored["g.password"]["sealed"] = base64.b64encode(sealed).decode("ascii")
        path.write_text(json.dumps(stored), encoding="utf-8")
    again = settings_store.settings_store(str(path))
    assert again.load()
    assert not again.exists("g.password") and again.read("g.name") == "ann"


@pytest.mark.parametrize("content", [b"{not json", b"[1, 2]", b"\xff\xfe", b'{"a": [1]}'])
def test_damaged_settings_file_is_set_aside_and_the_store_starts_empty(tmp_path, content):
    path = tmp_path / "settings.dat"
    path.write_bytes(content)
    sd = settings_store.settings_store(str(path))
    sd.add("g.old", 1)
    sd.load()
    assert sd.values == {} and not sd.exists("g.old")
    assert not path.exists()
    assert (tmp_path / "settings.dat.damaged").read_bytes() == content
    sd.add("lang", "en")
    sd.save()
    fresh = settings_store.settings_store(str(path))
    fresh.load()
    assert fresh.read("lang") == "en"


def test_a_linked_key_file_is_set_aside_and_its_target_never_touched(tmp_path):
    path = tmp_path / "settings.dat"
    sd = settings_store.settings_store(str(path))
    sd.add("g.password", "hunter22")
    sd.add("g.name", "ann")
    sd.save()
    outside = tmp_path / "system.key"
    outside.write_bytes((tmp_path / "settings.dat.key").read_bytes())   # even the right key
    outside.chmod(0o644)
    (tmp_path / "settings.dat.key").unlink()
    (tmp_path / "settings.dat.key").symlink_to(outside)
    again = settings_store.settings_store(str(path))
    again.load()
    assert not again.exists("g.password") and again.read("g.name") == "ann"
    assert os.readlink(tmp_path / "settings.dat.key.damaged") == str(outside)
    assert stat.S_IMODE(outside.stat().st_mode) == 0o644
    again.add("g.password", "new one")
    again.save()                                    # a new key of its own, in a file
    assert not (tmp_path / "settings.dat.key").is_symlink()
    check = settings_store.settings_store(str(path))
    check.load()
    assert check.read("g.password") == "new one"


def test_failed_save_keeps_the_last_saved_settings(tmp_path, monkeypatch):
    path = tmp_path / "settings.dat"
    sd = settings_store.settings_store(str(path))
    sd.add("g.name", "ann")
    sd.save()
    sd.add("g.name", "bob")
    monkeypatch.setattr(os, "fsync", lambda fd: (_ for _ in ()).throw(OSError("io error")))
    with pytest.raises(OSError):
        sd.save()
    monkeypatch.undo()
    assert os.listdir(tmp_path) == ["settings.dat"]
    check = settings_store.settings_store(str(path))
    check.load()
    assert check.read("g.name") == "ann"


# ---------------------------------------------------------------- timer

def test_timer_on_the_manual_clock(clock):
    t = timer.timer()
    assert t.elapsed == 0 and not t.paused
    clock.advance(250)
    assert t.elapsed == 250
    t.pause()
    clock.advance(1000)
    assert t.elapsed == 250 and t.paused
    t.resume()
    clock.advance(50)
    assert t.elapsed == 300
    t.elapsed = 500            # settable: the next check of a 500 ms period fires at once
    assert t.elapsed == 500
    clock.advance(1)
    assert t.elapsed == 501
    t.force(20)
    assert t.elapsed == 20
    t.pause()
    t.elapsed = 40             # a paused timer holds the value it is given
    clock.advance(5)
    assert t.elapsed == 40 and t.paused
    t.restart()                # restart runs again from 0
    clock.advance(10)
    assert t.elapsed == 10 and not t.paused
    clock.advance(0.6)
    assert isinstance(t.elapsed, int)


def test_timers_behave_as_python_objects_and_pass_clock_failures_on(clock):
    import gc
    import weakref

    class Lap(timer.timer):
        def __init__(self, label):
            super().__init__()
            self.label = label

    lap = Lap("first")
    clock.advance(7.9)
    assert (lap.label, lap.elapsed, repr(lap)) == ("first", 7, "<timer elapsed=7>")
    lap.me = lap                               # a cycle through the attribute dict
    gone = weakref.ref(lap)
    del lap
    gc.collect()
    assert gone() is None
    t = timer.timer()
    with pytest.raises(TypeError):
        timer.timer(5)
    with pytest.raises(TypeError):
        t.elapsed = "soon"
    with pytest.raises(AttributeError):
        del t.elapsed

    def broken():
        raise RuntimeError("no clock")
    timer.set_clock(broken)
    try:
        with pytest.raises(RuntimeError):
            t.elapsed
        with pytest.raises(RuntimeError):
            timer.timer()
    finally:
        timer.set_clock(clock)
    assert t.elapsed == 0 and not t.paused


def test_timers_made_before_the_manual_clock_stay_sane():
    early = timer.timer()
    clock = timer.use_manual_clock()
    try:
        assert 0 <= early.elapsed < 1000
        clock.advance(20)
        assert 20 <= early.elapsed < 1020
    finally:
        timer.reset_clock()


# ---------------------------------------------------------------- web

class _Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        status, body = (200, "count 12") if self.path == "/txt/er2.txt" else (404, "<html>no")
        data = body.encode()
        if self.path == "/latin":
            status, data = 200, "caf\u00e9".encode("latin-1")
        self.send_response(status)
        if self.path == "/latin":
            self.send_header("Content-Type", "text/plain; charset=iso-8859-1")
        else:
            self.send_header("Content-Type", "text/plain; charset=utf-8")
        if self.path == "/packed":
            data = gzip.compress(data)
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def test_url_get_gives_the_body_or_an_error_text(monkeypatch):
    import internet
    server = http.server.HTTPServer(("127.0.0.1", 0), _Handler)
    threading.Thread(target=server.serve_forever, args=(0.01,), daemon=True).start()
    try:
        base = "http://127.0.0.1:%d" % server.server_address[1]
        assert internet.url_get(base + "/txt/er2.txt") == "count 12"
        assert internet.url_get(base + "/missing") == "<html>no"   # the body, whatever the status
        # An address without a scheme is taken as http, as curl takes it.
        assert internet.url_get(base[len("http://"):] + "/txt/er2.txt") == "count 12"
        assert internet.url_get_reply(base + "/txt/er2.txt") == (200, "count 12")
        assert internet.url_get_reply(base + "/missing") == (404, "<html>no")
        assert internet.url_get(base + "/latin") == "caf\u00e9"   # the reply's own charset
        # The client's HTTP client: a content encoding is undone, and a body beyond the bound
        # fails the request instead of being held.
        assert internet.url_get(base + "/packed") == "<html>no"
        monkeypatch.setattr(internet, "MAX_BYTES", 4)
        status, reply = internet.url_get_reply(base + "/txt/er2.txt")
        assert status == 0 and reply.startswith("error: "), reply
    finally:
        server.shutdown()
        server.server_close()
    port = unused_port()                                            # nothing listens there
    for url in ("http://127.0.0.1:%d/x" % port, "file:///etc/hostname", "ftp://127.0.0.1/x",
                "127.0.0.1:%d/quorland/run_time/run_time.txt" % port):
        reply = internet.url_get(url)
        assert reply.startswith("error"), (url, reply)


# ---------------------------------------------------------------- process end and boxes

def test_exit_process_flushes_records_and_ends_with_the_code(tmp_path):
    records = tmp_path / "records"
    records.mkdir()
    code = textwrap.dedent("""
        import sys, types
        sdl = types.ModuleType("sdl")
        sdl.has_display = lambda: False
        sys.modules["sdl"] = sdl
        import windows
        print("before", end="")
        assert windows.user32.MessageBoxW(0, "A critical error", "Error!", 16) == 1
        assert windows.user32.SetParent(1, 2) == 0
        windows.kernel32.ExitProcess(3)
        print("not reached")
    """)
    env = dict(os.environ, PYTHONPATH=PLATFORM, QL_RECORD_DIR=str(records))
    r = subprocess.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 3, r.stderr
    assert r.stdout == "before"
    assert "Error!: A critical error" in r.stderr
    read = lambda kind: [json.loads(l) for l in (records / (kind + ".jsonl")).read_text().splitlines()]
    assert read("exit") == [{"code": 3}]
    assert read("boxes") == [{"title": "Error!", "text": "A critical error", "style": 16}]


def test_run_starts_programs_without_a_shell(tmp_path):
    marker = tmp_path / "made-by-a-shell"
    py = sys.executable
    assert functions.run(py, "-c 'import sys; sys.exit(7)'", True, True) == 7
    # ";" and "touch" reach the program as arguments; no shell runs them.
    assert functions.run(py, "-c 'import sys; sys.exit(len(sys.argv))' ; touch %s" % marker,
                         True, True) == 4
    assert not marker.exists()
    assert functions.run([str(tmp_path / "no-such-program")]) == -1
    assert functions.run("c:\\windows\\explorer.exe", "guncelleyici.exe", False, False) == -1
    assert functions.run([py, "-c", "pass"]) == 0


# ---------------------------------------------------------------- configuration and folders

def test_configuration_defaults_have_their_form_and_an_override_wins(tmp_path, monkeypatch):
    import re
    monkeypatch.delenv("QL_CONFIG", raising=False)
    qlconfig.reload()
    forms = {
        "client_identification_word": r"[a-z0-9]{43}",
        "buffer_action_separator": r"\[[a-z0-9]{212}\]",
        "game_entry_marker": r"[a-z0-9]{52}",
        "sound_archive_key": r"[A-Za-z0-9$]{102}",
        "computer_id_seed": r"[a-z0-9_]{184}",
        "server_address": r"127\.0\.0\.1",
        "server_port": r"[0-9]+",
        "web_base_url": r"http://127\.0\.0\.1:[0-9]+",
    }
    for key, form in forms.items():
        assert re.fullmatch(form, qlconfig.get(key) or ""), key
    override = tmp_path / "local.ini"
    override.write_text("[servers]\nserver_port = 40000\nweb_base_url = http://10.0.0.2:1\n")
    monkeypatch.setenv("QL_CONFIG", str(override))
    try:
        qlconfig.reload()
        assert qlconfig.get("server_port") == "40000"
        assert qlconfig.get("web_base_url") == "http://10.0.0.2:1"
        assert re.fullmatch(forms["game_entry_marker"], qlconfig.get("game_entry_marker"))
        assert qlconfig.get("no_such_key", "fallback") == "fallback"
    finally:
        monkeypatch.delenv("QL_CONFIG")
        qlconfig.reload()


def test_globals_fields_and_private_folders(g):
    import variable_management as vm
    assert vm.DIRECTORY_APPDATA == os.environ["XDG_DATA_HOME"] and os.path.isdir(vm.DIRECTORY_APPDATA)
    assert os.path.basename(vm.DIRECTORY_TEMP) == "quorland-%d" % os.getuid()
    assert stat.S_IMODE(os.stat(vm.DIRECTORY_TEMP).st_mode) == 0o700
    assert (g.me.x, g.me.y, g.me.z) == (0, 0, 0) and type(g.me.x) is int
    assert g.me is not g.mr and g.facing == 0 and g.inputdevice == -1
    assert len({g.LDIR_STREIGHT_UP, g.LDIR_STREIGHT_FORWARD, g.LDIR_STREIGHT_DOWN}) == 3
    assert g.FIRE_DEVICE_KEYBOARD != g.FIRE_DEVICE_MOUSE
    assert len({id(g.p), id(g.itempool), id(g.mpool), id(g.distpool)}) == 4
    assert (g.escalators, g.emoving, g.can_move, g.playing, g.name, g.password) == \
        ([], False, False, False, "", "")
    assert g.netaddress == qlconfig.get("server_address") and g.netport == int(qlconfig.get("server_port"))
    assert (g.falltime, g.walktime, g.code, g.w, g.draw_weapon, g.musiccheck) == (100, 200, -1, -1, True, True)
    assert type(g.mastervolume) is float
    assert g.sd.path == os.path.join(vm.DIRECTORY_APPDATA, "kestrow", "quorland_python",
                                     "settings.dat")
    for hook in ("netloop", "mainloop", "writeprefs", "readprefs", "tile_cache", "p1",
                 "bufferpos", "youtubeend", "pcleartimer"):
        assert not hasattr(g, hook), hook      # the client stores these itself


def test_temporary_folder_open_to_others_is_not_used(tmp_path, monkeypatch):
    runtime = tmp_path / "rt"
    runtime.mkdir()
    shared = runtime / ("quorland-%d" % os.getuid())
    shared.mkdir(mode=0o777)
    os.chmod(shared, 0o777)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(runtime))
    monkeypatch.delitem(sys.modules, "variable_management", raising=False)
    try:
        import variable_management as vm
        assert vm.DIRECTORY_TEMP != str(shared)
        assert stat.S_IMODE(os.stat(vm.DIRECTORY_TEMP).st_mode) == 0o700
    finally:
        sys.modules.pop("variable_management", None)


def test_a_relative_runtime_folder_is_ignored(tmp_path):
    # A relative XDG_RUNTIME_DIR would name another folder once the launcher has entered the
    # working folder: the private temporary folder is made under the system's instead.
    (tmp_path / "rt").mkdir()
    env = dict(os.environ, XDG_RUNTIME_DIR="rt", PYTHONPATH=PLATFORM,
               HOME=str(tmp_path), XDG_DATA_HOME=str(tmp_path / "data"))
    out = subprocess.run(["/usr/bin/python3", "-c",
                          "import user_folders as u; print(u.DIRECTORY_TEMP)"],
                         cwd=tmp_path, env=env, capture_output=True, text=True, timeout=60)
    temp = out.stdout.strip()
    assert out.returncode == 0 and os.path.isabs(temp), out
    assert not os.listdir(tmp_path / "rt") and not temp.startswith(str(tmp_path)), temp


# ---------------------------------------------------------------- world objects

def test_rotation_steps_relative_to_the_heading():
    cases = [(0, rotation.north, (5, 6)), (0, rotation.east, (6, 5)), (0, rotation.south, (5, 4)),
             (0, rotation.west, (4, 5)), (90, rotation.north, (6, 5)), (90, rotation.west, (5, 6)),
             (180, rotation.north, (5, 4)), (270.0, rotation.north, (4, 5)), (45, rotation.north, (6, 6)),
             (-90, rotation.north, (4, 5))]
    for facing, direction, want in cases:
        got = rotation.move(5, 5, 2, facing, direction)
        assert (got.x, got.y, got.z) == want + (2,), (facing, direction)
        assert type(got.x) is int
    assert rotation.calculate_theta(0) == 0.0
    assert abs(rotation.calculate_theta(450) - 3.141592653589793 / 2) < 1e-12
    consts = [rotation.Up, rotation.Down, rotation.Forward, rotation.Backward, rotation.Left,
              rotation.Right]
    assert len(set(consts)) == 6


def test_players_items_and_moving_sounds(g):
    import item
    import moving_sound_client_handler as ms
    import player
    a = player.spawn_player(1, 2, 0, "town", "ann")
    player.spawn_player(3, 3, 0, "town", "ann")
    assert g.players[-1].name == "ann" and g.players[0] is a
    assert not hasattr(a, "albuf2") and a.died is False and a.btimer.elapsed >= 0
    a.position_voicechat_sound()        # no voice source yet: nothing to place, no failure
    assert player.update_player_coordinates("ann", 9, 9, 1, "cave")
    assert [(p.x, p.map) for p in g.players] == [(9, "cave"), (9, "cave")]
    assert player.remove_player("ann") and len(g.players) == 1 and not player.remove_player("zed")

    item.spawn_mapitem(1, 2, 3, "town", 17)
    item.spawn_mapitem(4, 5, 0, "cave", 18)
    assert item.remove_mapitem(17) == 1 and [i.itemid for i in g.mapitems] == [18]

    g.mapname = "town"
    loop = ms.createmsound("car", "engine.ogg", 3, 4, 0, "town", 0, True)
    ms.createmsound("bang", "shot.ogg", 3, 4, 0, "town", 0, False)
    far = ms.createmsound("far", "engine.ogg", 3, 4, 0, "cave", 0, True)
    assert loop.loopint != ms.NO_SOUND and far.loopint == ms.NO_SOUND
    assert g.msounds[1].loopint == ms.NO_SOUND       # a one-shot keeps no handle
    ms.updatemsound("car", 5, 5, 1, 0)
    assert ("update_sound_3d", loop.loopint, 5, 5, 1) in g.mpool.calls
    handle = loop.loopint
    ms.destroymsound("car")
    assert ("destroy_sound", handle) in g.mpool.calls and [m.id for m in g.msounds] == ["bang", "far"]
    ms.destroy_all_msounds()
    assert g.msounds == []


def test_door_carries_the_player_and_gives_movement_back(g, clock):
    import door
    g.n = Net(connected=False)
    d = door.spawn_door(0, 1, 0, 1, 0, 0, 2, 1, 1, 100, "", "loop.ogg", "open.ogg", "stop.ogg")
    assert g.doors == [d] and d.password == "" and not d.moving
    door.doorcheckloop()
    assert g.n.sent == []                    # a standing door does nothing
    d.moving, d.doorsound2 = True, 77
    g.dmoving, g.can_move = True, False
    clock.advance(100)
    door.doorcheckloop()                     # x 0->1, y 0->1, z 0->1
    clock.advance(50)
    door.doorcheckloop()                     # step period not yet passed
    clock.advance(50)
    door.doorcheckloop()                     # x 1->2, arrival
    assert [t for t, ch in g.n.sent] == ["move_to 1 0 0", "move_to 1 1 0", "move_to 1 1 1",
                                            "move_to 2 1 1"]
    assert {ch for _, ch in g.n.sent} == {12}
    assert ("destroy_sound", 77) in g.p.calls and ("play_stationary", "stop.ogg", False) in g.p.calls
    assert (d.moving, g.dmoving, g.can_move, d.doorsound2) == (False, False, True, None)
    door.destroy_all_doors()
    assert g.doors == []


def test_sources_follow_the_player_pause_and_resume(g):
    import source
    s = source.spawn_source(0, 10, 0, 0, 0, 0, "river.ogg", False, -1)
    a = source.create_amb(0, 2, 0, 2, 0, 0, "wind.ogg", 0)
    source.spawn_source(0, 1, 0, 1, 0, 0, "", False, -1)      # an empty name never plays
    g.me.x, g.me.y = 20, 5
    source.sourcecheckloop()
    assert g.p.calls[0][:8] == ("play_3d", "river.ogg", 20, 5, 0, 10, 0, 0)
    assert [c[0] for c in g.p.calls] == ["play_3d"]           # outside the ambience box
    g.me.x, g.me.y = 1, 1
    source.sourcecheckloop()
    assert ("update_sound_3d", s.handle, 1, 0, 0) in g.p.calls
    assert ("play_stationary", "wind.ogg", True) in g.p.calls
    source.pause_all_sources()
    before = len(g.p.calls)
    source.sourcecheckloop()
    assert g.p.names()[before:] == []                          # paused: silent
    source.resume_all_sources()
    source.sourcecheckloop()
    assert g.p.names()[before:] == ["play_3d", "play_stationary"]
    wind = a.handle
    g.me.x = 5
    source.sourcecheckloop()
    assert g.p.calls[-1] == ("destroy_sound", wind) and a.handle == -1   # left the box: stopped
    source.destroy_all_sources()
    assert source.sources == [] and source.ambiences == []


def test_computer_id_is_stable_and_depends_on_the_seed():
    import cid
    one = cid.generate_computer_id("seed_a")
    assert one == cid.generate_computer_id("seed_a") != cid.generate_computer_id("seed_b")
    assert len(one) == 40 and all(c in "0123456789abcdef" for c in one)


def test_translation_without_a_service_gives_the_text_back(monkeypatch):
    import translation
    monkeypatch.setattr(qlconfig, "get", lambda key, default=None:
                        "http://127.0.0.1:9/t" if key == "translation_url" else default)
    assert translation.google_translate("en", "tr", "hello") == "hello"
    assert translation.google_translate("", "tr", "hello") is None
    langs = translation.google_get_translation_languages()
    assert "en" in langs and "tr" in langs
    assert translation.translate("Close") == "Close"
