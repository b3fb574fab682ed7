#!/usr/bin/env python3
"""Lays out the files of one bench/job_bench case: the installed release's
files and the published release's files, the same names with new contents for
the changed ones.

    job_bench_files.py small CASE COUNT SIZE CHANGED
        CASE/old/dNN/fNNNN.bin                      the installed release (COUNT files of SIZE bytes)
        CASE/server/OrvFGUpdate/files/dNN/fNNNN.bin the published release; CHANGED of them new,
                                                    spread evenly over the names
        CASE/server/small/fNNNN.bin                 hard links to the published files, the names
                                                    bench/download_bench asks for
        CASE/files.txt                              the published files' paths under files/
    job_bench_files.py large CASE BYTES
        CASE/old/big.bin                            a small old file
        CASE/server/OrvFGUpdate/files/big.bin       BYTES random bytes
        CASE/server/big.bin                         a hard link to it, for bench/download_bench
        CASE/files.txt
    job_bench_files.py delta CASE BYTES
        CASE/old/big.bin                            BYTES random bytes, installed
        CASE/server/OrvFGUpdate/files/big.bin       the same with 1% changed in scattered 4 KiB
                                                    places and 100 KiB inserted near the start
        CASE/files.txt
    job_bench_files.py manifest ROOT MAIN_VERSION SEQUENCE OUT
        The unsigned manifest of the release folder ROOT, as orv-release
        manifest --base-url-path files/ writes it, for orv-release sign: the
        publisher's tool hashes each file under Wine at some milliseconds a
        file, minutes for the large cases. bench/job_bench checks on its
        smallest case that orv-release manifest writes the same text.
    job_bench_files.py manifest ROOT MAIN_VERSION SEQUENCE OUT forms
        The same with a compressed form and two patches in every entry, as a
        release made with --patch-from carries them; none is ever taken: the
        compressed form is said to be larger than the file, and the patches
        apply to files no installation holds.
"""

import hashlib
import os
import sys

FILES_PER_FOLDER = 100
BLOCK = 1 << 20


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def small(case, count, size, changed):
    published = os.path.join(case, "server", "OrvFGUpdate", "files")
    links = os.path.join(case, "server", "small")
    os.makedirs(links, exist_ok=True)
    new = {i * count // changed for i in range(changed)} if changed else set()
    names = []
    for i in range(count):
        name = "d%02d/f%04d.bin" % (i // FILES_PER_FOLDER, i)
        names.append(name)
        old = os.urandom(size)
        write(os.path.join(case, "old", name), old)
        target = os.path.join(published, name)
        write(target, os.urandom(size) if i in new else old)
        os.link(target, os.path.join(links, "f%04d.bin" % i))
    with open(os.path.join(case, "files.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


def large(case, size):
    write(os.path.join(case, "old", "big.bin"), b"an old big.bin\n")
    target = os.path.join(case, "server", "OrvFGUpdate", "files", "big.bin")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        left = size
        while left > 0:
            block = os.urandom(min(BLOCK, left))
            f.write(block)
            left -= len(block)
    os.link(target, os.path.join(case, "server", "big.bin"))
    with open(os.path.join(case, "files.txt"), "w") as f:
        f.write("big.bin\n")


def delta(case, size):
    old = bytearray()
    while len(old) < size:
        old += os.urandom(min(BLOCK, size - len(old)))
    write(os.path.join(case, "old", "big.bin"), bytes(old))
    new = bytearray(old)
    change = 4096
    # Not aligned to any block: each change may touch two blocks of the map.
    for _ in range(size // 100 // change):
        at = int.from_bytes(os.urandom(8), "little") % (size - change)
        new[at:at + change] = os.urandom(change)
    near_start = min(1 << 20, size // 4) + 123
    new[near_start:near_start] = os.urandom(100 * 1024)
    write(os.path.join(case, "server", "OrvFGUpdate", "files", "big.bin"), bytes(new))
    with open(os.path.join(case, "files.txt"), "w") as f:
        f.write("big.bin\n")


def transfer_forms(name, size):
    def digest(what):
        return hashlib.sha256(("%s %s" % (what, name)).encode()).hexdigest()
    lines = ["      <zst>files/%s.zst</zst>" % name, "      <zstsize>%d</zstsize>" % (size + 4096),
             "      <zstsha256>%s</zstsha256>" % digest("zst")]
    for n in (1, 2):
        lines += ["      <patch%d>files/%s.from%d.patch</patch%d>" % (n, name, n, n),
                  "      <patch%dsize>%d</patch%dsize>" % (n, size // 2, n),
                  "      <patch%dsha256>%s</patch%dsha256>" % (n, digest("patch%d" % n), n),
                  "      <patch%dfrom>%s</patch%dfrom>" % (n, digest("from%d" % n), n)]
    return lines


def manifest(root, main_version, sequence, out, forms=False):
    # The folder's files sorted by their relative path, folders as "dir\\".
    found = []
    for folder, _, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        prefix = "" if relative == "." else relative.replace("/", "\\") + "\\"
        found.extend((prefix, name) for name in names)
    found.sort(key=lambda entry: entry[0] + entry[1])
    eol = "\r\n"
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<RootNode>", "  <mainversion>%s</mainversion>" % main_version,
             "  <sequence>%s</sequence>" % sequence, "  <Struct>"]
    for prefix, name in found:
        sha256 = hashlib.sha256()
        size = 0
        with open(os.path.join(root, prefix.replace("\\", "/"), name), "rb") as f:
            for block in iter(lambda: f.read(BLOCK), b""):
                sha256.update(block)
                size += len(block)
        digest = sha256.hexdigest()
        lines += ["    <File>", "      <filename>%s</filename>" % name]
        lines += ["      <%s/>" % empty for empty in ("plugname", "instruction", "createdate", "updatedate")]
        lines += ["      <version>%s</version>" % digest[:16], "      <plugtype/>", "      <plugfiletype/>",
                  "      <dir>%s</dir>" % prefix if prefix else "      <dir/>",
                  "      <downaddress>files/%s%s</downaddress>" % (prefix.replace("\\", "/"), name),
                  "      <size>%d</size>" % size, "      <sha256>%s</sha256>" % digest]
        if forms:
            lines += transfer_forms(prefix.replace("\\", "/") + name, size)
        lines += ["    </File>"]
    lines += ["  </Struct>", "</RootNode>"]
    with open(out, "wb") as f:
        f.write((eol.join(lines) + eol).encode("utf-8"))


def main(argv):
    if len(argv) == 6 and argv[1] == "small":
        small(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
    elif len(argv) == 4 and argv[1] == "large":
        large(argv[2], int(argv[3]))
    elif len(argv) == 4 and argv[1] == "delta":
        delta(argv[2], int(argv[3]))
    elif len(argv) in (6, 7) and argv[1] == "manifest" and argv[6:] in ([], ["forms"]):
        manifest(argv[2], argv[3], argv[4], argv[5], argv[6:] == ["forms"])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
