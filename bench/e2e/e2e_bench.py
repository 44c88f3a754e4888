#!/usr/bin/env python3
"""quarnel-cli on a generated Xiaomi WeChat backup (2 GiB by default), beside
the strongest chains of standard tools doing the same work, in the same run:

    isal|tar   ISA-L's inflate of the backup's zlib stream into tar -x MEMBERS
    dd|pigz    dd bs=1M skip=N BACKUP | pigz -dz | tar -x MEMBERS
    tail|pigz  tail -c +N BACKUP | pigz -dz | tar -x MEMBERS

Prints the wall time of each (the median of --rounds, the order alternating),
the job's ratio to each and to the fastest, the load beside each run, and
peak resident memory: quarnel-cli's own, its Java child's apart, and each
chain's largest process. Peaks come from the kernel's high-water mark
(VmHWM), sampled every few milliseconds while the process runs. Every side's
database is checked byte for byte against the job's.
"""

import argparse
import hashlib
import os
import shlex
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "samples"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import quarnel_samples as samples  # noqa: E402
from measure import (WECHAT_MEMBERS as MEMBERS, fresh_folder, machine, median, run_measured,  # noqa: E402
                     xiaomi_chains)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--ref", required=True, help="the stream_ref program (ISA-L's inflate)")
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

    out = os.path.join(a.work, "out")
    db = os.path.join("MicroMsg", samples.WX_FOLDER, "EnMicroMsg.db")
    untar = (f"tar -x -C {shlex.quote(out)} --strip-components=3 --wildcards "
             + " ".join(shlex.quote(m) for m in MEMBERS))
    sides = {"cli": [a.cli, "--no-chats", "--out", out, backup], **xiaomi_chains(a.ref, backup, untar)}
    written = {"cli": os.path.join(out, "微信备份", db)}
    times = {k: [] for k in sides}
    peak = {k: 0 for k in sides}
    java_peak = 0
    loads = []
    db_hash = None
    for r in range(a.rounds):
        order = list(sides) if r % 2 == 0 else list(reversed(list(sides)))
        for which in order:
            fresh_folder(out)
            load = os.getloadavg()[0]
            loads.append(load)
            run = run_measured(sides[which], descendants_too=True)
            print(f"round {r + 1} {which:9s} {run.seconds:7.2f} s (exit {run.code}, load {load:.1f})",
                  flush=True)
            if run.code != 0:
                print(run.output)
                return 1
            times[which].append(run.seconds)
            if which == "cli":
                peak[which] = max(peak[which], run.own_peak_kib())
                java_peak = max(java_peak, run.peak_kib(lambda p, n: n == "java"))
            else:
                peak[which] = max(peak[which], run.peak_kib())
            # Every side must have written the same database.
            got = sha256(written.get(which, os.path.join(out, db)))
            db_hash = db_hash or got
            if got != db_hash:
                print(f"{which} wrote a different database")
                return 1
    shutil.rmtree(out, ignore_errors=True)

    med = {k: median(v) for k, v in times.items()}
    chains = [k for k in sides if k != "cli"]
    strongest = min(chains, key=lambda k: med[k])
    print()
    print(f"backup {bak_size / (1 << 30):.2f} GiB; median of {a.rounds}, wall seconds; {machine()} at the "
          f"end, {min(loads):.1f}-{max(loads):.1f} over the runs")
    for k in sides:
        note = (f"(Java child apart: {java_peak / 1024:.0f} MiB)" if k == "cli"
                else f"job / this {med['cli'] / med[k]:.2f}")
        print(f"{k:10s} {med[k]:7.2f} s   peak RSS {peak[k] / 1024:7.1f} MiB   {note}")
    print(f"job / strongest chain ({strongest}) {med['cli'] / med[strongest]:.2f} (target <= 1.30)")
    print(f"cli peak RSS {peak['cli'] / 1024:.1f} MiB (target <= 64 MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
