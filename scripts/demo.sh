#!/usr/bin/env bash
# Runs a demonstration job with quarnel-cli on a fresh sample backup and shows
# what it wrote. Usage: scripts/demo.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${QUARNEL_BUILD_DIR:-$root/build}}
cli="$build/bin/quarnel-cli"
if [ ! -x "$cli" ]; then
  echo "quarnel-cli is not built in $build (run scripts/build.sh first)." >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-demo-XXXXXX")
out="$work/提取结果"
mkdir -p "$out"
echo "Making sample backups (made-up data) in $work ..."
python3 "$root/tools/samples/quarnel_samples.py" "$work/samples" >/dev/null

# The default streaming converter needs no Java; only --converter java does.
args=(--brand mi --out "$out" "$work/samples/xiaomi/微信(com.tencent.mm).bak")

echo
echo "\$ quarnel-cli ${args[*]}"
status=0
"$cli" "${args[@]}" || status=$?
echo "(exit status $status)"
echo
echo "Files written under $out:"
(cd "$out" && find . -type f | sort | sed 's|^\./|  |')
echo
echo "The sample backups and the output stay in $work; remove it when done."
exit "$status"
