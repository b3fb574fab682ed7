"""Faults that the server plays instead of a plain answer, chosen per URL path.

A fault is a JSON object with "path" (the exact URL path, percent-encoded as
sent or decoded) and "kind", plus settings of its kind:

    status       "status" (200-599), optional "body" (text)
    redirect     optional "location" (default "/"), "status" (301/302/303/307/308, default 302)
    truncate     optional "bytes": body bytes sent before the connection closes
                 (default half the answer's body); Content-Length announces the
                 whole body (the file, or the range asked for)
    close        no answer: the connection closes after the request is read;
                 "reset": true aborts it with a TCP reset instead
    slow         optional "chunk" (bytes, default 256), "delay" (seconds, default 0.05)
    chunked      no Content-Length: chunked transfer encoding, optional "chunk" (default 4096)
                 and "delay" (seconds between chunks, default 0: with a small chunk, a
                 body dripped without any length announced)
    until_close  no Content-Length, no chunking: the body ends when the connection closes
    stall        optional "seconds" (default 120): after the headers nothing is sent
                 until then, then the connection closes; "before_headers": true stalls
                 before any answer
    oversize     optional "extra" (default 1024): Content-Length and body hold that
                 many zero bytes more than the file
    ignore_range a Range header is ignored: 200 with the whole file
    wrong_range  a range request gets a 206 for another range: it starts "shift"
                 bytes (default -1, may be negative; kept inside the file) off
                 the first byte asked for, with a Content-Range and body that
                 agree with each other; "total" (optional) replaces the file's
                 size in Content-Range
    one_part     a request for several ranges gets a 206 of the first range
                 alone, as a single part (a server that takes only one range)
    whole_for_ranges  a request for several ranges gets 200 with the whole file
    fewer_parts  a request for several ranges gets its multipart answer with the
                 first "parts" ranges only (default 1)
    changed      the file counts as changed since any earlier answer: its ETag
                 and Last-Modified differ from the real ones, and a range request
                 is answered with 206 whatever its If-Range says (a server that
                 swapped the file and ignores If-Range)

Every kind takes an optional "times": the fault applies to that many requests
and then goes away; without it, it stays until cleared.
"""

import json
import threading

_KINDS = {
    "status": {"status", "body"},
    "redirect": {"location", "status"},
    "truncate": {"bytes"},
    "close": {"reset"},
    "slow": {"chunk", "delay"},
    "chunked": {"chunk", "delay"},
    "until_close": set(),
    "stall": {"seconds", "before_headers"},
    "oversize": {"extra"},
    "ignore_range": set(),
    "wrong_range": {"shift", "total"},
    "one_part": set(),
    "whole_for_ranges": set(),
    "fewer_parts": {"parts"},
    "changed": set(),
}
_REDIRECT_STATUSES = {301, 302, 303, 307, 308}


def _number(given, key, default, minimum, integer=True):
    value = given.get(key, default)
    wanted = int if integer else (int, float)
    if isinstance(value, bool) or not isinstance(value, wanted) or value < minimum:
        raise ValueError("%s must be a number of at least %s" % (key, minimum))
    return value


def _flag(given, key):
    value = given.get(key, False)
    if not isinstance(value, bool):
        raise ValueError("%s must be true or false" % key)
    return value


def validate(given):
    """A checked copy of one fault object; ValueError names what is wrong."""
    if not isinstance(given, dict):
        raise ValueError("a fault is a JSON object")
    path = given.get("path")
    if not isinstance(path, str) or not path.startswith("/"):
        raise ValueError("path must be a URL path beginning with /")
    kind = given.get("kind")
    if kind not in _KINDS:
        raise ValueError("kind must be one of " + ", ".join(sorted(_KINDS)))
    unknown = set(given) - {"path", "kind", "times"} - _KINDS[kind]
    if unknown:
        raise ValueError("unknown settings for %s: %s" % (kind, ", ".join(sorted(unknown))))

    fault = {"path": path, "kind": kind}
    if "times" in given:
        fault["times"] = _number(given, "times", 1, 1)
    if kind == "status":
        status = given.get("status")
        if isinstance(status, bool) or not isinstance(status, int) or not 200 <= status <= 599:
            raise ValueError("status must be a number between 200 and 599")
        fault["status"] = status
        body = given.get("body", "fault %d\n" % fault["status"])
        if not isinstance(body, str):
            raise ValueError("body must be text")
        fault["body"] = body
    elif kind == "redirect":
        location = given.get("location", "/")
        if not isinstance(location, str) or any(c in location for c in "\r\n"):
            raise ValueError("location must be one line of text")
        fault["location"] = location
        fault["status"] = given.get("status", 302)
        if fault["status"] not in _REDIRECT_STATUSES:
            raise ValueError("a redirect status is one of 301, 302, 303, 307, 308")
    elif kind == "fewer_parts":
        fault["parts"] = _number(given, "parts", 1, 1)
    elif kind == "truncate":
        if "bytes" in given:
            fault["bytes"] = _number(given, "bytes", None, 0)
    elif kind == "close":
        fault["reset"] = _flag(given, "reset")
    elif kind == "slow":
        fault["chunk"] = _number(given, "chunk", 256, 1)
        fault["delay"] = _number(given, "delay", 0.05, 0, integer=False)
    elif kind == "chunked":
        fault["chunk"] = _number(given, "chunk", 4096, 1)
        fault["delay"] = _number(given, "delay", 0, 0, integer=False)
    elif kind == "stall":
        fault["seconds"] = _number(given, "seconds", 120, 0, integer=False)
        fault["before_headers"] = _flag(given, "before_headers")
    elif kind == "oversize":
        fault["extra"] = _number(given, "extra", 1024, 1)
    elif kind == "wrong_range":
        shift = given.get("shift", -1)
        if isinstance(shift, bool) or not isinstance(shift, int) or shift == 0:
            raise ValueError("shift must be a whole number other than 0")
        fault["shift"] = shift
        if "total" in given:
            fault["total"] = _number(given, "total", None, 0)
    return fault


def load_file(path):
    """Faults from a JSON file holding one fault object or a list of them."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    return [validate(given) for given in (data if isinstance(data, list) else [data])]


class FaultTable:
    """Thread-safe map from URL path to the fault it gets next."""

    def __init__(self, faults=()):
        self._lock = threading.Lock()
        self._faults = {}
        for fault in faults:
            self.set(fault)

    def set(self, fault):
        with self._lock:
            self._faults[fault["path"]] = dict(fault)

    def clear(self):
        with self._lock:
            self._faults.clear()

    def snapshot(self):
        with self._lock:
            return [dict(f) for f in self._faults.values()]

    def take(self, *paths):
        """The fault for the first of paths that has one, counting one use."""
        with self._lock:
            for path in paths:
                fault = self._faults.get(path) if path is not None else None
                if fault is None:
                    continue
                if "times" in fault:
                    fault["times"] -= 1
                    if fault["times"] <= 0:
                        del self._faults[path]
                return dict(fault)
        return None
