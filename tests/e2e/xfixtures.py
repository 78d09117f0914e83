"""A real X display for tests that drive the game window as a player would.

`xvfb` (fixture) starts Xvfb on a free display number and gives its name (":91"); it skips the
test when Xvfb or xdotool is missing.

`window_manager` (fixture) runs openbox on that display, as a desktop has one: it takes Alt+F4
for itself and sends the focused window a close request, and pings a window it asks to close
(offering after some 6 s without an answer to end the program). `ping(display, window)` pings a
window as the manager does and gives whether it answered; `ask_to_close(display, window)` sends
the close request the manager sends.

`accessibility_bus` (fixture) runs a session bus of the test's own, on which at-spi2's bus and
registry start when a program asks for them, as on a desktop with a screen reader; it gives the
environment values that lead the client and a reader there. `ScreenReader(env)` follows that
bus as a screen reader does: `focused` holds (role, name, window title) for each report that a
control took the keyboard focus (at-spi2's "focus" event, or "object:state-changed:focused"
turned on), one entry a report, so a control reported twice is there twice; `wait_for(check)`
waits until check(focused) holds.

`EchoedSpeech(stream)` reads what a client prints on its standard output (its speech echoed,
with --echo-speech or QL_ECHO_SPEECH=1) on a thread of its own: `wait_for(text)` waits until a
line holding the text comes (failing the test after `limit_s`), `heard` keeps every line read,
and `rest()` waits for the stream to end and gives every line. `echo.tab_to(press, text)`
moves the focus with `press()` (a Tab typed, say) until the control whose name holds `text`
has it: each move is seen in the speech record of the test (QL_RECORD_DIR/speech.jsonl) as the
new control's name, the one utterance of its announcement that interrupts the speech before, so
every press is answered at once, and the next press waits for it.
"""
import json
import os
import queue
import select
import shutil
import subprocess
import threading
import time

import pytest


