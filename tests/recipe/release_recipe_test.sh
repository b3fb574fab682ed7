#!/usr/bin/env bash
# scripts/release-recipe from a fresh copy of the sources, as a publisher runs
# it: release 1.0 (the first, with a new key) and 2.0 (against the served 1.0,
# with a patch from it), each checked against the test update server before
# and after it is published there, and verified.
#   release_recipe_test.sh SOURCE WORK ZSTD_SOURCE
set -euo pipefail
source_dir=$1 work=$2 zstd=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
# What a fresh clone holds: the tracked files as they are now, nothing built.
clone="$work/clone"
mkdir -p "$clone"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z | (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$clone"
else
  (cd "$source_dir" && tar --exclude=./build -cf - .) | tar -xf - -C "$clone"
fi
[ ! -e "$clone/build" ] || fail "the copy holds a build folder"

# Two releases of a small program; 2.0 changes one file, adds one and drops one.
r1="$work/release-1.0" r2="$work/release-2.0"
mkdir -p "$r1/plugins" "$r2/plugins"
python3 - "$r1" "$r2" <<'PY'
import os, sys
r1, r2 = sys.argv[1:]
core = b"".join(b"core line %d\n" % i for i in range(60000))
open(os.path.join(r1, "core.dll"), "wb").write(core)
open(os.path.join(r2, "core.dll"), "wb").write(core[:len(core) // 2] + b"a change\n" + core[len(core) // 2:])
for root in (r1, r2):
    open(os.path.join(root, "Orv.exe"), "wb").write(b"client")
open(os.path.join(r1, "plugins", "old_plugin.dll"), "wb").write(b"old plugin")
open(os.path.join(r2, "plugins", "new_plugin.dll"), "wb").write(b"new plugin")
PY

# The update server the installations ask, serving its folder.
web="$work/web"
mkdir -p "$web"
python3 "$source_dir/tools/update_server/update_server.py" --root "$web" --port-file "$work/port" --stop-after 900 \
  >"$work/server.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the update server did not start: $(cat "$work/server.log")"
url="http://127.0.0.1:$(cat "$work/port")/"

key="$work/keys/publisher.key"
mkdir -p "$work/keys"
ORV_ZSTD_SOURCE_DIR=$zstd "$clone/scripts/release-recipe" --release "$r1" --main-version 1.0 --key "$key" \
  --work "$work/run-1.0" --first --expires-in 30d --server "$url" --publish "$web" >"$work/summary-1.0.json" ||
  fail "the recipe failed for 1.0"
mode=$(stat -c %a "$key")
[ "$mode" = 600 ] || fail "the key file's mode is $mode, not 600"
cp "$web/OrvFGUpdate/Version.xml" "$work/served-1.0.xml"
ORV_ZSTD_SOURCE_DIR=$zstd "$clone/scripts/release-recipe" --release "$r2" --main-version 2.0 --key "$key" \
  --work "$work/run-2.0" --previous "$work/served-1.0.xml" --patch-from "$r1" --expires-in 30d --server "$url" \
  --publish "$web" >"$work/summary-2.0.json" || fail "the recipe failed for 2.0"

python3 - "$work/summary-1.0.json" "$work/summary-2.0.json" <<'PY'
import json, sys
first, second = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:])
def expect(what, value, wanted):
    if value != wanted:
        sys.exit("FAIL: %s is %r, not %r" % (what, value, wanted))
expect("1.0 manifest files", first["manifest"]["files"], 3)
expect("1.0 sequence", first["manifest"]["sequence"], 1)
expect("1.0 over nothing served", first["check_before"]["served"], False)
expect("1.0 taken", first["check_before"]["taken"], True)
expect("1.0 as served", first["check_after"]["servedSequence"], "1")
expect("1.0 verified", first["verify"]["ok"], True)
expect("same key", second["publicKey"], first["publicKey"])
plan = second["plan"]["previous"]
expect("2.0 added", plan["added"], ["plugins\\new_plugin.dll"])
expect("2.0 changed", plan["changed"], ["core.dll"])
expect("2.0 retired", plan["retired"], ["plugins\\old_plugin.dll"])
expect("2.0 unchanged", plan["unchanged"], ["Orv.exe"])
from_first = second["plan"]["updates"][0]
expect("2.0 from 1.0 by patch", from_first["patchedFiles"], 1)
expect("2.0 sequence", second["manifest"]["sequence"], 2)
expect("2.0 taken over 1.0", second["check_before"]["taken"], True)
expect("2.0 over served", second["check_before"]["servedSequence"], "1")
if not 0 < second["check_before"]["update"]["byPatch"] < 1000:
    sys.exit("FAIL: the patch from 1.0 moves %r bytes" % second["check_before"]["update"]["byPatch"])
expect("2.0 as served", second["check_after"]["servedSequence"], "2")
expect("2.0 verified", second["verify"]["ok"], True)
print("release recipe: 1.0 and 2.0 made, checked, published and verified; update from 1.0 moves %d bytes"
      % second["check_before"]["update"]["bytes"])
PY
