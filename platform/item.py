"""Map items (`g.mapitems`): things lying on a map, heard by their beacons."""
import globals as _g
from timer import timer as _timer

__all__ = ["map_item_record", "spawn_mapitem", "remove_mapitem"]


class map_item_record:
    def __init__(self, x, y, z, map, itemid):
        self.x = x
        self.y = y
        self.z = z
        self.map = map
        self.itemid = itemid
        self.beeptimer = _timer()

    def __repr__(self):
        return "map_item_record(%r at %r, %r, %r on %r)" % (self.itemid, self.x, self.y,
                                                            self.z, self.map)


def spawn_mapitem(x, y, z, map, itemid):
    rec = map_item_record(x, y, z, map, itemid)
    _g.mapitems.append(rec)
    return rec


def remove_mapitem(itemid):
    """Removes every map item with that number; how many were removed."""
    before = len(_g.mapitems)
    _g.mapitems[:] = [it for it in _g.mapitems if it.itemid != itemid]
    return before - len(_g.mapitems)
