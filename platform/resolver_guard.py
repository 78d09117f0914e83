"""Starts the video resolver program with a guard beside it, in its process group.

pafy runs this file as a program (`python3 -I -S resolver_guard.py FD`) in a session, and so a
process group, of its own: FD is the read end of a pipe whose write end only the client holds,
and the program's words are the JSON list in the environment value QL_RESOLVER_COMMAND, which
is taken out of the environment before the program starts (so that no command line but the
program's own names the program). The process forks: the child is the guard, and the process
itself becomes the program, so that the client waits on the program and reads its output and
its exit status.

The guard reads the pipe until its end, which comes when the client closes its end (it is done
with the resolver) or when the client's process ends in any way: an exit that ends the process
at once, without Python's atexit, a crash, or SIGKILL. It then ends its whole process group:
the program, whatever the program started there, and itself. The guard holds none of the
program's input and output, so the client reads the program's output to its end.
"""
import json
import os
import signal
import sys

COMMAND = "QL_RESOLVER_COMMAND"


def _guard(watch):
    null = os.open(os.devnull, os.O_RDWR)
    for std in (0, 1, 2):
        os.dup2(null, std)
    try:
        while os.read(watch, 512):      # the client writes nothing: only the end comes
            pass
    except OSError:
        pass
    os.killpg(os.getpgrp(), signal.SIGKILL)
    os._exit(0)


def main():
    try:
        watch = int(sys.argv[1])
        words = json.loads(os.environ.pop(COMMAND))
        if not words or not all(isinstance(w, str) for w in words):
            raise ValueError("no program")
        guard = os.fork()
    except Exception:
        # Without its guard the program does not run: the client then finds nothing.
        os._exit(127)
    if guard == 0:
        _guard(watch)
    os.close(watch)
    try:
        os.execv(words[0], words)
    except OSError:
        pass
    os._exit(127)


if __name__ == "__main__":
    main()
