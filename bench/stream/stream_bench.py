#!/usr/bin/env python3
"""The streaming Xiaomi road on generated 2 GiB WeChat backups of three data
shapes (half-random: half of every file random, half text-like; all-random:
every byte random, as an encrypted database is; media: an encrypted (random)
database and 17,000 small media files under image2/, as phones make them),
each beside references measured in the same run:

  isal      ISA-L's isal_inflate of the same zlib stream to /dev/null
            (one core, nothing else: the limit of this design)
  isal|tar  the same inflate into GNU tar extracting the same members: the
            strongest chain a user can build
  dd|pigz   dd bs=1M skip=N BACKUP | pigz -dz | tar -x MEMBERS
  tail|pigz tail -c +N BACKUP | pigz -dz | tar -x MEMBERS
  java      quarnel-cli --converter java (the road through kxabe.jar)
  write     writing as many bytes as the job writes to a new file of the
            output folder, nothing else (stream_ref --write): on random
            data, where inflating is a copy, this bounds the job instead;
            for the media shape the same bytes in as many files as the
            job writes (the database's share in one, the rest of one size)
  sha256    SHA-256 of as many bytes in memory (stream_ref --sha256), which
            the job computes of every file it writes, for its manifest

Every side runs under the same conditions: the backup read once just
before (so each finds it in the page cache), the output folder emptied and
everything written so far synced to the disk, all outside the timing, so
that no side pays for another's write-back; the write floor runs once,
untimed, before the first round, so that the first side does not pay alone
for the kernel finding memory for the pages written. Each side's output is
checked to hold as many bytes as the floors write. --out on tmpfs leaves
out the disk, whose write-back other programs on the machine move. Prints the median wall time of
each (of --rounds, the order alternating), the ratios against the targets,
the processors the run may use and the load beside each figure, and
quarnel-cli's peak resident memory (the kernel's high-water mark of its
process, VmHWM). For the run on two processors: taskset -c 0,1 python3 ...
The backups are made in --work (a temporary folder by default, which must
have about 15 GiB free) and removed at the end unless --keep is given.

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
from measure import WECHAT_MEMBERS, fresh_folder, machine, median, run_measured  # noqa: E402

WX = "apps/com.tencent.mm/r/MicroMsg/"
FOLDER = hashlib.md5(b"mm1234567").hexdigest()
XIAOMI = "MIUI BACKUP\n2\ncom.tencent.mm 微信\n-1\n0\n".encode()
ANDROID = b"ANDROID BACKUP\n5\n1\nnone\n"
PIECE = 64 << 10
SHAPES = ("half-random", "all-random", "media")
MEDIA_FILES = 17000
# What the job writes of the media shape beside the database.
MEDIA_MEMBERS = ["*/MicroMsg/*/image2/*"]


def members(shape):
    return WECHAT_MEMBERS + (MEDIA_MEMBERS if shape == "media" else [])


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
        if self.shape in ("all-random", "media") or (self.shape == "half-random" and self.n % 2):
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
    """A WeChat backup's tar: manifest, the database, the .cfg files, then
    pictures in a folder the job passes over (as the pipelines beside it do),
    or for the media shape small pictures in the account's image2/, which
    the job writes. Returns the database's SHA-256 and the bytes of the
    small files written."""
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
        media_bytes = 0
        if shape == "media":
            # Sizes around the share left, so the backup keeps its size.
            mean = rest_size // MEDIA_FILES
            for n in range(MEDIA_FILES):
                size = filler.rnd.randrange(mean // 8, 2 * mean - mean // 8)
                name = hashlib.md5(str(n).encode()).hexdigest()
                add(WX + FOLDER + f"/image2/{name[:2]}/{name[2:4]}/{name}.jpg", size)
                media_bytes += size
            rest_size = 0
        while rest_size > 0:
            size = min(rest_size, 1 << 20)
            # The moments' cache: no page links it, so the job passes over it.
            add(WX + FOLDER + f"/sns/{n % 256:02x}/{n:06d}.jpg", size)
            rest_size -= size
            n += 1
    return db_hash, media_bytes


def make_backup(path, shape, db_size, rest_size):
    """A Xiaomi .bak: the vendor header, the Android header, the tar through
    pigz -z (a zlib stream); returns what write_tar does."""
    with open(path + ".part", "wb") as f:
        f.write(XIAOMI + ANDROID)
        f.flush()
        pigz = subprocess.Popen(["pigz", "-z", "-6", "-p", "4", "-c"], stdin=subprocess.PIPE,
                                stdout=f)
        made = write_tar(pigz.stdin, shape, db_size, rest_size)
        pigz.stdin.close()
        if pigz.wait() != 0:
            raise SystemExit("pigz failed")
    os.rename(path + ".part", path)
    return made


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


def count_files(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def warm(path):
    """Reads the whole file so the next side finds it in the page cache, as
    the one before it did."""
    with open(path, "rb") as f:
        while f.readinto(WARM_BUFFER):
            pass


WARM_BUFFER = bytearray(8 << 20)


def bytes_under(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(folder) for f in files)


def check_output(which, shape, out, db_hash, written):
    """The database byte for byte and, for the media shape, every small file
    there: a side that skipped work would not be measured. And no more bytes
    than the floors write: a side doing more would not be beside them."""
    if which in ("job", "java"):
        db, media = job_db(out), os.path.join(out, "微信备份", "MicroMsg", FOLDER, "image2")
        tree = os.path.join(out, "微信备份")
    elif which in ("isal|tar", "dd|pigz", "tail|pigz"):
        db, media = os.path.join(out, WX + FOLDER, "EnMicroMsg.db"), os.path.join(out, WX + FOLDER, "image2")
        tree = out
    else:
        return
    if bytes_under(tree) != written:
        raise SystemExit(f"{which}: {bytes_under(tree)} bytes written, not the floors' {written}")
    if sha256(db) != db_hash:
        raise SystemExit(f"{which}: the database differs from the one packed")
    if shape == "media" and count_files(media) != MEDIA_FILES:
        raise SystemExit(f"{which}: {count_files(media)} media files written, not {MEDIA_FILES}")


def bench_shape(a, shape, ref):
    backup = os.path.join(a.work, f"微信(com.tencent.mm) {shape}.bak")
    db_size = int(a.gib * 0.75 * (1 << 30))
    if not os.path.exists(backup):
        print(f"making the {shape} backup ...", flush=True)
        t = time.perf_counter()
        db_hash, media_bytes = make_backup(backup, shape, db_size, int(a.gib * 0.25 * (1 << 30)))
        with open(backup + ".sha256", "w") as f:
            f.write(f"{db_hash} {media_bytes}")
        print(f"  made in {time.perf_counter() - t:.0f} s", flush=True)
    db_hash, media_bytes = open(backup + ".sha256").read().split()
    offset = len(XIAOMI)
    payload = offset + len(ANDROID)
    out = a.out or os.path.join(a.work, "out")
    wanted = " ".join(f"'{m}'" for m in members(shape))
    untar = f"tar -x -C '{out}' --wildcards {wanted}"
    # The bytes the job writes: the database, the two .cfg files, the media.
    written = str(db_size + 26 + int(media_bytes))
    sides = {
        # Without the chats stage: the references do no such work.
        "job": [a.cli, "--no-chats", "--out", out, backup],
        "isal": [ref, backup, str(offset)],
        "isal|tar": ["bash", "-o", "pipefail", "-c", f"'{ref}' --stdout '{backup}' {offset} | {untar}"],
        "dd|pigz": ["bash", "-o", "pipefail", "-c",
                    f"dd if='{backup}' bs=1M iflag=skip_bytes skip={payload} status=none | pigz -dz | {untar}"],
        "tail|pigz": ["bash", "-o", "pipefail", "-c", f"tail -c +{payload + 1} '{backup}' | pigz -dz | {untar}"],
        "java": [a.cli, "--no-chats", "--converter", "java", "--out", out, backup],
        "write": (["bash", "-c", f"'{ref}' --write '{out}/written.bin' {db_size} && "
                            f"'{ref}' --write '{out}' {int(media_bytes)} {MEDIA_FILES}"]
                  if shape == "media" else [ref, "--write", os.path.join(out, "written.bin"), written]),
        "sha256": [ref, "--sha256", written],
    }
    if a.no_java:
        del sides["java"]
    times = {k: [] for k in sides}
    peak = {k: 0.0 for k in sides}
    loads = []
    # Untimed: the first side to write 1.5 GiB would otherwise also pay for
    # the kernel finding the memory, which those after it find free.
    warm(backup)
    fresh_folder(out)
    run(sides["write"])
    for r in range(a.rounds):
        order = list(sides) if r % 2 == 0 else list(reversed(list(sides)))
        print(f"  {shape} round {r + 1} ({machine()})", flush=True)
        for which in order:
            warm(backup)
            fresh_folder(out)
            load = os.getloadavg()[0]
            loads.append(load)
            secs, code, text, mib = run(sides[which])
            if code != 0:
                print(f"{which} failed (exit {code}):\n{text}")
                raise SystemExit(1)
            check_output(which, shape, out, db_hash, int(written))
            times[which].append(secs)
            peak[which] = max(peak[which], mib)
            print(f"    {which:9s} {secs:6.2f} s  peak {mib:6.1f} MiB  load {load:.1f}", flush=True)
    shutil.rmtree(out, ignore_errors=True)
    if not a.keep:
        os.remove(backup)
        os.remove(backup + ".sha256")
    return {k: median(v) for k, v in times.items()}, peak, (min(loads), max(loads))


def over_4g(a, ref):
    del ref
    backup = os.path.join(a.work, "微信(com.tencent.mm) over 4 GiB.bak")
    db_size = (4 << 30) + (300 << 20) + 12345  # an item beyond 4 GiB
    print(f"making a backup with a {db_size / (1 << 30):.2f} GiB item ...", flush=True)
    db_hash, _ = make_backup(backup, "text", db_size, 64 << 20)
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
    ap.add_argument("--out", help="the folder every side writes into (default: out in --work); one on "
                    "tmpfs (/dev/shm/...) leaves the disk's write-back, which other programs move, out")
    ap.add_argument("--gib", type=float, default=2.0, help="tar size of each backup (GiB)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--keep", action="store_true", help="keep the backups for the next run")
    ap.add_argument("--shapes", nargs="+", choices=SHAPES, default=list(SHAPES))
    ap.add_argument("--no-java", action="store_true", help="leave the Java road out (the slowest side)")
    ap.add_argument("--over-4g", action="store_true")
    a = ap.parse_args()
    own = a.work is None
    a.work = a.work or tempfile.mkdtemp(prefix="quarnel-stream-bench-")
    os.makedirs(a.work, exist_ok=True)
    try:
        if a.over_4g:
            return over_4g(a, a.ref)
        results = {s: bench_shape(a, s, a.ref) for s in a.shapes}
    finally:
        if own and not a.keep:
            shutil.rmtree(a.work, ignore_errors=True)
    print()
    print(f"median of {a.rounds}, wall seconds (process start included), {machine()}; "
          f"peak RSS of quarnel-cli")
    names = [k for k in ("job", "isal", "isal|tar", "dd|pigz", "tail|pigz", "java", "write", "sha256")
             if k in next(iter(results.values()))[0]]
    print(f"{'shape':12s} " + " ".join(f"{k:>9s}" for k in names) + f" {'job peak':>9s}")
    for shape, (med, peak, (low, high)) in results.items():
        print(f"{shape:12s} " + " ".join(f"{med[k]:9.2f}" for k in names) + f" {peak['job']:5.1f} MiB"
              f"  load {low:.1f}-{high:.1f}")
    print()
    print("job beside each (median against median):")
    for shape, (med, peak, _) in results.items():
        # Inflating, writing and hashing each run on a thread of their own in
        # the job: it cannot end before the slowest of them.
        floor = max(med["isal"], med["write"], med["sha256"])
        chain = min(med["isal|tar"], med["dd|pigz"], med["tail|pigz"])
        target = {"half-random": "job/isal <= 1.15", "all-random": "job/floor <= 1.3",
                  "media": "job/floor <= 1.10"}[shape]
        java = f", /java {med['job'] / med['java']:.2f}" if "java" in med else ""
        print(f"  {shape:12s} /floor {med['job'] / floor:.2f} (floor {floor:.2f} s), /isal "
              f"{med['job'] / med['isal']:.2f}, /strongest chain {med['job'] / chain:.2f} "
              f"(isal|tar {med['job'] / med['isal|tar']:.2f}, dd|pigz {med['job'] / med['dd|pigz']:.2f}, "
              f"tail|pigz {med['job'] / med['tail|pigz']:.2f}){java}; target {target}, peak <= 64 MiB")
    return 0 if all(peak["job"] <= 64 for _, peak, _ in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
