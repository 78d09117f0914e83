"""Plain OpenAL calls on source names, for Python code that places sources the client made
itself (the voice sources of the other players). The calls reach the one context that the
sound layer opened (see sound.py); without it they do nothing."""
try:
    import _qlal as _native
except ImportError:
    _native = None

__all__ = ["alSource3f", "alSourcef", "alSourcei", "alGetSourcei", "alGetError", "AL_POSITION",
           "AL_VELOCITY", "AL_GAIN", "AL_PITCH", "AL_BUFFER", "AL_LOOPING",
           "AL_SOURCE_RELATIVE", "AL_SOURCE_STATE", "AL_PLAYING", "AL_DIRECT_CHANNELS_SOFT"]

# The numbers of the OpenAL headers.
AL_SOURCE_RELATIVE = 0x202
AL_PITCH = 0x1003
AL_POSITION = 0x1004
AL_VELOCITY = 0x1006
AL_LOOPING = 0x1007
AL_BUFFER = 0x1009
AL_GAIN = 0x100A
AL_SOURCE_STATE = 0x1010
AL_PLAYING = 0x1012
AL_DIRECT_CHANNELS_SOFT = 0x1033


def _name(src):
    return int(getattr(src, "value", src))


def alSource3f(src, param, a, b, c):
    if _native is not None:
        _native.source3f(_name(src), int(param), float(a), float(b), float(c))


def alSourcef(src, param, value):
    if _native is not None:
        _native.sourcef(_name(src), int(param), float(value))


def alSourcei(src, param, value):
    if _native is not None:
        _native.sourcei(_name(src), int(param), int(_name(value)))


def alGetSourcei(src, param):
    return _native.get_sourcei(_name(src), int(param)) if _native is not None else 0


def alGetError():
    return _native.al_get_error() if _native is not None else 0
