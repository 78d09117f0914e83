"""Window and keyboard events, frame by frame, and a scripted keyboard for tests.

`process_events()` begins a new frame: it drains SDL's events (while SDL runs), advances the key
script and the keys queued in this process, and leaves the frame's events in `lastevents` (and
in `globals.lastevents` once the client has loaded `globals`, with the scan code of the frame's
last key that went down in `globals.current_scancode`, 0 when none did). The key queries
answer for the current frame, by physical key: the `K_*` codes are SDL scancodes.

    key_pressed(code)    the key went down in this frame
    key_down(code)       the key is held
    key_up(code)         the key is not held
    key_released(code)   the key came up in this frame
    key_holding(code, delay=500, repeat=100)
                         true in the frame the key went down, then, while it stays held, once
                         `delay` ms after that and every `repeat` ms after that
    get_characters()     the text typed since its previous call
    key_repeat(code, delay=500, repeat=100).pressing()
                         the same test as key_holding, as an object kept for one key
    current_scancode     the code of the key that went down last in this frame, 0 when none
                         (also in `globals.current_scancode` once the client has loaded it)

Frames begin QL_FRAME_MS (5) milliseconds apart while the player is at the keyboard, and
QL_IDLE_FRAME_MS (20; 0 turns it off) apart once QL_IDLE_AFTER_MS (1000) have passed without
an event or a held key, unless `keep_short_pace()` (set by the client: timed world activity
such as a ride or a fall is under way) says otherwise. The wait of such a long frame is
offered to `serve_between_frames(seconds)` (set by the client: voice on its way is taken as
it comes meanwhile). A key or button that goes down and comes up between two frames is held
in the first and comes up in the next.

A loop that reads keys but never calls process_events (it calls only get_characters between its
key tests) still sees new frames: get_characters starts the next frame itself when no frame was
started since its previous call.

A close request of the game window (the window manager's Alt+F4 or close button, which take
the key from the window) is Alt+F4 on whatever screen reads the keys: F4 goes down in that
frame, with the Alt key the player holds, or the left one when none is held; one request a
frame.

Mouse: `mouse_x`, `mouse_y` (cursor in the window, pixels), `mouse_down(button)`,
`mouse_pressed(button)`, `mouse_released(button)` with SDL's button numbers (1 left, 2 middle,
3 right); `get_mouse_position()`. Every event in `lastevents` has `type` (SDL's number, see
KEYDOWN, KEYUP, TEXTINPUT, MOUSEMOTION, MOUSEBUTTONDOWN, MOUSEBUTTONUP, WINDOWEVENT, QUIT),
and as it applies `key`, `button`, `x`, `y`, `text`.

The key script (key_script.py)
------------------------------
The environment value QL_KEY_SCRIPT names a text file of steps that this module plays at its
frames (read at the first frame); in-process tests queue the same steps with
`push_keys([...])` (a key code stands for "key" of that key) or change a key at the next frame
with `inject_key(code, down)` and `inject_text(text)`. key_script.py describes the steps.
"""
import collections
import os
import sys
import threading
import time

import key_script as _key_script
import sdl as _sdl

# -- key codes (SDL scancodes) ----------------------------------------------------------------
_CODES = {}
for _i, _c in enumerate("abcdefghijklmnopqrstuvwxyz"):
    _CODES["K_" + _c] = 4 + _i
for _i, _c in enumerate("123456789"):
    _CODES["K_" + _c] = 30 + _i
_CODES["K_0"] = 39
for _i in range(12):
    _CODES["K_F%d" % (_i + 1)] = 58 + _i
