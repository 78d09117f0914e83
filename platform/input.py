"""A modal one-line text box.

`get_input(prompt)` speaks the prompt, then collects what is typed, frame by frame, speaking
each character as it arrives. Backspace deletes the last character and speaks it, Up or Down
reads the whole text, Ctrl+V pastes the clipboard, Return (or keypad Enter) gives the text,
Escape gives the empty text. Only the window and keyboard events are served while it waits.
"""
import time

import events as _events
import speech as _speech

__all__ = ["get_input", "FRAME_DELAY"]

# A short sleep per frame lets other threads take the interpreter.
FRAME_DELAY = 0.005

_NAMES = {" ": "space", "\t": "tab", "\n": "new line"}


def _say_character(c):
    _speech.speak(_NAMES.get(c, c), True)


def _paste():
    try:
        import clipboard
        return clipboard.get_text() or ""
    except Exception:
        return ""


def get_input(prompt="", initial_text=""):
    text = list("" if initial_text is None else str(initial_text))
    _events.discard_characters()      # what was typed before the box opened is not for it
    _speech.speak("" if prompt is None else str(prompt), True)
    while True:
        _events.process_events()
        typed = _events.get_characters()
        for c in typed:
            if c in ("\r", "\n"):
                continue
            text.append(c)
            _say_character(c)
        k = _events
        ctrl = k.key_down(k.K_LCTRL) or k.key_down(k.K_RCTRL)
        if ctrl and k.key_pressed(k.K_v):
            pasted = _paste().replace("\r", "").replace("\n", " ")
            if pasted:
                text.extend(pasted)
                _speech.speak(pasted, True)
        if k.key_pressed(k.K_BACKSPACE):
            if text:
                _say_character(text.pop())
        if k.key_pressed(k.K_UP) or k.key_pressed(k.K_DOWN):
            _speech.speak("".join(text), True)
        if k.key_pressed(k.K_ESCAPE):
            return ""
        if k.key_pressed(k.K_RETURN) or k.key_pressed(k.K_KP_ENTER):
            return "".join(text)
        time.sleep(FRAME_DELAY)
