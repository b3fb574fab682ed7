"""Starts the update server as a child process, for Python tests and scripts.

    with harness.UpdateServer(root) as server:
        server.set_fault("/OrvFGUpdate/a.dll", "truncate", bytes=10)
        urllib.request.urlopen(server.url("/OrvFGUpdate/Version.xml"))
        entries = server.wait_for_requests(1)
"""

import http.client
import json
import os
import subprocess
import sys
import tempfile
import time

import request_log

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "update_server.py")


class UpdateServer:
    """One server process on its own port. root defaults to a fresh temporary
    folder (see .root); the port and log files live in a temporary folder of
    their own."""

    def __init__(self, root=None, faults=None, stop_after=600, python=sys.executable):
        self._work = tempfile.TemporaryDirectory(prefix="orv_update_server_")
        self.root = root if root is not None else os.path.join(self._work.name, "root")
        os.makedirs(self.root, exist_ok=True)
        self.port_file = os.path.join(self._work.name, "port")
        self.log_path = os.path.join(self._work.name, "requests.log")
        self._args = [python, SCRIPT, "--root", self.root, "--port-file", self.port_file,
                      "--log", self.log_path, "--stop-after", str(stop_after)]
        if faults is not None:
            faults_path = os.path.join(self._work.name, "faults.json")
            with open(faults_path, "w", encoding="utf-8") as f:
                json.dump(faults, f)
            self._args += ["--faults", faults_path]
        self.process = None
        self.port = None

    def start(self, timeout=10):
        self.process = subprocess.Popen(self._args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.port_file):
            if self.process.poll() is not None:
                raise RuntimeError("update server ended at start: " + self.process.stderr.read().decode(errors="replace"))
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("update server gave no port within %s s" % timeout)
            time.sleep(0.02)
        with open(self.port_file, encoding="ascii") as f:
            self.port = int(f.read())
        return self

    def stop(self, timeout=5):
        """Ends the process (SIGTERM, then SIGKILL) and returns its exit code."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        return self.process.returncode

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        self._work.cleanup()

    @property
    def base_url(self):
        return "http://127.0.0.1:%d/" % self.port

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def put_file(self, relative, data):
        """Writes a file below root, creating its folders; returns its path."""
        path = os.path.join(self.root, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def control(self, method, name, body=None):
        """Sends a control request; returns (status, text)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            payload = None if body is None else json.dumps(body).encode("utf-8")
            connection.request(method, "/__control/" + name, body=payload)
            response = connection.getresponse()
            return response.status, response.read().decode("utf-8")
        finally:
            connection.close()

    def set_fault(self, path, kind, **settings):
        status, text = self.control("POST", "fault", dict(settings, path=path, kind=kind))
        if status != 200:
            raise ValueError(text)

    def clear_faults(self):
        self.control("POST", "clear")

    def set_link(self, **settings):
        """The link every later file answer crosses (see link.py); 0 switches a setting off."""
        status, text = self.control("POST", "link", settings)
        if status != 200:
            raise ValueError(text)

    def log_entries(self):
        with open(self.log_path, encoding="utf-8") as f:
            return [request_log.parse_line(line) for line in f if line.strip()]

    def wait_for_requests(self, count, timeout=5):
        """The log once it holds at least count entries (a request is logged
        when its answer has ended, a moment after the client has it)."""
        deadline = time.monotonic() + timeout
        while True:
            entries = self.log_entries()
            if len(entries) >= count or time.monotonic() > deadline:
                return entries
            time.sleep(0.02)