_CODES.update({
    "K_RETURN": 40, "K_ESCAPE": 41, "K_BACKSPACE": 42, "K_TAB": 43, "K_SPACE": 44,
    "K_MINUS": 45, "K_EQUALS": 46, "K_LEFTBRACKET": 47, "K_RIGHTBRACKET": 48,
    "K_BACKSLASH": 49, "K_SEMICOLON": 51, "K_QUOTE": 52, "K_BACKQUOTE": 53, "K_COMMA": 54,
    "K_PERIOD": 55, "K_SLASH": 56, "K_CAPSLOCK": 57, "K_PRINT": 70, "K_SCROLLOCK": 71,
    "K_PAUSE": 72, "K_INSERT": 73, "K_HOME": 74, "K_PAGEUP": 75, "K_DELETE": 76, "K_END": 77,
    "K_PAGEDOWN": 78, "K_RIGHT": 79, "K_LEFT": 80, "K_DOWN": 81, "K_UP": 82,
    "K_NUMLOCK": 83, "K_KP_DIVIDE": 84, "K_KP_MULTIPLY": 85, "K_KP_MINUS": 86,
    "K_KP_PLUS": 87, "K_KP_ENTER": 88, "K_KP_PERIOD": 99, "K_APPLICATION": 101,
    "K_LCTRL": 224, "K_LSHIFT": 225, "K_LALT": 226, "K_LGUI": 227, "K_RCTRL": 228,
    "K_RSHIFT": 229, "K_RALT": 230, "K_RGUI": 231,
})
for _i in range(1, 10):
    _CODES["K_KP%d" % _i] = 88 + _i
_CODES["K_KP0"] = 98
# Other spellings of the same keys.
_ALIASES = {"K_APOSTROPHE": "K_QUOTE", "K_GRAVE": "K_BACKQUOTE", "K_ENTER": "K_RETURN",
            "K_ESC": "K_ESCAPE", "K_PAGE_UP": "K_PAGEUP", "K_PAGE_DOWN": "K_PAGEDOWN"}
for _i in range(10):
    _ALIASES["K_KP_%d" % _i] = "K_KP%d" % _i
for _alias, _name in _ALIASES.items():
    _CODES[_alias] = _CODES[_name]
globals().update(_CODES)

KEYDOWN = _sdl.KEYDOWN
KEYUP = _sdl.KEYUP
TEXTINPUT = _sdl.TEXTINPUT
MOUSEMOTION = _sdl.MOUSEMOTION
MOUSEBUTTONDOWN = _sdl.MOUSEBUTTONDOWN
MOUSEBUTTONUP = _sdl.MOUSEBUTTONUP
WINDOWEVENT = _sdl.WINDOWEVENT
QUIT = _sdl.QUIT

__all__ = sorted(_CODES) + [
    "process_events", "key_pressed", "key_down", "key_up", "key_released", "key_holding",
    "get_characters", "discard_characters", "lastevents", "mouse_down", "mouse_pressed",
    "mouse_released", "get_mouse_position", "push_keys", "key_repeat", "inject_key", "inject_text",
    "key_code",
    "KEYDOWN", "KEYUP", "TEXTINPUT", "MOUSEMOTION", "MOUSEBUTTONDOWN", "MOUSEBUTTONUP",
    "WINDOWEVENT", "QUIT"]

# The most text kept for get_characters while nobody asks for it.
CHARACTER_LIMIT = 4096
SCRIPT_TIMEOUT_EXIT = _key_script.SCRIPT_TIMEOUT_EXIT


class event:
    """One event of a frame."""

    def __init__(self, type, key=0, button=0, x=0, y=0, text="", repeat=False):
        self.type = type
        self.key = key
        self.scancode = key
        self.button = button
        self.x = x
        self.y = y
        self.pos = (x, y)
        self.text = text
        self.repeat = repeat

    def __repr__(self):
        return "<event %#x key=%d button=%d text=%r>" % (self.type, self.key, self.button,
                                                         self.text)


# -- frame state --------------------------------------------------------------------------------
frame = 0
lastevents = []
current_scancode = 0
mouse_x = 0
mouse_y = 0

