#!/usr/bin/python3
"""Local lobby and game server on ENet, bound to 127.0.0.1 only.

Two modes:

  qlserver.py --script STEPS.jsonl --log RECEIVED.jsonl [--port N] [--time-limit S]
      Plays a script of steps against the first client that connects and exits 0 when every
      step is done, or non-zero with the reason on standard error:
        1  bad options or a bad script
        2  a message did not match an "expect" step
        3  a time-out (a step's own, or the whole run's --time-limit)
        4  the client disconnected while a step still waited for it
      Every message received from that client is appended at once to the log, one JSON object
      a line: {"channel": 0, "text": "...", "reliable": true}; messages on the voice channels 5 and 6, and
      messages that are not valid UTF-8, are logged as {"channel": 5, "hex": "..."}. Connects,
      disconnects and the outcome are logged as {"event": "connect", "port": <the client's
      port>}, {"event": "disconnect"},
      {"event": "done", "code": 0, "reason": "..."}.

  qlserver.py --world [--port N] [--time-limit S] [--log FILE]
      A small world for trying the client by hand: the lobby, the game log-in with a map and a
      start position, movement echoed to the other players and chat relayed to everyone. The
      map has two floors, walls, two zones, a sign, a door, an escalator and a safe box; a
      second player, Robin, walks about the square and answers chat. Accounts created with
      "create" last for the run: their password is checked at log-in, "pr" answers for them;
      any other name logs in with any password. A visitor who chats in the lobby without
      having logged in to it (the account connection) is taken into the lobby as "guest".
      Names are cut to 32 characters, passwords to 64 and chat lines to 1,000, a run keeps at
      most 1,000 accounts, and names are printed quoted.

With --port 0 (the default) the system picks a free port. Once the server listens it prints
one line "listening 127.0.0.1 PORT" on standard output.

The script: JSON lines (blank lines and lines starting with "#" are skipped), one step each.
  {"op": "expect", "channel": 0, "text": "login"}            the next message on that channel
        must equal the text ("prefix": true: must start with it; "hex": "..." instead of
        "text" compares bytes). Messages on other channels wait for their own steps, so
        channels may interleave freely.
  {"op": "expect_any", "channel": 0}                          the next message on that channel,
        whatever it is (without "channel": the next message on any channel); "count": n
        takes n messages.
  {"op": "send", "channel": 0, "text": "loggedin"}            one message to the client
        ("hex": "..." sends bytes; "reliable": false sends it unsequenced).
  {"op": "sleep_ms", "ms": 500}                               keeps serving, sends nothing.
  {"op": "disconnect"}                                        disconnects the client softly
        (what was sent before still arrives) and waits until it is done.
  {"op": "expect_disconnect"}                                 waits for the client to leave.
  {"op": "accept"}                                            waits for the client to leave (as
        expect_disconnect does), then for the next client to connect, which from then on is
        the script's client: later steps expect its messages and send to it. A script with an
        accept step keeps the clients that connect while another one is the script's, with
        what they send, for the accept steps in turn (a script without one drops them).
  {"op": "flood", "channel": 0, "size": 4096, "count": 10000}  sends `count` messages of `size`
        bytes ("text": "..." gives the bytes, repeated to the size; "reliable": false sends them
        unsequenced), never more than about 1 MB ahead of what ENet has put on the wire. The
        flood ends early, without failing, when the client leaves; it logs
        {"event": "flood", "sent": n}. With "per_second": N the messages go at that pace; with
        "numbered": true each "{n}" in the text is the message's number from 0 (and the text is
        not repeated to a size).
Every step that waits accepts "timeout_ms" (default --step-timeout-ms). The first step runs
once a client has connected (within --connect-timeout-ms).
"""
import argparse
import sys

from qlserver_framing import EXIT_USAGE
from qlserver_script import run_script
from qlserver_world import run_world


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        print("qlserver: " + message, file=sys.stderr)
        sys.exit(EXIT_USAGE)


def main(argv=None):
    parser = Parser(prog="qlserver", description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--script", help="JSON-lines script of steps to play")
    mode.add_argument("--world", action="store_true", help="run the small default world")
    parser.add_argument("--log", help="JSON-lines file that receives every message received")
    parser.add_argument("--port", type=int, default=0, help="UDP port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--time-limit", type=float, default=120.0,
                        help="seconds after which the server stops in any case (default 120)")
    parser.add_argument("--step-timeout-ms", type=int, default=10000,
                        help="default time-out of a waiting step (default 10000)")
    parser.add_argument("--connect-timeout-ms", type=int, default=10000,
                        help="how long to wait for the client to connect (default 10000)")
    parser.add_argument("--linger-ms", type=int, default=300,
                        help="serving time after the last step, so the last sends arrive (default 300)")
    args = parser.parse_args(argv)
    if not 0 <= args.port < 65536:
        parser.error("the port must be from 0 to 65535")
    if args.time_limit <= 0:
        parser.error("the time limit must be positive")
    if args.script and not args.log:
        parser.error("--script needs --log")
    return run_world(args) if args.world else run_script(args)


if __name__ == "__main__":
    sys.exit(main())
