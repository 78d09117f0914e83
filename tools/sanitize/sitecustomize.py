"""Run at the start of every Python process of the sanitizer passes (`make sanitize`, `make
tsan` put this folder first on PYTHONPATH).

The host interpreter is started with the sanitizer's runtime preloaded (LD_PRELOAD), as the
instrumented extension modules need it loaded before anything else. Programs that are not ours
and that the tests start (pulseaudio, pactl, parec, speech-dispatcher, Xvfb, xdotool, sox...)
are started without it: they are not what is checked, and some of them stall under it. A child
interpreter keeps the runtime and this folder on its module path, so the rule holds for its own
children too.
"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
# The host and its debug build (the same interpreter with its own checks), which load the
# instrumented modules alike.
HOSTS = {os.path.realpath(p) for p in ("/usr/bin/python3", "/usr/bin/python3-dbg")}

_popen_init = subprocess.Popen.__init__


def _program(args, executable):
    if executable:
        return os.fspath(executable)
    if isinstance(args, (str, bytes, os.PathLike)):
        text = os.fsdecode(args).strip()
        return text.split()[0] if text else ""
    return os.fsdecode(args[0]) if args else ""


def _is_host(program):
    if not program:
        return False
    if os.sep not in program:
        from shutil import which
        program = which(program) or program
    real = os.path.realpath(program)
    if real in HOSTS:
        return True
    # A script the host runs (the launcher tools/quorland): its first line names the host.
    try:
        with open(real, "rb") as f:
            first = f.readline(200)
    except OSError:
        return False
    if not first.startswith(b"#!"):
        return False
    words = first[2:].split()
    return bool(words) and os.path.realpath(os.fsdecode(words[0])) in HOSTS


def _init(self, args, *rest, **kwargs):
    if len(rest) < 10:          # env given by keyword, or not at all (the usual calls)
        env = dict(os.environ if kwargs.get("env") is None else kwargs["env"])
        if _is_host(_program(args, kwargs.get("executable"))):
            path = env.get("PYTHONPATH", "")
            if HERE not in path.split(os.pathsep):
                env["PYTHONPATH"] = os.pathsep.join([HERE] + ([path] if path else []))
            if "LD_PRELOAD" not in env and os.environ.get("LD_PRELOAD"):
                env["LD_PRELOAD"] = os.environ["LD_PRELOAD"]
        else:
            env.pop("LD_PRELOAD", None)
        kwargs["env"] = env
    _popen_init(self, args, *rest, **kwargs)


subprocess.Popen.__init__ = _init
