#!/usr/bin/env python3
"""The streaming Xiaomi road on generated 2 GiB WeChat backups of two data
shapes (half-random: half of every file random, half text-like; all-random:
every byte random, as an encrypted database is), each beside references
measured in the same run:

  isal      ISA-L's isal_inflate of the same zlib stream to /dev/null
            (one core, nothing else: the limit of this design)
  pipeline  tail -c +N BACKUP | pigz -dz | tar -x MEMBERS
  java      quarnel-cli --converter java (today's road through kxabe.jar)
  write     writing as many bytes as the job writes to a new file of the
            output folder, nothing else (stream_ref --write): on all-random
            data, where inflating is a copy, this bounds the job instead
  sha256    SHA-256 of as many bytes in memory (stream_ref --sha256), which
            the job computes of every file it writes, for its manifest

Prints the best wall time of each (of --rounds, the order alternating), the
ratios against the targets, and quarnel-cli's peak resident memory (the
kernel's high-water mark of its process, VmHWM). The backups are made in
--work (a temporary folder by default, which must have about 12 GiB free) and
removed at the end unless --keep is given.

  --over-4g instead makes a backup whose tar and one item exceed 4 GiB and
  checks that the job writes that item byte for byte.
"""

import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from measure import WECHAT_MEMBERS as MEMBERS, fresh_folder, run_measured  # noqa: E402

WX = "apps/com.tencent.mm/r/MicroMsg/"
FOLDER = hashlib.md5(b"mm1234567").hexdigest()
XIAOMI = "MIUI BACKUP\n2\ncom.tencent.mm 微信\n-1\n0\n".encode()
ANDROID = b"ANDROID BACKUP\n5\n1\nnone\n"
PIECE = 64 << 10


class Filler:
    """File data of a shape: random pieces, text-like pieces, or both in turn."""

    def __init__(self, shape, seed):
        self.shape = shape
        self.rnd = random.Random(seed)
        words = [b"message", b"talker", b"wxid_", b"chatroom", b"content", b"<msg>", b"</msg>",
                 b"createTime", b"INSERT", b"VALUES", "你好".encode(), "图片".encode(), b"null"]
        pool = bytearray()
        while len(pool) < (8 << 20):
            pool += self.rnd.choice(words) + str(self.rnd.randrange(100000)).encode() + b" "
        self.pool = bytes(pool)
        self.n = 0

    def piece(self, size):
        self.n += 1
        if self.shape == "all-random" or (self.shape == "half-random" and self.n % 2):
            return self.rnd.randbytes(size)
        at = self.rnd.randrange(len(self.pool) - size)
        return self.pool[at:at + size]


class Reader:
    """A file-like object of `size` bytes from a Filler, hashed as it is read."""

    def __init__(self, filler, size):
        self.filler, self.left, self.hash = filler, size, hashlib.sha256()

    def read(self, n=-1):
        n = self.left if n < 0 else min(n, self.left)
        out = bytearray()
        while len(out) < n:
            out += self.filler.piece(min(PIECE, n - len(out)))
        self.left -= len(out)
        self.hash.update(out)
        return bytes(out)


def write_tar(out, shape, db_size, rest_size):
    """A WeChat backup's tar: manifest, the database, the .cfg files, pictures
    in a folder the job passes over (as the pipeline beside it does)."""
    filler = Filler(shape, 1)
    db_hash = None
    with tarfile.open(fileobj=out, mode="w|", format=tarfile.PAX_FORMAT) as t:
        def add(name, size, data=None):
            info = tarfile.TarInfo(name)
            info.size = size
            info.mode = 0o600
            reader = Reader(filler, size) if data is None else None
            t.addfile(info, reader if reader else __import__("io").BytesIO(data))
            return reader
        add("apps/com.tencent.mm/_manifest", 17, b"1\ncom.tencent.mm\n")
        db_hash = add(WX + FOLDER + "/EnMicroMsg.db", db_size).hash.hexdigest()
        add(WX + "systemInfo.cfg", 11, b"system-info")
        add(WX + "CompatibleInfo.cfg", 15, b"compatible-info")
        n = 0
        while rest_size > 0:
            size = min(rest_size, 1 << 20)
            add(WX + FOLDER + f"/avatar/{n % 256:02x}/{n:06d}.jpg", size)
            rest_size -= size
            n += 1
    return db_hash


