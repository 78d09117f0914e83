"""`make fuzz` runs the harnesses that tools/fuzz-targets lists: every one of tests/fuzz."""
import os
import subprocess

from conftest import ROOT

FUZZ = os.path.join(ROOT, "tests", "fuzz")


def test_every_harness_is_listed_with_its_corpus_and_dictionary():
    found = {}
    for folder, _, files in os.walk(FUZZ):
        for f in files:
            if f.endswith("_fuzz.cpp"):
                found[f[:-len("_fuzz.cpp")]] = folder
    assert {"net_dispatch", "sound_archive", "map_text"} <= set(found)
    out = subprocess.run([os.path.join(ROOT, "tools", "fuzz-targets")], capture_output=True,
                         text=True, check=True).stdout
    listed = {}
    for line in out.splitlines():
        name, corpus, *dict_ = line.split(" ")
        listed[name] = (corpus, dict_)
    assert set(listed) == set(found)
    for name, (corpus, dict_) in listed.items():
        path = os.path.join(ROOT, corpus)
        assert os.path.isdir(path) and os.listdir(path), name
        assert all(os.path.isfile(os.path.join(ROOT, d)) for d in dict_), name
        # A dictionary that lies beside the harness is always given.
        here = [f for f in os.listdir(found[name]) if f.endswith(".dict")
                and (found[name] != FUZZ or f == name + ".dict")]
        assert len(dict_) == (1 if here else 0), name
