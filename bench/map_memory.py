"""What reading a large map costs in memory, and what is left of it after a small map follows.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/map_memory.py [lines]

Run in a process of its own (bench/run.py starts it), so that no earlier case has shaped the
heap. Figures are resident memory from /proc/self/status; the peak is the high-water mark,
reset before the load through /proc/self/clear_refs.

Printed: the text's size; the load's peak over what the process held just before it (the text
included); the size of the Python objects of the new map (its lists and their texts); the
peak less both, what the reading took beyond the map it made (the box indexes, 48 bytes a box,
included); and what the process holds after a 100-line map replaced the large one and the
large text was let go, over what it held before the large text was made.
"""
import gc
import os
import random
import sys

import run  # noqa: E402  (sets the module path; the map generator)


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(field)


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def objects_size(g):
    """The bytes of the Python objects the map reader made: its lists of g and their texts."""
    made = 0
    for field in ("map", "mapzones", "ztexts", "izones", "safezones", "coors", "camers"):
        items = getattr(g, field)
        made += sys.getsizeof(items)
        for t in items:
            made += sys.getsizeof(t)
    return made


def main():
    lines = int(sys.argv[1]) if len(sys.argv) > 1 else 2_000_000
    g, q = run.client()
    small = run.mixed_map(100, random.Random(3))
    q.load_map(small)
    gc.collect()
    held_before = status("VmRSS")
    text = run.mixed_map(lines, random.Random(11))
    gc.collect()
    before_load = status("VmRSS")
    reset_peak()
    q.load_map(text)
    peak = status("VmHWM")
    after_load = status("VmRSS")
    assert len(g.map) > lines // 2
    made = objects_size(g)
    del text
    q.load_map(small)
    gc.collect()
    held_after = status("VmRSS")
    mb = 1 << 20
    size = before_load - held_before
    extra = peak - before_load - made
    print("%-44s text %4.0f MB  peak %4.0f MB over before, of which the map's objects %4.0f MB"
          " and the rest %4.0f MB (%.1f times the text)" % (
              "load_map, %s lines" % format(lines, ","), size / mb, (peak - before_load) / mb,
              made / mb, extra / mb, extra / size))
    print("%-44s %4.0f MB over before, %4.0f MB over the map's objects" % (
        "  the same once the load was done", (after_load - before_load) / mb,
        (after_load - before_load - made) / mb))
    print("%-44s held %6.0f MB over the process before the large map" % (
        "a 100-line map after it", (held_after - held_before) / mb))
    return 0


if __name__ == "__main__":
    sys.exit(main())
