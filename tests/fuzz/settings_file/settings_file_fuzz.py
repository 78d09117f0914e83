#!/usr/bin/python3
"""Fuzz harness of the settings file: any input is the bytes of "settings.dat" as the settings
store of the companion layer finds it at start-up.

    settings_file_fuzz.py CORPUS...                    replays every file (and every file of
                                                       every folder) once; exit 1 on a failure
    settings_file_fuzz.py --seconds N --found DIR CORPUS...
                                                       mutates the corpus for N seconds; inputs
                                                       that reach lines of the store no earlier
                                                       input reached are written to DIR, a
                                                       failing one to DIR/../crash-settings-*

The store is Python, so libFuzzer cannot drive it; the mutating mode is a small coverage-guided
loop of its own (line coverage of the store and the modules it calls, byte and token mutations,
splices). What must hold for every input: loading never raises; a file that loads gives a table
of texts and numbers and stays as it was; a file that does not load is set aside whole as "settings.dat.damaged" and the store starts empty; every
value reads back through `read`, `readn` and `readf` without raising and as the kind each
promises (the numbers always ones a double holds, as the client's fields need); and what loaded saves and loads again equal to itself.
"""
import argparse
import json
import math
import os
import random
import shutil
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "platform"))
# The store's native helpers (the cipher) are in the build's module folder.
sys.path.insert(1, os.path.abspath(os.environ.get("QL_MODULE_DIR",
                                                  os.path.join(ROOT, "build", "modules"))))
# The store tells the player about a damaged file: no speech server is started for that, and the
# client's log goes to a folder of the run's own.
os.environ["QL_SPEECH_AUTOSPAWN"] = "0"
os.environ["XDG_DATA_HOME"] = tempfile.mkdtemp(prefix="settings-fuzz-home-")

import settings_store  # noqa: E402

# Keys the client reads as numbers and texts whatever the file holds.
PROBED_KEYS = ("g.netport", "g.name", "g.password", "g.mastervolume", "g.bitrate", "absent")
KEY_HEX = b"11" * 32     # the sealing key beside the file, so sealed corpus values open


class Failure(Exception):
    pass


def expect(ok, what):
    if not ok:
        raise Failure(what)


def finite_number(v):
    if isinstance(v, int):      # a truth value of the file reads as the whole number it is
        try:
            return math.isfinite(float(v))
        except OverflowError:
            return False
    return isinstance(v, float) and math.isfinite(v)


def check_reads(store):
    for key in list(store.values) + list(PROBED_KEYS):
        text = store.read(key)
        expect(isinstance(text, str), "read(%r) gave %r" % (key, type(text)))
        n = store.readn(key)
        expect(finite_number(n), "readn(%r) gave %r" % (key, n))
        f = store.readf(key)
        expect(isinstance(f, float) and math.isfinite(f), "readf(%r) gave %r" % (key, f))


def one_input(data, folder):
    """Runs the checks on one input in an empty folder of its own."""
    path = os.path.join(folder, "settings.dat")
    with open(path, "wb") as f:
        f.write(data)
    with open(path + ".key", "wb") as f:
        f.write(KEY_HEX)
    store = settings_store.settings_store(path)
    loaded = store.load()
    if loaded:
        expect(isinstance(store.values, dict), "values are no table")
        for k, v in store.values.items():
            expect(isinstance(k, str), "a key that is no text: %r" % (k,))
            expect(isinstance(v, (str, int, float)), "value of %r: %r" % (k, v))
        with open(path, "rb") as f:
            expect(f.read() == data, "a file that loads was changed")
        expect(not os.path.lexists(path + ".damaged"), "a file that loads was set aside")
    else:
        expect(store.values == {}, "a file that does not load left values")
        expect(not os.path.lexists(path), "a damaged file stayed in place")
        with open(path + ".damaged", "rb") as f:
            expect(f.read() == data, "the file set aside is not the damaged file whole")
    check_reads(store)

    if loaded:
        before = dict(store.values)
        expect(store.save() is True, "save failed")
        expect(os.stat(path).st_mode & 0o777 == 0o600, "the saved file is not the user's alone")
        again = settings_store.settings_store(path)
        expect(again.load(), "a saved file does not load")
        expect(json.dumps(again.values, sort_keys=True) == json.dumps(before, sort_keys=True),
               "saved and loaded again differ")


