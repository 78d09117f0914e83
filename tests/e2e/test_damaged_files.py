"""Damaged files found at a real start: a cut or garbled settings file, "buffers.dat", language
file and sound archive. Each start logs in and plays as usual, the damaged file is set aside
whole (as "<name>.damaged") and the player is told once; the next start says nothing more.

The starts are those of test_own_files: the launcher in a real host, logging in at once against
a scripted server.
"""
import json
import os

import pytest

import _qlal
import qlconfig
import security
from soundfixtures import tone_wav
from test_own_files import data_folder, put_settings, start, store_path  # noqa: F401
from webfixtures import web_server  # noqa: F401  (fixture)

SETTINGS = ("Your settings file was damaged. It has been set aside, and the game starts with the "
            "default settings.")
BUFFERS = ("Your saved messages were damaged. They have been set aside, and the game starts with "
           "empty message buffers.")
LANGUAGE = ("The language file tr.lng was damaged. It has been set aside, and the game goes on "
            "untranslated.")
ARCHIVE = ("The sound archive sounds.dat was damaged. It has been set aside, and sounds come from "
           "the folder sounds.")


def garbled(data):
    """The data with bytes changed throughout, past its first few (a language file without its
    header would be a plain one)."""
    out = bytearray(data)
    step = max(1, len(out) // 7)
    for i in range(step, len(out), step):
        out[i] ^= 0x5A
    return bytes(out)


def cut(data):
    return data[:len(data) * 2 // 3]


def settings_file(damage):
    put_settings({"g.name": "ann", "g.lobbyname": "ann", "g.musvolume": 40})
    with open(store_path(), "rb") as f:
        data = damage(f.read())
    with open(store_path(), "wb") as f:
        f.write(data)
    return store_path(), data, SETTINGS


def buffers_file(damage):
    os.makedirs(data_folder(), exist_ok=True)
    path = os.path.join(data_folder(), "buffers.dat")
    saved = {"format": "quorland buffers", "version": 1, "buffers": [
        {"interrupt": False, "active": 1, "pos": 0, "name": "all", "items": ["ann: hello"],
         "ids": [1], "owners": [""], "soundname": "", "hidden": False, "speak": True}]}
    data = damage(json.dumps(saved).encode("utf-8"))
    with open(path, "wb") as f:
        f.write(data)
    return path, data, BUFFERS


def language_file(damage):
    put_settings({"g.name": "ann", "g.lobbyname": "ann", "g.currentlangfile": "tr"})
    os.makedirs("lang", exist_ok=True)
    data = damage(security.encrypt_bytes(b"Hello=Merhaba\n" * 20,
                                         qlconfig.get("language_file_key")))
    with open("lang/tr.lng", "wb") as f:
        f.write(data)
    return "lang/tr.lng", data, LANGUAGE


def sound_archive(damage):
    wav = tone_wav(100)
    data = damage(_qlal.build_archive([("bufferbeep.ogg", wav), ("bufferposbeep.ogg", wav)],
                                      qlconfig.get("sound_archive_key")))
    with open("sounds.dat", "wb") as f:
        f.write(data)
    return "sounds.dat", data, ARCHIVE


@pytest.mark.parametrize("make", [settings_file, buffers_file, language_file, sound_archive])
@pytest.mark.parametrize("damage", [cut, garbled])
def test_a_damaged_file_is_set_aside_the_player_told_once_and_the_game_goes_on(start, make,
                                                                                damage):
    path, data, told = make(damage)
    first = start()
    assert first["seen"]["netport"] == first["server"].port       # logged in, and played
    assert first["spoken"].count(told) == 1, first["spoken"]
    with open(path + ".damaged", "rb") as f:
        assert f.read() == data                                   # set aside whole
    if not os.path.exists(path):
        assert make in (language_file, sound_archive)
    else:                                                         # written anew by this start
        with open(path, "rb") as f:
            assert f.read() != data

    second = start()
    assert second["seen"]["netport"] == second["server"].port
    assert told not in second["spoken"], second["spoken"]
    with open(path + ".damaged", "rb") as f:
        assert f.read() == data


def test_a_damaged_sound_sets_the_archive_aside_and_the_others_still_play(workdir, host):
    # The second sound's sealed bytes are changed: the index opens, that one sound does not.
    wav = tone_wav(100)
    key = qlconfig.get("sound_archive_key")
    whole = _qlal.build_archive([("first.ogg", wav), ("second.ogg", wav)], key)
    data = bytearray(whole)
    data[-20] ^= 0xFF
    with open("sounds.dat", "wb") as f:
        f.write(bytes(data))
    r = host("""
        import json, sound, sound_pool, speech
        p = sound_pool.sound_pool("p")
        got = [p.play_stationary(n, False).source is not None
               for n in ("first.ogg", "second.ogg", "first.ogg", "second.ogg")]
        print("OUT " + json.dumps([got, [t for t, _ in speech.transcript]]))
    """)
    assert r.returncode == 0, r.stderr[-3000:]
    got, spoken = json.loads([l for l in r.stdout.splitlines() if l.startswith("OUT ")][-1][4:])
    assert got == [True, False, True, False]
    assert spoken == [ARCHIVE]
    assert not os.path.exists("sounds.dat")
    with open("sounds.dat.damaged", "rb") as f:
        assert f.read() == bytes(data)
