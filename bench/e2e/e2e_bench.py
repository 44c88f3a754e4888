#!/usr/bin/env python3
"""quarnel-cli on a generated Xiaomi WeChat backup (2 GiB by default), beside
a pipeline of standard tools doing the same work in the same run:

    tail -c +N BACKUP | (inflate the Android backup stream) | tar -x MEMBERS

Prints the wall time of each (the median of --rounds), their ratio, and peak
resident memory: quarnel-cli's own, its Java child's apart, and the
pipeline's largest process. Peaks come from the kernel's high-water mark
(VmHWM), sampled every few milliseconds while the process runs.
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "samples"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import quarnel_samples as samples  # noqa: E402
from measure import WECHAT_MEMBERS as MEMBERS, fresh_folder, median, run_measured  # noqa: E402

# Streams the zlib payload of an Android backup stream from stdin to stdout.
INFLATE = r"""
import sys, zlib
src, dst = sys.stdin.buffer, sys.stdout.buffer
header = b""
while header.count(b"\n") < 4:
    header += src.read(1)
assert header.split(b"\n")[2] == b"1", "stream is not compressed"
z = zlib.decompressobj()
while True:
    chunk = src.read(1 << 20)
    if not chunk:
        break
    dst.write(z.decompress(chunk))
dst.write(z.flush())
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--gib", type=float, default=2.0, help="size of the backup file (GiB)")
    # The first round meets the page cache as the backup's making left it.
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()

    os.makedirs(a.work, exist_ok=True)
    size = int(a.gib * (1 << 30))
    backups = os.path.join(a.work, "backups")
    backup = os.path.join(backups, f"微信(com.tencent.mm) {a.gib:g}GiB.bak")
    if not os.path.exists(backup):
        os.makedirs(backups, exist_ok=True)
        print(f"Making a {a.gib:g} GiB Xiaomi WeChat backup (once; kept in {backups}) ...",
              flush=True)
        # The payload deflates to about 7/8 of its size.
        samples.write_large_xiaomi_wechat(backup + ".part", size * 8 // 7)
        os.rename(backup + ".part", backup)
    bak_size = os.path.getsize(backup)
    with open(backup, "rb") as f:
        head = f.read(102)
    offset = next(i for i in range(101) if head[i:i + 2] == b"AN")

    out_cli = os.path.join(a.work, "out-cli")
    out_pipe = os.path.join(a.work, "out-pipeline")
    pipeline = (f"tail -c +{offset + 1} '{backup}' | python3 -c '{INFLATE}' | "
                f"tar -x -C '{out_pipe}' --strip-components=3 --wildcards "
                + " ".join(f"'{m}'" for m in MEMBERS))

    cli_times, pipe_times = [], []
    cli_peak = java_peak = pipe_peak = 0
    for r in range(a.rounds):
        for which in ("pipeline", "cli"):
            out = out_pipe if which == "pipeline" else out_cli
            fresh_folder(out)
            if which == "pipeline":
                run = run_measured(["bash", "-o", "pipefail", "-c", pipeline], descendants_too=True)
                pipe_peak = max(pipe_peak, run.peak_kib())
                pipe_times.append(run.seconds)
            else:
                run = run_measured([a.cli, "--no-chats", "--out", out, backup], descendants_too=True)
                cli_peak = max(cli_peak, run.own_peak_kib())
                java_peak = max(java_peak, run.peak_kib(lambda p, n: n == "java"))
                cli_times.append(run.seconds)
            print(f"round {r + 1} {which:8s} {run.seconds:7.2f} s (exit {run.code})", flush=True)
            if run.code != 0:
                print(run.output)
                return 1

    # Both must have written the same files.
    db = os.path.join("MicroMsg", samples.WX_FOLDER, "EnMicroMsg.db")
    same = subprocess.run(["cmp", os.path.join(out_cli, "微信备份", db),
                           os.path.join(out_pipe, db)]).returncode == 0
    written = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out_cli) for f in fs)

    cli_s, pipe_s = median(cli_times), median(pipe_times)
    print()
    print(f"backup {bak_size / (1 << 30):.2f} GiB, written {written / (1 << 30):.2f} GiB, "
          f"same output: {'yes' if same else 'NO'}")
    print(f"quarnel-cli      {cli_s:7.2f} s   peak RSS {cli_peak / 1024:7.1f} MiB "
          f"(Java child apart: {java_peak / 1024:.0f} MiB)")
    print(f"pipeline         {pipe_s:7.2f} s   peak RSS {pipe_peak / 1024:7.1f} MiB "
          f"(largest process)")
    print(f"time ratio       {cli_s / pipe_s:7.2f}   (target <= 1.30)")
    print(f"cli peak RSS     {cli_peak / 1024:7.1f} MiB (target <= 64 MiB)")
    shutil.rmtree(out_cli, ignore_errors=True)
    shutil.rmtree(out_pipe, ignore_errors=True)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
