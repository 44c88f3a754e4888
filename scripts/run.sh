#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quarnel. Without a display it
# says so and runs a demonstration job on a fresh sample backup instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec "$build/bin/quarnel" "$@"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): running a demonstration job with quarnel-cli instead."
exec "$root/scripts/demo.sh" "$build"
