"""The spoken list menu.

A `menu` holds items that are presented by speech (`add_item_tts`) or by a sound file
(`add_item`). `run(intro, interrupt=True, start=None)` plays `open_sound`, speaks the intro
and waits, frame by frame, until the player chooses (the 1-based position is returned) or
leaves (0). Each frame: the window and keyboard events, then `callback(menu)` and
`callback2(menu)` (each once), then the keys, then a pause of `FRAME_DELAY`. When a callback
runs a modal screen of its own (its frames pass meanwhile), the menu leaves the keys of the
frame that screen ended on alone.

Keys, as the options allow (Up, Down, Home and End only while no Alt key is held):
    Up / Down              previous / next item (`enable_up_and_down`); with nothing focused,
                           Down goes to the first item, Up to the last (first without `wrap`)
    Left / Right           the same (`enable_left_and_right` or `enable_side_scrolling`)
    Home / End             first / last item (`enable_home_and_end`)
    a typed character      the next item whose text starts with it, case-insensitively,
                           searching round the list (`enable_first_letter_navigation`)
    Return, keypad Enter   choose the focused item (`enable_enter`; with `select_with_enter`
                           off, Space chooses in their place)
    Escape                 leave (`allow_escape`)
Moving past an end wraps round with `wrap_sound` when `wrap` is on; otherwise it plays
`edge_sound` and, with `repeat_items_at_edges`, presents the item again. A move plays
`click_sound`; a choice plays `enter_sound`. `speak_position_information` adds "n of count" to
a spoken item; in `store` mode the amount in `storeamounts` follows the item.

A callback may change `items` and `position`; the menu goes on with them. Setting `running` to
false while `run` waits (or emptying the menu with `reset`) makes `run` return 0. A callback
ends the menu itself with `choose(position)` or `cancel()`. `run` may be entered again from a
callback (a menu opened by the world tick); the inner run ends before the outer one goes on.

`start`, when above 0, focuses that 0-based item before the first frame; otherwise the menu
opens on `position` as the caller left it (-1: nothing focused).

`reset(True)` empties the menu and puts back every option, sound and callback to its default;
`reset(False)` only empties the items.

Two ready callbacks: `storemenuclb` (store mode: Right or Page Up adds one of the focused
item, Left or Page Down takes one away, Return buys when something was picked) and `plm` (plays
a footstep preview of the focused tile type whenever the focus moves).
"""
import time

import events as _events
import sound as _sound
import speech as _speech

__all__ = ["menu", "menu_item", "storemenuclb", "plm", "FRAME_DELAY", "STORE_LIMIT"]

FRAME_DELAY = 0.005
STORE_LIMIT = 999


class menu_item:
    def __init__(self, text, name, is_tts=True, sound_file=""):
        self.text = "" if text is None else str(text)
        self.name = name
        self.is_tts = is_tts
        self.sound_file = sound_file

    def __repr__(self):
        return "<menu_item %r %r>" % (self.text, self.name)


_DEFAULTS = {
    "open_sound": "", "enter_sound": "", "click_sound": "", "wrap_sound": "",
    "edge_sound": "",
    "enable_up_and_down": True, "enable_left_and_right": False,
    "enable_side_scrolling": False, "enable_home_and_end": True,
    "enable_first_letter_navigation": True, "wrap": False, "repeat_items_at_edges": False,
    "submenu": False, "allow_escape": True, "select_with_enter": True, "enable_enter": True,
    "speak_position_information": False, "store": False, "loop": False,
    "callback": None, "callback2": None,
}


class _Run:
    """The result slot of one call of `run`."""

    def __init__(self):
        self.result = None
        self.stopped = False     # ended because `running` was set false


