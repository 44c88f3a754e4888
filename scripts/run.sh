#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quarnel. Without a display it
# says so and runs a demonstration job on a fresh sample backup instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
status=0
"$build/bin/quarnel" "$@" || status=$?
# 3: the window found no display to open on.
if [ "$status" -eq 3 ]; then
  echo "Running a demonstration job with quarnel-cli instead."
  exec "$root/scripts/demo.sh" "$build"
fi
exit "$status"
