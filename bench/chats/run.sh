#!/usr/bin/env bash
# Decrypt and export benchmark: a WeChat database of a million messages
# (about 1.5 GiB), encrypted by Debian's sqlcipher shell as the app's are, then
# in one run: the sqlcipher shell's own plain copy (sqlcipher_export), our
# decrypted copy, and our decrypted copy plus the whole export.
#   bench/chats/run.sh BUILD_DIR [WORK_DIR] [MESSAGES] [ROUNDS]
# Needs about 9 GiB free in WORK_DIR (default: a fresh folder under /tmp);
# everything made there is removed at the end.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [WORK_DIR] [MESSAGES] [ROUNDS]}
here=$(cd "$(dirname "$0")" && pwd)
samples=$(cd "$here/../../tools/samples" && pwd)
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/quarnel-chats-bench-XXXXXX")
messages=${3:-1000000}
rounds=${4:-1}
trap 'rm -rf "$work"' EXIT
bench="$build/bin/bench_chats"
[ -x "$bench" ] || { echo "build the bench_chats target first" >&2; exit 1; }
command -v sqlcipher >/dev/null || { echo "the sqlcipher shell is missing (apt-get install sqlcipher)" >&2; exit 1; }
key=5e7a9c1

echo "== making a plain database of $messages messages"
python3 - "$samples" "$work/plain.db" "$messages" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import wechat_chats
wechat_chats.write_large_database(sys.argv[2], int(sys.argv[3]))
PY
echo "== encrypting it with the sqlcipher shell (WeChat's settings)"
sqlcipher -batch "$work/plain.db" "PRAGMA cipher_default_use_hmac=OFF; PRAGMA cipher_default_kdf_iter=4000;
  PRAGMA cipher_default_page_size=1024; ATTACH '$work/EnMicroMsg.db' AS enc KEY '$key';
  SELECT sqlcipher_export('enc'); DETACH DATABASE enc;" >/dev/null
rm -f "$work/plain.db"
"$bench" "$work/EnMicroMsg.db" "$key" "$work" "$rounds"
