"""Direction and angle arithmetic on the tile grid.

Game axes: x grows to the east, y to the north, z upward. A heading is in degrees, clockwise
from north (0 north, 90 east). The step directions are relative to the heading: `north` is a
step forward, `south` backward, `west` to the left and `east` to the right.
"""
import math

__all__ = ["move", "calculate_theta", "getdir", "dir_to_string", "snapleft", "snapright", "north", "south", "west", "east",
           "Up", "Down", "Forward", "Backward", "Left", "Right", "vector", "heading_vector"]

north = 0
east = 90
south = 180
west = 270

Forward = 0
Backward = 1
Left = 2
Right = 3
Up = 4
Down = 5


class vector:
    def __init__(self, x=0, y=0, z=0):
        self.x = x
        self.y = y
        self.z = z

    def __repr__(self):
        return "vector(%r, %r, %r)" % (self.x, self.y, self.z)


def _whole(v):
    """Nearest whole number, halves away from zero."""
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def heading_vector(facing):
    """(dx, dy) of one step straight ahead at this heading, each -1, 0 or 1."""
    a = math.radians(float(facing))
    return _whole(math.sin(a)), _whole(math.cos(a))


def move(x, y, z, facing, direction):
    """The position one tile away from (x, y, z) in `direction` relative to `facing`.

    The step is always whole: headings between the axes give the nearest of the eight
    neighbouring tiles. z is unchanged.
    """
    dx, dy = heading_vector(float(facing) + float(direction))
    return vector(x + dx, y + dy, z)


def calculate_theta(facing):
    """The listener angle for the 3-D sound calls: the heading in radians, in [0, 2*pi).

    Straight ahead is the direction (sin(theta), cos(theta)) in game axes.
    """
    return math.radians(float(facing) % 360.0)


# The eight compass directions, clockwise from north, 45 degrees apart.
_DIRECTION_NAMES = ("north", "northeast", "east", "southeast", "south", "southwest", "west",
                    "northwest")


def getdir(facing):
    """The compass direction (0 north ... 7 northwest) nearest to the heading."""
    return int(math.floor((float(facing) % 360.0) / 45.0 + 0.5)) % 8


def dir_to_string(direction):
    """The spoken name of a compass direction; "unknown" for anything else."""
    if isinstance(direction, int) and not isinstance(direction, bool) and 0 <= direction < 8:
        return _DIRECTION_NAMES[direction]
    return "unknown"


def snapleft(facing, direction):
    """The heading, in whole degrees, of the compass direction left of `direction`."""
    return ((int(direction) - 1) % 8) * 45


def snapright(facing, direction):
    """The heading, in whole degrees, of the compass direction right of `direction`."""
    return ((int(direction) + 1) % 8) * 45
