"""Update checks of the companion layer.

The client's own version check talks to the web server; these companion checks have nothing
to do on this platform yet and return at once.
"""
__all__ = ["check", "sndcheck"]


def check():
    return None


def sndcheck():
    return None
