"""A local web server on 127.0.0.1 standing for the maker's web server.

`web_server` (fixture) serves the files of a folder and records the path (with its query) of
every request, oldest first. It writes a configuration file naming it as the web server and
the sound-pack server, and points QL_CONFIG at that file for this process and its children.
    .root               the folder served ("/quorland/exever.txt" is root/quorland/exever.txt)
    .base               "http://127.0.0.1:<port>"
    .put(path, body)    writes a file to serve (text or bytes)
    .reply(path, status, body)   answers `path` (query included) with this status and body
    .paths()            the requested paths
    .config             the configuration file; .configure(key=value, ...) adds keys to it
A path that is neither a file nor a set reply gets a 404 with a small HTML page.

`TrickleServer(size, every_s)` answers every request with a body of `size` blanks, one byte every
`every_s` seconds: a reply that never stalls and ends only after size * every_s seconds, for the
limits of a whole request (`.base`, `.close()`).

`local_web` (fixture) runs the local web server of `make run` (tools/qlweb.py) instead, and
names it to the client as its web server the same way (QL_CONFIG); `.base`, `.requests()` (the
status and path of each request so far).
"""
import http.server
import os
import socket
import threading
import time

import pytest

from netfixtures import ROOT, _Process

__all__ = ["WebServer", "TrickleServer", "web_server", "local_web"]


class WebServer:
    def __init__(self, root, config):
        self.root = str(root)
        self.config = str(config)
        self._replies = {}
        self._paths = []
        self._lock = threading.Lock()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with owner._lock:
                    owner._paths.append(self.path)
                status, body = owner._answer(self.path)
                self.send_response(status)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        # serve_forever looks at its stop flag once per poll interval, and shutdown() waits for
        # that: the default half second would be spent at the end of every test.
        self._thread = threading.Thread(target=self._httpd.serve_forever, args=(0.01,),
                                        daemon=True)
        self.base = "http://127.0.0.1:%d" % self._httpd.server_address[1]
        self._keys = {}

    def _answer(self, path):
        with self._lock:
            if path in self._replies:
                return self._replies[path]
        local = os.path.normpath(os.path.join(self.root, path.split("?", 1)[0].lstrip("/")))
        if local.startswith(self.root + os.sep) and os.path.isfile(local):
            with open(local, "rb") as f:
                return 200, f.read()
        return 404, b"<html><body>404 Not Found</body></html>"

    def start(self):
        self._thread.start()
        self.configure(web_base_url=self.base, sound_pack_base_url=self.base)
        return self

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()

    def put(self, path, body):
        local = os.path.join(self.root, path.lstrip("/"))
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(body.encode("utf-8") if isinstance(body, str) else body)

    def reply(self, path, status, body):
        with self._lock:
            self._replies[path] = (status, body.encode("utf-8") if isinstance(body, str)
                                   else body)

    def paths(self):
        with self._lock:
            return list(self._paths)

    def configure(self, **keys):
        self._keys.update(keys)
        with open(self.config, "w", encoding="utf-8") as f:
            f.write("[test]\n")
            for k, v in self._keys.items():
                f.write("%s = %s\n" % (k, v))
        try:
            import qlconfig
            qlconfig.reload()
        except ImportError:
            pass


class TrickleServer:
    def __init__(self, size=60, every_s=0.25):
        self.size, self.every_s, self._closed = size, every_s, False
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(8)
        self.base = "http://127.0.0.1:%d" % self._sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            try:
                conn.recv(65536)
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                             b"Content-Length: %d\r\n\r\n" % self.size)
                for _ in range(self.size):
                    if self._closed:
                        return
                    conn.sendall(b" ")
                    time.sleep(self.every_s)
            except OSError:
                pass

    def close(self):
        self._closed = True
        self._sock.close()


@pytest.fixture
def web_server(tmp_path, monkeypatch):
    root = tmp_path / "site"
    root.mkdir()
    server = WebServer(root, tmp_path / "web.ini")
    monkeypatch.setenv("QL_CONFIG", server.config)
    server.start()
    yield server
    server.stop()
    monkeypatch.delenv("QL_CONFIG")
    import qlconfig
    qlconfig.reload()


class LocalWeb(_Process):
    def __init__(self, folder):
        super().__init__([], folder, time_limit=600,
                         program=os.path.join(ROOT, "tools", "qlweb.py"))
        self.base = "http://127.0.0.1:%d" % self.port
        self.config = os.path.join(folder, "web.ini")
        with open(self.config, "w", encoding="utf-8") as f:
            f.write("[test]\nweb_base_url = %s\nsound_pack_base_url = %s\n"
                    % (self.base, self.base))

    def requests(self):
        with open(self.stdout_path, encoding="utf-8") as f:
            return [tuple(l.split(" ", 1)) for l in f.read().splitlines()[1:] if l]


@pytest.fixture
def local_web(tmp_path, monkeypatch):
    server = LocalWeb(str(tmp_path / "localweb"))
    monkeypatch.setenv("QL_CONFIG", server.config)
    yield server
    server.stop()
    monkeypatch.delenv("QL_CONFIG")
    import qlconfig
    qlconfig.reload()