class menu:
    def __init__(self):
        self.items = []
        self.position = -1
        self.running = False
        self.storeitems = []
        self.storeamounts = []
        self._runs = []
        self._item_sound = None
        self._plm_last = None
        for key, value in _DEFAULTS.items():
            setattr(self, key, value)

    # -- filling ------------------------------------------------------------------------
    def reset(self, everything=True):
        self.items = []
        self.position = -1
        self._plm_last = None
        if everything:
            for key, value in _DEFAULTS.items():
                setattr(self, key, value)
            self.storeitems = []
            self.storeamounts = []
        return True

    def add_item_tts(self, text, name=None, *rest):
        self.items.append(menu_item(text, name, True))
        return len(self.items)

    def add_item(self, sound_file, name=None, *rest):
        self.items.append(menu_item(name if isinstance(name, str) else "", name, False,
                                    "" if sound_file is None else str(sound_file)))
        return len(self.items)

    def get_item_name(self, position):
        """The name of the item at a 1-based position; '' for a position that holds none."""
        try:
            index = int(position) - 1
        except (TypeError, ValueError):
            return ""
        if 0 <= index < len(self.items):
            return self.items[index].name
        return ""

    def get_item_count(self):
        return len(self.items)

    # -- sounds and presentation --------------------------------------------------------
    def play(self, sound_file):
        """Plays a sound file through the menu; the empty name plays nothing."""
        if not sound_file:
            return False
        s = _sound.sound()
        if not s.load(sound_file):
            return False
        s.player.stationary = True
        s.player.alhrtf = False
        s.play()
        return s

    def _present(self):
        if not 0 <= self.position < len(self.items):
            return
        item = self.items[self.position]
        if not item.is_tts:
            if self._item_sound is not None:
                self._item_sound.stop()
            self._item_sound = self.play(item.sound_file) or None
            return
        text = item.text
        if self.store and self.position < len(self.storeamounts):
            text = "%s, %s" % (text, self.storeamounts[self.position])
        if self.speak_position_information:
            text = "%s, %d of %d" % (text, self.position + 1, len(self.items))
        _speech.speak(text, True)

    # -- moving -------------------------------------------------------------------------
    def _move_to(self, index, sound_file):
        self.position = index
        self.play(sound_file)
        self._present()

    def _step(self, direction):
        count = len(self.items)
        if count == 0:
            return
        if self.position < 0:
            if direction > 0 or not self.wrap:
                self._move_to(0, self.click_sound)
            else:
                self._move_to(count - 1, self.click_sound)
            return
        target = self.position + direction
        if 0 <= target < count:
            self._move_to(target, self.click_sound)
        elif self.wrap:
            self._move_to(target % count, self.wrap_sound)
        else:
            self.play(self.edge_sound)
            if self.repeat_items_at_edges:
                self._present()

    def _edge(self, index):
        if not self.items:
            return
        if self.position == index:
            self.play(self.edge_sound)
            if self.repeat_items_at_edges:
                self._present()
        else:
            self._move_to(index, self.click_sound)

    def _letter(self, typed):
        count = len(self.items)
        if not typed or count == 0:
            return
        wanted = typed[0].lower()
        for step in range(1, count + 1):
            index = (self.position + step) % count if self.position >= 0 else step - 1
            if self.items[index].text[:1].lower() == wanted:
                self._move_to(index, self.click_sound)
                return

    # -- ending from a callback ---------------------------------------------------------
    def choose(self, position=None):
        """Ends the innermost run with the 1-based `position` (the focused item by default)."""
        if not self._runs:
            return False
        if position is None:
            position = self.position + 1
        self._runs[-1].result = max(0, int(position))
        return True

    def cancel(self):
        if not self._runs:
            return False
        self._runs[-1].result = 0
        return True

    # -- the modal loop -----------------------------------------------------------------
    def run(self, intro="", interrupt=True, start=None):
        this = _Run()
        outer_running = self.running
        self._runs.append(this)
        self.running = True
        try:
            return self._loop(this, intro, interrupt, start)
        finally:
            self._runs.pop()
            # A stop meant for this menu is meant for the menus around it as well.
            self.running = bool(self._runs) and outer_running and not this.stopped

    def _loop(self, this, intro, interrupt, start):
        k = _events
        if start is not None:
            try:
                start = int(start)
            except (TypeError, ValueError):
                start = 0
            if 0 < start < len(self.items):
                self.position = start
        if self.position >= len(self.items):
            self.position = len(self.items) - 1
        self.play(self.open_sound)
        if intro:
            _speech.speak(str(intro), bool(interrupt))
        if self.position >= 0:
            self._present()
        _events.discard_characters()   # nothing typed before the menu opened moves it
        while True:
            _events.process_events()
            typed = _events.get_characters()
            frame = _events.frame
            for hook in ("callback", "callback2"):
                fn = getattr(self, hook)
                if fn is not None:
                    fn(self)
                if this.result is not None:
                    return self._finish(this.result)
            if not self.running:
                this.stopped = True
                return 0
            if _events.frame != frame:
                # A callback ran a modal screen of its own; the keys of the frame it ended on
                # (the Escape that closed it, say) were meant for that screen, not this menu.
                time.sleep(FRAME_DELAY)
                continue
            if self.position >= len(self.items):
                self.position = len(self.items) - 1
            # Alt with an arrow, Home or End belongs to the callbacks (the inventory moves
            # the focused item with it and puts the focus where the item went).
            if k.key_down(k.K_LALT) or k.key_down(k.K_RALT):
                pass
            elif self.enable_up_and_down:
                if k.key_pressed(k.K_UP):
                    self._step(-1)
                if k.key_pressed(k.K_DOWN):
                    self._step(1)
            if self.enable_left_and_right or self.enable_side_scrolling:
                if k.key_pressed(k.K_LEFT):
                    self._step(-1)
                if k.key_pressed(k.K_RIGHT):
                    self._step(1)
            if self.enable_home_and_end and not (k.key_down(k.K_LALT) or
                                                 k.key_down(k.K_RALT)):
                if k.key_pressed(k.K_HOME):
                    self._edge(0)
                if k.key_pressed(k.K_END):
                    self._edge(len(self.items) - 1)
            if self.enable_first_letter_navigation and typed:
                self._letter(typed.strip() or typed)
            if self.enable_enter and 0 <= self.position < len(self.items):
                if self.select_with_enter:
                    chosen = k.key_pressed(k.K_RETURN) or k.key_pressed(k.K_KP_ENTER)
                else:
                    chosen = k.key_pressed(k.K_SPACE)
                if chosen:
                    return self._finish(self.position + 1)
            if self.allow_escape and k.key_pressed(k.K_ESCAPE):
                return 0
            time.sleep(FRAME_DELAY)

    def _finish(self, result):
        if result > 0:
            self.play(self.enter_sound)
        return result


