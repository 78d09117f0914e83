"""Benchmarks of the map model: the client against the plain Python reference, same maps.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/run.py

Both sides read the same generated maps in one run. Printed per case: time per call of the
reference and of the client, and their ratio, with the ratio the client must reach. The run
checks that both sides built the same lists and gave the same answers before it times them.
Reading a map is measured against str.split of the same texts (the floor under any reading
that makes the lines Python texts), in wall time and in the processor time of all the
process's threads (goals: at most 1.3 and 3 times the split's), and the memory of a 2,000,000-line load is printed by
map_memory.py, in a process of its own.
"""
import os
import random
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.environ.get("QL_MODULE_DIR", os.path.join(ROOT, "build", "modules"))
sys.path[:0] = [os.path.join(ROOT, "platform"), MODULES, os.path.dirname(os.path.abspath(__file__))]
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("ALSOFT_DRIVERS", "null")

import measure  # noqa: E402
import reference  # noqa: E402


def platform_map(n, rnd):
    lines = []
    for i in range(n):
        x, y, z = rnd.randint(0, 990), rnd.randint(0, 990), rnd.randint(0, 20)
        lines.append("platform:%d:%d:%d:%d:%d:%d:%s" % (
            x, x + rnd.randint(0, 20), y, y + rnd.randint(0, 20), z, z + rnd.randint(0, 2),
            rnd.choice(("grass", "stone", "wood", "stonewall", "air", "sand"))))
    return "\n".join(lines)


def mixed_map(n, rnd):
    """A map text of n lines in the proportions of a built map: mostly floors and walls, some
    zones, and few boxes, signs, text squares and effect regions."""
    lines = ["mapname:bench town", "x:5", "y:5", "z:0", "maxx:1000", "maxy:1000", "maxz:40",
             "camerawall:0"]
    while len(lines) < n:
        k = rnd.random()
        x, y, z = rnd.randint(0, 990), rnd.randint(-990, 990), rnd.randint(0, 20)
        if k < 0.70:
            lines.append("platform:%d:%d:%d:%d:%d:%d:%s" % (
                x, x + rnd.randint(0, 10), y, y + rnd.randint(0, 10), z, z,
                rnd.choice(("grass", "stone", "wood", "concrete"))))
        elif k < 0.93:
            lines.append("platform:%d:%d:%d:%d:%d:%s" % (x, x, y, y + 5, z, "brickwall"))
        elif k < 0.97:
            lines.append("zone:%d:%d:%d:%d:%d:%d:Hall:%d%s" % (
                x, x + 30, y, y + 30, z, z + 5, len(lines), ":important" if k < 0.935 else ""))
        elif k < 0.985:
            lines.append("%s:%d:%d:%d:%d:%d:%d" % (rnd.choice(("safezone", "coor", "camer")),
                                                   x, x + 3, y, y + 3, z, z))
        elif k < 0.992:
            lines.append("sign:%d:%d:%d:sign number %d" % (x, y, z, len(lines)))
        elif k < 0.998:
            lines.append("text_square:%d:%d:%d:square %d" % (x, y, z, len(lines)))
        else:
            lines.append("reverb:%d:%d:%d:%d:%d:%d" % (x, x + 20, y, y + 20, z, z + 4) +
                         ":1:1:0.32:0.89:1.49:0.83:0.05:0.007:1.26:0.011:0.994:0")
    return "\n".join(lines[:n])


