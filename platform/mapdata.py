"""Companion module of the map.

The map model itself (tiles, zones, boxes, regions and their lookups) belongs to the client.
This module gives the builder's pickers their lists: each is one text with one name a line.
A tile type names its sounds (type + "step1.ogg" ..., type + "land.ogg"); a sound name is a
sound file of the sound folder or archive without its ".ogg".

The client binds this module's public names first of all its companions.

`zones` is the zone list of the zone tracking menu: a read-only sequence of the named zone
boxes of the current map, each a text "minx:maxx:miny:maxy:minz:maxz:name" as `g.mapzones`
holds it, read afresh on every access (a new map shows at once). `get_zone_index(name)` gives
the index of the first zone of that name in it, or -1.
"""
import collections.abc

import globals as _g

__all__ = ["tiletypes", "srctypes", "doorsound", "dooropen", "doorclose", "doormovingsnd",
           "atpointsounds", "zones", "get_zone_index"]


# Floor materials, open air, the hazard and the walls (every type holding "wall" is solid).
tiletypes = "\n".join([
    "grass", "concrete", "wood", "sand", "stone", "gravel", "dirt", "snow", "carpet", "metal",
    "tile", "water", "air", "hazard", "wall", "stonewall", "woodwall", "metalwall",
])

# Ambiences and sound sources.
srctypes = "\n".join([
    "wind", "rain", "birds", "forest", "river", "sea", "fountain", "fire", "crowd", "machine",
])

# The door's loop (heard while standing by it), its open and close sounds, and the sound heard
# while it carries the player.
doorsound = "\n".join(["door", "gate", "hum"])
dooropen = "\n".join(["dooropen", "gateopen", "slideopen"])
doorclose = "\n".join(["doorclose", "gateclose", "slideclose"])
doormovingsnd = "\n".join(["doormoving", "lift", "escalator"])

# The sound a travel point plays once it has moved the player.
atpointsounds = "\n".join(["teleport", "portal", "whoosh"])


class _Zones(collections.abc.Sequence):
    """The current map's named zones, as `g.mapzones` holds them."""

    @staticmethod
    def _list():
        zones = getattr(_g, "mapzones", None)
        return zones if isinstance(zones, list) else []

    def __len__(self):
        return len(self._list())

    def __getitem__(self, index):
        return self._list()[index]

    def __repr__(self):
        return "<zones of the current map: %d>" % len(self)


zones = _Zones()


def get_zone_index(name):
    for i, record in enumerate(zones):
        if isinstance(record, str):
            fields = record.split(":")
            if len(fields) > 6 and fields[6] == name:
                return i
    return -1
