#!/usr/bin/env bash
# QQ chats benchmark: an older-format account of a million messages over 100
# conversations (main and slow tables, obfuscated with kc), then in one run:
# the sqlite3 shell reading every message row of both files in time order
# (the reference: reading alone), and our decoding, merging and export.
#   bench/chats_qq/run.sh BUILD_DIR [MESSAGES] [CONVERSATIONS]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [MESSAGES] [CONVERSATIONS]}
here=$(cd "$(dirname "$0")" && pwd)
samples=$(cd "$here/../../tools/samples" && pwd)
messages=${2:-1000000}
conversations=${3:-100}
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
start=$(date +%s.%N)
sqlite3 "$db/slowtable_1061234567.db" "$sql" >/dev/null
sqlite3 "$db/1061234567.db" "$sql" >/dev/null
end=$(date +%s.%N)
ref=$(python3 -c "print($end - $start)")
printf 'reference: the sqlite3 shell reading the same rows in time order: %.2f s\n' "$ref"
start=$(date +%s.%N)
"$bench" "$work/QQ备份"
end=$(date +%s.%N)
python3 -c "print('ours / reference: %.2f' % (($end - $start) / $ref))"
