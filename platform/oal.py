"""Direct sound loading, beside the sound objects of the sound module."""
import sound as _sound

__all__ = ["LoadSound"]


def LoadSound(name):
    """A new sound object with `name` loaded (empty when the name is refused)."""
    s = _sound.sound()
    s.load(name)
    return s
