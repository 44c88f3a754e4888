#!/usr/bin/env bash
# Builds the Windows release on Debian with mingw-w64:
#   build-win/Quarnel/           quarnel.exe (the window), quarnel-cli.exe, kxabe.jar,
#                                7z.dll, the Qt and compiler runtime DLLs, platforms/qwindows.dll,
#                                translations/qtbase_zh_CN.qm, licenses/ (the voice decoders')
#   build-win/Quarnel-win64.zip  that folder, to unzip on a Windows PC
# and the tests for wine in build-win/build/wintests/.
#
# Installs what it needs with apt-get. Qt, 7z.dll and GoogleTest are built
# from Debian's source packages once per machine into a cache
# (scripts/windows/deps.sh). QUARNEL_WIN_GUI=0 leaves the window out (and so
# Qt): the command line and the tests still build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/windows/common.sh"
. "$root/scripts/ccache.sh"

out=${QUARNEL_WIN_OUT:-$root/build-win}
gui=${QUARNEL_WIN_GUI:-1}
jobs=${QUARNEL_JOBS:-6}
[ "$jobs" -gt 6 ] && jobs=6
build=$out/build
dist=$out/Quarnel
triple=x86_64-w64-mingw32

timed "packages" "$root/scripts/install-deps.sh"

steps=(7zip openssl sqlite gtest amrnb)
[ "$gui" = 1 ] && steps+=(qt)
deps_out=$("$root/scripts/windows/deps.sh" "${steps[@]}")
QT= SEVENZIP= GTEST= OPENSSL= SQLITE= AMRNB=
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
    -DQUARNEL_BUILD_GUI=$gui_flag -DQUARNEL_BUILD_TESTS=ON -DQUARNEL_BUILD_BENCH=OFF >"$out/configure.log" 2>&1 ||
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

assemble() {
  rm -rf "$dist" && mkdir -p "$dist"
  cp "$build/bin/quarnel-cli.exe" "$build/bin/kxabe.jar" "$SEVENZIP/7z.dll" "${runtime_dlls[@]}" "$dist/"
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
  # The voice decoders are linked in; their licences ask for their notices.
  mkdir -p "$dist/licenses"
  cp "$root/src/chats/voice/silk/LICENSE" "$dist/licenses/SILK-SDK.txt"
  cp "$AMRNB/LICENSE" "$dist/licenses/opencore-amr.txt"
  "$triple-strip" --strip-unneeded "$dist"/*.exe "$dist"/*.dll
  [ "$gui" = 1 ] && "$triple-strip" --strip-unneeded "$dist"/*/*.dll
  # The tests run beside the same files.
  local tests=$build/wintests
  cp "$build/bin/quarnel-cli.exe" "$build/bin/kxabe.jar" "$SEVENZIP/7z.dll" "${runtime_dlls[@]}" "$tests/"
  cp "${runtime_dlls[@]}" "$tests/standin/"
  rm -f "$out/Quarnel-win64.zip"
  (cd "$out" && python3 -m zipfile -c Quarnel-win64.zip Quarnel/)
}
timed "folder and zip" assemble

timed "imports" "$root/scripts/windows/check-imports.sh" "$dist" "$build/wintests" "$build/wintests/standin"
note "wrote $dist and $out/Quarnel-win64.zip"
