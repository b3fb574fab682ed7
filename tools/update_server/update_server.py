#!/usr/bin/env python3
"""Update server for tests and the demo: serves a folder over HTTP/1.1 on
127.0.0.1 and, on request, plays faults (see faults.py).

    python3 update_server.py --root FOLDER [--port-file FILE] [--log FILE]
                             [--faults FILE] [--stop-after SECONDS]
                             [--delay SECONDS] [--rate BYTES_PER_S] [--total-rate BYTES_PER_S]

It binds a port of its own choosing, writes it to --port-file (written whole,
then renamed into place, so a reader never sees half a number) and prints
"PORT <n>" on standard output. It ends on SIGTERM, SIGINT, a shutdown request
or after --stop-after seconds (default 1800), whichever comes first.

Files: GET and HEAD, with Content-Length (the file's size when the request
came; the body is read from the file block by block as it is sent, and a file
that shrinks meanwhile ends the connection early); .xml as text/xml,
everything else as application/octet-stream. Every file answer carries a
strong ETag (from the file's size and modification time, so a rewritten file
gets a new one) and Last-Modified. A single range ("Range: bytes=a-b", "a-" or
"-n") gets 206 with Content-Range, or 416 with "bytes */size" when it starts
past the end; several ("bytes=a-b,c-d,...") get 206 multipart/byteranges, one
part per satisfiable range in the order asked (never joined), or 416 when none
is; an If-Range that is neither the ETag nor the Last-Modified date
turns it into a whole 200 answer, and so does any other Range header. Other methods get 405. Folders,
missing files and paths that leave the root (after percent-decoding as UTF-8,
with "/" and "\\" both separating folders) get 404.

Control requests (never written to the request log):

    POST /__control/fault      body: a fault object, or a list of them
    POST /__control/clear      removes every fault
    POST /__control/clear-log  empties the request log
    GET  /__control/log        the request log (request_log.py gives the format)
    GET  /__control/faults     the faults in force, as JSON
    POST /__control/link       body: link settings (see link.py): a delay before
                               each file answer, caps on bytes per second
    GET  /__control/link       the link settings in force, as JSON
    POST /__control/shutdown   ends the server after answering

Starting it from a Windows program under Wine 8: CreateProcessW with the
application name "Z:\\usr\\bin\\python3" (the symbolic link to the versioned
interpreter works) and a command line such as
    python3 /unix/path/update_server.py --root /unix/path --port-file /unix/path
Wine runs the Unix program directly. Give it Unix paths: kernel32's
wine_get_unix_file_name converts a Windows path. Wine returns a null process
handle for a Unix program (and leaves the thread handle and ids unset), the
process is re-parented to init, and standard handles given in STARTUPINFO do
not reach it; so wait for the port file rather than reading standard output,
and end the server with POST /__control/shutdown rather than TerminateProcess.
tests/support/update_server_process.cpp does all this.
"""

import argparse
import email.utils
import json
import os
import random
import select
import signal
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import faults as fault_rules
import link as link_rules
import request_log
import url_paths

CONTROL_PREFIX = "/__control/"
MAX_REQUEST_BODY = 1 << 20
# Files are read and sent in blocks of this size, never whole.
FILE_BLOCK = 256 * 1024


