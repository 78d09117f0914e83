"""Reading and writing the persisted settings: readprefs, writeprefs and the settings store."""
import json
import os
import stat

import pytest

# Every key the writer stores, by the kind it is read back as. Ten keys carry no "g." prefix.
TEXT_KEYS = ["g.netaddress", "soundcard", "lang", "buffersourcelang", "buffertargetlang",
             "sendsourcelang", "sendtargetlang", "g.slot5", "g.focus2", "g.focus3", "g.focus4",
             "g.focus5", "g.focus6", "g.focus7", "g.focus8", "g.focus9", "g.focus0",
             "g.currentlangfile", "g.slot7", "g.slot0", "g.slot9", "g.slot8", "g.slot6",
             "motdhash", "g.svg", "g.name", "g.lobbyname", "g.password"]
NUMBER_KEYS = ["g.pkill", "g.listen", "g.netport", "buffersave", "bitrate", "g.musvolume",
               "g.askjaws", "g.inputdevice", "g.keytheme", "g.crepeat", "g.charrepeat",
               "g.pkeysound", "g.savelogs", "g.usehrtfg", "g.checkupdate", "g.menusesleri",
               "g.rcontrol", "g.hwindow", "g.autowalk", "g.loading", "g.canmusicplay",
               "g.thunder", "g.pitchable", "g.weaponping", "g.afkmode", "g.farekullan",
               "g.levelsound", "g.kdsound", "g.menumusvol", "g.altsounds", "g.stream_volume",
               "g.keyboardtheme", "g.itembeep", "g.readonlinemsgs", "g.beacons", "g.rules",
               "g.level", "g.xp", "g.xpmaster", "g.cpudecrease", "g.cpuask", "g.xprequired",
               "g.playlogo", "g.steam", "g.isaretbip", "g.bufferbeep"]
DECIMAL_KEYS = ["mastervolume"]
WRITTEN_ONLY = ["g.preloading"]
ALL_WRITTEN = TEXT_KEYS + NUMBER_KEYS + DECIMAL_KEYS + WRITTEN_ONLY


def field(key):
    return key[2:] if key.startswith("g.") else key


def store_path():
    return os.path.join(os.environ["XDG_DATA_HOME"], "kestrow", "quorland_python",
                        "settings.dat")


PRELUDE = """
import json, sys
import globals as g
import quorland as q
import constants
def out(x):
    print("OUT " + json.dumps(x))
"""


def run(host, code):
    r = host(PRELUDE + code)
    assert r.returncode == 0, r.stderr[-3000:]
    lines = [ln[4:] for ln in r.stdout.splitlines() if ln.startswith("OUT ")]
    return [json.loads(ln) for ln in lines]


def chosen_values():
    """A distinct value of the right kind for every written key, some far outside any range."""
    values = {}
    for i, key in enumerate(TEXT_KEYS):
        values[key] = "t%d %s ü=:" % (i, field(key))
    values["g.focus4"] = ""                      # an empty weapon key stays empty
    values["g.password"] = "pw with \"quotes\" = and blanks"
    for i, key in enumerate(NUMBER_KEYS):
        values[key] = 1000 + i
    values["g.pkill"] = 0                        # a flag switched off comes back as 0
    values["g.netport"] = 65535                  # the last port
    values["bitrate"] = 12                       # a bitrate Opus refuses
    values["g.musvolume"] = -250                 # a volume below the menu's range
    values["mastervolume"] = 0.7
    values["g.preloading"] = 5
    return values


def test_written_settings_come_back_after_a_restart_each_in_its_kind(workdir, host):
    values = chosen_values()
    run(host, """
values = %r
for key, value in values.items():
    setattr(g, key[2:] if key.startswith("g.") else key, value)
g.bufferlogging = 1
q.writeprefs()
""" % (values,))
    with open(store_path(), encoding="utf-8") as f:
        stored = json.load(f)
    # Every key under exactly its text, "lang" under "lang"; "g.bufferlogging" never written.
    assert sorted(stored) == sorted(ALL_WRITTEN)
    assert "g.lang" not in stored and "g.bufferlogging" not in stored

    [got] = run(host, """
start_preloading = g.preloading
q.readprefs()
out({k: [getattr(g, k), type(getattr(g, k)).__name__] for k in %r}
    | {"preloading": [g.preloading, start_preloading], "bufferlogging": g.bufferlogging,
       "constants.soundcard": constants.soundcard})
""" % ([field(k) for k in ALL_WRITTEN if k not in WRITTEN_ONLY],))
    for key in TEXT_KEYS:
        assert got[field(key)] == [values[key], "str"], key
    for key in NUMBER_KEYS:
        assert got[field(key)] == [values[key], "int"], key
    assert got["mastervolume"] == [0.7, "float"]
    # Written only: a restart gives the starting value back, whatever the store holds.
    assert got["preloading"][0] == got["preloading"][1] != 5
    # Read only, never written: the field keeps its starting value.
    assert got["bufferlogging"] == 0
    assert got["constants.soundcard"] == values["soundcard"]


