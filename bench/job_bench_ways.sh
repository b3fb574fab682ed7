# Sourced by bench/job_bench: the ways a file can come by (a patch from the
# installed version, the block map, the compressed whole, the plain file),
# on real releases at three versions, against references measured in the same
# run by Debian's zstd command on the host.
#
# Two releases, each laid out at a new commit of this repository and at two
# earlier ones (BENCH_WAYS_PREVIOUS, default 828dbb5; BENCH_WAYS_OLDER, default
# 6386cfa): the updater's own executable built at each commit (published as
# OrvCore.bin, so that its version follows its bytes), and the project's own
# text sources (bench cmake language res scripts src tests tools). Release 2.0
# is made by orv-release manifest --patch-from <the previous version>; it is
# installed over the previous version (a patch applies) and over the older
# one (no patch does). Bytes and requests as the server counts them (the
# manifest apart); references for the files the job selects: zstd -19
# --long=27 of each new file, and zstd -19 --long=27 --patch-from=<the
# installed file>, and Debian's bsdiff from the installed file where it is
# installed (its bsdiff package). BENCH_WAYS_ROUNDS rounds (default: the
# bench's); BENCH_WAYS=0 leaves the cases out. BENCH_WAYS_LARGE=1 adds a case
# of the project's largest executable (window_tests.exe, about 100 MB, built
# at the same commits).
# The executables at the earlier commits are built once into
# $ORV_BUILD/bench_versions/<commit>.

ways_previous=${BENCH_WAYS_PREVIOUS:-828dbb5}
ways_older=${BENCH_WAYS_OLDER:-6386cfa}
ways_rounds=${BENCH_WAYS_ROUNDS:-$rounds}

# updater_at COMMIT [TARGET]: the path of Orv_Update.exe (or TARGET.exe) built at COMMIT.
updater_at() {
  local commit out target=${2:-Orv_Update}
  commit=$(git -C "$ORV_ROOT" rev-parse --short "$1")
  out="$ORV_BUILD/bench_versions/$commit"
  if [ ! -f "$out/build/bin/$target.exe" ]; then
    note "building $target.exe at $commit" >&2
    rm -rf "$out"
    mkdir -p "$out/src"
    git -C "$ORV_ROOT" archive "$commit" | tar -x -C "$out/src"
    local zstd_dir=""
    zstd_dir=$(orv_zstd_source_dir 2>/dev/null || true)
    cmake -S "$out/src" -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$out/src/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_ALLOW_TEST_KEY=ON ${zstd_dir:+-DORV_ZSTD_SOURCE_DIR="$zstd_dir"} \
      -DUpdatePublicKey="$(tr -d '[:space:]' <"$ORV_ROOT/tests/keys/test-release-key.public")" >"$out/build.log" 2>&1 &&
      cmake --build "$out/build" --target "$target" -- -j8 >>"$out/build.log" 2>&1 ||
      { tail -n 20 "$out/build.log" >&2; fail "$target.exe could not be built at $commit"; }
  fi
  printf '%s\n' "$out/build/bin/$target.exe"
}

# sources_at COMMIT DIR: the project's text sources at COMMIT, laid out in DIR.
sources_at() {
  mkdir -p "$2"
  git -C "$ORV_ROOT" archive "$1" bench cmake language res scripts src tests tools | tar -x -C "$2"
  # The test keys stay out: orv-release refuses to publish a private key.
  rm -rf "$2/tests/keys"
}

# The release's own files (not the tool's compressed forms, patches and maps).
release_files() {
  (cd "$1" && find . -type f ! -name '*.zst' ! -name '*.zstpatch' ! -name '*.orvdiff' ! -name '*.orv-blockmap' | sed 's|^\./||' | LC_ALL=C sort)
}

# ways_references NEW INSTALLED: "changed N", "plain B", "whole B", "patch B" and "bsdiff B" for
# the files of NEW that differ from INSTALLED (the files a job selects, each version being its
# digest); a new file counts its compressed whole for both patches.
ways_references() {
  local f changed=0 plain=0 whole=0 patch=0 bsd=0 w p
  local scratch
  scratch=$(mktemp)
  while IFS= read -r f; do
    cmp -s "$1/$f" "$2/$f" && continue
    changed=$((changed + 1))
    plain=$((plain + $(stat -c %s "$1/$f")))
    w=$(zstd -q -19 --long=27 -c "$1/$f" | wc -c)
    whole=$((whole + w))
    if [ -f "$2/$f" ]; then
      p=$(zstd -q -19 --long=27 --patch-from="$2/$f" -c "$1/$f" 2>/dev/null | wc -c)
      patch=$((patch + p))
      if command -v bsdiff >/dev/null && bsdiff "$2/$f" "$1/$f" "$scratch"; then
        bsd=$((bsd + $(stat -c %s "$scratch")))
      else
        bsd=$((bsd + p))
      fi
    else
      patch=$((patch + w))
      bsd=$((bsd + w))
    fi
  done < <(release_files "$1")
  rm -f "$scratch"
  printf 'changed %d\nplain %d\nwhole %d\npatch %d\nbsdiff %d\n' "$changed" "$plain" "$whole" "$patch" "$bsd"
}

