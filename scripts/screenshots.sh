#!/usr/bin/env bash
# Writes PNG pictures of the windows into docs/screenshots/.
# Usage: scripts/screenshots.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/screenshots.sh BUILD_DIR}
cmake --build "$build" --target quarnel_screenshots -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
out=$root/docs/screenshots
mkdir -p "$out"
# The offscreen platform renders the same pixels as a desktop and needs no
# X server; fonts come from fontconfig either way.
QT_QPA_PLATFORM=offscreen "$build/bin/quarnel_screenshots" "$out"