_held = set()
_pressed = set()
_released = set()
_press_time = {}
_tapped = set()            # keys a script pressed for one frame
_mouse_held = set()
_mouse_pressed = set()
_mouse_released = set()
_mouse_tapped = set()
_characters = []
_character_count = 0
_frame_since_characters = False
_holding = {}
_holding_live = set()       # keys of _holding whose state is not (frame, False, None)

_queue_lock = threading.Lock()
_raw = collections.deque()      # (kind, value) changes from inject_key / inject_text
_script_loaded = False


def key_code(name):
    """The code of a key name of the script ("RETURN", "K_a", "lshift", "40")."""
    if isinstance(name, int) and not isinstance(name, bool):
        return name
    text = str(name).strip()
    if text.lstrip("-").isdigit():
        return int(text)
    base = text[2:] if text[:2].upper() == "K_" else text
    for candidate in ("K_" + base, "K_" + base.upper(), "K_" + base.lower()):
        if candidate in _CODES:
            return _CODES[candidate]
    raise ValueError("unknown key name %r" % (name,))


# -- keyboard queries -----------------------------------------------------------------------
def key_pressed(code):
    return code in _pressed


def key_down(code):
    return code in _held


def key_up(code):
    return code not in _held


def key_released(code):
    return code in _released


def key_holding(code, delay=500, repeat=100):
    key = (code, delay, repeat)
    state = _holding.get(key)
    if state is not None and state[0] == frame:
        return state[1]
    if code not in _pressed and code not in _held:
        # Up: no repeat is pending. A state that says so already is left as it is (asked again
        # in this frame, it gives the same answer).
        if state is None or state[1] or state[2] is not None:
            _holding[key] = (frame, False, None)
            if state is not None:
                _set_holding_live(key, False)
        return False
    fire = False
    next_time = state[2] if state is not None else None
    if code in _pressed:
        fire = True
        next_time = _press_time.get(code, time.monotonic()) + max(0, delay) / 1000.0
    elif code in _held:
        now = time.monotonic()
        if next_time is None:
            next_time = _press_time.get(code, now) + max(0, delay) / 1000.0
        if now >= next_time:
            fire = True
            next_time = now + max(1, repeat) / 1000.0
    else:
        next_time = None
    _holding[key] = (frame, fire, next_time)
    _set_holding_live(key, fire or next_time is not None)
    return fire


def _set_holding_live(key, live):
    # Notes whether the state of `key` still says more than "up, nothing pending": only while
    # none does, and no key is held or went down, is every answer of key_holding False.
    if live:
        _holding_live.add(key)
    else:
        _holding_live.discard(key)
    key_state[HOLDING_LIVE] = 1 if _holding_live else 0


# The queries above as this module defines them. The client's native code answers a bare name
# that still holds one of these from `key_state`, without a call per key (key_holding only while
# its answer is False for every key, see below); a name that holds anything else (a test's
# stand-in) is called.
native_queries = (key_pressed, key_down, key_up, key_released, key_holding)

# The key state the queries above answer from, kept in step with it: one byte for each scancode
# below 512 (1 held, 2 went down in this frame, 4 came up in this frame), then three bytes that
# are 1 while any key at all is held, went down in this frame, or came up in it (codes past 511
# too), and one that is 1 while key_holding keeps a state of some key other than "up, no
# repeat pending" (while it is 0 and no key is held or went down, key_holding answers False for
# every key and changes nothing that a later answer depends on). Changed in place and never
# replaced, so a reader may keep the object.
STATE_CODES = 512
ANY_HELD, ANY_PRESSED, ANY_RELEASED = STATE_CODES, STATE_CODES + 1, STATE_CODES + 2
HOLDING_LIVE = STATE_CODES + 3
key_state = bytearray(STATE_CODES + 4)


def _mark(code, add, remove=0):
    if isinstance(code, int) and 0 <= code < STATE_CODES:
        key_state[code] = (key_state[code] & ~remove) | add


def _summarise():
    key_state[ANY_HELD] = 1 if _held else 0
    key_state[ANY_PRESSED] = 1 if _pressed else 0
    key_state[ANY_RELEASED] = 1 if _released else 0


