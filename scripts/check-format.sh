#!/usr/bin/env bash
# Checks that every C++ file git tracks is formatted as .clang-format says,
# names each one that is not with how many of its lines would change, and
# exits 1 when any is. --apply formats them in place instead.
#
#   scripts/check-format.sh [--apply]
#
# Other versions of clang-format break lines differently, so it takes
# clang-format 14 (Debian 12's), as CI has it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

apply=no
case ${1:-} in
  --apply) apply=yes ;;
  "") ;;
  *) echo "usage: scripts/check-format.sh [--apply]" >&2; exit 2 ;;
esac

format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    format=$candidate
    break
  fi
done
[ -n "$format" ] || { echo "check-format: clang-format 14 is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

cd "$root"
# Ours only: the SILK SDK under src/chats/voice/silk/ stays as it came.
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:src/chats/voice/silk/')
if [ "$apply" = yes ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "${QUARNEL_JOBS:-4}" "$format" -i --style=file
  echo "check-format: formatted ${#files[@]} files"
  exit 0
fi

# One line per file that would change: "LINES FILE".
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "${QUARNEL_JOBS:-4}" bash -c '
  for f; do
    n=$("$0" --style=file "$f" | diff --unchanged-line-format= --old-line-format=-%L --new-line-format= "$f" - |
      wc -l) || true
    [ "$n" -eq 0 ] || echo "$n $f"
  done' "$format" | sort -k2)
if [ -z "$report" ]; then
  echo "check-format: ${#files[@]} files, all formatted"
  exit 0
fi
echo "$report" | sed 's/^\([0-9]*\) \(.*\)/  \2: \1 lines/'
echo "check-format: $(echo "$report" | wc -l) of ${#files[@]} files are not formatted" \
  "($(echo "$report" | awk '{ s += $1 } END { print s }') lines would change; scripts/check-format.sh --apply formats them)"
exit 1