def test_password_is_sealed_in_the_file_and_readable_by_the_user_alone(workdir, host):
    secret = "Zq9 secret=word"
    run(host, "g.password = %r; g.name = 'ann'; q.writeprefs(); q.writeprefs()" % secret)
    folder = os.path.dirname(store_path())
    files = sorted(os.listdir(folder))
    assert files, "nothing stored"
    for name in files:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        assert secret.encode() not in data, name
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o600, name
    [got] = run(host, "q.readprefs(); out([g.password, g.name])")
    assert got == [secret, "ann"]


def test_password_whose_seal_no_longer_opens_counts_as_not_stored(workdir, host):
    run(host, "g.password = 'hunter22'; g.name = 'ann'; q.writeprefs()")
    os.unlink(store_path() + ".key")
    [got] = run(host, """
g.password = 'start'
q.readprefs()
out([g.password, g.sd.exists('g.password'), g.name])""")
    assert got == ["start", False, "ann"]


def test_a_store_file_opened_to_others_is_closed_again_when_loaded(workdir, host):
    run(host, "q.writeprefs()")
    os.chmod(store_path(), 0o644)
    run(host, "q.readprefs()")
    assert stat.S_IMODE(os.stat(store_path()).st_mode) == 0o600


# A store that records the calls made on it and holds the given values.
RECORDING_STORE = """
class recording_store:
    def __init__(self, values, fail_at=None):
        self.values = dict(values)
        self.calls = []
        self.fail_at = fail_at
    def _log(self, *call):
        self.calls.append(list(call))
        if self.fail_at is not None and call[-1] == self.fail_at:
            raise OSError("store failed at " + call[-1])
    def load(self):
        self._log("load")
    def exists(self, key):
        self._log("exists", key)
        return key in self.values
    def read(self, key):
        self._log("read", key); return self.values[key]
    def readn(self, key):
        self._log("readn", key); return self.values[key]
    def readf(self, key):
        self._log("readf", key); return self.values[key]
    def add(self, key, value):
        self._log("add", key); self.values[key] = value
    def save(self):
        self._log("save")
"""


def test_reader_loads_then_reads_each_stored_key_with_its_own_reader(workdir, host):
    [got] = run(host, RECORDING_STORE + """
g.sd = recording_store({"g.netport": 1, "mastervolume": 0.5, "lang": "tr", "g.cpuask": 1,
                        "g.rules": 7, "g.bufferlogging": 1, "g.preloading": 9})
g.preloading = 3
q.readprefs()
out({"calls": g.sd.calls, "fields": [g.netport, g.mastervolume, g.lang, g.cpuask, g.rules,
                                     g.bufferlogging, g.preloading]})
""")
    calls = got["calls"]
    assert calls[0] == ["load"]
    exists = [c[1] for c in calls if c[0] == "exists"]
    assert len(exists) == 76 and len(set(exists)) == 76
    assert "g.preloading" not in exists and "g.bufferlogging" in exists
    assert exists[:3] == ["lang", "g.netaddress", "g.netport"] and exists[-1] == "g.bufferbeep"
    reads = [c for c in calls if c[0] not in ("load", "exists")]
    assert reads == [["read", "lang"], ["readn", "g.netport"], ["readf", "mastervolume"],
                     ["readn", "g.cpuask"], ["readn", "g.rules"], ["readn", "g.bufferlogging"]]
    # Each read follows the test of the same key.
    for i, c in enumerate(calls):
        if c[0] in ("read", "readn", "readf"):
            assert calls[i - 1] == ["exists", c[1]]
    assert got["fields"] == [1, 0.5, "tr", 1, 7, 1, 3]


