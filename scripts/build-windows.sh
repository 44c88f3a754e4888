#!/usr/bin/env bash
# Builds the Windows release on Debian with mingw-w64:
#   build-win/Quarnel/           quarnel.exe (the window), quarnel-cli.exe, kxabe.jar,
#                                7z.dll, the Qt and compiler runtime DLLs, platforms/qwindows.dll,
#                                translations/qtbase_zh_CN.qm
#                                README.txt (Chinese and English), licenses/
#   build-win/Quarnel-win64.zip  that folder, to unzip on a Windows PC
# and the tests for wine in build-win/build/wintests/.
#
# Installs what it needs with apt-get. Qt, 7z.dll and GoogleTest are built
# from Debian's source packages once per machine into a cache
# (scripts/windows/deps.sh). QUARNEL_WIN_GUI=0 leaves the window out (and so
# Qt): the command line and the tests still build; QUARNEL_WIN_TESTS=0 leaves
# the tests out.
#
# One commit makes the same zip, byte for byte: every time in it is
# SOURCE_DATE_EPOCH (default: the commit's time), the programs carry no link
# time, and the zip's entries are sorted with fixed times and permissions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/windows/common.sh"
. "$root/scripts/ccache.sh"

out=${QUARNEL_WIN_OUT:-$root/build-win}
gui=${QUARNEL_WIN_GUI:-1}
tests_flag=ON
[ "${QUARNEL_WIN_TESTS:-1}" = 0 ] && tests_flag=OFF
jobs=${QUARNEL_JOBS:-6}
[ "$jobs" -gt 6 ] && jobs=6
build=$out/build
dist=$out/Quarnel
triple=x86_64-w64-mingw32

timed "packages" "$root/scripts/install-deps.sh"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  # Outside a git checkout: the changelog's date, which changes with the version.
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/packaging/debian/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH

steps=(7zip openssl sqlite gtest amrnb)
[ "$gui" = 1 ] && steps+=(qt)
deps_out=$("$root/scripts/windows/deps.sh" "${steps[@]}")
QT= SEVENZIP= GTEST= OPENSSL= SQLITE= AMRNB=
QT_COPYRIGHT= SEVENZIP_COPYRIGHT= OPENSSL_COPYRIGHT= SQLITE_COPYRIGHT= AMRNB_COPYRIGHT=
eval "$deps_out"

prefixes="$OPENSSL;$SQLITE;$GTEST;$AMRNB"
[ "$gui" = 1 ] && prefixes="$QT;$prefixes"
gui_flag=OFF
[ "$gui" = 1 ] && gui_flag=ON

configure() {
  ccache_options_for "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" "${ccache_options[@]}" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DQUARNEL_WIN_PREFIXES="$prefixes" -DCMAKE_PREFIX_PATH="$prefixes" \
    ${QT:+-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake} \
    -DQUARNEL_BUILD_GUI=$gui_flag -DQUARNEL_BUILD_TESTS=$tests_flag -DQUARNEL_BUILD_BENCH=OFF >"$out/configure.log" 2>&1 ||
    { tail -40 "$out/configure.log" >&2; fail "configuring the Windows build failed (log: $out/configure.log)"; }
}
mkdir -p "$out"
timed "configure" configure
timed "compile" nice cmake --build "$build" -j "$jobs"

# The compiler's runtime, beside every program that needs it.
runtime_dlls=()
for dll in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
  runtime_dlls+=("$($triple-g++-posix -print-file-name=$dll)")
done
# The libraries the core links: zlib from Debian's mingw package, libcrypto
# and SQLite from the cache.
runtime_dlls+=("/usr/$triple/lib/zlib1.dll" "$OPENSSL"/bin/libcrypto-*.dll "$SQLITE/bin/libsqlite3-0.dll")

