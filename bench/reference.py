"""The map model written the plain way in Python, as the yardstick of the benchmarks.

Every lookup splits each box text with the text utility and reads its six bounds back with
`string_to_number`; the last matching box wins, hits are cached and misses are not. The map
reader cuts the text into lines and fields with the same utility and builds the same texts and
objects as the client, record by record, in the same lists.
"""
import types

from functions import string_replace, string_split, string_to_number
from timer import timer


def new_state():
    return types.SimpleNamespace(
        map=[], mapzones=[], zones=[], ztexts=[], izones=[], safezones=[], coors=[],
        camers=[], signs=[], text_squares=[], reverbs=[], echos=[], eaxreverbs=[],
        tile_cache={}, camerawall=1, mapname="", me=types.SimpleNamespace(x=0, y=0, z=0),
        max=types.SimpleNamespace(x=0, y=0, z=0), maploadtimer=timer())


def _round(v, v2=0):
    return v


def get_tile_at(g, x, y, z):
    key = (x, y, z)
    if key in g.tile_cache:
        return g.tile_cache[key]
    result = ""
    found = False
    for entry in g.map:
        parsed = string_split(entry, ":", True)
        minx = string_to_number(parsed[0])
        maxx = string_to_number(parsed[1])
        miny = string_to_number(parsed[2])
        maxy = string_to_number(parsed[3])
        minz = string_to_number(parsed[4])
        maxz = string_to_number(parsed[5])
        if minx <= x <= maxx and miny <= y <= maxy and minz <= z <= maxz:
            result = parsed[6]
            found = True
    if found:
        g.tile_cache[key] = result
    return result


def spawn_platform(g, minx, maxx, miny, maxy, minz, maxz, plattype):
    g.map.append(str(_round(minx)) + ":" + str(_round(maxx)) + ":" + str(_round(miny)) + ":" +
                 str(_round(maxy)) + ":" + str(_round(minz)) + ":" + str(_round(maxz)) + ":" +
                 plattype)
    g.tile_cache.clear()


def spawn_zone(g, minx, maxx, miny, maxy, minz, maxz, text):
    g.zones = []
    g.mapzones.append(str(minx) + ":" + str(maxx) + ":" + str(miny) + ":" + str(maxy) + ":" +
                      str(minz) + ":" + str(maxz) + ":" + text)
    g.ztexts.append(text)


def _box(minx, maxx, miny, maxy, minz, maxz):
    return "%s %s %s %s %s %s" % (minx, maxx, miny, maxy, minz, maxz)


class sign:
    def __init__(self, sx, sy, sz, stext):
        self.x, self.y, self.z = sx, sy, sz
        self.map = ""
        self.text = stext
        self.beeptime = 800
        self.beeptimer = timer()
        self.readtime = 2000
        self.readtimer = timer()


class text_square:
    def __init__(self, mx, my, mz, mtext):
        self.x, self.y, self.z, self.text = mx, my, mz, mtext


class _region:
    def __init__(self):
        self.minx = self.maxx = self.miny = self.maxy = self.minz = self.maxz = 0


class mapreverb(_region):
    FIELDS = ("_density", "_diffusion", "_gain", "_gainhf", "_decay_time", "_hfratio",
              "_reflections_gain", "_reflections_delay", "_late_reverb_gain",
              "_late_reverb_delay", "_air_absorption_gainhf", "_room_rolloff_factor")

    def __init__(self):
        _region.__init__(self)
        for f, v in zip(self.FIELDS, (1.0, 1.0, 0.32, 0.89, 1.49, 0.83, 0.05, 0.007, 1.26,
                                      0.011, 0.994, 0.0)):
            setattr(self, f, v)
        self._decay_hflimit = True


class mapecho(_region):
    FIELDS = ("_delay", "_LRdelay", "_damping", "_feedback", "_spread")

    def __init__(self):
        _region.__init__(self)
        for f, v in zip(self.FIELDS, (0.1, 0.1, 0.5, 0.5, -1.0)):
            setattr(self, f, v)


def load_map(g, mdata):
    g.camerawall = 1
    g.tile_cache.clear()
    g.map = []
    g.trackx = g.tracky = g.trackz = -1
    g.tracked = False
    del g.reverbs[:]
    del g.echos[:]
    del g.eaxreverbs[:]
    del g.text_squares[:]
    g.safezones, g.coors, g.camers, g.zones, g.signs = [], [], [], [], []
    g.mapzones, g.izones, g.ztexts = [], [], []
    lines = string_split(mdata, "\n", False)
    g.maploadtimer.restart()
    n = 0
    for line in lines:
        n += 1
        parsed = string_split(line, ":", True)
        try:
            word = parsed[0]
            if word == "mapname":
                g.mapname = string_replace(line, "mapname:", "", False)
            elif word in ("x", "y", "z"):
                setattr(g.me, word, int(parsed[1]))
            elif word in ("safezone", "coor", "camer") and len(parsed) > 6:
                box = _box(*(int(parsed[i]) for i in range(1, 7)))
                {"safezone": g.safezones, "coor": g.coors, "camer": g.camers}[word].append(box)
            elif word == "text_square" and len(parsed) > 4:
                x, y, z = int(parsed[1]), int(parsed[2]), int(parsed[3])
                g.text_squares.append(text_square(x, y, z, parsed[4]))
            elif word == "sign":
                x, y, z = int(parsed[1]), int(parsed[2]), int(parsed[3])
                g.signs.append(sign(x, y, z, parsed[4]))
            elif word == "camerawall":
                try:
                    g.camerawall = int(parsed[1])
                except (IndexError, ValueError):
                    pass
            elif word in ("echo", "reverb"):
                r = mapecho() if word == "echo" else mapreverb()
                bounds = [string_to_number(parsed[i]) for i in range(1, 7)]
                params = [float(parsed[7 + i]) for i in range(len(r.FIELDS))]
                r.minx, r.maxx, r.miny, r.maxy, r.minz, r.maxz = bounds
                for f, v in zip(r.FIELDS, params):
                    setattr(r, f, v)
                (g.echos if word == "echo" else g.reverbs).append(r)
            elif word == "platform":
                if len(parsed) == 8:
                    spawn_platform(g, int(parsed[1]), int(parsed[2]), int(parsed[3]),
                                   int(parsed[4]), int(parsed[5]), int(parsed[6]), parsed[7])
                elif len(parsed) == 7:
                    h = int(parsed[5])
                    spawn_platform(g, int(parsed[1]), int(parsed[2]), int(parsed[3]),
                                   int(parsed[4]), h, h, parsed[6])
            elif word == "zone":
                text = ""
                for i in range(7, len(parsed)):
                    text += parsed[i] + " "
                spawn_zone(g, int(parsed[1]), int(parsed[2]), int(parsed[3]), int(parsed[4]),
                           int(parsed[5]), int(parsed[6]), text)
                if parsed[-1] == "important":
                    g.izones.append(text + " at " + parsed[1] + ", " + parsed[3] + ", " +
                                    parsed[5])
            elif word in ("maxx", "maxy", "maxz"):
                setattr(g.max, word[3], int(parsed[1]))
        except (IndexError, ValueError, TypeError) as e:
            print("Error parsing line " + str(n) + ": " + line)
            print("  Exception: " + str(e))
    g.maploadtimer.pause()