def test_reader_with_an_empty_store_or_only_the_sound_card(workdir, host):
    [empty, card] = run(host, RECORDING_STORE + """
fields = ["lang", "netport", "savelogs", "soundcard", "password", "mastervolume"]
constants.soundcard = "kept"
before = [getattr(g, f) for f in fields]
g.sd = recording_store({})
q.readprefs()
out([[getattr(g, f) for f in fields] == before, constants.soundcard])
g.sd = recording_store({"soundcard": "USB headset"})
q.readprefs()
out([[getattr(g, f) for f in fields if f != "soundcard"] ==
     [b for f, b in zip(fields, before) if f != "soundcard"], g.soundcard, constants.soundcard])
""")
    assert empty == [True, "kept"]
    assert card == [True, "USB headset", "USB headset"]


def test_reader_failure_stops_at_that_key_and_passes_to_the_caller(workdir, host):
    [got] = run(host, RECORDING_STORE + """
g.sd = recording_store({"lang": "tr", "g.netport": 5, "g.savelogs": 1}, fail_at="g.listen")
g.savelogs = 0
try:
    q.readprefs()
    out("no failure")
except OSError as e:
    out([str(e), g.lang, g.netport, g.savelogs])
""")
    assert got == ["store failed at g.listen", "tr", 5, 0]


def test_writer_adds_every_key_once_in_order_then_saves_once(workdir, host):
    [got] = run(host, RECORDING_STORE + """
g.sd = recording_store({"g.bufferlogging": 1})
g.bufferlogging = 0
q.writeprefs()
out([g.sd.calls, g.sd.values["g.bufferlogging"]])
""")
    calls, bufferlogging = got
    added = [c[1] for c in calls[:-1]]
    assert all(c[0] == "add" for c in calls[:-1]) and calls[-1] == ["save"]
    assert sorted(added) == sorted(ALL_WRITTEN) and len(added) == 76
    assert added[:3] == ["g.pkill", "g.listen", "g.netaddress"]
    assert added[-3:] == ["g.preloading", "g.isaretbip", "g.bufferbeep"]
    assert bufferlogging == 1      # the writer never touches that key


def test_writer_failure_skips_the_save_and_passes_to_the_caller(workdir, host):
    [got] = run(host, RECORDING_STORE + """
g.sd = recording_store({}, fail_at="g.netport")
try:
    q.writeprefs()
    out("no failure")
except OSError as e:
    out([str(e), [c[0] for c in g.sd.calls].count("save")])
""")
    assert got == ["store failed at g.netport", 0]


def test_memory_changes_are_undone_by_reading_and_two_writes_change_nothing(workdir, host):
    [got] = run(host, """
g.savelogs = 1
g.lang = "de"
q.writeprefs()
with open(g.sd.path, "rb") as f:
    first = json.loads(f.read())
q.writeprefs()
with open(g.sd.path, "rb") as f:
    second = json.loads(f.read())
g.savelogs = 0
g.lang = "fr"
q.readprefs()
q.readprefs()
out([g.savelogs, g.lang, first == second])
""")
    assert got == [1, "de", True]


def test_load_stores_both_operations_in_g(workdir, host):
    [got] = run(host, "out([g.readprefs is q.readprefs, g.writeprefs is q.writeprefs])")
    assert got == [True, True]


def test_a_stored_port_that_is_no_port_reads_as_the_default_port(workdir, host):
    # JSON as the store writes it; Infinity and NaN are what Python's JSON makes of those floats.
    stored = ["Infinity", "NaN", "-1", str(2 ** 66), '"abc"', "1.5", "0", "65536",
              "65535", "1", "4000.0", '"8080"']
    [got] = run(host, """
import os
path = g.sd.path
os.makedirs(os.path.dirname(path), exist_ok=True)
got = []
for text in %r:
    with open(path, "w") as f:
        f.write('{"g.netport": %%s}' %% text)
    g.netport = 7
    q.readprefs()
    got.append([g.netport, type(g.netport).__name__])
out(got)
""" % (stored,))
    assert got == [[32150, "int"]] * 8 + [[65535, "int"], [1, "int"], [4000, "int"],
                                         [8080, "int"]]
