"""Companion module of the map.

The map model itself (tiles, zones, boxes, regions and their lookups) belongs to the client.
This module gives the builder's pickers their lists: each is one text with one name a line.
A tile type names its sounds (type + "step1.ogg" ..., type + "land.ogg"); a sound name is a
sound file of the sound folder or archive without its ".ogg".
"""
__all__ = ["tiletypes", "srctypes", "doorsound", "dooropen", "doorclose", "doormovingsnd",
           "atpointsounds"]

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
