"""The window and input library: SDL 2 through the native helper _qlsdl.

When the helper cannot be imported (not built yet) or SDL cannot start, everything here still
answers, headless: no window, no display, no focus, and a clipboard kept in this process.

While SDL looks for a display it may try Wayland, whose library prints why it cannot connect
(no session: "XDG_RUNTIME_DIR is invalid or not set") on the terminal; before SDL is first
started those lines are sent to the client's log instead (see diagnostics), at most
LIBRARY_LOG_LINES a process.

With a headless video driver (SDL_VIDEODRIVER=dummy or offscreen) no window ever receives the
input focus; there, an open, shown window that is not minimized counts as active, so that
scripted keys reach a client that only reads keys while its window is active.
"""
import threading

try:
    import _qlsdl as _native
except ImportError:
    _native = None

__all__ = ["init", "quit", "show_window", "has_window", "is_window_active", "get_active",
           "has_display", "message_box", "get_clipboard_text", "set_clipboard_text",
           "clipboard_get", "clipboard_set", "pump", "mouse_state", "available",
           "window_title", "video_driver", "window_info", "set_window_title", "flip",
           "flush_events", "screen", "serve_window", "take_close_request"]

_lock = threading.Lock()
_clipboard = ""
_title = ""

# SDL event type numbers, valid with or without the helper.
KEYDOWN = 0x300
KEYUP = 0x301
TEXTINPUT = 0x303
MOUSEMOTION = 0x400
MOUSEBUTTONDOWN = 0x401
MOUSEBUTTONUP = 0x402
WINDOWEVENT = 0x200
QUIT = 0x100
WINDOWEVENT_FOCUS_GAINED = 12
WINDOWEVENT_FOCUS_LOST = 13
WINDOWEVENT_CLOSE = 14

_HEADLESS_DRIVERS = ("dummy", "offscreen", "evdev")

LIBRARY_LOG_LINES = 50
_routed = False


def _route_library_messages():
    """Sends the window system library's own lines to the client's log, once a process."""
    global _routed
    if _routed or _native is None or not hasattr(_native, "route_library_messages"):
        return
    _routed = True
    try:
        import diagnostics
        _native.route_library_messages(diagnostics.log_descriptor(), LIBRARY_LOG_LINES)
    except Exception:
        pass


def available():
    """True when the native helper is loaded."""
    return _native is not None


def init():
    """Starts SDL; False when it cannot start (then the layer stays headless)."""
    if _native is None:
        return False
    _route_library_messages()
    try:
        return bool(_native.init())
    except Exception:
        return False


def started():
    return _native is not None and bool(_native.is_started())


def quit():
    if _native is not None:
        try:
            _native.quit()
        except Exception:
            pass
    return True


def show_window(title, width=640, height=480):
    """Opens the game window with `title`, or retitles and shows the open one."""
    global _title
    _title = "" if title is None else str(title)
    if _native is None:
        return False
    if not _native.is_started() and not init():
        return False
    try:
        return bool(_native.show_window(_title, int(width), int(height)))
    except Exception:
        return False


def has_window():
    return _native is not None and bool(_native.has_window())


def window_title():
    if _native is not None and _native.has_window():
        return _native.window_title()
    return _title


def window_info():
    """Facts about the game window; "window" is its native handle (0 when none is known)."""
    handle = 0
    if _native is not None and hasattr(_native, "window_handle"):
        try:
            handle = int(_native.window_handle())
        except Exception:
            handle = 0
    return {"window": handle}


def set_window_title(title):
    """Sets the game window's title without showing or raising it."""
    global _title
    _title = "" if title is None else str(title)
    if _native is None:
        return False
    try:
        return bool(_native.set_window_title(_title))
    except Exception:
        return False


class _surface:
    """The drawing surface of the game window (whichever window is open)."""

    def fill(self, colour):
        r, g, b = (int(c) for c in tuple(colour)[:3])
        if _native is None:
            return False
        try:
            return bool(_native.fill_window(r, g, b))
        except Exception:
            return False


screen = _surface()


def flip():
    """Presents what was drawn on the game window's surface."""
    if _native is None:
        return False
    try:
        return bool(_native.present())
    except Exception:
        return False


def flush_events():
    """Drops every event waiting for the game window."""
    if _native is not None:
        try:
            _native.flush_events()
        except Exception:
            pass


def serve_window():
    """Serves the game window while nothing reads its events (a ticket dialog is open, or a
    wait): SDL answers the window manager (its ping) as it takes the system's events in. The
    events stay queued."""
    if _native is not None:
        try:
            _native.serve_window()
        except Exception:
            pass


def take_close_request():
    """Serves the game window as serve_window does and takes the close requests (the window
    manager's Alt+F4 or close button) out of its queued events; True when there was one. The
    other events stay queued."""
    if _native is None:
        return False
    try:
        return bool(_native.take_close_request())
    except Exception:
        return False


def video_driver():
    return _native.video_driver() if _native is not None else ""


def is_window_active():
    """True while the game window has the input focus (see the module text for headless)."""
    if _native is None or not _native.has_window():
        return False
    shown, minimized, focus = _native.window_state()
    if focus:
        return True
    return shown and not minimized and _native.video_driver() in _HEADLESS_DRIVERS


get_active = is_window_active


def has_display():
    """True when a display that a person can see is there."""
    if _native is None:
        return False
    _route_library_messages()
    try:
        return bool(_native.has_display())
    except Exception:
        return False


def message_box(title, text):
    """Shows a plain information box and waits until it is closed; False when none could be
    shown."""
    if _native is None:
        return False
    try:
        return bool(_native.message_box("" if title is None else str(title),
                                        "" if text is None else str(text)))
    except Exception:
        return False


def set_clipboard_text(text):
    global _clipboard
    text = "" if text is None else str(text)
    with _lock:
        _clipboard = text
    if _native is not None and _native.is_started():
        try:
            _native.set_clipboard_text(text)
        except Exception:
            pass
    return True


def get_clipboard_text():
    if _native is not None and _native.is_started():
        try:
            value = _native.get_clipboard_text()
            if isinstance(value, str):
                return value
        except Exception:
            pass
    with _lock:
        return _clipboard


clipboard_set = set_clipboard_text
clipboard_get = get_clipboard_text


def pump():
    """Pending events as (type, code, x, y, text) tuples; [] while SDL is not running."""
    if _native is None:
        return []
    try:
        return _native.pump()
    except Exception:
        return []


def mouse_state():
    """(x, y, button mask) of the cursor in the window; zeros while SDL is not running."""
    if _native is None:
        return (0, 0, 0)
    try:
        return tuple(_native.mouse_state())
    except Exception:
        return (0, 0, 0)
