"""The record of the sound layer's calls, and its problems reported once a process.

Every call on a sound object, the listener, a pool and the archive settings is recorded, in
order, in the in-memory list `calls` and, when the environment value QL_RECORD_DIR names a
folder, in QL_RECORD_DIR/sound.jsonl as one JSON object a line: {"call": ..., "args": [...]}
plus "object" (the sound's token) or "pool" (the pool's name, see sound_pool) where one
applies. The file is written and flushed by the caller, so a test can read it after the
process has ended.
"""
import json
import os
import threading

import diagnostics

__all__ = ["calls", "record", "new_token", "report_once", "shown_name", "name_key"]

calls = []
# `calls` keeps at most this many entries; the oldest half goes when it is full, so a long
# session does not grow without bound (sound.jsonl, when asked for, keeps everything).
CALLS_LIMIT = 10000
# A sound name longer than this is shown in a report by its start and its length: names built
# from what a server sent can be long, and a report is one short line of the client's log.
SHOWN_NAME_CHARS = 80
# At most this many problems are reported a process: a server can name sounds without end, each
# one missing, and the log would grow a line for each. The last report says that what follows is
# not reported.
REPORTS_LIMIT = 1000
_record_lock = threading.RLock()
_reported_names = set()
_next_token = [0]


def _jsonable(value):
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (list, tuple)):
        return [_jsonable(v) for v in value]
    token = getattr(value, "token", None)
    if isinstance(token, int):
        return {"sound": token}
    return repr(value)


def record(call, args=(), **extra):
    """Appends one call to `calls` and, with QL_RECORD_DIR set, to sound.jsonl."""
    entry = {"call": call, "args": [_jsonable(a) for a in args]}
    for k, v in extra.items():
        entry[k] = _jsonable(v)
    with _record_lock:
        calls.append(entry)
        if len(calls) > CALLS_LIMIT:
            del calls[:len(calls) // 2]
        folder = os.environ.get("QL_RECORD_DIR")
        if folder:
            try:
                with open(os.path.join(folder, "sound.jsonl"), "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")
                    f.flush()
            except OSError:
                pass
    return entry


def new_token():
    """The next token of a sound or listener, unique in the process."""
    with _record_lock:
        _next_token[0] += 1
        return _next_token[0]


def report_once(key, message, player_should_know=False):
    """Reports a problem once per process: in the client's log, and on the terminal too when
    it is something the player must know about."""
    with _record_lock:
        if key in _reported_names or len(_reported_names) > REPORTS_LIMIT:
            return
        _reported_names.add(key)
        if len(_reported_names) > REPORTS_LIMIT:
            message = ("sound: %d problems reported; further sound problems of this run are not "
                       "reported" % REPORTS_LIMIT)
            player_should_know = False
    if player_should_know:
        diagnostics.note(message)
    else:
        diagnostics.log(message)


def shown_name(name):
    """The name as a report shows it: whole (as repr) when short, else its start and length."""
    if isinstance(name, str):
        if len(name) <= SHOWN_NAME_CHARS:
            return repr(name)
        return "%r... (%d characters)" % (name[:SHOWN_NAME_CHARS], len(name))
    text = repr(name)
    return text if len(text) <= SHOWN_NAME_CHARS else text[:SHOWN_NAME_CHARS] + "..."


def name_key(name):
    """What report_once keeps of a name: a long one is not held for the rest of the process."""
    if isinstance(name, str):
        if len(name) <= SHOWN_NAME_CHARS:
            return name
        return (name[:SHOWN_NAME_CHARS], len(name), hash(name))
    return shown_name(name)