def make_backup(path, shape, db_size, rest_size):
    """A Xiaomi .bak: the vendor header, the Android header, the tar through
    pigz -z (a zlib stream); returns the database's SHA-256."""
    with open(path + ".part", "wb") as f:
        f.write(XIAOMI + ANDROID)
        f.flush()
        pigz = subprocess.Popen(["pigz", "-z", "-6", "-p", "4", "-c"], stdin=subprocess.PIPE,
                                stdout=f)
        db_hash = write_tar(pigz.stdin, shape, db_size, rest_size)
        pigz.stdin.close()
        if pigz.wait() != 0:
            raise SystemExit("pigz failed")
    os.rename(path + ".part", path)
    return db_hash


def run(argv):
    """Wall seconds, exit code, output, and the peak resident memory in MiB
    of argv's own process."""
    r = run_measured(argv, interval=0.003)
    return r.seconds, r.code, r.output, r.own_peak_kib() / 1024


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def job_db(out):
    return os.path.join(out, "微信备份", "MicroMsg", FOLDER, "EnMicroMsg.db")


def bench_shape(a, shape, ref):
    backup = os.path.join(a.work, f"微信(com.tencent.mm) {shape}.bak")
    if not os.path.exists(backup):
        print(f"making the {shape} backup ...", flush=True)
        t = time.perf_counter()
        db_hash = make_backup(backup, shape, int(a.gib * 0.75 * (1 << 30)),
                              int(a.gib * 0.25 * (1 << 30)))
        with open(backup + ".sha256", "w") as f:
            f.write(db_hash)
        print(f"  made in {time.perf_counter() - t:.0f} s", flush=True)
    db_hash = open(backup + ".sha256").read().strip()
    offset = len(XIAOMI)
    payload = offset + len(ANDROID)
    out = os.path.join(a.work, "out")
    db_size = int(a.gib * 0.75 * (1 << 30))
    pipeline = (f"tail -c +{payload + 1} '{backup}' | pigz -dz | "
                f"tar -x -C '{out}' --wildcards " + " ".join(f"'{m}'" for m in MEMBERS))
    sides = {
        # Without the chats stage: the references do no such work.
        "job": [a.cli, "--no-chats", "--out", out, backup],
        "isal": [ref, backup, str(offset)],
        "pipeline": ["bash", "-o", "pipefail", "-c", pipeline],
        "java": [a.cli, "--no-chats", "--converter", "java", "--out", out, backup],
        "write": [ref, "--write", os.path.join(out, "written.bin"), str(db_size + 26)],
        "sha256": [ref, "--sha256", str(db_size + 26)],
    }
    best = {k: None for k in sides}
    peak = {k: 0.0 for k in sides}
    for r in range(a.rounds):
        order = list(sides) if r % 2 == 0 else list(reversed(list(sides)))
        for which in order:
            fresh_folder(out)
            secs, code, text, mib = run(sides[which])
            if code != 0:
                print(f"{which} failed (exit {code}):\n{text}")
                raise SystemExit(1)
            if which in ("job", "java"):
                got = sha256(job_db(out))
                if got != db_hash:
                    print(f"{which}: the database differs from the one packed")
                    raise SystemExit(1)
            elif which == "pipeline":
                if sha256(os.path.join(out, WX + FOLDER, "EnMicroMsg.db")) != db_hash:
                    print("pipeline: the database differs from the one packed")
                    raise SystemExit(1)
            best[which] = secs if best[which] is None else min(best[which], secs)
            peak[which] = max(peak[which], mib)
            print(f"  {shape} round {r + 1} {which:9s} {secs:6.2f} s  peak {mib:6.1f} MiB",
                  flush=True)
    shutil.rmtree(out, ignore_errors=True)
    if not a.keep:
        os.remove(backup)
        os.remove(backup + ".sha256")
    return best, peak, os.path.getsize(backup) if a.keep else None