def per_call(fn, calls, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best / calls


def wall_and_cpu(fn, main=None):
    """The wall time and the processor time of the whole process (all its threads) of one call;
    the calling thread's own processor time is appended to `main` when given."""
    c0, m0, t0 = time.process_time(), time.thread_time(), time.perf_counter()
    fn()
    t1, m1, c1 = time.perf_counter(), time.thread_time(), time.process_time()
    if main is not None:
        main.append(m1 - m0)
    return t1 - t0, c1 - c0


def side_by_side(ref_fn, ref_calls, client_fn, client_calls, rounds, client_repeat=3,
                 ref_repeat=1):
    """Best time per call of each side, the two measured in turns, so that a machine whose
    speed drifts during the run (a shared or throttled machine) slows both alike."""
    ref_best = client_best = float("inf")
    for _ in range(rounds):
        ref_best = min(ref_best, per_call(ref_fn, ref_calls, repeat=ref_repeat))
        client_best = min(client_best, per_call(client_fn, client_calls, repeat=client_repeat))
    return ref_best, client_best


class _Pool:
    def __getattr__(self, name):
        return lambda *a, **k: None


def client():
    import globals as g
    import quorland as q
    g.p = _Pool()
    g.mapmusic = _Pool()
    q.destroy_all_doors = q.destroy_all_escalators = q.destroy_all_sources = lambda: None
    return g, q


def report(name, ref_s, cl_s, need):
    ratio = ref_s / cl_s
    verdict = "ok" if ratio >= need else "BELOW TARGET"
    print("%-44s reference %10.3f us  client %8.3f us  ratio %9.0fx  (need %dx) %s" % (
        name, ref_s * 1e6, cl_s * 1e6, ratio, need, verdict))
    return ratio >= need


def main():
    rnd = random.Random(2024)
    g, q = client()
    ok = True

    # Uncached tile lookups on 10,000 platform boxes.
    text = platform_map(10000, rnd)
    ref = reference.new_state()
    reference.load_map(ref, text)
    q.load_map(text)
    assert g.map == ref.map and len(g.map) == 10000
    misses = [(rnd.uniform(0, 1000), rnd.uniform(0, 1000), 30) for _ in range(50000)]
    hits = [(rnd.randint(0, 1000) + rnd.random(), rnd.randint(0, 1000) + rnd.random(),
             rnd.randint(0, 20)) for _ in range(50000)]
    for pts in (misses[:200], hits[:200]):
        ref.tile_cache.clear()
        g.tile_cache.clear()
        for p in pts:
            assert q.get_tile_at(*p) == reference.get_tile_at(ref, *p), p
    for label, pts in (("uncached get_tile_at, point in no box", misses),
                       ("uncached get_tile_at, fresh point in boxes", hits)):
        ref_pts = pts[:15]

        def run_ref():
            ref.tile_cache.clear()
            for p in ref_pts:
                reference.get_tile_at(ref, *p)

        def run_client():
            g.tile_cache.clear()
            lookup = q.get_tile_at
            for p in pts:
                lookup(*p)
        ok &= report(label + " (10,000 boxes)",
                     *side_by_side(run_ref, len(ref_pts), run_client, len(pts), rounds=3), 10000)

    # Reading 20,000-line map texts, the lists of g included. Two different maps are read in
    # turn, each load replacing the other map, as moving from one map to another does.
    text = mixed_map(20000, rnd)
    ref = reference.new_state()
    reference.load_map(ref, text)
    q.load_map(text)
    for field in ("map", "mapzones", "ztexts", "izones", "safezones", "coors", "camers"):
        assert getattr(g, field) == getattr(ref, field), field
    assert len(g.signs) == len(ref.signs) and len(g.text_squares) == len(ref.text_squares)
    assert len(g.reverbs) == len(ref.reverbs) and g.mapname == ref.mapname
    other = mixed_map(20000, random.Random(7))
    # Each side turns its own pair, so that every load replaces the other map.
    client_texts, ref_texts, split_texts = [text, other], [text, other], [text, other]

    def client_in_turn():
        client_texts.reverse()
        q.load_map(client_texts[0])

    def reference_in_turn():
        ref_texts.reverse()
        reference.load_map(ref, ref_texts[0])

    turn_ref, turn_client = side_by_side(reference_in_turn, 1, client_in_turn, 1, rounds=7)
    print("%-44s reference %10.3f us  client %8.3f us  ratio %9.0fx" % (
        "load_map, two 20,000-line maps in turn", turn_ref * 1e6, turn_client * 1e6,
        turn_ref / turn_client))
    # The floor under any reading that hands the lines to Python as texts: str.split of the
    # same texts in turn, each split replacing the former lines, as many texts made and let go.
    # Timed in turns with the client, in the same run. The wall time is what the player waits;
    # the processor time (every thread of the process, the map's helper threads included) is
    # what the reading costs a busy machine, where those threads find no free core.
    former = [split_texts[0].split("\n")]

    def split_in_turn():
        split_texts.reverse()
        former[0] = None
        former[0] = split_texts[0].split("\n")

    split_wall = split_cpu = client_wall = client_cpu = float("inf")
    client_main = []
    for _ in range(7):
        for _ in range(3):
            w, c = wall_and_cpu(split_in_turn)
            split_wall, split_cpu = min(split_wall, w), min(split_cpu, c)
        for _ in range(3):
            w, c = wall_and_cpu(client_in_turn, client_main)
            client_wall, client_cpu = min(client_wall, w), min(client_cpu, c)
    print("%-44s split %8.3f ms  client %8.3f ms wall; split %8.3f ms  client %8.3f ms "
          "processor" % ("load_map against str.split, maps in turn", split_wall * 1e3,
                         client_wall * 1e3, split_cpu * 1e3, client_cpu * 1e3))
    # Where the client's processor time goes: the main thread (the Python texts and lists) and,
    # the rest, the map's helper thread (the first pass).
    print("  (of which the main thread %.3f ms processor at least, median %.3f ms of %d loads)"
          % (min(client_main) * 1e3, sorted(client_main)[len(client_main) // 2] * 1e3,
             len(client_main)))
    print("  (load average %.2f over the last minute, %d cores)" % (os.getloadavg()[0],
                                                                   os.cpu_count()))
    v = measure.Verdicts()
    ok &= v.check("map reading, wall time against str.split", client_wall / split_wall, 1.3)
    ok &= v.check("map reading, processor time against str.split", client_cpu / split_cpu, 3.0)
    former[0] = None
    q.load_map(text)
    # The first lookup after a load builds the index of the new boxes; shown for the record.
    def load_and_look():
        q.load_map(text)
        q.get_tile_at(-1, -1, -1)
    print("%-44s client %8.3f ms" % ("load_map and the first lookup",
                                     per_call(load_and_look, 1, repeat=9) * 1e3))
    # The memory of a large load, in a process of its own.
    sys.stdout.flush()
    done = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                        "map_memory.py")])
    return 0 if ok and done.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