def key_flags():
    """The current frame's key state, one byte for each scancode below 512: 1 held, 2 went down
    in this frame, 4 came up in this frame. It changes only when a frame begins."""
    return bytes(key_state[:STATE_CODES])


class key_repeat:
    """One key that counts as pressed when it goes down and again at a repeat rate while held."""

    def __init__(self, code, delay=500, repeat=100):
        self.code, self.delay, self.repeat = code, delay, repeat

    def pressing(self):
        return key_holding(self.code, self.delay, self.repeat)


def get_characters():
    """The text typed since the previous call; '' when none."""
    global _frame_since_characters, _character_count
    if not _frame_since_characters:
        process_events()
    _frame_since_characters = False
    text = "".join(_characters)
    _characters.clear()
    _character_count = 0
    return text


def discard_characters():
    """Forgets the text typed so far without starting a frame."""
    global _character_count
    _characters.clear()
    _character_count = 0


def mouse_down(button):
    return button in _mouse_held


def mouse_pressed(button):
    return button in _mouse_pressed


def mouse_released(button):
    return button in _mouse_released


def get_mouse_position():
    return (mouse_x, mouse_y)


# -- changing the state -----------------------------------------------------------------------
def _press(code, events):
    if code in _held:
        return
    _held.add(code)
    _pressed.add(code)
    _mark(code, 3)
    _summarise()
    _press_time[code] = time.monotonic()
    events.append(event(KEYDOWN, key=code))


def _release(code, events):
    if code not in _held:
        return
    _held.discard(code)
    _released.add(code)
    _mark(code, 4, 1)
    _summarise()
    events.append(event(KEYUP, key=code))


def _type(text, events):
    global _character_count
    if not text:
        return
    _characters.append(text)
    _character_count += len(text)
    while _character_count > CHARACTER_LIMIT and len(_characters) > 1:
        _character_count -= len(_characters.pop(0))
    events.append(event(TEXTINPUT, text=text))


def _mouse(button, down, events):
    if down:
        if button in _mouse_held:
            return
        _mouse_held.add(button)
        _mouse_pressed.add(button)
        events.append(event(MOUSEBUTTONDOWN, button=button, x=mouse_x, y=mouse_y))
    else:
        if button not in _mouse_held:
            return
        _mouse_held.discard(button)
        _mouse_released.add(button)
        events.append(event(MOUSEBUTTONUP, button=button, x=mouse_x, y=mouse_y))


def _release_all(events):
    for code in list(_held):
        _release(code, events)
    for button in list(_mouse_held):
        _mouse(button, False, events)


def release_held():
    """Lets go of every key and button held, as a loss of the window's focus does, for a
    window that gave its keys to another one (a dialog) and had its pending events dropped."""
    _release_all([])


_MODIFIERS = frozenset((K_LCTRL, K_LSHIFT, K_LALT, K_LGUI, K_RCTRL, K_RSHIFT, K_RALT, K_RGUI))


def _apply_native(events):
    global mouse_x, mouse_y
    close_requested = False
    # A key or button that goes down and comes up between two frames (a quick tap, or one sent
    # by a program) is held in the frame it went down in and comes up at the next, as a key of
    # the script does: a loop that tests whether the key is held still sees it once.
    for kind, code, x, y, text in _sdl.pump():
        if kind == KEYDOWN:
            if x:              # auto-repeat: the key is already held
                continue
            _tapped.discard(code)
            _press(code, events)
        elif kind == KEYUP:
            # A modifier let go in the frame its key went down (Alt and F4 pressed quickly, or
            # by a program, reach a busy client in one report) still holds that key's frame.
            if code in _pressed or (_pressed and code in _MODIFIERS):
                _tapped.add(code)
            else:
                _release(code, events)
        elif kind == TEXTINPUT:
            _type(text, events)
        elif kind in (MOUSEBUTTONDOWN, MOUSEBUTTONUP):
            mouse_x, mouse_y = x, y
            down = kind == MOUSEBUTTONDOWN
            if down:
                _mouse_tapped.discard(code)
            elif code in _mouse_pressed:
                _mouse_tapped.add(code)
                continue
            _mouse(code, down, events)
        elif kind == MOUSEMOTION:
            mouse_x, mouse_y = x, y
            events.append(event(MOUSEMOTION, x=x, y=y))
        elif kind == WINDOWEVENT:
            events.append(event(WINDOWEVENT, key=code, x=x, y=y))
            if code == _sdl.WINDOWEVENT_FOCUS_LOST:
                # Keys let go while another window has the focus never send their key-up.
                _release_all(events)
            elif code == _sdl.WINDOWEVENT_CLOSE:
                close_requested = True
        elif kind == QUIT:
            # SDL follows the close request of its last window with this one.
            events.append(event(QUIT))
            close_requested = True
    if close_requested:
        _close_request(events)


