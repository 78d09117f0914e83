"""Direction and angle arithmetic on the tile grid.

Game axes: x grows to the east, y to the north, z upward. A heading is in degrees, clockwise
from north (0 north, 90 east). The step directions are relative to the heading: `north` is a
step forward, `south` backward, `west` to the left and `east` to the right.
"""
import math

__all__ = ["move", "calculate_theta", "north", "south", "west", "east",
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