def over_4g(a, ref):
    del ref
    backup = os.path.join(a.work, "微信(com.tencent.mm) over 4 GiB.bak")
    db_size = (4 << 30) + (300 << 20) + 12345  # an item beyond 4 GiB
    print(f"making a backup with a {db_size / (1 << 30):.2f} GiB item ...", flush=True)
    db_hash = make_backup(backup, "text", db_size, 64 << 20)
    out = os.path.join(a.work, "out")
    os.makedirs(out, exist_ok=True)
    secs, code, text, mib = run([a.cli, "--out", out, backup])
    print(text.strip().splitlines()[-1] if text.strip() else "")
    ok = code == 0 and os.path.getsize(job_db(out)) == db_size and sha256(job_db(out)) == db_hash
    print(f"tar over 4 GiB, item of {db_size} bytes: job {secs:.1f} s, exit {code}, "
          f"peak {mib:.1f} MiB, byte for byte: {'yes' if ok else 'NO'}")
    shutil.rmtree(out, ignore_errors=True)
    os.remove(backup)
    return 0 if ok else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--ref", required=True, help="the stream_ref program")
    ap.add_argument("--work", help="a folder with free space (default: a new temporary one)")
    ap.add_argument("--gib", type=float, default=2.0, help="tar size of each backup (GiB)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--keep", action="store_true", help="keep the backups for the next run")
    ap.add_argument("--over-4g", action="store_true")
    a = ap.parse_args()
    own = a.work is None
    a.work = a.work or tempfile.mkdtemp(prefix="quarnel-stream-bench-")
    os.makedirs(a.work, exist_ok=True)
    try:
        if a.over_4g:
            return over_4g(a, a.ref)
        results = {s: bench_shape(a, s, a.ref) for s in ("half-random", "all-random")}
    finally:
        if own and not a.keep:
            shutil.rmtree(a.work, ignore_errors=True)
    print()
    print(f"best of {a.rounds}, wall seconds (process start included); peak RSS of quarnel-cli")
    print(f"{'shape':12s} {'job':>7s} {'isal':>7s} {'pipeline':>9s} {'java':>7s} {'write':>7s} "
          f"{'sha256':>7s} {'job/isal':>9s} {'job/pipe':>9s} {'job/java':>9s} {'job/floor':>10s} "
          f"{'job peak':>9s}")
    ok = True
    for shape, (best, peak, _) in results.items():
        pipe_target = 0.8 if shape == "half-random" else 1.0
        r_isal = best["job"] / best["isal"]
        r_pipe = best["job"] / best["pipeline"]
        r_java = best["job"] / best["java"]
        # Each of the three runs on a core of its own in the job; it cannot
        # end before the slowest.
        floor = max(best["isal"], best["write"], best["sha256"])
        print(f"{shape:12s} {best['job']:7.2f} {best['isal']:7.2f} {best['pipeline']:9.2f} "
              f"{best['java']:7.2f} {best['write']:7.2f} {best['sha256']:7.2f} {r_isal:9.2f} "
              f"{r_pipe:9.2f} {r_java:9.2f} {best['job'] / floor:10.2f} {peak['job']:7.1f} MiB")
        print(f"  targets: job/isal <= 1.15, job/pipeline <= {pipe_target}, "
              f"job/java <= {pipe_target}, peak <= 64 MiB; floor = max(isal, write, sha256)")
        ok = ok and peak["job"] <= 64
    return 0


if __name__ == "__main__":
    sys.exit(main())
