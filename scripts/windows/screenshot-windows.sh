#!/usr/bin/env bash
# Starts build-win/Quarnel/quarnel.exe under wine on a virtual X display and
# takes a picture of its main window into docs/screenshots/windows-main.png
# (or the path given). Builds the release first, window included (which needs
# the Qt cache, or builds it once).
#   scripts/windows/screenshot-windows.sh [OUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/windows/common.sh"
shot=${1:-$root/docs/screenshots/windows-main.png}
out=${QUARNEL_WIN_OUT:-$root/build-win}
QUARNEL_WIN_OUT=$out QUARNEL_WIN_GUI=1 "$root/scripts/build-windows.sh"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-wine.XXXXXX")
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
export DISPLAY=$display
new_prefix() { wineboot -i >/dev/null 2>&1; }
timed "wine prefix" new_prefix

# wine brings no Chinese font. Debian's Noto Sans CJK (fonts-noto-cjk, seen
# by wine through fontconfig) stands in for the families Windows has and Qt
# falls back to for Chinese; a Windows PC uses its own.
for family in SimSun NSimSun "Microsoft YaHei" "MS UI Gothic" PMingLiU "Arial Unicode MS"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$family" /t REG_SZ /d "Noto Sans CJK SC" /f >/dev/null 2>&1
done

# A Chinese Windows, as most users have: the window follows its language.
(cd "$out/Quarnel" && LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 exec wine quarnel.exe >"$out/window.log" 2>&1) &
app=$!
# The window is up once X has a window of the program's that is large (not
# the 1x1 input-method window); it paints a moment later.
shown=
for _ in $(seq 60); do
  sleep 1
  if xwininfo -root -tree 2>/dev/null | grep -Eq '\("quarnel.exe" "quarnel.exe"\) +[0-9]{3,}x[0-9]{3,}'; then shown=1; break; fi
done
[ -n "$shown" ] || { cat "$out/window.log" >&2; fail "quarnel.exe showed no window within a minute under wine"; }
sleep 3
mkdir -p "$(dirname "$shot")"
import -display "$display" -window root "$out/root.png"
# The root is black around the window: keep the window.
convert "$out/root.png" -bordercolor black -border 1 -trim +repage "$shot"
note "wrote $shot ($(identify -format '%wx%h' "$shot"))"
