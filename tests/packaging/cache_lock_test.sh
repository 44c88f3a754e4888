#!/usr/bin/env bash
# Two runs of the Windows dependency builder (scripts/windows/deps.sh) on one
# cache at once. A fake step builds the way the real ones do: it empties its
# build folder in the cache, fills it, and reads it back later. The first run
# keeps its build open until the second has started its own step; without the
# cache's lock the second would empty the first one's folder under it (as two
# OpenSSL builds did). Then a run killed while it holds the lock must not keep
# the next one waiting. Usage: cache_lock_test.sh SOURCE_DIR
set -euo pipefail
source=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-lock-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export QUARNEL_WIN_CACHE=$work/cache

# builder NAME: one run of the builder with the fake step, its messages in
# $work/NAME.err. The step waits (at most 20 s) for $work/NAME.go before it
# reads its build back, and says "built NAME" when what it wrote is still there.
# It ends the shell it runs in (exec), so a background one's $! is the run.
builder() {
  exec bash -c '
    set -euo pipefail
    . "$1/scripts/windows/deps.sh"
    me=$2 work=$3
    step_fake() {
      local b=$win_cache/build/fake
      rm -rf "$b" && mkdir -p "$b"
      echo "$me" >"$b/object"
      touch "$work/$me.building"
      for _ in $(seq 200); do [ -e "$work/$me.go" ] && break; sleep 0.1; done
      [ "$(cat "$b/object" 2>/dev/null)" = "$me" ] || fail "the other run changed this build"
      echo "built $me"
    }
    run_step fake
  ' builder "$source" "$1" "$work" 2>"$work/$1.err"
}
wait_for() { # FILE [PATTERN]: at most 20 s
  for _ in $(seq 200); do
    if [ -e "$1" ] && { [ $# -eq 1 ] || grep -q "$2" "$1"; }; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Two at once: the second waits for the first, then builds after it.
builder first >"$work/first.out" &
first=$!
pids+=("$first")
wait_for "$work/first.building" || fail "the first run never started its step: $(cat "$work/first.err")"
builder second >"$work/second.out" &
second=$!
pids+=("$second")
# The second run either says it waits for the lock or (without one) starts
# building over the first: either way the first may then go on.
for _ in $(seq 200); do
  grep -q 'waiting' "$work/second.err" 2>/dev/null && break
  [ -e "$work/second.building" ] && break
  sleep 0.1
done
touch "$work/first.go"
wait "$first" || fail "the first run failed: $(cat "$work/first.err")"
[ "$(cat "$work/first.out")" = "built first" ] || fail "the first run said: $(cat "$work/first.out")"
grep -q 'fake: another build holds the cache.s lock; waiting' "$work/second.err" ||
  fail "the second run did not wait for the first: $(cat "$work/second.err")"
touch "$work/second.go"
wait "$second" || fail "the second run failed: $(cat "$work/second.err")"
[ "$(cat "$work/second.out")" = "built second" ] || fail "the second run said: $(cat "$work/second.out")"

# A run killed while it builds leaves the lock free.
builder killed >/dev/null &
killed=$!
pids+=("$killed")
wait_for "$work/killed.building" || fail "the run to kill never started its step"
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
touch "$work/after.go"
work=$work source=$source timeout 20 bash -c "$(declare -f builder); builder after" >"$work/after.out" ||
  fail "the run after a killed one did not end in time: $(cat "$work/after.err")"
[ "$(cat "$work/after.out")" = "built after" ] || fail "the run after a killed one said: $(cat "$work/after.out")"
echo "Two builder runs on one cache took turns; a killed run's lock was free."
