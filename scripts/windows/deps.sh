#!/usr/bin/env bash
# Cross-builds, from Debian's own source packages, the Windows libraries that
# Quarnel needs and Debian has no mingw package for, and caches each one once
# per machine, keyed by its source version:
#   7zip    7z.dll (the 7-Zip format library)
#   openssl libcrypto-3-x64.dll
#   sqlite  libsqlite3-0.dll
#   gtest   GoogleTest (for the tests run under wine)
#   amrnb   opencore's AMR-NB codec, static (voice messages)
#   qt      Qt 6 Core, Gui, Widgets and the windows platform plugin
# zlib is Debian's libz-mingw-w64-dev. Every step prints how long it took.
#
#   scripts/windows/deps.sh [STEP...]     (default: every step)
#   prints nothing on stdout but "NAME=PREFIX" and "NAME_COPYRIGHT=FILE"
#   lines, two a step, at the end.
#
# The cache is $QUARNEL_WIN_CACHE, else /var/cache/quarnel-win when writable,
# else ${XDG_CACHE_HOME:-~/.cache}/quarnel-win. Compiles run under nice with at
# most $QUARNEL_JOBS (default 6) jobs. Each step holds a lock on the cache
# (flock on locks/STEP.lock in it) while it runs, so two builds on one machine
# take turns on a step instead of deleting each other's build folders; a run
# that waits says so.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/windows/common.sh"

jobs=${QUARNEL_JOBS:-6}
[ "$jobs" -gt 6 ] && jobs=6
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(7zip openssl sqlite gtest amrnb qt)

src_dir=$win_cache/src
mkdir -p "$src_dir"
results=()

# Runs "$@" holding the cache's lock NAME. The lock goes with the file
# descriptor, so a run that fails or is killed never leaves it taken (a
# failing step ends the script under set -e, which releases it).
with_cache_lock() {
  local name=$1 fd
  shift
  mkdir -p "$win_cache/locks"
  exec {fd}>>"$win_cache/locks/$name.lock"
  if ! flock -n "$fd"; then
    note "$name: another build holds the cache's lock; waiting for it"
    flock "$fd"
  fi
  "$@"
  exec {fd}>&-
}

run_step() {
  timed "$1" with_cache_lock "$1" "step_$1"
}

# deb-src lines for the suites the installed packages come from; apt-get
# source needs them.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/quarnel-deb-src.sources
  if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
    return
  fi
  note "adding deb-src lines for bookworm, bookworm-updates and bookworm-security to $list"
  as_root tee "$list" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  as_root apt-get update -qq
}

