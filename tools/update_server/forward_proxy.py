#!/usr/bin/env python3
"""A small HTTP forward proxy on 127.0.0.1, for tests that show a client's
requests passing through a proxy.

    python3 forward_proxy.py [--port-file FILE] [--log FILE] [--stop-after SECONDS]

It binds a port of its own choosing and writes it to --port-file (written
whole, then renamed into place) like update_server.py does.

Proxy requests carry an absolute-form target ("GET http://127.0.0.1:8080/a
HTTP/1.1"). Only origins on the loopback network (127.x.x.x, "localhost") are
reached; any other gets 403 without a connection being made. The request goes
to the origin with "Connection: close", and the origin's answer is streamed
back as it arrives (so slow answers stay slow), with its own framing; the
client's connection is closed after each answer. CONNECT gets 501.

Every request is logged as one line "METHOD<TAB>TARGET" to --log, once it
has been read and before it is forwarded or answered. Origin-form requests
are the proxy's own:

    GET  /proxy.pac            a proxy auto-configuration script that sends
                               every URL through this proxy, named
                               "localhost:PORT" (WinHTTP under Wine sends an
                               origin-form target to a proxy whose host name
                               is the origin's, so 127.0.0.1 origins need the
                               proxy under another name)
    GET  /direct.pac           one that sends every URL direct
    POST /__control/clear-log  empties the log (not logged)
    POST /__control/shutdown   ends the proxy after answering (not logged)
"""

import argparse
import ipaddress
import os
import signal
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Headers that concern one connection, not the request.
_HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "proxy-authorization", "te", "trailer",
               "transfer-encoding", "upgrade"}
_ORIGIN_TIMEOUT = 60
_BLOCK = 64 * 1024


def _is_loopback(host):
    if host.lower() == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


class ProxyLog:
    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()
        if path:
            open(path, "w", encoding="utf-8").close()

    def add(self, method, target):
        if not self._path:
            return
        line = "%s\t%s\n" % (method, target.encode("ascii", "backslashreplace").decode("ascii"))
        with self._lock, open(self._path, "a", encoding="utf-8") as f:
            f.write(line)

    def clear(self):
        if self._path:
            with self._lock:
                open(self._path, "w", encoding="utf-8").close()


class ForwardProxy(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, log):
        self.log = log
        self.stopping = threading.Event()
        super().__init__(("127.0.0.1", 0), Handler)

    def handle_error(self, request, client_address):
        pass  # a client that goes away mid-answer is no news to a test

    def pac(self, direct):
        rule = '"DIRECT"' if direct else '"PROXY localhost:%d"' % self.server_address[1]
        return "function FindProxyForURL(url, host) {\n  return %s;\n}\n" % rule


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OrvTestForwardProxy/1.0"
    disable_nagle_algorithm = True

    def log_message(self, format, *args):  # noqa: A002 - the proxy keeps a log of its own
        pass

    def do_GET(self):
        self._handle()

    do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_GET

    def do_CONNECT(self):
        self.server.log.add(self.command, self.path)
        self._answer(501, "CONNECT is not supported\n")

    def _handle(self):
        if self.path.startswith("/"):
            self._own_request()
            return
        self.server.log.add(self.command, self.path)
        parts = urllib.parse.urlsplit(self.path)
        if parts.scheme != "http" or not parts.hostname:
            self._answer(400, "not an absolute http URL\n")
            return
        if not _is_loopback(parts.hostname):
            self._answer(403, "only loopback origins are reached\n")
            return
        try:
            self._forward(parts)
        except OSError:
            pass
        self.close_connection = True

    def _own_request(self):
        route = (self.command, self.path.split("?", 1)[0])
        if route == ("POST", "/__control/shutdown"):
            self._answer(200, "stopping\n")
            threading.Timer(0.05, self.server.stopping.set).start()
        elif route == ("POST", "/__control/clear-log"):
            self.server.log.clear()
            self._answer(200, "ok\n")
        elif route in (("GET", "/proxy.pac"), ("GET", "/direct.pac")):
            self.server.log.add(self.command, self.path)
            self._answer(200, self.server.pac(route[1] == "/direct.pac"),
                         "application/x-ns-proxy-autoconfig")
        else:
            self.server.log.add(self.command, self.path)
            self._answer(404, "not a proxy request\n")

    def _answer(self, status, text, content_type="text/plain; charset=utf-8"):
        body = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.close_connection = True

    def _forward(self, parts):
        length = self.headers.get("Content-Length")
        body = self.rfile.read(int(length)) if length and length.isdigit() else b""
        target = parts.path or "/"
        if parts.query:
            target += "?" + parts.query
        lines = ["%s %s HTTP/1.1" % (self.command, target)]
        for name, value in self.headers.items():
            if name.lower() not in _HOP_BY_HOP:
                lines.append("%s: %s" % (name, value))
        lines.append("Connection: close")
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")

        try:
            origin = socket.create_connection((parts.hostname, parts.port or 80), timeout=_ORIGIN_TIMEOUT)
        except OSError:
            self._answer(502, "the origin cannot be reached\n")
            return
        with origin:
            origin.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            origin.sendall(head + body)
            self._relay(origin)

    def _relay(self, origin):
        """Streams the origin's answer back, its connection headers replaced by
        "Connection: close"."""
        received = b""
        while b"\r\n\r\n" not in received:
            block = origin.recv(_BLOCK)
            if not block:
                if received:
                    self.wfile.write(received)
                return
            received += block
        head, rest = received.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        kept = [lines[0]] + [line for line in lines[1:]
                             if line.split(b":", 1)[0].strip().lower().decode("latin-1")
                             not in ("connection", "keep-alive", "proxy-connection")]
        kept.append(b"Connection: close")
        self.wfile.write(b"\r\n".join(kept) + b"\r\n\r\n" + rest)
        self.wfile.flush()
        while not self.server.stopping.is_set():
            block = origin.recv(_BLOCK)
            if not block:
                return
            self.wfile.write(block)
            self.wfile.flush()


def _write_port_file(path, port):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description="HTTP forward proxy for tests (127.0.0.1 only)")
    parser.add_argument("--port-file", help="file to write the chosen port to")
    parser.add_argument("--log", help="file that gets one line per request")
    parser.add_argument("--stop-after", type=float, default=1800, help="seconds after which the proxy ends")
    args = parser.parse_args(argv)

    server = ForwardProxy(ProxyLog(args.log))
    signalled = []
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: signalled.append(True))
    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    serving.start()
    port = server.server_address[1]
    if args.port_file:
        _write_port_file(args.port_file, port)
    try:
        print("PORT %d" % port, flush=True)
    except OSError:
        pass

    deadline = time.monotonic() + args.stop_after
    while not signalled and time.monotonic() < deadline and not server.stopping.wait(0.1):
        pass
    server.stopping.set()
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
