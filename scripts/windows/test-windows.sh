#!/usr/bin/env bash
# The Windows stage of the tests: builds the core, quarnel-cli.exe and the
# tests with mingw-w64 (scripts/build-windows.sh; the window too when
# QUARNEL_WIN_GUI=1, which needs the Qt cache or a long first build) and runs
# every test program under wine in a fresh wine prefix. A skipped test counts
# as a failure here. It also builds the zip a second time, in a folder of its
# own, and counts a test that both are the same bytes, and one that every
# file it redistributes has its licence text beside it. The last line reads
# "wine: N passed, N failed".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/windows/common.sh"

out=${QUARNEL_WIN_OUT:-$root/build-win}
export QUARNEL_WIN_OUT=$out
export QUARNEL_WIN_GUI=${QUARNEL_WIN_GUI:-0}
"$root/scripts/build-windows.sh"
tests=$out/build/wintests

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-wine.XXXXXX")
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko download prompt on the prefix's first start.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
new_prefix() { wineboot -i >/dev/null 2>&1; }
timed "wine prefix" new_prefix

# Samples on the prefix's C: drive, made by the same tool the Linux tests use,
# and hostile OPPO tars.
samples=$WINEPREFIX/drive_c/samples
make_samples() {
  python3 "$root/tools/samples/quarnel_samples.py" "$samples" >/dev/null
  mkdir -p "$samples/hostile"
  PYTHONPATH=$root/tools/samples python3 "$root/scripts/windows/hostile_tars.py" "$samples/hostile"
}
timed "samples" make_samples
export QUARNEL_WIN_SAMPLES='C:\samples'
export WINEPATH='C:\windows\system32'

passed=0
failed=0
run_one() {
  local exe=$1 name log
  name=$(basename "$exe" .exe)
  log=$out/$name.log
  # wine hands on the program's exit code; the counts come from its own summary.
  local code=0
  if [ "$name" = console_tests ]; then
    # A terminal of its own (script), which wine makes the program's console.
    (cd "$tests" && script -qec "wine $(printf %q "$exe") --gtest_color=no >$(printf %q "$log") 2>&1" \
      /dev/null </dev/null >/dev/null) || code=$?
  else
    (cd "$tests" && wine "$exe" --gtest_color=no >"$log" 2>&1) || code=$?
  fi
  local p f s
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$log" | tail -1)
  p=${p:-0} f=${f:-0} s=${s:-0}
  if [ "$p" -eq 0 ] && [ "$f" -eq 0 ]; then
    f=1 # it ran no test at all: it did not start or it crashed
  fi
  if [ "$code" -ne 0 ] && [ "$f" -eq 0 ]; then
    f=1
  fi
  f=$((f + s))
  passed=$((passed + p))
  failed=$((failed + f))
  echo "wine $name: $p passed, $f failed$([ "$s" -gt 0 ] && echo " ($s skipped, counted as failed)")"
  if [ "$f" -gt 0 ]; then
    grep -E '^\[  (FAILED|SKIPPED) |Failure|error' "$log" | head -40 || true
    echo "(whole log: $log)"
  fi
}
start=$(date +%s)
for exe in "$tests"/*_tests.exe; do
  run_one "$exe"
done

# One commit, one zip: a second build (the same programs, no tests) in
# another folder must give the same bytes.
same_zip() {
  local again=$out/again
  if ! QUARNEL_WIN_OUT=$again QUARNEL_WIN_TESTS=0 "$root/scripts/build-windows.sh" >"$out/again.log" 2>&1; then
    tail -20 "$out/again.log"
    echo "zip built twice: the second build failed (whole log: $out/again.log)"
    return 1
  fi
  if cmp -s "$out/Quarnel-win64.zip" "$again/Quarnel-win64.zip"; then
    echo "zip built twice: the same bytes ($(sha256sum <"$out/Quarnel-win64.zip" | cut -c1-16)...)"
    return 0
  fi
  echo "zip built twice: the two differ"
  python3 - "$out/Quarnel-win64.zip" "$again/Quarnel-win64.zip" <<'PY'
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:])
names = sorted(set(a.namelist()) | set(b.namelist()))
for n in names:
    if n not in a.namelist() or n not in b.namelist():
        print("  only in one:", n)
    elif a.read(n) != b.read(n):
        print("  contents differ:", n)
    elif a.getinfo(n).date_time != b.getinfo(n).date_time:
        print("  times differ:", n)
PY
  return 1
}
zip_start=$(date +%s)
if same_zip; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

# Every file the zip redistributes has its licence text beside it: each DLL
# and Qt's translations by name, and what the programs link in statically.
zip_licences() {
  python3 - "$out/Quarnel-win64.zip" <<'PY'
import re, sys, zipfile
names = {n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if "/" in n}
licence_of = [(r"7z\.dll", "7-Zip"), (r"libcrypto-.*\.dll", "OpenSSL"), (r"libsqlite3-.*\.dll", "SQLite"),
              (r"zlib1\.dll", "zlib"), (r"lib(gcc_s|stdc\+\+).*\.dll", "GCC-runtime"),
              (r"libwinpthread-.*\.dll", "MinGW-w64"), (r"Qt6.*\.dll|(platforms|styles)/q.*\.dll", "Qt"),
              (r"translations/qtbase_.*\.qm", "Qt-translations")]
want = {"README.txt", "licenses/Quarnel.txt", "licenses/opencore-amr.txt", "licenses/SILK-SDK.txt"}
bad = []
for n in sorted(names):
    if n.endswith(".dll") or n.endswith(".qm"):
        found = [lic for pattern, lic in licence_of if re.fullmatch(pattern, n)]
        if found:
            want.add("licenses/%s.txt" % found[0])
        else:
            bad.append("%s has no known licence" % n)
bad += ["%s is missing" % w for w in sorted(want - names)]
for b in bad:
    print("  " + b)
print("zip licences: %d texts for what it holds%s" % (len(want), ", but:" if bad else ""))
sys.exit(1 if bad else 0)
PY
}
if zip_licences; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi
note "zip built twice: $(($(date +%s) - zip_start)) s"
note "tests under wine: $(($(date +%s) - start)) s"
echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
