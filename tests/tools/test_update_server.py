"""Tests of the test/demo update server, through real sockets."""

import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_DIR = os.path.join(HERE, "..", "..", "tools", "update_server")
sys.path.insert(0, SERVER_DIR)

import harness  # noqa: E402

PAYLOAD = bytes(range(256)) * 4  # 1024 bytes, every byte value
CHINESE = "/OrvFGUpdate/\u4e2d\u6587.dll"  # 中文.dll
CHINESE_ENCODED = "/OrvFGUpdate/%E4%B8%AD%E6%96%87.dll"


def raw_exchange(port, request, timeout=5):
    """Sends raw request bytes; returns everything received until the server
    closes the connection, plus how it ended ("eof", "reset" or "timeout")."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(request)
        received = b""
        while True:
            try:
                data = sock.recv(65536)
            except ConnectionResetError:
                return received, "reset"
            except socket.timeout:
                return received, "timeout"
            if not data:
                return received, "eof"
            received += data


def get_request(path, method="GET", extra=""):
    return ("%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (method, path, extra)).encode("latin-1")


def split_response(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return status, headers, body


def read_head(sock):
    """Reads up to the end of the response headers; returns (head, rest)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


class ServerTestCase(unittest.TestCase):
    """One server for the class; every test starts with no faults and an empty log."""

    @classmethod
    def setUpClass(cls):
        cls.server = harness.UpdateServer().start()
        cls.server.put_file("OrvFGUpdate/a.dll", PAYLOAD)
        cls.server.put_file("OrvFGUpdate/Version.xml", b'<?xml version="1.0"?><RootNode/>')
        cls.server.put_file("OrvFGUpdate/lib/b.dll", b"in lib")
        cls.server.put_file("OrvFGUpdate/\u4e2d\u6587.dll", "\u4e2d\u6587".encode("utf-8"))
        cls.server.put_file("OrvFGUpdate/a..b.txt", b"dots inside a name")

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def setUp(self):
        self.server.clear_faults()
        self.server.control("POST", "clear-log")

    def fetch(self, path, method="GET", body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        try:
            connection.request(method, path, body=body)
            response = connection.getresponse()
            return response.status, response, response.read()
        finally:
            connection.close()


class ServingTest(ServerTestCase):
    def test_files_are_served_whole_with_length_and_type(self):
        cases = [
            ("/OrvFGUpdate/a.dll", PAYLOAD, "application/octet-stream"),
            ("/OrvFGUpdate/Version.xml", b'<?xml version="1.0"?><RootNode/>', "text/xml"),
            ("/OrvFGUpdate/lib/b.dll", b"in lib", "application/octet-stream"),
            ("/OrvFGUpdate/lib%5Cb.dll", b"in lib", "application/octet-stream"),  # a Windows-style separator
            (CHINESE_ENCODED, "\u4e2d\u6587".encode("utf-8"), "application/octet-stream"),
            ("/OrvFGUpdate/a..b.txt", b"dots inside a name", "application/octet-stream"),
            ("/OrvFGUpdate/a.dll?v=1", PAYLOAD, "application/octet-stream"),
        ]
        for path, expected, content_type in cases:
            with self.subTest(path=path):
                status, response, body = self.fetch(path)
                self.assertEqual(status, 200)
                self.assertEqual(body, expected)
                self.assertEqual(response.getheader("Content-Length"), str(len(expected)))
                self.assertEqual(response.getheader("Content-Type"), content_type)

    def test_head_and_get_share_a_kept_alive_connection(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        try:
            connection.request("HEAD", "/OrvFGUpdate/a.dll")
            head = connection.getresponse()
            self.assertEqual((head.status, head.getheader("Content-Length"), head.read()), (200, "1024", b""))
            for _ in range(2):
                connection.request("GET", "/OrvFGUpdate/a.dll")
                self.assertEqual(connection.getresponse().read(), PAYLOAD)
        finally:
            connection.close()
        entries = self.server.wait_for_requests(3)
        self.assertEqual([(e.method, e.status, e.bytes) for e in entries],
                         [("HEAD", 200, 0), ("GET", 200, 1024), ("GET", 200, 1024)])

    def test_missing_files_folders_and_other_methods_are_refused(self):
        cases = [
            ("GET", "/OrvFGUpdate/none.dll", 404),
            ("GET", "/OrvFGUpdate/lib", 404),
            ("GET", "/OrvFGUpdate/lib/", 404),
            ("GET", "/", 404),
            ("POST", "/OrvFGUpdate/a.dll", 405),
            ("PUT", "/OrvFGUpdate/a.dll", 405),
            ("DELETE", "/OrvFGUpdate/a.dll", 405),
        ]
        for method, path, expected in cases:
            with self.subTest(method=method, path=path):
                status, _, _ = self.fetch(path, method, body=b"x" if method in ("POST", "PUT") else None)
                self.assertEqual(status, expected)
        self.assertTrue(os.path.exists(os.path.join(self.server.root, "OrvFGUpdate", "a.dll")))

    def test_paths_that_leave_the_root_are_refused(self):
        outside = os.path.dirname(self.server.root)
        with open(os.path.join(outside, "secret.txt"), "wb") as f:
            f.write(b"SECRET")
        link = os.path.join(self.server.root, "link")
        if not os.path.lexists(link):
            os.symlink(outside, link)
        targets = [
            "/../secret.txt",
            "/OrvFGUpdate/../../secret.txt",
            "/%2e%2e/secret.txt",
            "/OrvFGUpdate/..%2F..%2Fsecret.txt",
            "/..%5Csecret.txt",
            "/OrvFGUpdate/..\\..\\secret.txt",
            "/link/secret.txt",
            "//../secret.txt",
            "/%00/../secret.txt",
            "/%FF%FE.txt",
            "http://127.0.0.1/../secret.txt",
        ]
        for target in targets:
            with self.subTest(target=target):
                raw, _ = raw_exchange(self.server.port, get_request(target, extra="Connection: close\r\n"))
                status, _, body = split_response(raw)
                self.assertEqual(status, 404)
                self.assertNotIn(b"SECRET", body)


class FaultTest(ServerTestCase):
    def test_status_faults_send_the_status_and_a_short_body(self):
        cases = [
            ({"status": 404}, 404, b"fault 404\n"),
            ({"status": 500, "body": "broken"}, 500, b"broken"),
            ({"status": 503}, 503, b"fault 503\n"),
        ]
        for settings, expected_status, expected_body in cases:
            with self.subTest(settings=settings):
                self.server.set_fault("/OrvFGUpdate/a.dll", "status", **settings)
                status, _, body = self.fetch("/OrvFGUpdate/a.dll")
                self.assertEqual((status, body), (expected_status, expected_body))

    def test_a_fault_with_times_applies_that_often_and_other_paths_stay_normal(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "status", status=500, times=2)
        self.assertEqual(self.fetch("/OrvFGUpdate/Version.xml")[0], 200)
        self.assertEqual([self.fetch("/OrvFGUpdate/a.dll")[0] for _ in range(3)], [500, 500, 200])

    def test_a_fault_matches_the_path_encoded_or_decoded(self):
        for fault_path in (CHINESE, CHINESE_ENCODED):
            with self.subTest(fault_path=fault_path):
                self.server.set_fault(fault_path, "status", status=410)
                self.assertEqual(self.fetch(CHINESE_ENCODED)[0], 410)
                self.server.clear_faults()
                self.assertEqual(self.fetch(CHINESE_ENCODED)[0], 200)

    def test_redirect_sends_location_and_an_empty_body(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "redirect", location="/elsewhere/a.dll")
        status, response, body = self.fetch("/OrvFGUpdate/a.dll")
        self.assertEqual((status, response.getheader("Location"), body), (302, "/elsewhere/a.dll", b""))
        self.assertEqual(response.getheader("Content-Length"), "0")

    def test_truncate_announces_the_whole_file_and_closes_early(self):
        for settings, expected_bytes in (({"bytes": 100}, 100), ({}, 512), ({"bytes": 5000}, 1023)):
            with self.subTest(settings=settings):
                self.server.set_fault("/OrvFGUpdate/a.dll", "truncate", **settings)
                raw, ending = raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll"))
                status, headers, body = split_response(raw)
                self.assertEqual((status, headers["content-length"], ending), (200, "1024", "eof"))
                self.assertEqual(body, PAYLOAD[:expected_bytes])

    def test_close_ends_the_connection_without_an_answer(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "close")
        self.assertEqual(raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll")), (b"", "eof"))
        self.server.set_fault("/OrvFGUpdate/a.dll", "close", reset=True)
        self.assertEqual(raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll")), (b"", "reset"))
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionResetError)):
            self.fetch("/OrvFGUpdate/a.dll")

    def test_slow_drips_the_whole_body_with_its_length(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "slow", chunk=128, delay=0.05)
        started = time.monotonic()
        status, response, body = self.fetch("/OrvFGUpdate/a.dll")
        elapsed = time.monotonic() - started
        self.assertEqual((status, response.getheader("Content-Length"), body), (200, "1024", PAYLOAD))
        self.assertGreaterEqual(elapsed, 7 * 0.05 * 0.9)

    def test_chunked_and_until_close_send_no_length(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "chunked", chunk=300)
        raw, _ = raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll", extra="Connection: close\r\n"))
        _, headers, body = split_response(raw)
        self.assertNotIn("content-length", headers)
        self.assertEqual(headers["transfer-encoding"], "chunked")
        self.assertTrue(body.startswith(b"12C\r\n" + PAYLOAD[:300] + b"\r\n"))
        self.assertTrue(body.endswith(b"\r\n0\r\n\r\n"))
        status, _, decoded = self.fetch("/OrvFGUpdate/a.dll")
        self.assertEqual((status, decoded), (200, PAYLOAD))

        self.server.set_fault("/OrvFGUpdate/a.dll", "until_close")
        raw, ending = raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll"))
        status, headers, body = split_response(raw)
        self.assertEqual((status, ending, body), (200, "eof", PAYLOAD))
        self.assertNotIn("content-length", headers)
        self.assertNotIn("transfer-encoding", headers)

    def test_chunked_with_a_delay_drips_the_body_without_a_length(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "chunked", chunk=128, delay=0.05)
        started = time.monotonic()
        raw, _ = raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll", extra="Connection: close\r\n"))
        elapsed = time.monotonic() - started
        _, headers, body = split_response(raw)
        self.assertNotIn("content-length", headers)
        self.assertEqual(headers["transfer-encoding"], "chunked")
        self.assertTrue(body.startswith(b"80\r\n" + PAYLOAD[:128] + b"\r\n80\r\n" + PAYLOAD[128:256]))
        self.assertTrue(body.endswith(PAYLOAD[-128:] + b"\r\n0\r\n\r\n"))
        self.assertGreaterEqual(elapsed, 7 * 0.05 * 0.9)
        status, _, decoded = self.fetch("/OrvFGUpdate/a.dll")
        self.assertEqual((status, decoded), (200, PAYLOAD))

    def test_stall_sends_headers_then_nothing_until_its_time_is_up(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "stall", seconds=1.5)
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            started = time.monotonic()
            sock.sendall(get_request("/OrvFGUpdate/a.dll"))
            head, rest = read_head(sock)
            self.assertTrue(head.startswith("HTTP/1.1 200"))
            self.assertIn("Content-Length: 1024", head)
            self.assertEqual(rest, b"")
            self.assertEqual(sock.recv(4096), b"")  # the close, after the stall
            self.assertGreaterEqual(time.monotonic() - started, 1.4)
        entries = self.server.wait_for_requests(1)
        self.assertEqual((entries[0].status, entries[0].bytes, entries[0].fault), (200, 0, "stall"))

    def test_stall_before_headers_sends_nothing_at_all(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "stall", seconds=1, before_headers=True)
        started = time.monotonic()
        self.assertEqual(raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll")), (b"", "eof"))
        self.assertGreaterEqual(time.monotonic() - started, 0.9)

    def test_oversize_announces_and_sends_more_than_the_file(self):
        self.server.set_fault("/OrvFGUpdate/a.dll", "oversize", extra=100)
        raw, _ = raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll", extra="Connection: close\r\n"))
        status, headers, body = split_response(raw)
        self.assertEqual((status, headers["content-length"]), (200, "1124"))
        self.assertEqual(body, PAYLOAD + b"\0" * 100)

    def test_body_faults_on_a_missing_file_give_404(self):
        self.server.set_fault("/OrvFGUpdate/none.dll", "truncate", bytes=3)
        self.assertEqual(self.fetch("/OrvFGUpdate/none.dll")[0], 404)


class RangeTest(ServerTestCase):
    def head_of(self, path):
        status, response, _ = self.fetch(path, method="HEAD")
        return response.getheader("ETag"), response.getheader("Last-Modified")

    def ranged(self, extra, path="/OrvFGUpdate/a.dll"):
        raw, _ = raw_exchange(self.server.port, get_request(path, extra=extra + "Connection: close\r\n"))
        return split_response(raw)

    def test_ranges_are_answered_with_206_and_guarded_by_if_range(self):
        etag, modified = self.head_of("/OrvFGUpdate/a.dll")
        self.assertRegex(etag, r'^"[0-9a-f]+-[0-9a-f]+"$')
        self.assertTrue(modified.endswith(" GMT"))
        cases = [
            # Range header, If-Range, status, Content-Range, body
            ("bytes=1000-", None, 206, "bytes 1000-1023/1024", PAYLOAD[1000:]),
            ("bytes=10-19", None, 206, "bytes 10-19/1024", PAYLOAD[10:20]),
            ("bytes=-4", None, 206, "bytes 1020-1023/1024", PAYLOAD[1020:]),
            ("bytes=1000-5000", None, 206, "bytes 1000-1023/1024", PAYLOAD[1000:]),
            ("bytes=1000-", etag, 206, "bytes 1000-1023/1024", PAYLOAD[1000:]),
            ("bytes=1000-", modified, 206, "bytes 1000-1023/1024", PAYLOAD[1000:]),
            ('bytes=1000-', '"other"', 200, None, PAYLOAD),
            ("bytes=1000-", "W/" + etag, 200, None, PAYLOAD),
            ("bytes=1024-", None, 416, "bytes */1024", b""),
            ("items=0-1", None, 200, None, PAYLOAD),
            ("bytes=5-2", None, 200, None, PAYLOAD),
        ]
        for range_header, if_range, status, content_range, body in cases:
            with self.subTest(range=range_header, if_range=if_range):
                extra = "Range: %s\r\n" % range_header + ("If-Range: %s\r\n" % if_range if if_range else "")
                got_status, headers, got_body = self.ranged(extra)
                self.assertEqual((got_status, headers.get("content-range"), got_body), (status, content_range, body))
                if status != 416:
                    self.assertEqual(headers["content-length"], str(len(body)))
                self.assertEqual(headers["etag"], etag)
        entries = self.server.wait_for_requests(len(cases) + 1)
        self.assertEqual([(e.range, e.status) for e in entries[1:]], [(c[0], c[2]) for c in cases])

    def test_a_rewritten_file_gets_a_new_validator(self):
        path = self.server.put_file("OrvFGUpdate/r.dll", PAYLOAD)
        etag, _ = self.head_of("/OrvFGUpdate/r.dll")
        os.utime(path, ns=(os.stat(path).st_atime_ns, os.stat(path).st_mtime_ns + 1000))
        self.assertNotEqual(self.head_of("/OrvFGUpdate/r.dll")[0], etag)
        status, _, body = self.ranged("Range: bytes=1000-\r\nIf-Range: %s\r\n" % etag, "/OrvFGUpdate/r.dll")
        self.assertEqual((status, body), (200, PAYLOAD))

    @staticmethod
    def parts_of(headers, body):
        """The (Content-Range, bytes) of each part of a multipart/byteranges body, read strictly."""
        kind, _, boundary = headers["content-type"].partition("; boundary=")
        assert kind == "multipart/byteranges", kind
        delimiter = b"\r\n--" + boundary.encode()
        assert body.endswith(delimiter + b"--\r\n"), body[-40:]
        parts = []
        for chunk in body[:-len(delimiter) - 4].split(delimiter)[1:]:
            head, _, data = chunk[2:].partition(b"\r\n\r\n")
            fields = dict(line.split(": ", 1) for line in head.decode().split("\r\n"))
            parts.append((fields["Content-Range"], data))
        assert body.startswith(delimiter), body[:40]
        return parts

    def test_several_ranges_get_a_multipart_answer_in_the_order_asked(self):
        cases = [
            ("bytes=5-6,0-1", [("bytes 5-6/1024", PAYLOAD[5:7]), ("bytes 0-1/1024", PAYLOAD[0:2])]),
            ("bytes=0-1,1020-", [("bytes 0-1/1024", PAYLOAD[0:2]), ("bytes 1020-1023/1024", PAYLOAD[1020:])]),
            ("bytes=0-1,2000-3000", [("bytes 0-1/1024", PAYLOAD[0:2])]),  # what can be sent
            ("bytes=0-3,2-5", [("bytes 0-3/1024", PAYLOAD[0:4]), ("bytes 2-5/1024", PAYLOAD[2:6])]),  # never joined
        ]
        for range_header, parts in cases:
            with self.subTest(range=range_header):
                status, headers, body = self.ranged("Range: %s\r\n" % range_header)
                self.assertEqual(status, 206)
                self.assertEqual(headers["content-length"], str(len(body)))
                self.assertEqual(self.parts_of(headers, body), parts)
        self.assertEqual(self.ranged("Range: bytes=2000-,3000-\r\n")[0], 416)
        self.assertEqual(self.ranged("Range: bytes=0-1,x\r\n")[::2], (200, PAYLOAD))

    def test_faults_for_several_ranges(self):
        asked = "Range: bytes=0-1,10-19,1000-\r\n"
        cases = [
            # fault kind, settings, status, Content-Range of a single part, body or parts
            ("one_part", {}, 206, "bytes 0-1/1024", PAYLOAD[0:2]),
            ("whole_for_ranges", {}, 200, None, PAYLOAD),
            ("ignore_range", {}, 200, None, PAYLOAD),
            ("fewer_parts", {}, 206, None, [("bytes 0-1/1024", PAYLOAD[0:2])]),
            ("fewer_parts", {"parts": 2}, 206, None, [("bytes 0-1/1024", PAYLOAD[0:2]),
                                                      ("bytes 10-19/1024", PAYLOAD[10:20])]),
        ]
        for kind, settings, status, content_range, expected in cases:
            with self.subTest(kind=kind, settings=settings):
                self.server.set_fault("/OrvFGUpdate/a.dll", kind, **settings)
                got_status, headers, body = self.ranged(asked)
                self.assertEqual((got_status, headers.get("content-range")), (status, content_range))
                got = self.parts_of(headers, body) if isinstance(expected, list) else body
                self.assertEqual(got, expected)
                # A single range is answered as always.
                self.server.set_fault("/OrvFGUpdate/a.dll", kind, **settings)
                self.assertEqual(self.ranged("Range: bytes=10-19\r\n")[::2],
                                 (200, PAYLOAD) if kind == "ignore_range" else (206, PAYLOAD[10:20]))
        self.server.set_fault("/OrvFGUpdate/a.dll", "truncate", bytes=50)
        self.assertEqual(len(self.ranged(asked)[2]), 50)
        with self.assertRaises(ValueError):
            self.server.set_fault("/OrvFGUpdate/a.dll", "fewer_parts", parts=0)

    def test_range_faults(self):
        etag, _ = self.head_of("/OrvFGUpdate/a.dll")
        asked = "Range: bytes=1000-\r\nIf-Range: %s\r\n" % etag
        cases = [
            # fault kind, settings, status, Content-Range, body
            ("ignore_range", {}, 200, None, PAYLOAD),
            ("wrong_range", {}, 206, "bytes 999-1023/1024", PAYLOAD[999:]),
            ("wrong_range", {"shift": 4}, 206, "bytes 1004-1023/1024", PAYLOAD[1004:]),
            ("wrong_range", {"shift": -2000}, 206, "bytes 0-1023/1024", PAYLOAD),
            ("wrong_range", {"shift": 1, "total": 2048}, 206, "bytes 1001-1023/2048", PAYLOAD[1001:]),
            ("changed", {}, 206, "bytes 1000-1023/1024", PAYLOAD[1000:]),
            ("truncate", {"bytes": 10}, 206, "bytes 1000-1023/1024", PAYLOAD[1000:1010]),
        ]
        for kind, settings, status, content_range, body in cases:
            with self.subTest(kind=kind, settings=settings):
                self.server.set_fault("/OrvFGUpdate/a.dll", kind, **settings)
                got_status, headers, got_body = self.ranged(asked)
                self.assertEqual((got_status, headers.get("content-range"), got_body), (status, content_range, body))
                if kind == "changed":
                    self.assertNotEqual(headers["etag"], etag)
        for settings in ({"shift": 0}, {"shift": "1"}, {"total": -1}, {"colour": 1}):
            with self.subTest(bad=settings), self.assertRaises(ValueError):
                self.server.set_fault("/OrvFGUpdate/a.dll", "wrong_range", **settings)


class LargeFileTest(ServerTestCase):
    """Files larger than the server's read block, in every way they can be sent."""

    BLOCK = 256 * 1024
    # Three blocks and a bit, so that no answer ends on a block boundary.
    DATA = bytes((i * 7 + i // 251) % 256 for i in range(3 * BLOCK + 12345))

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server.put_file("big/file.bin", cls.DATA)

    def test_every_answer_carries_the_right_bytes(self):
        size = len(self.DATA)
        cases = [
            (None, {}, self.DATA, str(size)),
            ("truncate", {"bytes": self.BLOCK + 1}, self.DATA[:self.BLOCK + 1], str(size)),
            ("truncate", {}, self.DATA[:size // 2], str(size)),
            ("oversize", {"extra": 10}, self.DATA + b"\0" * 10, str(size + 10)),
            ("slow", {"chunk": 100000, "delay": 0}, self.DATA, str(size)),
            ("until_close", {}, self.DATA, None),
        ]
        for kind, settings, expected, length in cases:
            with self.subTest(kind=kind, settings=settings):
                self.server.clear_faults()
                if kind:
                    self.server.set_fault("/big/file.bin", kind, **settings)
                raw, ending = raw_exchange(self.server.port, get_request("/big/file.bin", extra="Connection: close\r\n"))
                status, headers, body = split_response(raw)
                self.assertEqual((status, ending, headers.get("content-length")), (200, "eof", length))
                self.assertEqual(len(body), len(expected))
                self.assertTrue(body == expected)
        entries = self.server.wait_for_requests(len(cases))
        self.assertEqual([e.bytes for e in entries], [len(c[2]) for c in cases])

    def test_chunked_and_head(self):
        self.server.set_fault("/big/file.bin", "chunked", chunk=self.BLOCK)
        status, response, body = self.fetch("/big/file.bin")
        self.assertEqual((status, response.getheader("Transfer-Encoding")), (200, "chunked"))
        self.assertTrue(body == self.DATA)
        self.server.clear_faults()
        status, response, body = self.fetch("/big/file.bin", method="HEAD")
        self.assertEqual((status, response.getheader("Content-Length"), body), (200, str(len(self.DATA)), b""))

    def test_a_file_that_shrinks_while_it_is_sent_ends_the_connection(self):
        # The length was promised from the file's size: either the whole body
        # comes, or the connection closes; a short body on a connection that
        # stays open leaves the client waiting for bytes that never come.
        path = self.server.put_file("big/shrinking.bin", self.DATA)
        self.server.set_fault("/big/shrinking.bin", "slow", chunk=self.BLOCK, delay=0.3)
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            sock.sendall(get_request("/big/shrinking.bin"))
            head, received = read_head(sock)
            self.assertIn("Content-Length: %d" % len(self.DATA), head)
            with open(path, "r+b") as f:
                f.truncate(self.BLOCK + 10)
            ending = "whole"
            while len(received) < len(self.DATA):
                try:
                    data = sock.recv(65536)
                except socket.timeout:
                    ending = "timeout"
                    break
                if not data:
                    ending = "eof"
                    break
                received += data
        # A read racing the truncation may see the cut-off pages as zeros; what
        # the file still holds must arrive unchanged.
        self.assertTrue(self.DATA.startswith(received[:self.BLOCK + 10]))
        self.assertIn(ending, ("whole", "eof"), "%d of %d bytes, then nothing" % (len(received), len(self.DATA)))

    def test_a_large_file_is_not_read_into_memory_whole(self):
        status_file = "/proc/%d/status" % self.server.process.pid
        if not os.path.exists(status_file):
            self.skipTest("no /proc to read the server's memory from")

        def peak_kib():
            with open(status_file, encoding="ascii") as f:
                return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))

        size = 128 << 20
        with open(os.path.join(self.server.root, "big", "sparse.bin"), "wb") as f:
            f.truncate(size)  # zeros that take no disk
        before = peak_kib()
        received = 0
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as sock:
            sock.sendall(get_request("/big/sparse.bin", extra="Connection: close\r\n"))
            head, rest = read_head(sock)
            received = len(rest)
            while True:
                data = sock.recv(1 << 20)
                if not data:
                    break
                received += len(data)
        self.assertIn("Content-Length: %d" % size, head)
        self.assertEqual(received, size)
        self.assertLess(peak_kib() - before, 32 * 1024, "the server's peak memory grew by the file")


class ControlTest(ServerTestCase):
    def test_bad_faults_are_refused_with_400_and_change_nothing(self):
        bodies = [
            b"not json",
            b'{"path": "/a", "kind": "explode"}',
            b'{"kind": "close"}',
            b'{"path": "no-slash", "kind": "close"}',
            b'{"path": "/a", "kind": "status", "status": 99}',
            b'{"path": "/a", "kind": "status"}',
            b'{"path": "/a", "kind": "truncate", "bytes": -1}',
            b'{"path": "/a", "kind": "slow", "delay": "soon"}',
            b'{"path": "/a", "kind": "chunked", "delay": -1}',
            b'{"path": "/a", "kind": "close", "colour": "red"}',
            b'{"path": "/a", "kind": "close", "reset": "yes"}',
            b'{"path": "/a", "kind": "redirect", "location": "/x\\r\\nSet-Cookie: a=b"}',
            b'[{"path": "/a", "kind": "close"}, {"path": "/b", "kind": "explode"}]',
            b"\xff\xfe",
        ]
        for body in bodies:
            with self.subTest(body=body):
                connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
                connection.request("POST", "/__control/fault", body=body)
                response = connection.getresponse()
                self.assertEqual(response.status, 400, response.read())
                connection.close()
        self.assertEqual(self.server.control("GET", "faults"), (200, "[]\n"))

    def test_faults_can_be_listed_and_cleared(self):
        status, _ = self.server.control("POST", "fault", [
            {"path": "/OrvFGUpdate/a.dll", "kind": "close"},
            {"path": "/OrvFGUpdate/Version.xml", "kind": "status", "status": 500},
        ])
        self.assertEqual(status, 200)
        listed = json.loads(self.server.control("GET", "faults")[1])
        self.assertEqual(sorted(f["path"] for f in listed), ["/OrvFGUpdate/Version.xml", "/OrvFGUpdate/a.dll"])
        self.assertEqual(self.fetch("/OrvFGUpdate/Version.xml")[0], 500)
        self.server.clear_faults()
        self.assertEqual(self.fetch("/OrvFGUpdate/Version.xml")[0], 200)
        self.assertEqual(self.fetch("/OrvFGUpdate/a.dll")[0], 200)

    def test_unknown_control_requests_and_wrong_methods(self):
        self.assertEqual(self.server.control("GET", "nothing")[0], 404)
        self.assertEqual(self.server.control("GET", "fault")[0], 405)
        self.assertEqual(self.server.control("POST", "log")[0], 405)

    def test_log_records_file_requests_only(self):
        self.fetch("/OrvFGUpdate/a.dll")
        self.fetch("/OrvFGUpdate/none.dll")
        self.server.set_fault("/OrvFGUpdate/a.dll", "truncate", bytes=10)
        raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll"))
        self.server.set_fault("/OrvFGUpdate/a.dll", "close")
        raw_exchange(self.server.port, get_request("/OrvFGUpdate/a.dll"))
        raw_exchange(self.server.port, b"GET /OrvFGUpdate/\xe4\xb8\xad\xe6\x96\x87.dll HTTP/1.1\r\nConnection: close\r\n\r\n")
        self.fetch(CHINESE_ENCODED)
        self.fetch("/OrvFGUpdate/a%09b", method="HEAD")

        entries = self.server.wait_for_requests(7)
        # A request is logged once its answer has ended, so two requests in a
        # row may be logged in either order.
        self.assertCountEqual([tuple(e) for e in entries], [
            ("GET", "/OrvFGUpdate/a.dll", 200, 1024, None, "/OrvFGUpdate/a.dll", None),
            ("GET", "/OrvFGUpdate/none.dll", 404, 10, None, "/OrvFGUpdate/none.dll", None),
            ("GET", "/OrvFGUpdate/a.dll", 200, 10, "truncate", "/OrvFGUpdate/a.dll", None),
            ("GET", "/OrvFGUpdate/a.dll", None, 0, "close", "/OrvFGUpdate/a.dll", None),
            ("GET", "/OrvFGUpdate/\\xE4\\xB8\\xAD\\xE6\\x96\\x87.dll", 200, 6, None, CHINESE, None),
            ("GET", CHINESE_ENCODED, 200, 6, None, CHINESE, None),
            ("HEAD", "/OrvFGUpdate/a%09b", 404, 0, None, "/OrvFGUpdate/a\\x09b", None),
        ])
        status, text = self.server.control("GET", "log")
        with open(self.server.log_path, encoding="utf-8") as f:
            self.assertEqual((status, text), (200, f.read()))

        self.server.control("POST", "clear-log")
        self.assertEqual(self.server.log_entries(), [])
        self.assertEqual(self.server.control("GET", "log"), (200, ""))


class LinkTest(ServerTestCase):
    """The link the server plays: a round trip before each answer, and caps on
    throughput per connection and for the server as a whole."""

    BODY = bytes(range(256)) * 1024  # 256 KiB

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server.put_file("OrvFGUpdate/big.bin", cls.BODY)

    def tearDown(self):
        self.server.set_link(delay=0, rate=0, total_rate=0)

    def timed_fetch(self, path, extra=""):
        start = time.monotonic()
        raw, ended = raw_exchange(self.server.port, get_request(path, extra=extra + "Connection: close\r\n"), timeout=20)
        return time.monotonic() - start, split_response(raw), ended

    def test_every_answer_waits_for_the_round_trip(self):
        self.server.set_link(delay=0.2)
        for path in ("/OrvFGUpdate/a.dll", "/OrvFGUpdate/missing.dll"):
            with self.subTest(path=path):
                took, (status, _, _), _ = self.timed_fetch(path)
                self.assertIn(status, (200, 404))
                self.assertGreaterEqual(took, 0.2)
                self.assertLess(took, 2.0)
        start = time.monotonic()
        self.assertEqual(self.server.control("GET", "link")[0], 200)
        self.assertLess(time.monotonic() - start, 0.2, "control requests do not cross the link")

    def test_a_connection_is_paced_and_ranges_still_hold(self):
        self.server.set_link(rate=512 * 1024)
        took, (status, headers, body), _ = self.timed_fetch("/OrvFGUpdate/big.bin")
        self.assertEqual((status, body), (200, self.BODY))
        self.assertGreaterEqual(took, 0.4, "256 KiB at 512 KiB/s")
        took, (status, headers, body), _ = self.timed_fetch("/OrvFGUpdate/big.bin", "Range: bytes=131072-\r\n")
        self.assertEqual((status, body), (206, self.BODY[131072:]))
        self.assertEqual(headers["content-range"], "bytes 131072-262143/262144")
        self.assertGreaterEqual(took, 0.2)

    def test_the_total_cap_is_shared_by_every_connection(self):
        self.server.set_link(total_rate=1024 * 1024)
        results = []

        def fetch():
            results.append(self.timed_fetch("/OrvFGUpdate/big.bin"))

        threads = [threading.Thread(target=fetch) for _ in range(4)]
        start = time.monotonic()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        took = time.monotonic() - start
        self.assertEqual([body for _, (_, _, body), _ in results], [self.BODY] * 4)
        self.assertGreaterEqual(took, 0.9, "1 MiB in all at 1 MiB/s")

    def test_bad_settings_are_refused_and_change_nothing(self):
        self.server.set_link(delay=0.01)
        for body in ({"delay": -1}, {"delay": 11}, {"rate": "fast"}, {"total_rate": True}, {"latency": 1}, [1]):
            with self.subTest(body=body):
                self.assertEqual(self.server.control("POST", "link", body)[0], 400)
        self.assertEqual(json.loads(self.server.control("GET", "link")[1]), {"delay": 0.01, "rate": 0, "total_rate": 0})


class LifecycleTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="orv_update_server_test_")
        self.addCleanup(self.work.cleanup)

    def start(self, *args):
        port_file = os.path.join(self.work.name, "port")
        process = subprocess.Popen(
            [sys.executable, harness.SCRIPT, "--root", self.work.name, "--port-file", port_file] + list(args),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (process.poll() is None and process.kill(), process.wait(),
                                 process.stdout.close(), process.stderr.close()))
        line = process.stdout.readline().decode()
        self.assertRegex(line, r"^PORT \d+\n$")
        port = int(line.split()[1])
        with open(port_file, encoding="ascii") as f:
            self.assertEqual(int(f.read()), port)
        return process, port

    def test_signals_end_the_server_promptly_despite_open_connections(self):
        with open(os.path.join(self.work.name, "a.dll"), "wb") as f:
            f.write(b"x" * 100)
        faults = os.path.join(self.work.name, "faults.json")
        with open(faults, "w", encoding="utf-8") as f:
            json.dump([{"path": "/a.dll", "kind": "stall"}], f)
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number):
                process, port = self.start("--faults", faults)
                idle = socket.create_connection(("127.0.0.1", port))
                stalled = socket.create_connection(("127.0.0.1", port))
                stalled.sendall(get_request("/a.dll"))
                self.assertTrue(read_head(stalled)[0].startswith("HTTP/1.1 200"))  # the fault file took effect
                started = time.monotonic()
                process.send_signal(number)
                self.assertEqual(process.wait(5), 0)
                self.assertLess(time.monotonic() - started, 3)
                idle.close()
                stalled.close()

    def test_shutdown_request_and_stop_after_end_the_server(self):
        process, port = self.start()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        connection.request("POST", "/__control/shutdown")
        self.assertEqual(connection.getresponse().status, 200)
        connection.close()
        self.assertEqual(process.wait(5), 0)

        process, _ = self.start("--stop-after", "0.5")
        self.assertEqual(process.wait(5), 0)

    def test_bad_arguments_end_with_a_message(self):
        missing = os.path.join(self.work.name, "missing")
        broken = os.path.join(self.work.name, "broken.json")
        with open(broken, "w", encoding="utf-8") as f:
            f.write('{"path": "/a", "kind": "explode"}')
        for args in (["--root", missing], ["--root", self.work.name, "--faults", broken]):
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, harness.SCRIPT] + args, capture_output=True, timeout=10)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr)


if __name__ == "__main__":
    unittest.main()