# ways_case NAME NEW PREVIOUS OLDER: the release NEW (a folder laid out as
# installed) published over PREVIOUS and OLDER in turn.
ways_case() {
  local name=$1 case="$work/ways-$1" mode round files
  note "ways, $name: laying out"
  rm -rf "$case"
  mkdir -p "$case/server/OrvFGUpdate/files" "$case/Orv/Updater/language" "$case/Orv/OrvData"
  cp -r "$2/." "$case/server/OrvFGUpdate/files/"
  cp -r "$3" "$case/previous"
  cp -r "$4" "$case/older"
  release_tool manifest --root "$(win "$case/previous")" --main-version 1.0 --first --key "$key" \
    --base-url-path files/ --out "$(win "$case/previous.xml")"
  release_tool manifest --root "$(win "$case/older")" --main-version 0.9 --first --key "$key" \
    --base-url-path files/ --out "$(win "$case/older.xml")"
  local start
  start=$(now)
  release_tool manifest --root "$(win "$case/server/OrvFGUpdate/files")" --main-version 2.0 --key "$key" \
    --previous "$(win "$case/previous.xml")" --patch-from "$(win "$case/previous")" --base-url-path files/ \
    --out "$(win "$case/server/OrvFGUpdate/Version.xml")"
  echo "release_seconds $(elapsed "$start" "$(now)")" >"$case/ways.out"
  cp "$bin/Orv_Update.exe" "$case/Orv/Updater/"
  cp "$bin"/language/*.ini "$case/Orv/Updater/language/"
  start_server "$case/server" --log "$case/requests.log"
  printf '[language]\r\nname=chinese.ini\r\n' >"$case/Orv/OrvData/Orv.ini"
  printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<orv><prefs><Update_Address value="True"/><last_Profile value="bench@127.0.0.1"/><updateport value="%s"/></prefs></orv>\r\n' \
    "$port" >"$case/Orv/OrvData/Orv.xml"
  for mode in previous older; do
    ways_references "$case/server/OrvFGUpdate/files" "$case/$mode" | sed "s/^/${mode}_ref_/" >>"$case/ways.out"
  done
  for round in $(seq 1 "$ways_rounds"); do
    for mode in previous older; do
      note "ways, $name: round $round of $ways_rounds, the $mode version installed"
      # The installation holds exactly that version, with its record.
      find "$case/Orv" -mindepth 1 -maxdepth 1 ! -name Updater ! -name OrvData -exec rm -rf {} +
      cp -r "$case/$mode/." "$case/Orv/"
      cp "$case/$mode.xml" "$case/old.xml"
      files=$(awk '$1 == "changed" { print $2 }' <(ways_references_count "$case/server/OrvFGUpdate/files" "$case/$mode"))
      : >"$case/requests.log"
      : >"$case/job.out"
      job_round "ways-$name" "$files"
      while IFS= read -r f; do
        cmp -s "$case/server/OrvFGUpdate/files/$f" "$case/Orv/$f" || fail "ways, $name ($mode): $f differs"
      done < <(release_files "$case/server/OrvFGUpdate/files")
      sleep 0.5  # the last answer is logged a moment after the client has it
      awk -F'\t' -v m="$mode" '$6 != "/OrvFGUpdate/Version.xml" { bytes += $4; requests += 1 }
        END { print m "_bytes", bytes + 0; print m "_requests", requests + 0 }' "$case/requests.log" >>"$case/ways.out"
      awk -v m="$mode" '$1 == "job_seconds" || $1 == "peak_working_set" { print m "_" $1, $2 }' "$case/job.out" >>"$case/ways.out"
      # How each file came, and why a way was given up (numbers left out).
      tr -d '\r' <"$case/Orv/Updater/Orv_Update.log" | grep -a -o -E '\[(patch|diff|delta|compressed)\] .*' |
        sed -E -e 's/^\[diff\] [^:]*: rebuilt from .*/by a diff/' -e 's/^\[[a-z]+\] [^:]*: rebuilt from .*/by a patch/' -e 's/^\[[a-z]+\] [^:]*: decoded from .*/compressed whole/' \
          -e 's/^\[[a-z]+\] [^:]*: built from .*/by the block map/' -e 's/^\[([a-z]+)\] [^:]*: ([^;]*).*/\1 given up: \2/' \
          -e 's/[0-9]+/#/g' -e 's/^patch given up: no patch applies to the installed file$/no patch for the installed file/' |
        sed "s/^/${mode}_way /" >>"$case/ways.out"
    done
  done
  rm -f "$case/job.out"
}

# The number of files of NEW that differ from INSTALLED, as "changed N" (no references measured).
ways_references_count() {
  local f changed=0
  while IFS= read -r f; do cmp -s "$1/$f" "$2/$f" || changed=$((changed + 1)); done < <(release_files "$1")
  echo "changed $changed"
}

