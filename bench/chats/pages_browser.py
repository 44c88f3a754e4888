#!/usr/bin/env python3
"""The browser half of bench/chats/pages.sh: in headless Chromium, the search
page's load, the time from typing to the first and the last results, and a
page of 5,000 messages beside an empty page.
  pages_browser.py TESTS_SUPPORT WORK_DIR MESSAGES ROUNDS
WORK_DIR holds the exports bench_pages made: with/ and without/."""
import glob, json, os, statistics, subprocess, sys
support, work, messages, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
drive = [sys.executable, os.path.join(support, "drive_browser.py")]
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
                  "wait:document.body.getAttribute('data-done-ms')&&document.body.getAttribute('data-first-ms')",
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
    return max((p for p in pages if not p.endswith("+pages.html")), key=os.path.getsize)

empty = os.path.join(work, "empty.html")
with open(empty, "w") as f:
    f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>empty</title></head><body></body></html>\n")
base = load_time(empty)
for label, export in (("without the search (reference)", "without"), ("with the search", "with")):
    page = biggest_page(os.path.join(work, export))
    t = load_time(page)
    shown = open(page, encoding="utf-8").read().count('<div class="m ')
    print(f"a page of {shown} messages {label}: "
          f"{t:.0f} ms to load, {t / base:.2f}x an empty page ({base:.0f} ms)")
