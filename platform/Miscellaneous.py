"""Game-window helpers and the program launcher of the companion layer."""
import constants
from functions import run, read_environment_variable

# `run` is offered here so that the client's bare name `run` (bound from this module after the
# host's process runner) is this launcher; `constants` is the object whose `soundcard` the
# settings reader sets.
__all__ = ["is_game_window_active", "show_game_window", "run", "read_environment_variable",
           "constants"]


def _sdl():
    import sdl
    return sdl


def show_game_window(title):
    """Opens (or retitles) the game window."""
    return _sdl().show_window(title)


def is_game_window_active():
    """True while the game window has the input focus."""
    try:
        return bool(_sdl().is_window_active())
    except Exception:
        return False