def storemenuclb(m):
    """Per-frame callback of a store: changes the amount of the focused item and buys."""
    k = _events
    index = m.position
    if 0 <= index < len(m.storeamounts):
        amount = m.storeamounts[index]
        if k.key_pressed(k.K_RIGHT) or k.key_pressed(k.K_PAGEUP):
            if amount < STORE_LIMIT:
                m.storeamounts[index] = amount + 1
                _speech.speak(str(amount + 1), True)
            else:
                m.play(m.edge_sound)
        if k.key_pressed(k.K_LEFT) or k.key_pressed(k.K_PAGEDOWN):
            if amount > 0:
                m.storeamounts[index] = amount - 1
                _speech.speak(str(amount - 1), True)
            else:
                m.play(m.edge_sound)
    if k.key_pressed(k.K_RETURN) or k.key_pressed(k.K_KP_ENTER):
        if any(a for a in m.storeamounts):
            m.choose(max(0, m.position) + 1)
        else:
            _speech.speak("Nothing picked yet. Use left and right arrows to choose amounts.",
                          True)


def plm(m):
    """Per-frame callback of the platform-type picker: a footstep of the focused type is heard
    each time the focus moves to another item."""
    index = m.position
    last = getattr(m, "_plm_last", None)
    m._plm_last = index
    if index == last or not 0 <= index < len(m.items):
        return
    name = m.items[index].name
    if isinstance(name, str) and name:
        m.play(name + "step1.ogg")
