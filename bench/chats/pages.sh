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
python3 - "$source_root/tests/support" "$work" "$messages" "$rounds" <<'PY'
import glob, json, os, statistics, subprocess, sys
support, work, messages, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
drive = [sys.executable, os.path.join(support, "drive_browser.py")]
account = glob.glob(os.path.join(work, "with", "index.html"))
root = os.path.join(work, "with")

def url(path, fragment=""):
    from urllib.parse import quote
    return "file://" + quote(path) + ("#" + quote(fragment) if fragment else "")

def run(steps):
    out = subprocess.run(drive + steps, check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]

# A rare word (one link's title, late in the data), a common one (in every
# message), a conversation's name (all its messages).
rare = messages - 1 - ((messages - 1 - 7) % 10) - 60
words = [f"链接 {rare}", "english", "联系人 42 🙂"]
steps = ["open:" + url(os.path.join(root, "search.html")), "wait:document.body.getAttribute('data-loaded')",
         "eval:document.body.getAttribute('data-loaded-ms')"]
for _ in range(rounds):
    for word in words:
        steps += ["eval:(document.getElementById('q').value='','')", "focus:#q", "type:" + word,
                  "wait:document.body.getAttribute('data-done-ms')",
                  "eval:JSON.stringify([document.body.getAttribute('data-first-ms'),"
                  "document.body.getAttribute('data-done-ms'),document.getElementById('s').textContent])"]
lines = run(steps)
loaded = float(lines[0])
print(f"search page: its data ({len(glob.glob(os.path.join(root, 'search', '*.js')))} files, "
      f"{sum(os.path.getsize(f) for f in glob.glob(os.path.join(root, 'search', '*.js'))) / 2**20:.0f} MiB) "
      f"loaded in {loaded / 1000:.2f} s")
results = [json.loads(line) for line in lines[1:] if line.startswith("[")]
for k, word in enumerate(words):
    mine = results[k::len(words)]
    first = statistics.median(float(r[0]) for r in mine)
    done = statistics.median(float(r[1]) for r in mine)
    print(f"typing {word!r}: first results {first / 1000:.3f} s (target: under 0.3 s), "
          f"all looked through {done / 1000:.3f} s; {mine[0][2]}")

# Opening a page: navigation to its load event, median of the rounds.
def load_time(path):
    times = []
    for _ in range(rounds):
        out = run(["open:" + url(path),
                   "eval:performance.getEntriesByType('navigation')[0].loadEventEnd"])
        times.append(float(out[0]))
    return statistics.median(times)

def biggest_page(export):
    pages = glob.glob(os.path.join(export, "chats", "*.html"))
    return max((p for p in pages if not p.endswith(".pages.html")), key=os.path.getsize)

empty = os.path.join(work, "empty.html")
with open(empty, "w") as f:
    f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>empty</title></head><body></body></html>\n")
base = load_time(empty)
for label, export in (("without the search (reference)", "without"), ("with the search", "with")):
    page = biggest_page(os.path.join(work, export))
    t = load_time(page)
    print(f"a page of {open(page, encoding='utf-8').read().count('<div class=\"m ')} messages {label}: "
          f"{t:.0f} ms to load, {t / base:.2f}x an empty page ({base:.0f} ms)")
PY
