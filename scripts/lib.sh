# Shared by scripts/test and scripts/demo: set-up of packages, the build, and a
# private Wine + Xvfb session. Source it; do not run it.

ORV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ORV_BUILD=${ORV_BUILD:-$ORV_ROOT/build}

orv_log() { printf '== %s\n' "$*"; }

# Installs what a fresh Debian machine lacks; does nothing when all is there.
orv_install_packages() {
  local need=()
  command -v cmake >/dev/null || need+=(cmake)
  command -v ninja >/dev/null || need+=(ninja-build)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
  command -v x86_64-w64-mingw32-windres >/dev/null || need+=(binutils-mingw-w64-x86-64)
  command -v wine >/dev/null || need+=(wine wine64)
  command -v Xvfb >/dev/null || need+=(xvfb)
  command -v xauth >/dev/null || need+=(xauth)
  command -v locale-gen >/dev/null || need+=(locales)
  command -v python3 >/dev/null || need+=(python3)
  command -v import >/dev/null || need+=(imagemagick)
  command -v curl >/dev/null || need+=(curl)
  command -v g++ >/dev/null || need+=(g++)
  command -v dpkg-source >/dev/null || need+=(dpkg-dev)
  # The bench's reference sizes.
  command -v zstd >/dev/null || need+=(zstd)
  # The HTTPS tests: nginx serves over TLS with certificates openssl makes.
  { command -v nginx || [ -x /usr/sbin/nginx ]; } >/dev/null && command -v openssl >/dev/null || need+=(nginx openssl)
  [ -d /usr/src/googletest ] || need+=(googletest)
  [ -e /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] || need+=(fonts-wqy-microhei)
  if [ ${#need[@]} -gt 0 ]; then
    orv_log "installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another package install may hold apt's or dpkg's lock: wait for it (up to
    # 10 minutes) rather than fail at once.
    local wait_for_lock=(-o DPkg::Lock::Timeout=600)
    apt-get "${wait_for_lock[@]}" update -qq >/dev/null
    apt-get "${wait_for_lock[@]}" install -y -qq "${need[@]}" >/dev/null
  fi
  orv_generate_locales
  orv_fetch_zstd_source
}

# Wine takes its ANSI code page and its file-name character set from the Unix
# locale; a locale that does not exist garbles every non-ASCII name.
orv_generate_locales() {
  local have
  have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z')
  if ! grep -q '^zh_cn.utf8$' <<<"$have" || ! grep -q '^en_us.utf8$' <<<"$have"; then
    orv_log "generating locales zh_CN.UTF-8 and en_US.UTF-8"
    sed -i -e 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' -e 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
    grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
  fi
}

# libzstd comes from Debian's own source package, fetched once into the build
# folder. apt works from a private list of source entries made from the
# machine's Debian entries, with private index and cache folders, so the
# machine's apt configuration and state stay as they are; apt checks the
# signed Release files and dpkg-source the .dsc's digests.
ORV_ZSTD_HOME=$ORV_BUILD/third_party/zstd
orv_zstd_source_dir() {
  local dir
  for dir in "$ORV_ZSTD_HOME"/src/*/; do
    [ -f "$dir/lib/zstd.h" ] && { printf '%s\n' "${dir%/}"; return 0; }
  done
  return 1
}

# Prints the machine's package entries as deb-src entries (one-line form,
# signed-by kept).
orv_apt_source_entries() {
  {
    [ -f /etc/apt/sources.list ] && cat /etc/apt/sources.list
    local f
    for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && cat "$f"; done
  } | awk '$1 == "deb" { $1 = "deb-src"; print }'
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: one entry per URI, suite and component list.
    awk '
      function flush(   i, j, n, m, u, s, opt) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          opt = signed != "" ? "[signed-by=" signed "] " : ""
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            print "deb-src " opt u[i] " " s[j] " " components
        }
        types = uris = suites = components = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0; else if (key == "uris") uris = $0
        else if (key == "suites") suites = $0; else if (key == "components") components = $0
        else if (key == "signed-by") signed = $0; else if (key == "enabled") enabled = tolower($0) }
      END { flush() }' "$f"
  done
}

# The deb-src entries of those of the machine's sources that are Debian's, as
# the machine's own apt state tells.
orv_debian_source_entries() {
  local debian_uris
  debian_uris=$(apt-cache policy 2>/dev/null | awk '
    $1 ~ /^[0-9]+$/ && $2 ~ /:\/\// { uri = $2; next }
    /release / && /o=Debian(,|$)/ && uri != "" { print uri; uri = "" }' | sed 's:/*$::' | sort -u)
  [ -n "$debian_uris" ] || return 1
  orv_apt_source_entries | awk -v known="$debian_uris" '
    BEGIN { n = split(known, k, "\n"); for (i = 1; i <= n; i++) debian[k[i]] = 1 }
    { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { u = $i; sub(/\/*$/, "", u); if (u in debian && !seen[$0]++) print; break } }'
}

orv_fetch_zstd_source() {
  orv_zstd_source_dir >/dev/null && return 0
  orv_log "fetching libzstd's Debian source package"
  local apt_home="$ORV_ZSTD_HOME/apt"
  rm -rf "$ORV_ZSTD_HOME"
  mkdir -p "$apt_home/sources.list.d" "$apt_home/lists/partial" "$apt_home/cache/archives/partial" "$ORV_ZSTD_HOME/src"
  # The machine's package lists tell which sources are Debian's; a machine
  # that has never read them reads them first.
  if ! orv_debian_source_entries >"$apt_home/sources.list"; then
    apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
    orv_debian_source_entries >"$apt_home/sources.list" || true
  fi
  if [ ! -s "$apt_home/sources.list" ]; then
    echo "no Debian package source found in the machine's apt sources to derive source entries from" >&2
    return 1
  fi
  local private=(-o Dir::Etc::SourceList="$apt_home/sources.list" -o Dir::Etc::SourceParts="$apt_home/sources.list.d"
                 -o Dir::State::Lists="$apt_home/lists" -o Dir::Cache="$apt_home/cache"
                 -o APT::Sandbox::User=root -o DPkg::Lock::Timeout=600)
  apt-get "${private[@]}" update -qq >/dev/null
  (cd "$ORV_ZSTD_HOME/src" && apt-get "${private[@]}" source -qq libzstd >/dev/null)
  orv_zstd_source_dir >/dev/null || { echo "apt-get source libzstd left no zstd source in $ORV_ZSTD_HOME/src" >&2; return 1; }
}

# Test and demo builds trust the test release key of tests/keys/, which only
# ORV_ALLOW_TEST_KEY lets through. Configuring again each time keeps an older
# build folder's settings current.
orv_configure() {
  orv_log "configuring $ORV_BUILD"
  cmake -S "$ORV_ROOT" -B "$ORV_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ORV_ROOT/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_ALLOW_TEST_KEY=ON \
    -DUpdatePublicKey="$(tr -d '[:space:]' <"$ORV_ROOT/tests/keys/test-release-key.public")" \
    -DORV_ZSTD_SOURCE_DIR="$(orv_zstd_source_dir)" "$@" >/dev/null
}

orv_build() {
  orv_configure "$@"
  orv_log "building"
  cmake --build "$ORV_BUILD" -- -j"$(nproc)"
}

# A private Wine prefix in the build folder, a virtual display, and a warm
# wineserver. orv_stop_session ends what this started, by process id.
orv_start_session() {
  export WINEPREFIX="$ORV_BUILD/wineprefix"
  export WINEDEBUG=-all
  export WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export LC_ALL=zh_CN.UTF-8
  export LANG=zh_CN.UTF-8

  if [ -z "${ORV_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    local n=$((100 + RANDOM % 400))
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    ORV_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi

  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    orv_log "creating the Wine prefix"
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
    # A crashing program must not wait for a click on Wine's crash dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
  wineserver -p >/dev/null 2>&1 </dev/null
  # Starting one program brings up Wine's own services, which would otherwise
  # inherit the standard output of the first test.
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

orv_stop_session() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "${ORV_XVFB_PID:-}" ]; then
    kill "$ORV_XVFB_PID" 2>/dev/null || true
    wait "$ORV_XVFB_PID" 2>/dev/null || true
  fi
}