def _close_request(events):
    # The window manager keeps the F4 of its Alt+F4 to itself and asks the window to close
    # instead; the Alt key went to the window as usual, and may have come up again already.
    alt = next((c for c in (K_LALT, K_RALT) if c in _held), None)
    if alt is None:
        alt = next((c for c in (K_LALT, K_RALT) if c in _released), K_LALT)
        _ScriptKeyboard.tap(alt, events)
    _ScriptKeyboard.tap(K_F4, events)


# -- the key script -----------------------------------------------------------------------------
class _ScriptKeyboard:
    """What the key script may do to this frame's state (key_script.Script drives it)."""

    @staticmethod
    def tap(code, events):
        _press(code, events)
        _tapped.add(code)

    @staticmethod
    def hold(code, events):
        _tapped.discard(code)
        _press(code, events)

    @staticmethod
    def release(code, events):
        _release(code, events)

    @staticmethod
    def type(text, events):
        _type(text, events)

    @staticmethod
    def move_mouse(x, y, events):
        global mouse_x, mouse_y
        mouse_x, mouse_y = x, y
        events.append(event(MOUSEMOTION, x=mouse_x, y=mouse_y))

    @staticmethod
    def mouse(button, down, events):
        _mouse(button, down, events)

    @staticmethod
    def click(button, events):
        _mouse(button, True, events)
        _mouse_tapped.add(button)


_script = _key_script.Script(key_code, _ScriptKeyboard())


def load_script(path):
    """Reads a key script file and queues its steps; gives how many were queued."""
    return _script.load(path)


def push_keys(steps):
    """Queues script steps: key codes (pressed for one frame each) or script lines."""
    _script.push(steps)


def pending_steps():
    return _script.pending()


def inject_key(code, down=True):
    """Puts a key down (held until injected up) or up at the next frame."""
    with _queue_lock:
        _raw.append(("key", (key_code(code), bool(down))))


def inject_text(text):
    with _queue_lock:
        _raw.append(("text", str(text)))


def clear():
    """Forgets every key, character, queued step and script position (for tests)."""
    global _character_count, _script_loaded, lastevents
    _script.reset()
    with _queue_lock:
        _raw.clear()
    for s in (_held, _pressed, _released, _tapped, _mouse_held, _mouse_pressed,
              _mouse_released, _mouse_tapped):
        s.clear()
    key_state[:] = bytes(len(key_state))
    _press_time.clear()
    _holding.clear()
    _holding_live.clear()
    _characters.clear()
    _character_count = 0
    _script_loaded = True
    lastevents = []


def _apply_raw(events):
    # Looked at without the lock first: a change queued meanwhile is taken at the next frame.
    if not _raw:
        return
    while True:
        with _queue_lock:
            if not _raw:
                return
            kind, value = _raw.popleft()
        if kind == "key":
            code, down = value
            if down:
                _tapped.discard(code)
                _press(code, events)
            else:
                _release(code, events)
        else:
            _type(value, events)