# Newest version of a source package that the mirror really serves (an index
# can name a version whose files are gone): prints the unpacked folder.
fetch_source() {
  local pkg=$1 want=${2:-} v dir
  local versions
  versions=$(apt-cache showsrc "$pkg" | awk -v p="$pkg" '/^Package:/{ok=($2==p)} ok&&/^Version:/{print $2}' |
    sort -Vr | uniq)
  # One unpacked before is taken without asking the mirror again.
  for v in $versions; do
    if [ -n "$want" ] && [[ $v != $want* ]]; then continue; fi
    if [ -f "$src_dir/$pkg-$v.src/.unpacked" ]; then
      echo "$src_dir/$pkg-$v.src"
      return
    fi
  done
  for v in $versions; do
    if [ -n "$want" ] && [[ $v != $want* ]]; then continue; fi
    rm -rf "$src_dir/$pkg-$v.src"
    mkdir -p "$src_dir/$pkg-$v.src"
    if (cd "$src_dir/$pkg-$v.src" && apt-get source -qq --download-only "$pkg=$v" >&2 2>/dev/null); then
      (cd "$src_dir/$pkg-$v.src" && dpkg-source --no-check -x ./*.dsc tree >/dev/null 2>&1)
      touch "$src_dir/$pkg-$v.src/.unpacked"
      echo "$src_dir/$pkg-$v.src"
      return
    fi
    note "$pkg $v: the mirror does not serve it, trying an older version"
    rm -rf "$src_dir/$pkg-$v.src"
  done
  fail "no source of $pkg${want:+ $want} could be fetched"
}

# found NAME PREFIX SOURCE: the step's result, NAME=PREFIX, and beside it
# NAME_COPYRIGHT, Debian's copyright file of the source it was built from
# (the Windows folder carries it).
found() {
  results+=("$1=$2" "$1_COPYRIGHT=$3/tree/debian/copyright")
}

src_version() { basename "$1" .src | sed "s/^$2-//"; }

step_7zip() {
  local s v prefix
  s=$(fetch_source 7zip)
  v=$(src_version "$s" 7zip)
  prefix=$win_cache/7zip-$v
  if [ ! -f "$prefix/.done" ]; then
    rm -rf "$prefix" && mkdir -p "$prefix"
    (cd "$s/tree/CPP/7zip/Bundles/Format7zF" &&
      rm -rf _o && nice make -s -j"$jobs" -f makefile.gcc IS_MINGW=1 IS_X64=1 DISABLE_RAR=1 \
        MY_ARCH= CROSS_COMPILE=x86_64-w64-mingw32- RC=x86_64-w64-mingw32-windres \
        CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix >"$prefix.log" 2>&1) ||
      { tail -30 "$prefix.log" >&2; fail "7z.dll did not build (log: $prefix.log)"; }
    cp "$s/tree/CPP/7zip/Bundles/Format7zF/_o/7z.dll" "$prefix/"
    x86_64-w64-mingw32-strip "$prefix/7z.dll"
    touch "$prefix/.done"
  fi
  found SEVENZIP "$prefix" "$s"
}

step_openssl() {
  local s v prefix
  s=$(fetch_source openssl)
  v=$(src_version "$s" openssl)
  prefix=$win_cache/openssl-$v
  if [ ! -f "$prefix/.done" ]; then
    rm -rf "$prefix"
    local b=$win_cache/build/openssl-$v
    rm -rf "$b" && mkdir -p "$b"
    (cd "$b" && "$s/tree/Configure" mingw64 --cross-compile-prefix=x86_64-w64-mingw32- \
        --prefix="$prefix" --libdir=lib shared no-tests no-legacy no-engine no-module \
        >"$prefix.log" 2>&1 &&
      nice make -s -j"$jobs" build_libs >>"$prefix.log" 2>&1 &&
      make -s install_dev >>"$prefix.log" 2>&1) ||
      { tail -30 "$prefix.log" >&2; fail "libcrypto did not build (log: $prefix.log)"; }
    # Only libcrypto is used; libssl stays out of the folder.
    rm -f "$prefix"/bin/libssl-*.dll "$prefix"/lib/libssl*
    touch "$prefix/.done"
    rm -rf "$b"
  fi
  found OPENSSL "$prefix" "$s"
}

step_sqlite() {
  local s v prefix
  s=$(fetch_source sqlite3)
  v=$(src_version "$s" sqlite3)
  prefix=$win_cache/sqlite3-$v
  if [ ! -f "$prefix/.done" ]; then
    rm -rf "$prefix" && mkdir -p "$prefix"/{bin,lib,include}
    local b=$win_cache/build/sqlite3-$v
    rm -rf "$b" && mkdir -p "$b"
    # The amalgamation is made on the host, then compiled once for Windows.
    (cd "$b" && "$s/tree/configure" --disable-tcl >"$prefix.log" 2>&1 &&
      nice make -s sqlite3.c >>"$prefix.log" 2>&1 &&
      nice x86_64-w64-mingw32-gcc-posix -O2 -shared -o "$prefix/bin/libsqlite3-0.dll" sqlite3.c \
        -DSQLITE_API='__declspec(dllexport)' -DSQLITE_ENABLE_FTS5 -DSQLITE_THREADSAFE=1 \
        -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a" >>"$prefix.log" 2>&1) ||
      { tail -30 "$prefix.log" >&2; fail "SQLite did not build (log: $prefix.log)"; }
    cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$prefix/include/"
    x86_64-w64-mingw32-strip "$prefix/bin/libsqlite3-0.dll"
    touch "$prefix/.done"
    rm -rf "$b"
  fi
  found SQLITE "$prefix" "$s"
}

step_gtest() {
  local s v prefix
  s=$(fetch_source googletest)
  v=$(src_version "$s" googletest)
  prefix=$win_cache/googletest-$v
  if [ ! -f "$prefix/.done" ]; then
    rm -rf "$prefix"
    local b=$win_cache/build/googletest-$v
    rm -rf "$b"
    # Static, so the test programs need no GoogleTest DLL under wine.
    (cmake -S "$s/tree" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -Dgtest_disable_pthreads=OFF >"$prefix.log" 2>&1 &&
      nice cmake --build "$b" -j "$jobs" >>"$prefix.log" 2>&1 &&
      cmake --install "$b" >>"$prefix.log" 2>&1) ||
      { tail -30 "$prefix.log" >&2; fail "GoogleTest did not build (log: $prefix.log)"; }
    touch "$prefix/.done"
    rm -rf "$b"
  fi
  found GTEST "$prefix" "$s"
}

step_amrnb() {
  local s v prefix
  s=$(fetch_source opencore-amr)
  v=$(src_version "$s" opencore-amr)
  prefix=$win_cache/opencore-amr-$v
  if [ ! -f "$prefix/.done" ]; then
    rm -rf "$prefix"
    local b=$win_cache/build/opencore-amr-$v
    rm -rf "$b" && mkdir -p "$b"
    # Static and compiled as C, so the programs need no DLL of it.
    (cd "$b" && "$s/tree/configure" --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
        CXX=x86_64-w64-mingw32-g++-posix --prefix="$prefix" --disable-shared --enable-static \
        >"$prefix.log" 2>&1 &&
      nice make -s -j"$jobs" >>"$prefix.log" 2>&1 &&
      make -s install >>"$prefix.log" 2>&1) ||
      { tail -30 "$prefix.log" >&2; fail "opencore-amr did not build (log: $prefix.log)"; }
    touch "$prefix/.done"
    rm -rf "$b"
  fi
  found AMRNB "$prefix" "$s"
}

step_qt() {
  local s v prefix
  # Cross-building Qt needs host tools of the same version.
  local host
  host=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
  s=$(fetch_source qt6-base "$host")
  v=$(src_version "$s" qt6-base)
  prefix=$win_cache/qt6-base-$v
  if [ ! -f "$prefix/.done" ]; then
    rm -rf "$prefix"
    # An earlier run cut short goes on where it stopped.
    local b=$win_cache/build/qt6-base-$v
    # Only what the window uses. zlib, libpng, freetype, harfbuzz and PCRE2
    # are the copies inside Qt's own source (Debian keeps them there). The
    # tablet support needs a header that Debian's source leaves out. Fonts
    # come through GDI (the DirectWrite 3 database needs Direct2D).
    (cmake -S "$s/tree" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_gui=ON -DFEATURE_widgets=ON \
        -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_sql_sqlite=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON -DFEATURE_jpeg=OFF \
        -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
        >"$prefix.log" 2>&1 &&
      nice cmake --build "$b" -j "$jobs" >>"$prefix.log" 2>&1 &&
      cmake --install "$b" >>"$prefix.log" 2>&1) ||
      { tail -40 "$prefix.log" >&2; fail "Qt for Windows did not build (log: $prefix.log)"; }
    touch "$prefix/.done"
    rm -rf "$b"
  fi
  found QT "$prefix" "$s"
}

# Sourced (by the lock's test), it only defines the steps.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  with_cache_lock apt ensure_deb_src
  for step in "${steps[@]}"; do
    run_step "$step"
  done
  printf '%s\n' "${results[@]}"
fi
