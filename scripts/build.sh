#!/usr/bin/env bash
# Configures and builds Quarnel into ./build (or $QUARNEL_BUILD_DIR).
#   scripts/build.sh [--target NAME]... [CMAKE_OPTION]...
# Without --target everything is built (programs, tests, benchmarks); with it,
# only the targets named and what they need. QUARNEL_JOBS sets how many
# compilers run at once (default: the number of processors). A new build
# folder uses ccache when it is installed (QUARNEL_CCACHE: scripts/ccache.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ccache.sh"
build=${QUARNEL_BUILD_DIR:-$root/build}
jobs=${QUARNEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=()
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
ccache_options_for "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ccache_options[@]}" "${options[@]}" >/dev/null
cmake --build "$build" -j "$jobs" "${targets[@]}"
