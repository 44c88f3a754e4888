#!/usr/bin/env bash
# The message search's benchmark, in one run: a WeChat database of a million
# messages (short ones, as chats mostly are: 30 to 90 bytes of text, every
# tenth a link), exported with the search's data and without it (the
# export's time and its ratio), then in headless Chromium: the time the
# search page takes to load its data, the time from typing a word to the
# first results and to the last, and the time a page of 5,000 messages takes
# to open beside an empty page, with the search and without.
#   bench/chats/pages.sh BUILD_DIR [WORK_DIR] [MESSAGES] [ROUNDS] [BODY]
# Needs about 3 GiB free in WORK_DIR (default: a fresh folder under /tmp);
# everything made there is removed at the end.
set -euo pipefail
build=${1:?usage: pages.sh BUILD_DIR [WORK_DIR] [MESSAGES] [ROUNDS] [BODY]}
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/quarnel-pages-bench-XXXXXX")
messages=${3:-1000000}
rounds=${4:-3}
body=${5:-60}
trap 'rm -rf "$work"' EXIT
bench="$build/bin/bench_pages"
[ -x "$bench" ] || { echo "build the bench_pages target first" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium is missing (apt-get install chromium)" >&2; exit 1; }
echo "== load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

echo "== making a plain database of $messages messages"
python3 - "$source_root/tools/samples" "$work/EnMicroMsg.db" "$messages" "$body" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import wechat_chats
wechat_chats.write_large_database(sys.argv[2], int(sys.argv[3]), body=int(sys.argv[4]))
PY

echo "== exporting it, without the search's data and with it ($rounds rounds)"
"$bench" "$work/EnMicroMsg.db" "$work" "$rounds"

echo "== in headless Chromium"
python3 "$here/pages_browser.py" "$source_root/tests/support" "$work" "$messages" "$rounds"
