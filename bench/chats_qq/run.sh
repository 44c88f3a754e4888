#!/usr/bin/env bash
# QQ chats benchmark: an older-format account of a million messages over 100
# conversations (main and slow tables, obfuscated with kc), then ROUNDS rounds
# (3), the order turning each round, of: the sqlite3 shell reading every
# message row of both files in time order (the reference: reading alone), and
# our decoding, merging and export into an empty export folder. Prints each
# side's median with the load beside every run.
#   bench/chats_qq/run.sh BUILD_DIR [MESSAGES] [CONVERSATIONS] [ROUNDS]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [MESSAGES] [CONVERSATIONS] [ROUNDS]}
here=$(cd "$(dirname "$0")" && pwd)
samples=$(cd "$here/../../tools/samples" && pwd)
messages=${2:-1000000}
conversations=${3:-100}
rounds=${4:-3}
bench="$build/bin/bench_chats_qq"
[ -x "$bench" ] || { echo "build the bench_chats_qq target first" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing (apt-get install sqlite3)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-qq-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== making an account of $messages messages in $conversations conversations"
python3 - "$samples" "$work/QQ备份" "$messages" "$conversations" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import qq_chats
qq_chats.write_large_old_account(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
PY
db="$work/QQ备份/databases"
sql=$(sqlite3 "$db/1061234567.db" "SELECT group_concat('SELECT msgData, senderuin, time, msgtype FROM ' || name || ' ORDER BY time;', ' ') FROM sqlite_master WHERE name LIKE 'mr_%'")
reference() {
  sqlite3 "$db/slowtable_1061234567.db" "$sql" >/dev/null
  sqlite3 "$db/1061234567.db" "$sql" >/dev/null
}
ours() {
  # A first export each round: a second would merge into the archive the one
  # before left.
  rm -rf "$work/QQ备份/聊天记录"
  "$bench" "$work/QQ备份"
}
timed() { # side: runs it, then prints "SECONDS LOAD"
  local load start end
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(date +%s.%N)
  "$1" >&2
  end=$(date +%s.%N)
  echo "$(python3 -c "print($end - $start)") $load"
}
ref_times=() our_times=()
for ((r = 1; r <= rounds; r++)); do
  sides=(reference ours)
  ((r % 2)) || sides=(ours reference)
  for side in "${sides[@]}"; do
    read -r secs load < <(timed "$side")
    printf 'round %d %-9s %6.2f s  load %s\n' "$r" "$side" "$secs" "$load"
    if [ "$side" = reference ]; then ref_times+=("$secs"); else our_times+=("$secs"); fi
  done
done
python3 - "$rounds" "$(nproc)" "${ref_times[*]}" "${our_times[*]}" <<'PY'
import statistics, sys
rounds, cpus = sys.argv[1], sys.argv[2]
ref = statistics.median(map(float, sys.argv[3].split()))
ours = statistics.median(map(float, sys.argv[4].split()))
print(f"median of {rounds} on {cpus} processors: the sqlite3 shell reading the same rows in time order "
      f"{ref:.2f} s; ours {ours:.2f} s = {ours / ref:.2f}x")
PY
