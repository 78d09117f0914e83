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
HOSTS = {os.path.realpath("/usr/bin/python3")}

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
    return os.path.realpath(program) in HOSTS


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
