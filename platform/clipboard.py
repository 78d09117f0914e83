"""The clipboard: the system's (through SDL) while the game window exists, else one in-process text.

The in-process copy is always kept, so a copy followed by a paste works without a window too.
"""
import threading

__all__ = ["set_text", "get_text"]

_lock = threading.Lock()
_text = ""


def _sdl():
    """The sdl module when a window or display can serve the system clipboard, else None."""
    try:
        import sdl
    except Exception:
        return None
    try:
        probe = getattr(sdl, "has_window", None) or getattr(sdl, "has_display", None)
        if probe is None or not probe():
            return None
    except Exception:
        return None
    return sdl


def set_text(text):
    global _text
    text = "" if text is None else str(text)
    with _lock:
        _text = text
    s = _sdl()
    if s is not None:
        try:
            s.set_clipboard_text(text)
        except Exception:
            pass
    return True


def get_text():
    s = _sdl()
    if s is not None:
        try:
            value = s.get_clipboard_text()
            if isinstance(value, str):
                return value
        except Exception:
            pass
    with _lock:
        return _text