def run_one(data, where):
    folder = tempfile.mkdtemp(prefix="settings-fuzz-", dir=where)
    try:
        one_input(data, folder)
        return None
    except Failure as e:
        return "check failed: %s" % e
    except Exception:
        return traceback.format_exc()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def corpus_files(args):
    files = []
    for arg in args:
        if os.path.isdir(arg):
            files += sorted(os.path.join(arg, n) for n in os.listdir(arg)
                            if os.path.isfile(os.path.join(arg, n)))
        else:
            files.append(arg)
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


# -- the mutating loop ---------------------------------------------------------------------------

TOKENS = [b"{", b"}", b"[", b"]", b":", b",", b"\"", b"\"g.netport\"", b"\"g.password\"",
          b"{\"sealed\": \"\"}", b"NaN", b"Infinity", b"-Infinity", b"1e400", b"-0", b"0.5",
          b"9" * 400, b"true", b"null", b"\\u0000", b"\\ud800", b"\xff", b"\xef\xbb\xbf",
          b"\"\"", b"1", b"65536"]


def mutate(data, pool, rnd):
    data = bytearray(data)
    for _ in range(rnd.randint(1, 4)):
        op = rnd.randrange(6)
        at = rnd.randint(0, len(data))
        if op == 0 and data:
            data[rnd.randrange(len(data))] = rnd.randrange(256)
        elif op == 1:
            data[at:at] = rnd.choice(TOKENS)
        elif op == 2 and data:
            end = min(len(data), at + rnd.randint(1, 16))
            del data[at:end]
        elif op == 3 and pool:
            other = rnd.choice(pool)
            if other:
                a = rnd.randrange(len(other))
                data[at:at] = other[a:a + rnd.randint(1, 64)]
        elif op == 4:
            data = data[:at]
        elif op == 5 and data:
            a = rnd.randrange(len(data))
            data[at:at] = data[a:a + rnd.randint(1, 8)]
    return bytes(data[:1 << 16])


class Coverage:
    """Lines of the companion modules the store runs, as (file, line) pairs."""

    def __init__(self):
        self.folder = os.path.join(ROOT, "platform")
        self.seen = set()
        self.now = set()

    def tracer(self, frame, event, arg):
        if not frame.f_code.co_filename.startswith(self.folder):
            return None
        if event == "line":
            self.now.add((frame.f_code.co_filename, frame.f_lineno))
        return self.tracer

    def run(self, fn):
        self.now = set()
        sys.settrace(self.tracer)
        try:
            return fn()
        finally:
            sys.settrace(None)

    def new(self):
        fresh = self.now - self.seen
        self.seen |= self.now
        return bool(fresh)


def fuzz(seconds, found, corpus, where):
    rnd = random.Random(int(os.environ.get("QL_FUZZ_SEED", "0")) or None)
    os.makedirs(found, exist_ok=True)
    pool = [read(p) for p in corpus] + [read(p) for p in corpus_files([found])]
    cov = Coverage()
    for data in pool:
        cov.run(lambda: run_one(data, where))
        cov.new()
    runs = failures = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        data = mutate(rnd.choice(pool) if pool else b"", pool, rnd)
        problem = cov.run(lambda: run_one(data, where))
        runs += 1
        if problem:
            failures += 1
            crash = os.path.join(os.path.dirname(os.path.abspath(found)),
                                 "crash-settings-%d" % failures)
            with open(crash, "wb") as f:
                f.write(data)
            print("failing input %s:\n%s" % (crash, problem), file=sys.stderr)
            if failures >= 5:
                break
        elif cov.new():
            pool.append(data)
            with open(os.path.join(found, "new-%d" % len(pool)), "wb") as f:
                f.write(data)
    print("settings_file: %d inputs in %d s, %d kept, %d lines reached, %d failing" % (
        runs, seconds, len(pool), len(cov.seen), failures))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--found", default=None)
    parser.add_argument("corpus", nargs="+")
    args = parser.parse_args()
    where = tempfile.mkdtemp(prefix="settings-fuzz-")
    try:
        files = corpus_files(args.corpus)
        if args.seconds > 0:
            return fuzz(args.seconds, args.found or os.path.join(where, "found"), files, where)
        failed = 0
        for path in files:
            problem = run_one(read(path), where)
            if problem:
                failed += 1
                print("%s: %s" % (path, problem), file=sys.stderr)
        print("replayed %d inputs" % len(files))
        if not files:
            print("no inputs to replay", file=sys.stderr)
            return 1
        return 1 if failed else 0
    finally:
        shutil.rmtree(where, ignore_errors=True)
        shutil.rmtree(os.environ["XDG_DATA_HOME"], ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