ways_figures() {
  local name=$1 what=$2 out="$work/ways-$1/ways.out" mode
  printf '\n%s, release 2.0 made by orv-release --patch-from the previous version in %.1f s\n' "$what" \
    "$(median release_seconds "$out")"
  printf '(bytes and requests as the server counts them, the manifest apart; references for the files the job selects,\n'
  printf 'measured now by %s)\n' "$(zstd --version | sed 's/^\*\** *//; s/ *\**$//')"
  for mode in previous older; do
    awk -v m="$mode" -v t="$(median "${mode}_job_seconds" "$out")" -v b="$(median "${mode}_bytes" "$out")" \
        -v r="$(median "${mode}_requests" "$out")" -v ws="$(largest "${mode}_peak_working_set" "$out")" \
        -v n="$(median "${mode}_ref_changed" "$out")" -v plain="$(median "${mode}_ref_plain" "$out")" \
        -v whole="$(median "${mode}_ref_whole" "$out")" -v patch="$(median "${mode}_ref_patch" "$out")" \
        -v bsd="$(median "${mode}_ref_bsdiff" "$out")" 'BEGIN {
      if (m == "previous") printf "  the previous version installed: %d files changed, %d bytes\n", n, plain
      else printf "  an older version installed (no patch applies): %d files changed, %d bytes\n", n, plain
      printf "    whole job %8.3f s  %10d bytes moved (%.2f%% of the files)  %d requests  peak working set %.1f MiB\n",
        t, b, b * 100 / plain, r, ws / 1048576
      printf "    zstd --patch-from  %10d bytes   ratio %5.2f%s\n", patch, b / patch, m == "previous" ? "   (target <= 1.1)" : ""
      printf "    zstd -19 --long    %10d bytes   ratio %5.2f%s\n", whole, b / whole, m == "older" ? "   (target <= 1.1)" : ""
      if (m == "previous") printf "    bsdiff             %10d bytes   ratio %5.2f%s\n", bsd, b / bsd,
        bsd < patch ? "   (bsdiff beats the zstd patch: target <= 0.9)" : "   (the zstd patch beats bsdiff)"
    }'
    printf "    how the files came, and ways given up (the diagnostic log, all rounds):\n"
    awk -v m="${mode}_way" '$1 == m { $1 = ""; sub(/^ /, ""); n[$0]++ }
      END { for (w in n) printf "    %5d  %s\n", n[w], w }' "$out" | sort -k1,1nr
  done
}

ways_cases() {
  [ "${BENCH_WAYS:-1}" = 0 ] && return 0
  command -v zstd >/dev/null || fail "Debian's zstd command is needed for the references (orv_install_packages installs it)"
  local versions="$work/ways-versions" commit
  rm -rf "$versions"
  mkdir -p "$versions/exe-new" "$versions/exe-previous" "$versions/exe-older"
  cp "$bin/Orv_Update.exe" "$versions/exe-new/OrvCore.bin"
  cp "$(updater_at "$ways_previous")" "$versions/exe-previous/OrvCore.bin"
  cp "$(updater_at "$ways_older")" "$versions/exe-older/OrvCore.bin"
  ways_case exe "$versions/exe-new" "$versions/exe-previous" "$versions/exe-older"
  if [ -n "${BENCH_WAYS_LARGE:-}" ]; then
    mkdir -p "$versions/large-new" "$versions/large-previous" "$versions/large-older"
    cp "$bin/window_tests.exe" "$versions/large-new/OrvView.bin"
    cp "$(updater_at "$ways_previous" window_tests)" "$versions/large-previous/OrvView.bin"
    cp "$(updater_at "$ways_older" window_tests)" "$versions/large-older/OrvView.bin"
    ways_case large "$versions/large-new" "$versions/large-previous" "$versions/large-older"
  fi
  sources_at HEAD "$versions/text-new"
  sources_at "$ways_previous" "$versions/text-previous"
  sources_at "$ways_older" "$versions/text-older"
  ways_case text "$versions/text-new" "$versions/text-previous" "$versions/text-older"
}

ways_all_figures() {
  [ "${BENCH_WAYS:-1}" = 0 ] && return 0
  ways_figures exe "a real executable (Orv_Update.exe at HEAD, $ways_previous and $ways_older, $(stat -c %s "$work/ways-exe/server/OrvFGUpdate/files/OrvCore.bin") bytes)"
  if [ -n "${BENCH_WAYS_LARGE:-}" ]; then
    ways_figures large "a large real executable (window_tests.exe at HEAD, $ways_previous and $ways_older, $(stat -c %s "$work/ways-large/server/OrvFGUpdate/files/OrvView.bin") bytes)"
  fi
  ways_figures text "the project's text sources at HEAD, $ways_previous and $ways_older ($(release_files "$work/ways-text/server/OrvFGUpdate/files" | wc -l) files)"
}
