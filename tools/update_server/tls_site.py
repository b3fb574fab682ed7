#!/usr/bin/env python3
"""A folder served over HTTPS by Debian's nginx on 127.0.0.1, for tests: with
a test certificate authority made for this run, and three servers on three
ports, each presenting another certificate:

    trusted   for "localhost", signed by the run's authority
    other     for "other-name.orv.invalid", signed by the run's authority
    unknown   for "localhost", signed by an authority nobody trusts

    python3 tls_site.py --root FOLDER --work FOLDER [--stop-after SECONDS]

It makes the keys and certificates with openssl in --work (the authority's
certificate is authority.crt there, for the test to trust while it runs),
starts nginx in the foreground with a configuration of its own there, and
writes "<trusted> <other> <unknown>" into --work/ports once all three answer
(written whole, then renamed). nginx logs each request it answers into
--work/requests.log, one tab-separated line: method, target, status, body
bytes sent, the server's port, the Range header ("-" for none). A handshake
that the client breaks off logs nothing there.

It ends nginx and itself once --work/stop exists, on SIGTERM or SIGINT, or
after --stop-after seconds (default 1200), and then writes --work/stopped.
Why it could not start is written to --work/failed.
Under Wine, start it as tests/support/update_server_process.cpp starts the
update server: a Unix program without a handle, told to stop through a file.
"""

import argparse
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

AUTHORITY_NAME = "Orv_Update test authority"
# Debian installs it in /usr/sbin, which a user's PATH may lack.
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
SERVERS = (
    # (name, certificate's host, signed by the run's authority)
    ("trusted", "localhost", True),
    ("other", "other-name.orv.invalid", True),
    ("unknown", "localhost", False),
)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_authority(work, name, subject):
    key, cert = os.path.join(work, name + ".key"), os.path.join(work, name + ".crt")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
            "-subj", "/CN=" + subject, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, cert


def make_server_certificate(work, name, host, authority):
    key, cert = os.path.join(work, name + ".key"), os.path.join(work, name + ".crt")
    request, extensions = os.path.join(work, name + ".csr"), os.path.join(work, name + ".ext")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=" + host)
    with open(extensions, "w") as f:
        f.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % host)
    openssl("x509", "-req", "-in", request, "-CA", authority[1], "-CAkey", authority[0], "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", extensions)
    return key, cert


def free_ports(count):
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def nginx_configuration(work, root, servers):
    temp = os.path.join(work, "temp")
    os.makedirs(temp, exist_ok=True)
    lines = [
        "daemon off;", "master_process off;", "worker_processes 1;",
        "pid %s;" % os.path.join(work, "nginx.pid"),
        "error_log %s info;" % os.path.join(work, "error.log"),
        "events { worker_connections 64; }",
        "http {",
        "  log_format orv '$request_method\\t$request_uri\\t$status\\t$body_bytes_sent\\t$server_port\\t"
        "$http_range';",
        "  access_log %s orv;" % os.path.join(work, "requests.log"),
        "  types { text/xml xml; }", "  default_type application/octet-stream;",
    ]
    for folder in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
        lines.append("  %s_temp_path %s;" % (folder, os.path.join(temp, folder)))
    for port, (key, cert) in servers:
        lines += ["  server {", "    listen 127.0.0.1:%d ssl;" % port, "    ssl_certificate %s;" % cert,
                  "    ssl_certificate_key %s;" % key, "    root %s;" % root, "  }"]
    lines.append("}")
    path = os.path.join(work, "nginx.conf")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def end_with_parent():
    # nginx goes when this helper goes, however it ends.
    try:
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def write_whole(path, text):
    with open(path + ".part", "w") as f:
        f.write(text)
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--stop-after", type=float, default=1200)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    nginx = None
    try:
        authority = make_authority(work, "authority", AUTHORITY_NAME)
        rogue = make_authority(work, "rogue", "An authority nobody trusts")
        certificates = [make_server_certificate(work, name, host, authority if signed else rogue)
                        for name, host, signed in SERVERS]
        for _ in range(5):
            ports = free_ports(len(SERVERS))
            configuration = nginx_configuration(work, os.path.abspath(args.root), list(zip(ports, certificates)))
            nginx = subprocess.Popen([NGINX, "-p", work, "-c", configuration], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=end_with_parent)
            deadline = time.monotonic() + 10
            while nginx.poll() is None and time.monotonic() < deadline and not all(map(answers, ports)):
                time.sleep(0.05)
            if nginx.poll() is None and all(map(answers, ports)):
                break
            nginx.kill()
            nginx.wait()
            nginx = None  # a port taken meanwhile: choose again
        if nginx is None:
            write_whole(os.path.join(work, "failed"), "nginx did not start; see error.log\n")
            return 1
        write_whole(os.path.join(work, "ports"), " ".join(map(str, ports)) + "\n")
        deadline = time.monotonic() + args.stop_after
        stop = os.path.join(work, "stop")
        while not stopping and not os.path.exists(stop) and time.monotonic() < deadline and nginx.poll() is None:
            time.sleep(0.05)
        return 0
    except (OSError, subprocess.CalledProcessError) as error:
        detail = getattr(error, "stderr", b"") or b""
        write_whole(os.path.join(work, "failed"), "%s %s\n" % (error, detail.decode(errors="replace")))
        return 1
    finally:
        if nginx is not None and nginx.poll() is None:
            nginx.terminate()
            try:
                nginx.wait(5)
            except subprocess.TimeoutExpired:
                nginx.kill()
                nginx.wait()
        write_whole(os.path.join(work, "stopped"), "")


if __name__ == "__main__":
    sys.exit(main())