def start_xvfb(number):
    """Xvfb on display `number`, once it serves clients; None when it ended before that (the
    number was taken: Xvfb's lock file makes that check atomic between servers started side
    by side)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen",
                               "0", "640x480x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    # Xvfb writes the number and then a newline to the pipe when it is ready, and ends if the
    # pipe is closed before it wrote both; the pipe ends early if Xvfb exits.
    told = b""
    deadline = time.monotonic() + 10
    try:
        while not told.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                break
            told += chunk
    finally:
        os.close(read_end)
    if told.decode().strip() == str(number):
        return server
    server.kill()
    server.wait()
    return None


class EchoedSpeech:
    def __init__(self, stream):
        self.lines = queue.Queue()
        self.heard = []
        self.reader = threading.Thread(
            target=lambda: [self.lines.put(l.rstrip("\n")) for l in stream], daemon=True)
        self.reader.start()

    def wait_for(self, text, limit_s=20):
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            self.heard.append(line)
            if text in line:
                return
        pytest.fail("not heard: %r; heard %r" % (text, self.heard[-15:]))

    def tab_to(self, press, text, tries=10, limit_s=20):
        path = os.path.join(os.environ["QL_RECORD_DIR"], "speech.jsonl")
        offset = os.path.getsize(path) if os.path.exists(path) else 0
        names = []
        for _ in range(tries):
            press()
            name, offset = _next_interrupting(path, offset, limit_s)
            if name is None:
                break
            names.append(name)
            if text in name:
                self.wait_for(text, limit_s)     # the echo read up to the same line
                return
        pytest.fail("no control %r; the focus met %r" % (text, names))

    def rest(self, limit_s=10):
        self.reader.join(limit_s)
        while not self.lines.empty():
            self.heard.append(self.lines.get())
        return self.heard


def _next_interrupting(path, offset, limit_s):
    """The text of the first utterance recorded in `path` from `offset` on that interrupts the
    speech before it, and the offset after its record; (None, offset) after `limit_s`."""
    end = time.monotonic() + limit_s
    while True:
        try:
            with open(path, "rb") as f:
                f.seek(offset)
                data = f.read()
        except FileNotFoundError:
            data = b""
        # Whole records only: the client may be writing the next one.
        for line in data.splitlines(keepends=True):
            if not line.endswith(b"\n"):
                break
            offset += len(line)
            record = json.loads(line)
            if record["interrupt"]:
                return record["text"], offset
        if time.monotonic() > end:
            return None, offset
        time.sleep(0.02)


@pytest.fixture
def xvfb():
    if not (shutil.which("Xvfb") and shutil.which("xdotool")):
        pytest.skip("Xvfb and xdotool are needed")
    server = None
    give_up = time.monotonic() + 20
    for n in range(91, 160):
        if time.monotonic() > give_up:
            break
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        server = start_xvfb(n)
        if server is not None:
            break
    if server is None:
        pytest.skip("Xvfb did not start on a free display")
    yield ":%d" % n
    server.terminate()
    try:
        server.wait(5)
    except subprocess.TimeoutExpired:
        server.kill()


def _x_display(name):
    Xdisplay = pytest.importorskip("Xlib.display")
    return Xdisplay.Display(name)


def ping(display, window, limit_s=5.0):
    """Pings `window` (an X id) as the window manager does (_NET_WM_PING); true when it answered
    within `limit_s` seconds."""
    from Xlib import X
    from Xlib.protocol import event as xevent
    d = _x_display(display)
    try:
        root = d.screen().root
        # The answer goes to the root window, to whoever watches its children change.
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        protocols, net_ping = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("_NET_WM_PING")
        stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
        target = d.create_resource_object("window", window)
        target.send_event(xevent.ClientMessage(window=target, client_type=protocols,
                                               data=(32, [net_ping, stamp, window, 0, 0])),
                          event_mask=0)
        d.flush()
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            while d.pending_events():
                e = d.next_event()
                if (e.type == X.ClientMessage and e.client_type == protocols and
                        list(e.data[1][:2]) == [net_ping, stamp]):
                    return True
            select.select([d.fileno()], [], [], 0.05)
        return False
    finally:
        d.close()


def ask_to_close(display, window):
    """Sends `window` the close request (WM_DELETE_WINDOW) a window manager sends."""
    from Xlib.protocol import event as xevent
    d = _x_display(display)
    try:
        protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
        target = d.create_resource_object("window", window)
        target.send_event(xevent.ClientMessage(window=target, client_type=protocols,
                                               data=(32, [delete, 0, 0, 0, 0])), event_mask=0)
        # A round trip: the server has carried the request out before the connection ends, as
        # it always has for a window manager, which stays connected. A connection closed at
        # once after its last request may have that request dropped by a busy server (Xvfb
        # under load dropped two in five).
        d.sync()
    finally:
        d.close()


@pytest.fixture
def window_manager(xvfb):
    if not shutil.which("openbox"):
        pytest.skip("openbox is needed")
    d = _x_display(xvfb)
    manager = subprocess.Popen(["openbox", "--sm-disable", "--config-file",
                                "/etc/xdg/openbox/rc.xml"], env=dict(os.environ, DISPLAY=xvfb),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Ready once it names itself on the root window.
        check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        end = time.monotonic() + 20
        while d.screen().root.get_full_property(check, 0) is None:
            if time.monotonic() > end or manager.poll() is not None:
                pytest.fail("openbox did not start")
            time.sleep(0.05)
        d.close()
        yield xvfb
    finally:
        manager.terminate()
        try:
            manager.wait(5)
        except subprocess.TimeoutExpired:
            manager.kill()
            manager.wait()


@pytest.fixture
def accessibility_bus(xvfb):
    if not (shutil.which("dbus-daemon") and
            os.path.exists("/usr/share/dbus-1/services/org.a11y.Bus.service")):
        pytest.skip("dbus-daemon and at-spi2-core are needed")
    pytest.importorskip("pyatspi")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           env=dict(os.environ, DISPLAY=xvfb), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    try:
        address = bus.stdout.readline().strip()
        if not address:
            pytest.fail("the session bus did not start")
        yield {"DBUS_SESSION_BUS_ADDRESS": address, "DISPLAY": xvfb}
    finally:
        # at-spi2's bus and registry end with the session bus they were started from.
        bus.terminate()
        try:
            bus.wait(5)
        except subprocess.TimeoutExpired:
            bus.kill()
            bus.wait()


_READER = r"""
import json
import pyatspi

def window_of(a):
    while a is not None and a.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME,
                                                pyatspi.ROLE_WINDOW):
        a = a.parent
    return a.name if a is not None else ""

def focused(event):
    # A report of the focus coming, not of its loss.
    if event.type.startswith("focus") or event.detail1:
        try:
            s = event.source
            print(json.dumps([s.getRoleName(), s.name, window_of(s)]), flush=True)
        except Exception as e:   # a control gone before it was read
            print(json.dumps(["gone", repr(e), ""]), flush=True)

pyatspi.Registry.registerEventListener(focused, "object:state-changed:focused")
pyatspi.Registry.registerEventListener(focused, "focus:")
print(json.dumps(["listening", "", ""]), flush=True)
pyatspi.Registry.start()
"""


class ScreenReader:
    def __init__(self, env):
        self.focused = []
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", _READER], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(l) for l in self.proc.stdout],
                         daemon=True).start()
        if self.lines.get(timeout=20).startswith('["listening"'):
            return
        self.stop()
        pytest.fail("the screen reader stand-in did not start")

    def wait_for(self, check, what, limit_s=20):
        end = time.monotonic() + limit_s
        while not check(self.focused):
            try:
                self.focused.append(tuple(json.loads(self.lines.get(timeout=0.1))))
            except queue.Empty:
                if time.monotonic() > end:
                    pytest.fail("the screen reader never met %s; it met %r" % (
                        what, self.focused[-12:]))

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