class UpdateServer(ThreadingHTTPServer):
    daemon_threads = True
    # An idle keep-alive connection would otherwise hold up the end.
    block_on_close = False

    def __init__(self, root, log, fault_table, link=None):
        self.root = root
        self.log = log
        self.faults = fault_table
        self.link = link if link is not None else link_rules.Link()
        # Set when the server is to end; slow and stalled answers give up on it.
        self.stopping = threading.Event()
        super().__init__(("127.0.0.1", 0), Handler)

    def handle_error(self, request, client_address):
        # A client that drops a connection (as one does with an answer it will
        # not read) is no news to a test; anything else is.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class _Dropped(Exception):
    """The answer was abandoned; the connection is to be closed."""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OrvTestUpdateServer/1.0"
    # Headers and body go out in separate writes; with Nagle's algorithm the
    # body then waits for the client's delayed ACK (40 ms on every answer of a
    # kept-alive connection).
    disable_nagle_algorithm = True

    def log_message(self, format, *args):  # noqa: A002 - the request log is our own
        pass

    def version_string(self):
        return self.server_version

    # ---- routing ------------------------------------------------------------

    def do_GET(self):
        self._route(head=False)

    def do_HEAD(self):
        self._route(head=True)

    def do_POST(self):
        self._route(head=False)

    # Refused with 405 by the file and control handlers alike.
    do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_POST

    def _route(self, head):
        self._status = None
        self._sent = 0
        self._pacer = None
        if url_paths.split_target(self.path).startswith(CONTROL_PREFIX):
            self._control()
            return
        # Every file answer crosses the link; control requests do not.
        self._pacer = self.server.link.connection()
        if not self._pacer.wait_to_answer(self.server.stopping):
            self.close_connection = True
            return
        self._file_request(head)

    # ---- writing --------------------------------------------------------------

    def _start(self, status, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self._status = status

    def _write(self, data):
        pacer = self._pacer
        if pacer is None or not pacer.paces:
            self.wfile.write(data)
            self._sent += len(data)
            return
        view = memoryview(data)
        for start in range(0, len(view), link_rules.SLICE):
            piece = view[start:start + link_rules.SLICE]
            if not pacer.before_sending(len(piece), self.server.stopping):
                raise _Dropped()
            self.wfile.write(piece)
            self._sent += len(piece)

    def _send_text(self, status, text, head, content_type="text/plain; charset=utf-8"):
        body = text.encode("utf-8")
        if status in (204, 304):
            self._start(status, [])
            return
        self._start(status, [("Content-Type", content_type), ("Content-Length", str(len(body)))])
        if not head:
            self._write(body)

    def _read_body(self):
        """The request body (bounded); None when it cannot be taken, and then
        the connection is closed after the answer."""
        if "Transfer-Encoding" in self.headers:
            self.close_connection = True
            return None
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_REQUEST_BODY:
            self.close_connection = True
            return None
        return self.rfile.read(length) if length else b""

    # ---- files ----------------------------------------------------------------

    def _file_request(self, head):
        target = self.path
        path = url_paths.decode_path(target)
        fault = None
        try:
            if self._read_body() is None:
                self._send_text(400, "request body not accepted\n", head)
            elif self.command not in ("GET", "HEAD"):
                self._start(405, [("Allow", "GET, HEAD"), ("Content-Length", "0")])
            else:
                fault = self.server.faults.take(url_paths.split_target(target), path)
                self._answer(fault, path, head)
        except (_Dropped, OSError):
            self.close_connection = True
        self.server.log.add(self.command, target, self._status, self._sent,
                            fault["kind"] if fault else None, path, self.headers.get("Range"))

    def _answer(self, fault, path, head):
        kind = fault["kind"] if fault else None
        if kind == "status":
            self._send_text(fault["status"], fault["body"], head)
            return
        if kind == "redirect":
            self._start(fault["status"], [("Location", fault["location"]), ("Content-Length", "0")])
            return
        if kind == "close":
            self._drop(fault["reset"])
            return
        if kind == "stall" and fault["before_headers"]:
            self._stall(fault["seconds"])
            return

        opened = self._open_file(path)
        if opened is None:
            self._send_text(404, "not found\n", head)
            return
        with opened as f:
            self._answer_file(fault, kind, path, head, f, os.fstat(f.fileno()).st_size)

    def _answer_file(self, fault, kind, path, head, f, size):
        ctype = "text/xml" if path.lower().endswith(".xml") else "application/octet-stream"
        etag, last_modified = self._validators(f, kind == "changed")
        validators = [("ETag", etag), ("Last-Modified", last_modified)]

        if kind == "chunked":
            self._start(200, [("Content-Type", ctype), ("Transfer-Encoding", "chunked")] + validators)
            if not head:
                self._send_chunked(f, size, fault["chunk"], fault["delay"])
            return
        if kind == "until_close":
            self.close_connection = True
            self._start(200, [("Content-Type", ctype), ("Connection", "close")] + validators)
            if not head:
                self._send_file(f, size, exact=False)
            return

        asked = None if kind == "ignore_range" else self._asked_range(size, etag, last_modified, kind == "changed")
        if isinstance(asked, list):
            if kind == "whole_for_ranges":
                asked = None
            elif kind == "one_part":
                asked = asked[0]
            else:
                if kind == "fewer_parts":
                    asked = asked[:fault["parts"]]
                self._answer_ranges(fault, kind, head, f, size, ctype, asked, validators)
                return
        if asked == "unsatisfiable":
            self._start(416, [("Content-Range", "bytes */%d" % size), ("Content-Length", "0")] + validators)
            return
        status, first, length, extra = 200, 0, size, []
        if asked is not None:
            first, last = asked
            total = size
            if kind == "wrong_range":
                first = min(max(first + fault["shift"], 0), max(size - 1, 0))
                total = fault.get("total", size)
            status, length = 206, last - first + 1
            extra = [("Content-Range", "bytes %d-%d/%d" % (first, last, total))]
        announced = length + (fault["extra"] if kind == "oversize" else 0)
        self._start(status, [("Content-Type", ctype), ("Content-Length", str(announced))] + extra + validators)
        if head:
            return
        f.seek(first)
        if kind == "truncate":
            cut = fault.get("bytes", length // 2)
            self._send_file(f, min(cut, max(length - 1, 0)))
            self.close_connection = True
        elif kind == "slow":
            self._send_slowly(f, length, fault["chunk"], fault["delay"])
        elif kind == "stall":
            self._stall(fault["seconds"])
        elif kind == "oversize":
            self._send_file(f, length)
            self._write(b"\0" * fault["extra"])
        else:
            self._send_file(f, length)

    def _answer_ranges(self, fault, kind, head, f, size, ctype, ranges, validators):
        """206 multipart/byteranges: one part per range, in the order given."""
        boundary = "ORV_BYTERANGES_%016x" % random.getrandbits(64)
        heads = [("\r\n--%s\r\nContent-Type: %s\r\nContent-Range: bytes %d-%d/%d\r\n\r\n"
                  % (boundary, ctype, first, last, size)).encode("ascii") for first, last in ranges]
        tail = ("\r\n--%s--\r\n" % boundary).encode("ascii")
        length = sum(len(h) for h in heads) + sum(last - first + 1 for first, last in ranges) + len(tail)
        self._start(206, [("Content-Type", "multipart/byteranges; boundary=" + boundary),
                          ("Content-Length", str(length))] + validators)
        if head:
            return
        # The truncate fault cuts the body as a whole.
        left = min(fault.get("bytes", length // 2), max(length - 1, 0)) if kind == "truncate" else length
        for part_head, (first, last) in zip(heads, ranges):
            if left <= 0:
                break
            self._write(part_head[:left])
            left -= len(part_head)
            if left <= 0:
                break
            f.seek(first)
            count = min(last - first + 1, left)
            if kind == "slow":
                self._send_slowly(f, count, fault["chunk"], fault["delay"])
            else:
                self._send_file(f, count)
            left -= count
        if left > 0:
            self._write(tail[:left])
        if kind == "truncate":
            self.close_connection = True

    @staticmethod
    def _validators(f, changed):
        """The file's ETag and Last-Modified; under the changed fault, others."""
        info = os.fstat(f.fileno())
        etag = '"%x-%x%s"' % (info.st_size, info.st_mtime_ns, "-changed" if changed else "")
        modified = info.st_mtime + (86400 if changed else 0)
        return etag, email.utils.formatdate(modified, usegmt=True)

    def _asked_range(self, size, etag, last_modified, ignore_if_range):
        """(first, last) of the one range the request asks for and may get, a
        list of them when it asks for several, "unsatisfiable", or None for a
        whole answer."""
        header = self.headers.get("Range")
        if header is None:
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and not ignore_if_range and if_range.strip() not in (etag, last_modified):
            return None
        unit, _, ranges = header.strip().partition("=")
        if unit.strip().lower() != "bytes":
            return None
        if "," in ranges:
            each = [self._one_range(one, size) for one in ranges.split(",")]
            if any(r is None for r in each):
                return None
            satisfiable = [r for r in each if r != "unsatisfiable"]
            return satisfiable if satisfiable else "unsatisfiable"
        return self._one_range(ranges, size)

    @staticmethod
    def _one_range(text, size):
        """(first, last) of one range of a Range header ("a-b", "a-" or "-n"), "unsatisfiable", or None when malformed."""
        start, dash, end = text.strip().partition("-")
        if not dash or not (start.isdigit() or end.isdigit()) or (start and not start.isdigit()) or \
                (end and not end.isdigit()):
            return None
        if not start:  # the last n bytes
            n = int(end)
            if n == 0:
                return "unsatisfiable"
            return max(size - n, 0), size - 1
        first = int(start)
        last = min(int(end), size - 1) if end else size - 1
        if first >= size:
            return "unsatisfiable"
        if last < first:
            return None
        return first, last

    def _open_file(self, path):
        """The file that path names, open for reading; None when there is none."""
        file = url_paths.resolve(self.server.root, path)
        if file is None or not os.path.isfile(file):
            return None
        try:
            return open(file, "rb")
        except OSError:
            return None

    @staticmethod
    def _blocks(f, size, block, exact=True):
        """The first size bytes of f in pieces of at most block bytes, read as
        they are sent. A file that has shrunk since its size was taken ends the
        answer: with exact, the promised length cannot be kept, so the
        connection is dropped rather than left waiting for bytes that never come."""
        remaining = size
        while remaining > 0:
            piece = f.read(min(block, remaining))
            if not piece:
                if exact:
                    raise _Dropped()
                return
            remaining -= len(piece)
            yield piece

    def _send_file(self, f, size, exact=True):
        for piece in self._blocks(f, size, FILE_BLOCK, exact):
            self._write(piece)

    # ---- faults ---------------------------------------------------------------

    def _send_chunked(self, f, size, chunk, delay):
        for index, piece in enumerate(self._blocks(f, size, chunk, exact=False)):
            if index and delay and self.server.stopping.wait(delay):
                raise _Dropped()
            self.wfile.write(b"%X\r\n" % len(piece))
            self._write(piece)
            self.wfile.write(b"\r\n")
        self.wfile.write(b"0\r\n\r\n")

    def _send_slowly(self, f, size, chunk, delay):
        for index, piece in enumerate(self._blocks(f, size, chunk)):
            if index and self.server.stopping.wait(delay):
                raise _Dropped()
            self._write(piece)

    def _stall(self, seconds):
        """Sends nothing until the time is up, the peer goes or the server ends."""
        deadline = time.monotonic() + seconds
        while not self.server.stopping.is_set():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                break
            readable, _, _ = select.select([self.connection], [], [], min(remaining, 0.2))
            if readable and not self.connection.recv(4096):
                break
        self.close_connection = True

    def _drop(self, reset):
        self.close_connection = True
        if reset:
            # With a zero linger time, closing sends a reset instead of a FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()

    # ---- control --------------------------------------------------------------

    def _control(self):
        name = url_paths.split_target(self.path)[len(CONTROL_PREFIX):]
        routes = {
            ("POST", "fault"): self._control_fault,
            ("POST", "clear"): self._control_clear,
            ("POST", "clear-log"): self._control_clear_log,
            ("POST", "shutdown"): self._control_shutdown,
            ("GET", "log"): lambda body: (200, self.server.log.text()),
            ("GET", "faults"): lambda body: (200, json.dumps(self.server.faults.snapshot()) + "\n"),
            ("POST", "link"): self._control_link,
            ("GET", "link"): lambda body: (200, json.dumps(self.server.link.snapshot(), sort_keys=True) + "\n"),
        }
        try:
            body = self._read_body()
            if body is None:
                status, text = 400, "request body not accepted\n"
            elif (self.command, name) in routes:
                status, text = routes[(self.command, name)](body)
            elif any(route_name == name for _, route_name in routes):
                status, text = 405, "method not allowed\n"
            else:
                status, text = 404, "no such control request\n"
            self._send_text(status, text, self.command == "HEAD")
        except OSError:
            self.close_connection = True

    def _control_fault(self, body):
        try:
            data = json.loads(body.decode("utf-8"))
            new_faults = [fault_rules.validate(given) for given in (data if isinstance(data, list) else [data])]
        except (UnicodeDecodeError, ValueError) as error:
            return 400, "bad fault: %s\n" % error
        for fault in new_faults:
            self.server.faults.set(fault)
        return 200, "ok\n"

    def _control_link(self, body):
        try:
            self.server.link.set(json.loads(body.decode("utf-8")))
        except (UnicodeDecodeError, ValueError) as error:
            return 400, "bad link: %s\n" % error
        return 200, "ok\n"

    def _control_clear(self, body):
        self.server.faults.clear()
        return 200, "ok\n"

    def _control_clear_log(self, body):
        self.server.log.clear()
        return 200, "ok\n"

    def _control_shutdown(self, body):
        self.close_connection = True
        # Only after the answer has gone out, which happens right after this returns.
        threading.Timer(0.05, self.server.stopping.set).start()
        return 200, "stopping\n"


def _write_port_file(path, port):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description="HTTP update server for tests and the demo (127.0.0.1 only)")
    parser.add_argument("--root", required=True, help="folder served as the URL root")
    parser.add_argument("--port-file", help="file to write the chosen port to")
    parser.add_argument("--log", help="request log file, one line per request")
    parser.add_argument("--faults", help="JSON file of faults in force from the start")
    parser.add_argument("--stop-after", type=float, default=1800, help="seconds after which the server ends")
    parser.add_argument("--delay", type=float, default=0, help="seconds before each file answer (a round trip)")
    parser.add_argument("--rate", type=float, default=0, help="bytes per second one connection may send (0: no cap)")
    parser.add_argument("--total-rate", type=float, default=0, help="bytes per second the server may send (0: no cap)")
    args = parser.parse_args(argv)

    root = os.path.abspath(args.root)
    if not os.path.isdir(root):
        parser.error("--root is not a folder: %s" % root)
    try:
        initial = fault_rules.load_file(args.faults) if args.faults else []
    except (OSError, ValueError) as error:
        parser.error("--faults: %s" % error)

    try:
        link = link_rules.Link({"delay": args.delay, "rate": args.rate, "total_rate": args.total_rate})
    except ValueError as error:
        parser.error(str(error))

    log = request_log.RequestLog(args.log)
    server = UpdateServer(root, log, fault_rules.FaultTable(initial), link)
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
        pass  # nobody reads standard output; the port file is there

    deadline = time.monotonic() + args.stop_after
    # Signal handlers run on this thread, so it wakes often rather than blocking.
    while not signalled and time.monotonic() < deadline and not server.stopping.wait(0.1):
        pass
    server.stopping.set()
    server.shutdown()
    server.server_close()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
