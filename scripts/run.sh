#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quarnel. Without a display it
# says so and runs a demonstration job on a fresh sample backup instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
# Only what is started: the window, the command line (for the demonstration)
# and the extractor jar. scripts/test.sh builds the rest.
"$root/scripts/build.sh" --target quarnel --target quarnel-cli --target kxabe_jar
status=0
"$build/bin/quarnel" "$@" || status=$?
# 3: the window found no display to open on, or one that does not answer.
if [ "$status" -eq 3 ]; then
  echo "Running a demonstration job with quarnel-cli instead."
  exec "$root/scripts/demo.sh" "$build"
fi
exit "$status"
