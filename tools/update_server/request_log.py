"""The request log that tests read: one tab-separated line per request,

    METHOD  TARGET  STATUS  BYTES  FAULT  PATH  RANGE

TARGET is the request target as received; PATH is its decoded path ("-" when
it cannot be decoded). Bytes outside printable ASCII, and the backslash, are
written as \\xHH in TARGET (per byte) and as \\xHH / \\uHHHH in PATH (per
character below 0x20 or 0x7F), so every line stays one line and keeps the
difference between a raw and a percent-encoded byte. STATUS is "-" when no
answer was sent; BYTES counts the body bytes sent (without chunk framing);
FAULT is the fault kind applied or "-". RANGE is the request's Range header
as received ("-" when it had none), escaped like TARGET; with STATUS 206 the
answer was that range (or, under the wrong_range fault, another).
"""

import collections
import threading

Entry = collections.namedtuple("Entry", "method target status bytes fault path range")


def escape_target(target):
    out = []
    for byte in target.encode("latin-1", errors="replace"):
        if 0x21 <= byte <= 0x7E and byte != 0x5C:
            out.append(chr(byte))
        else:
            out.append("\\x%02X" % byte)
    return "".join(out)


def escape_path(path):
    if path is None:
        return "-"
    out = []
    for ch in path:
        code = ord(ch)
        if code < 0x20 or code == 0x7F or ch == "\\":
            out.append("\\x%02X" % code)
        else:
            out.append(ch)
    return "".join(out)


def format_line(method, target, status, sent, fault, path, range_header=None):
    return "\t".join([
        method,
        escape_target(target),
        "-" if status is None else str(status),
        str(sent),
        fault or "-",
        escape_path(path),
        "-" if range_header is None else escape_target(range_header),
    ])


def parse_line(line):
    fields = line.rstrip("\r\n").split("\t")
    if len(fields) != 7:
        raise ValueError("not a request log line: %r" % line)
    method, target, status, sent, fault, path, range_header = fields
    return Entry(method, target, None if status == "-" else int(status), int(sent),
                 None if fault == "-" else fault, path, None if range_header == "-" else range_header)


class RequestLog:
    """Thread-safe; keeps the lines in memory and, when given a file, writes
    each one there at once so that another process can follow along."""

    def __init__(self, path=None):
        self._lock = threading.Lock()
        self._lines = []
        self._file = open(path, "w", encoding="utf-8", newline="\n") if path else None

    def add(self, method, target, status, sent, fault, path, range_header=None):
        line = format_line(method, target, status, sent, fault, path, range_header)
        with self._lock:
            self._lines.append(line)
            if self._file:
                self._file.write(line + "\n")
                self._file.flush()

    def text(self):
        with self._lock:
            return "".join(line + "\n" for line in self._lines)

    def clear(self):
        with self._lock:
            self._lines.clear()
            if self._file:
                self._file.seek(0)
                self._file.truncate()
                self._file.flush()

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None
