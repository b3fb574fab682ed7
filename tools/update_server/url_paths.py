"""Maps request targets to files below the served folder, refusing anything
that could leave it."""

import os
import urllib.parse


def split_target(target):
    """The path part of a request target: no query, no fragment."""
    return target.split("?", 1)[0].split("#", 1)[0]


def decode_path(target):
    """Percent-decodes the path of a request target as UTF-8.

    http.server hands over the request line decoded as ISO-8859-1, so raw
    bytes are recovered before decoding. Returns None for a path that is not
    valid UTF-8 or holds a NUL character.
    """
    raw = split_target(target).encode("latin-1", errors="replace")
    try:
        path = urllib.parse.unquote_to_bytes(raw).decode("utf-8")
    except UnicodeDecodeError:
        return None
    if "\0" in path:
        return None
    return path


def resolve(root, decoded_path):
    """The file that a decoded URL path names below root, or None.

    Backslashes separate folders as they do on a Windows server, so "..\\"
    cannot slip through as part of a name. Symbolic links are followed and
    the result must still lie inside root.
    """
    if decoded_path is None or not decoded_path.startswith("/"):
        return None
    parts = [p for p in decoded_path.replace("\\", "/").split("/") if p not in ("", ".")]
    if any(p == ".." for p in parts):
        return None
    real_root = os.path.realpath(root)
    candidate = os.path.realpath(os.path.join(real_root, *parts))
    if os.path.commonpath([real_root, candidate]) != real_root:
        return None
    return candidate