# The copyright and licence texts of everything the folder holds, by file
# name in licenses/: Debian's copyright file of each source it was built
# from, and the common licence texts those files name (Debian keeps them in
# /usr/share/common-licenses, which a Windows PC lacks). With CRLF line ends,
# so that every Notepad shows them.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
licences() {
  local to=$dist/licenses name file
  mkdir -p "$to/common-licenses"
  local texts=(
    "Quarnel|$root/packaging/debian/copyright"
    "7-Zip|$SEVENZIP_COPYRIGHT"
    "OpenSSL|$OPENSSL_COPYRIGHT"
    "SQLite|$SQLITE_COPYRIGHT"
    "opencore-amr|$AMRNB_COPYRIGHT"
    "SILK-SDK|$root/src/chats/voice/silk/LICENSE"
    "zlib|/usr/share/doc/libz-mingw-w64/copyright"
    "GCC-runtime|/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright"
    "MinGW-w64|/usr/share/doc/mingw-w64-x86-64-dev/copyright"
  )
  if [ "$gui" = 1 ]; then
    texts+=("Qt|$QT_COPYRIGHT" "Qt-translations|/usr/share/doc/qt6-translations-l10n/copyright")
  fi
  for entry in "${texts[@]}"; do
    IFS='|' read -r name file <<<"$entry"
    [ -f "$file" ] || fail "no copyright file for $name: $file"
    crlf "$file" "$to/$name.txt"
  done
  grep -ohE '/usr/share/common-licenses/[A-Za-z0-9_+-]+(\.[0-9]+)*' "$to"/*.txt | sort -u |
    while read -r file; do
      [ -f "$file" ] || fail "a copyright file names $file, which is not here"
      crlf "$file" "$to/common-licenses/$(basename "$file").txt"
    done
}

assemble() {
  rm -rf "$dist" && mkdir -p "$dist"
  cp "$build/bin/quarnel-cli.exe" "$SEVENZIP/7z.dll" "${runtime_dlls[@]}" "$dist/"
  # The jar again with fixed times (the jar tool stamps each entry).
  python3 "$root/scripts/windows/make_zip.py" --jar "$build/bin/kxabe.jar" "$dist/kxabe.jar"
  if [ "$gui" = 1 ]; then
    cp "$build/bin/quarnel.exe" "$dist/"
    cp "$QT/bin/Qt6Core.dll" "$QT/bin/Qt6Gui.dll" "$QT/bin/Qt6Widgets.dll" "$dist/"
    mkdir -p "$dist/platforms" "$dist/styles"
    cp "$QT/plugins/platforms/qwindows.dll" "$dist/platforms/"
    cp "$QT/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
    # Qt's own Chinese texts for its dialogs (the same Qt version, from
    # Debian's qt6-translations-l10n); the window looks beside itself.
    mkdir -p "$dist/translations"
    cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$dist/translations/"
  fi
  "$triple-strip" --strip-unneeded "$dist"/*.exe "$dist"/*.dll
  [ "$gui" = 1 ] && "$triple-strip" --strip-unneeded "$dist"/*/*.dll
  { printf '\xef\xbb\xbf'; sed 's/\r*$/\r/' "$root/packaging/windows/README.txt"; } >"$dist/README.txt"
  licences
  if [ "$tests_flag" = ON ]; then
    # The tests run beside the same files.
    local tests=$build/wintests
    cp "$build/bin/quarnel-cli.exe" "$build/bin/kxabe.jar" "$SEVENZIP/7z.dll" "${runtime_dlls[@]}" "$tests/"
    cp "${runtime_dlls[@]}" "$tests/standin/"
  fi
  rm -f "$out/Quarnel-win64.zip"
  (cd "$out" && python3 "$root/scripts/windows/make_zip.py" Quarnel Quarnel-win64.zip)
}
timed "folder and zip" assemble

if [ "$tests_flag" = ON ]; then
  timed "imports" "$root/scripts/windows/check-imports.sh" "$dist" "$build/wintests" "$build/wintests/standin"
else
  timed "imports" "$root/scripts/windows/check-imports.sh" "$dist"
fi
note "wrote $dist and $out/Quarnel-win64.zip"