# -- the frame ----------------------------------------------------------------------------------
# Frames begin at least FRAME_MS milliseconds apart: a loop that does nothing but wait for a key
# (a message box, a menu, the play loop) then leaves the processor, and the other threads, alone.
# While the player is at the keyboard (a key or button held, or any event in the last
# IDLE_AFTER_MS) that is the whole pace. Once nothing has happened for that long, frames begin
# IDLE_FRAME_MS apart, until the next event: a player who stands listening costs a quarter of
# the wake-ups, and the first key after the pause is seen at most that much later. Every timed
# check of a loop still runs, on the first frame after its time has come.
FRAME_MS = float(os.environ.get("QL_FRAME_MS", "5"))
IDLE_FRAME_MS = float(os.environ.get("QL_IDLE_FRAME_MS", "20"))
IDLE_AFTER_MS = float(os.environ.get("QL_IDLE_AFTER_MS", "1000"))
_last_frame_start = 0.0
_last_activity = 0.0
# A function the client sets: true while the world has timed work of its own (a ride, a fall),
# which the long pace would slow down. Asked only once the long pace would begin.
keep_short_pace = None
# A function the client sets for what must not wait for the next frame although the frames
# keep their long pace (voice on its way to the player's voice worker): given the wait of a
# frame of the long pace, in seconds, it either returns false at once (nothing to serve: the
# pace sleeps) or spends the wait serving and returns true once the frame is due. An error it
# raises reaches the caller of process_events, as one raised by a loop's own work would.
serve_between_frames = None


def _world_busy():
    busy = keep_short_pace
    if busy is None:
        return False
    try:
        return bool(busy())
    except Exception:
        return False


def _frame_period(now):
    """The least time, in seconds, from the start of the frame before to that of the next."""
    if (IDLE_FRAME_MS > FRAME_MS and (now - _last_activity) * 1000.0 >= IDLE_AFTER_MS
            and not _world_busy()):
        return IDLE_FRAME_MS / 1000.0
    return FRAME_MS / 1000.0


def _pace():
    global _last_frame_start
    now = time.monotonic()
    period = _frame_period(now)
    # Never more than one period, whatever the start of the frame before says.
    wait = min(_last_frame_start + period - now, period)
    if wait > 0:
        serve = serve_between_frames
        if serve is not None and period * 1000.0 > FRAME_MS and serve(wait):
            now = max(now + wait, time.monotonic())
        else:
            time.sleep(wait)
            now += wait
    _last_frame_start = now


def process_events():
    """Begins a new frame; returns the frame's events."""
    global frame, lastevents, current_scancode, _frame_since_characters, _script_loaded
    global _last_activity
    _pace()
    frame += 1
    _frame_since_characters = True
    # A frame of a player who touches nothing finds every one of these empty.
    if _pressed or _released:
        for code in _pressed:
            _mark(code, 0, 2)
        for code in _released:
            _mark(code, 0, 4)
        _pressed.clear()
        _released.clear()
        _summarise()
    if _mouse_pressed:
        _mouse_pressed.clear()
    if _mouse_released:
        _mouse_released.clear()
    events = []
    if _tapped:
        for code in list(_tapped):
            _release(code, events)
        _tapped.clear()
    if _mouse_tapped:
        for button in list(_mouse_tapped):
            _mouse(button, False, events)
        _mouse_tapped.clear()
    _apply_native(events)
    if not _script_loaded:
        _script_loaded = True
        path = os.environ.get("QL_KEY_SCRIPT")
        if path:
            load_script(path)
    _script.advance(events)
    _apply_raw(events)
    if events or _held or _mouse_held:
        _last_activity = time.monotonic()
    lastevents = events
    current_scancode = 0
    for ev in events:
        if ev.type == KEYDOWN and not ev.repeat:
            current_scancode = ev.key
    g = sys.modules.get("globals")
    if g is not None:
        try:
            g.lastevents = events
            g.current_scancode = current_scancode
        except Exception:
            pass
    return events
