"""Recorders that stand in for the sound pools and the network client in in-process tests."""


class Log(list):
    """Every call made on the recorders, in order, as (who, name, args)."""


class Recorder:
    """Records every method called on it under the name `who`."""

    def __init__(self, log, who):
        self._log, self._who = log, who

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)

        def call(*args):
            self._log.append((self._who, name, args))
        return call


class Net:
    """g.n: records every reliable send as ("n", "send", (peer, text, channel))."""

    def __init__(self, log):
        self.log = log

    def send_reliable(self, peer, text, channel):
        self.log.append(("n", "send", (peer, text, channel)))
