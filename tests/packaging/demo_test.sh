#!/usr/bin/env bash
# scripts/demo.sh on a machine without Java: its job takes the default
# streaming converter, so it must end with status 0, its chats recovered,
# and never start java (here a stand-in first on the PATH that says "not
# found", as a shell does, and leaves a mark when it is run).
# Usage: demo_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-demo-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
mkdir -p "$work/bin" "$work/tmp"
cat >"$work/bin/java" <<STANDIN
#!/bin/sh
touch "$work/java-was-run"
echo "java: command not found" >&2
exit 127
STANDIN
chmod +x "$work/bin/java"

status=0
PATH=$work/bin:$PATH JAVA_HOME= TMPDIR=$work/tmp "$source/scripts/demo.sh" "$build" >"$work/demo.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/demo.log" >&2; fail "the demonstration ended with status $status"; }
[ ! -e "$work/java-was-run" ] || fail "the demonstration ran java"
grep -qx '操作已完成！' "$work/demo.log" || { cat "$work/demo.log" >&2; fail "the job did not end as done"; }
grep -q '微信备份/MicroMsg/.*/EnMicroMsg.db$' "$work/demo.log" ||
  { cat "$work/demo.log" >&2; fail "the list of files written names no EnMicroMsg.db"; }
grep -q '聊天记录/.*/index.html$' "$work/demo.log" ||
  { cat "$work/demo.log" >&2; fail "the chats were not exported"; }
echo "The demonstration ran without Java."
