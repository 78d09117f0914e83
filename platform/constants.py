"""Companion constants the client sets and the sound layer reads."""
soundcard = ""      # name of the sound output device; empty for the system default
