#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${QUARNEL_JOBS:-$(nproc 2>/dev/null || echo 2)}" --timeout 600

# Windows: the core, quarnel-cli.exe and their tests built with mingw-w64 and
# run under wine (a stage of its own; see scripts/windows/test-windows.sh).
"$root/scripts/windows/test-windows.sh"
