"""Player objects of the other players present (`g.players`)."""
import threading as _threading

import globals as _g
from timer import timer as _timer

__all__ = ["player_record", "spawn_player", "remove_player", "update_player_coordinates",
           "BEACON_PERIOD_MS", "VOICE_SAMPLE_RATE"]

BEACON_PERIOD_MS = 2000
VOICE_SAMPLE_RATE = 48000


class player_record:
    """One player. The voice buffer and source names (`albuf2`, `alsrc2`) are absent until the
    voice set-up makes them."""

    def __init__(self, x, y, z, map, name):
        self.x = x
        self.y = y
        self.z = z
        self.map = map
        self.name = name
        self.died = False
        self.btimer = _timer()
        self.btime = BEACON_PERIOD_MS
        # voice playback
        self.audio_buffer2 = []
        self.alplayed2 = False
        self.clearbuffertimer2 = _timer()
        self.samplerate = VOICE_SAMPLE_RATE
        self.opus_decoder2 = None
        # Guards the voice queue and its playback fields (`audio_buffer2`, `alplayed2`,
        # `clearbuffertimer2`) between the client's voice worker, the packets it receives and
        # the world tick's idle clear.
        self.voice_lock = _threading.Lock()
        # zone effect of the voice
        self.slot2 = None
        self.effect2 = None
        self.reverb2 = False
        self.echo2 = False
        self.eaxreverb2 = False
        # Where the voice source was placed last (see position_voicechat_sound).
        self._voice_placed = None
        # The names the voice set-up adds later are entered once and taken away again, so that
        # every player's attributes keep sharing one table of names: an object that gains more
        # than one attribute after it was made gets a table of its own, several times the
        # memory and slower to read, and the world tick reads every player on every frame.
        self.albuf2 = self.alsrc2 = None
        del self.albuf2, self.alsrc2

    def position_voicechat_sound(self):
        """Places this player's voice source at the player's position (OpenAL axes: x east,
        y up, -z north). Nothing to place before the voice source exists. The world tick asks
        for every player on every frame and on every message received: a source already at
        the player's position is left as it is."""
        src = getattr(self, "alsrc2", None)
        if src is None:
            self._voice_placed = None      # a source made later is placed afresh
            return
        placed = (src, self.x, self.y, self.z)
        if placed == self.__dict__.get("_voice_placed"):
            return
        try:
            import al
        except ImportError:
            return
        al.alSource3f(src, al.AL_POSITION, float(self.x), float(self.z), -float(self.y))
        self._voice_placed = placed

    def __repr__(self):
        return "player_record(%r at %r, %r, %r on %r)" % (self.name, self.x, self.y, self.z,
                                                          self.map)


# The placing as this module defines it, for the client: while a player's method is still this
# one, the client may answer from the player's fields that placing would change nothing.
native_placing = player_record.position_voicechat_sound


def spawn_player(x, y, z, map, name):
    """Appends a new player object to the end of `g.players` and returns it."""
    rec = player_record(x, y, z, map, name)
    _g.players.append(rec)
    return rec


def remove_player(name):
    """Removes the first player of that name; True when one was removed."""
    for i, rec in enumerate(_g.players):
        if rec.name == name:
            del _g.players[i]
            return True
    return False


def update_player_coordinates(name, x, y, z, map):
    """Moves every player object of that name."""
    found = False
    for rec in _g.players:
        if rec.name == name:
            rec.x, rec.y, rec.z, rec.map = x, y, z, map
            found = True
    return found
