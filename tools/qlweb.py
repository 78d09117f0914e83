#!/usr/bin/python3
"""Local web server standing for the maker's web server, bound to 127.0.0.1 only.

    qlweb.py [--port N] [--time-limit S]

`make run` starts it beside the local world and names it to the client as its web server
(the configuration keys web_base_url and sound_pack_base_url), so that a first start is heard
as a player online hears it: the version check finds the client up to date, the message of
the day is shown once, the read-me arrives, the run counter counts, and the English language
file is there to be fetched. The texts are this project's own stand-ins, of the form the
client reads.

    /quorland/exever.txt         the current client version number: the client's own, so the
                                 version check finds nothing newer
    /quorland/surum.txt          the current client version text (the configured "version")
    /quorland/motd/english.txt   the message of the day
    /quorland/read_me.txt        a short read-me
    /lang/english.lng            the English language file (data/lang/english.lng)
    /runs.php?id=er2             counts one start of the client
    /txt/er2.txt                 the number of starts counted while this server runs
    /quorland/run_time/run_time.txt   the run-time file, whose reply the client ignores

Anything else is answered 404 with a short plain text. With --port 0 (the default) the system
picks a free port. Once the server listens it prints one line "listening 127.0.0.1 PORT", then
one line per request: the status and the path.
"""
import argparse
import http.server
import os
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIND = "127.0.0.1"

# The client's own version number (globals.version): a reply no greater than it means "no
# update".
CLIENT_VERSION_NUMBER = "1"

MOTD = ("Welcome to Quorland on your own computer. This message of the day comes from the "
        "local web server that stands in for the game's web site; it is shown once, and again "
        "whenever it changes. Press Enter to go on.")

READ_ME = """Quorland, run locally

This read-me comes from the local web server that `make run` starts. The lobby and the game
are served by tools/qlserver.py --world on this computer; see README.md for the keys.
"""


def client_version_text():
    """The configured version text of the client, as the log-in messages carry it."""
    sys.path.insert(0, os.path.join(ROOT, "platform"))
    try:
        import qlconfig
        return str(qlconfig.get("version", "1.0"))
    except Exception:
        return "1.0"
    finally:
        sys.path.pop(0)


class Site:
    """The files served and the run counter."""

    def __init__(self):
        self.lock = threading.Lock()
        self.runs = 0
        with open(os.path.join(ROOT, "data", "lang", "english.lng"), "rb") as f:
            english = f.read()
        self.files = {
            "/quorland/exever.txt": CLIENT_VERSION_NUMBER.encode(),
            "/quorland/surum.txt": client_version_text().encode("utf-8"),
            "/quorland/motd/english.txt": MOTD.encode("utf-8"),
            "/quorland/read_me.txt": READ_ME.encode("utf-8"),
            "/lang/english.lng": english,
            "/quorland/run_time/run_time.txt": b"0",
        }

    def answer(self, path):
        """(status, body) for a request of `path` (query included)."""
        if path == "/runs.php?id=er2":
            with self.lock:
                self.runs += 1
            return 200, b"ok"
        if path == "/txt/er2.txt":
            with self.lock:
                return 200, str(self.runs).encode()
        body = self.files.get(path)
        if body is None:
            return 404, b"not found"
        return 200, body


def make_server(port, site, out):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            status, body = site.answer(self.path)
            self.send_response(status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            print("%d %s" % (status, self.path), file=out, flush=True)

        def log_message(self, *args):
            pass

    return http.server.ThreadingHTTPServer((BIND, port), Handler)


def port_number(text):
    value = int(text)
    if not 0 <= value < 65536:
        raise argparse.ArgumentTypeError("the port must be from 0 to 65535")
    return value


def seconds(text):
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError("the time limit must be positive")
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(prog="qlweb", description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=port_number, default=0,
                        help="TCP port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--time-limit", type=seconds, default=120.0,
                        help="seconds after which the server stops in any case (default 120)")
    args = parser.parse_args(argv)
    try:
        server = make_server(args.port, Site(), sys.stdout)
    except OSError as e:
        print("qlweb: cannot listen on %s:%d: %s" % (BIND, args.port, e), file=sys.stderr)
        return 1
    print("listening %s %d" % (BIND, server.server_address[1]), flush=True)
    thread = threading.Thread(target=server.serve_forever, args=(0.1,), daemon=True)
    thread.start()
    try:
        time.sleep(args.time_limit)
    except KeyboardInterrupt:
        pass
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
