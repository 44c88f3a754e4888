#!/usr/bin/env bash
# Writes PNG pictures of the windows into docs/screenshots/.
# Usage: scripts/screenshots.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/screenshots.sh BUILD_DIR}
cmake --build "$build" --target quarnel_screenshots -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
out=$root/docs/screenshots
mkdir -p "$out"
# A home of its own: the window remembers its choices there, never in yours.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Desktop" "$home/Documents/Quarnel"
# The offscreen platform renders the same pixels as a desktop and needs no
# X server; fonts come from fontconfig either way.
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$build/bin/quarnel_screenshots" "$out"
