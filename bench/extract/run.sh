#!/usr/bin/env bash
# Extraction benchmark: one 2 GiB EnMicroMsg.db and 20,000 small files, in the
# WeChat and in the QQ layout, extracted by our routines and by GNU tar.
#   bench/extract/run.sh BUILD_DIR [WORK_DIR] [ROUNDS]
# Needs about 6 GiB free in WORK_DIR (default: a fresh folder under /tmp);
# everything made there is removed at the end.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [WORK_DIR] [ROUNDS]}
here=$(cd "$(dirname "$0")" && pwd)
samples=$(cd "$here/../../tools/samples" && pwd)
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/quarnel-extract-bench-XXXXXX")
rounds=${3:-3}
trap 'rm -rf "$work"' EXIT
bench="$build/bin/extract_bench"
[ -x "$bench" ] || { echo "build the extract_bench target first" >&2; exit 1; }

make_tar() { # layout out
  python3 - "$1" "$2" "$samples" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
import quarnel_samples as s
layout, out = sys.argv[1], sys.argv[2]
big = 2 << 30
if layout == "wx":
    base = "apps/com.tencent.mm/r/MicroMsg/" + s.WX_FOLDER + "/"
    entries = [("apps/com.tencent.mm/_manifest", b"1\ncom.tencent.mm\n"),
               ("apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg", b"system-info"),
               ("apps/com.tencent.mm/r/MicroMsg/CompatibleInfo.cfg", b"compatible-info"),
               (base + "EnMicroMsg.db", big)]
    # Small items that the routine takes: files below folders named after the database.
    entries += [(f"{base}EnMicroMsg.db.d/{i // 200:03d}/{i:05d}.bin", 300 + i % 700)
                for i in range(20000)]
else:
    base = "apps/com.tencent.mobileqq/"
    entries = [(base + "_manifest", b"1\ncom.tencent.mobileqq\n"),
               (base + "db/EnMicroMsg.db", big)]
    entries += [(f"{base}f/{i:05d}", 300 + i % 700) for i in range(20000)]
s.make_tar(out, entries)
PY
}

for layout in wx qq; do
  echo "== $layout layout: making the tar"
  make_tar "$layout" "$work/$layout.tar"
  ls -l "$work/$layout.tar"
  "$bench" "$layout" "$work/$layout.tar" "$work" "$rounds"
  rm -f "$work/$layout.tar"
done
