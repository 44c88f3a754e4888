#!/usr/bin/env bash
# Writes PNG pictures of the windows into docs/screenshots/, from real jobs
# of the current window on made-up sample backups, under Xvfb: idle, busy,
# done, failed, English, the dialogs and boxes, and the whole 1280x900 screen
# at QT_SCALE_FACTOR=2 (main-scale2.png).
# Usage: scripts/screenshots.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/screenshots.sh BUILD_DIR}
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
cmake --build "$build" --target quarnel_screenshots -j "${QUARNEL_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null
out=$root/docs/screenshots
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-shots-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The samples: the chats backups, one large enough that its progress can be
# seen, and a damaged copy (cut short) for a failed end.
samples=$work/samples
python3 "$root/tools/samples/quarnel_samples.py" "$samples" >/dev/null
mkdir -p "$samples/large" "$samples/damaged"
PYTHONPATH=$root/tools/samples python3 -c '
import sys, quarnel_samples
quarnel_samples.write_large_xiaomi_wechat(sys.argv[1], 768 << 20)
' "$samples/large/微信(com.tencent.mm).bak"
whole="$samples/xiaomi/微信(com.tencent.mm).bak"
head -c $(($(stat -c %s "$whole") / 2)) "$whole" >"$samples/damaged/微信(com.tencent.mm).bak"

# A home of its own: the window remembers its choices there, never in yours.
shoot() { # home, then the program's options
  local home=$1
  shift
  mkdir -p "$home/Desktop" "$home/Documents"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    LANG=C.UTF-8 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
    "$@"
}
shoot "$work/user" "$build/bin/quarnel_screenshots" "$out" "$samples"
shoot "$work/scaled/user" env QT_SCALE_FACTOR=2 "$build/bin/quarnel_screenshots" "$out" "$samples" --screen
