"""Start-up: from launch to the first spoken word, and the memory it took.

    QL_MODULE_DIR=build/modules /usr/bin/python3 bench/startup.py [STARTS]

The launcher (tools/quorland) starts in a working folder of its own with the starter sounds,
against the local web server standing for the maker's (tools/qlweb.py, named to the client as
its web server), as `make run` starts it. A first start answers the first-start questions (the
language and the lobby name) and reads the message of the day, so that the starts measured are
the ones a player makes every day: the logo, then the main menu. Compiled Python files are kept
between the starts, as they are on a player's machine after the first one.

The machine has a microphone and an audio output, as a player's has (ALSA's file device of the
end-to-end tests), so that the first text spoken is the first screen's, not the notice of a
missing device. For each start: the time from launching the process to the first text it speaks
(printed by --echo-speech; the text is printed too), and the most memory the process held until
then (its peak resident set). Beside them, the logo's length, read from the logo sound itself.

Goals (best of STARTS, default 5): the first word at most the logo's length plus 150 ms after
launch, and at most 60 MB.
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
sys.path[:0] = [os.path.dirname(os.path.abspath(__file__)), os.path.join(ROOT, "tests", "e2e")]

import measure  # noqa: E402
from audiofixtures import alsa_file_device, audio_env  # noqa: E402

GOAL_MS_OVER_LOGO = 150.0
GOAL_MB = 60.0

# The first start: the language menu answered (English is the first item), the lobby name
# typed, the message of the day read; then the main menu is left alone.
FIRST_START = [
    "wait_speech Press Enter to go on", "key RETURN",
    "wait_speech Select your language", "key DOWN", "key UP", "key RETURN",
    "wait_speech Enter a name for lobby", "text ann", "key RETURN",
    "sleep_ms 600000",
]
IDLE = ["sleep_ms 600000"]


def logo_seconds(work):
    """The logo's length, as sox reads the sound file (sox made the starter sounds)."""
    out = subprocess.run(["soxi", "-D", os.path.join(work, "sounds", "logo.ogg")], check=True,
                         capture_output=True, text=True).stdout
    return float(out)


def peak_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def start_once(env, work, until=None, timeout=30.0):
    """Launches the client; returns (seconds to its first spoken text, peak MB until then, that
    text), after waiting for `until` in its speech when given. The client is then ended."""
    t0 = time.monotonic()
    client = subprocess.Popen([PYTHON, os.path.join(ROOT, "tools", "quorland"), "--echo-speech"],
                              cwd=work, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = peak = None
    heard = []
    buf = b""
    try:
        end = t0 + timeout
        while time.monotonic() < end:
            ready, _, _ = select.select([client.stdout], [], [], 0.5)
            if not ready:
                if client.poll() is not None:
                    break
                continue
            chunk = os.read(client.stdout.fileno(), 65536)
            if not chunk:
                break
            buf += chunk
            lines = buf.split(b"\n")
            buf = lines.pop()
            for line in lines:
                text = line.decode("utf-8", "replace")
                if not text.strip() or text.startswith("Speech is not available"):
                    continue
                heard.append(text)
                if first is None:
                    first = time.monotonic() - t0
                    peak = peak_mb(client.pid)
                if until is None or until in text:
                    return first, peak, heard[0]
        raise RuntimeError("the client spoke no %r within %.0f s; it said: %s" % (
            until or "word", timeout, " | ".join(heard[-8:])))
    finally:
        client.kill()
        client.wait()


def main(starts=5):
    top = tempfile.mkdtemp(prefix="ql-startup-")
    web = None
    try:
        work, home, runtime = measure.client_folders(top)
        web_out = os.path.join(top, "web.out")
        with open(web_out, "w") as out:
            web = subprocess.Popen([PYTHON, os.path.join(ROOT, "tools", "qlweb.py"), "--port",
                                    "0", "--time-limit", "600"], stdout=out,
                                   stderr=subprocess.STDOUT)
        port = measure.listening_port(web_out, web)
        if port is None:
            print("start-up: the local web server did not start")
            return 1
        config = os.path.join(top, "local.ini")
        with open(config, "w") as f:
            f.write("[servers]\nweb_base_url = http://127.0.0.1:%d\n"
                    "sound_pack_base_url = http://127.0.0.1:%d\n" % (port, port))
        env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
        env.update(audio_env(alsa_file_device(os.path.join(top, "audio"))))
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
                   SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", ALSOFT_DRIVERS="null",
                   QL_SPEECH_AUTOSPAWN="0", QL_CONFIG=config,
                   PYTHONPYCACHEPREFIX=os.path.join(top, "pycache"))
        scripts = {}
        for name, steps in (("first", FIRST_START), ("idle", IDLE)):
            scripts[name] = os.path.join(top, name + ".keys")
            with open(scripts[name], "w") as f:
                f.write("\n".join(steps) + "\n")
        # The first start, and one more so that every file a start writes is there.
        start_once(dict(env, QL_KEY_SCRIPT=scripts["first"]), work, until="Connect to the lobby")
        start_once(dict(env, QL_KEY_SCRIPT=scripts["idle"]), work)
        logo = logo_seconds(work)
        results = [start_once(dict(env, QL_KEY_SCRIPT=scripts["idle"]), work)
                   for _ in range(starts)]
    finally:
        if web is not None:
            web.kill()
            web.wait()
        shutil.rmtree(top, ignore_errors=True)
    first_ms = min(r[0] for r in results) * 1e3
    mb = min(r[1] for r in results)
    print("start-up to the first spoken word, best of %d starts:" % starts)
    print("  first word %7.1f ms after launch (each start: %s ms); the logo lasts %.1f ms" % (
        first_ms, ", ".join("%.0f" % (r[0] * 1e3) for r in results), logo * 1e3))
    print("  peak memory until then %5.1f MB (each start: %s MB)" % (
        mb, ", ".join("%.1f" % r[1] for r in results)))
    print("  the first words: %s" % " | ".join(sorted({r[2][:60] for r in results})))
    v = measure.Verdicts()
    v.check("time beyond the logo's length", first_ms - logo * 1e3, GOAL_MS_OVER_LOGO, " ms")
    v.check("peak memory", mb, GOAL_MB, " MB")
    return v.status()


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else 5))
