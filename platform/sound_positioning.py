"""Direction and distance between two points of the map.

Axes as everywhere in the game: x grows to the east, y to the north, z upwards; a heading is
in degrees clockwise from north.
"""
import math

__all__ = ["calculate_x_y_angle", "calculate_x_y_string", "get_3d_distance",
           "get_2d_distance"]

# Eight sectors of 45 degrees, the first centred straight ahead.
_DIRECTIONS = (
    "ahead",
    "ahead and to the right",
    "to the right",
    "behind and to the right",
    "behind",
    "behind and to the left",
    "to the left",
    "ahead and to the left",
)


def calculate_x_y_angle(x1, y1, x2, y2, facing=0.0):
    """Degrees in [0, 360) from the heading `facing` at (x1, y1) to the point (x2, y2),
    clockwise: 0 straight ahead, 90 to the right. The same point gives 0."""
    dx = float(x2) - float(x1)
    dy = float(y2) - float(y1)
    if dx == 0 and dy == 0:
        return 0.0
    bearing = math.degrees(math.atan2(dx, dy))
    return (bearing - float(facing)) % 360.0


def calculate_x_y_string(angle):
    """The spoken direction of a relative angle made by calculate_x_y_angle."""
    sector = int(((float(angle) % 360.0) + 22.5) // 45.0) % 8
    return _DIRECTIONS[sector]


def get_3d_distance(x1, y1, z1, x2, y2, z2):
    dx = float(x2) - float(x1)
    dy = float(y2) - float(y1)
    dz = float(z2) - float(z1)
    return math.sqrt(dx * dx + dy * dy + dz * dz)


def get_2d_distance(x1, y1, x2, y2):
    return math.hypot(float(x2) - float(x1), float(y2) - float(y1))
