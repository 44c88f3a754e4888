"""What the Python benchmarks measure the same way: a command run to its end
with its wall time and the peak resident memory of its processes, and a
fresh output folder before each run."""

import os
import shlex
import shutil
import statistics
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

# What a WeChat extraction takes out of the tar, as tar --wildcards patterns.
WECHAT_MEMBERS = ["*/MicroMsg/*EnMicroMsg.db*", "*/MicroMsg/*systemInfo.cfg*",
                  "*/MicroMsg/*CompatibleInfo.cfg*"]


def android_offsets(backup):
    """Where a Xiaomi backup's Android header starts and where the zlib
    stream after its four lines starts."""
    with open(backup, "rb") as f:
        head = f.read(4096)
    at = head.find(b"ANDROID BACKUP\n")
    if at < 0:
        raise SystemExit(f"{backup}: no Android backup header")
    payload = at
    for _ in range(4):
        payload = head.index(b"\n", payload) + 1
    return at, payload


def xiaomi_chains(ref, backup, untar):
    """The chains a user can build to take members out of a Xiaomi backup,
    strongest first, as argv lists: ISA-L's inflate (stream_ref --stdout)
    into `untar` (a tar command line reading standard input), and pigz's
    inflate fed by dd or by tail."""
    at, payload = android_offsets(backup)
    b = shlex.quote(backup)
    chains = {
        "isal|tar": f"{shlex.quote(ref)} --stdout {b} {at} | {untar}",
        "dd|pigz": f"dd if={b} bs=1M iflag=skip_bytes skip={payload} status=none | pigz -dz | {untar}",
        "tail|pigz": f"tail -c +{payload + 1} {b} | pigz -dz | {untar}",
    }
    return {k: ["bash", "-o", "pipefail", "-c", v] for k, v in chains.items()}


def median(values):
    """The middle round's figure: one lucky or unlucky round does not move it,
    as it moves the best."""
    return statistics.median(values)


def machine():
    """The processors this process may run on and the load beside them, for
    the figures they bend."""
    return (f"{len(os.sched_getaffinity(0))} of {os.cpu_count()} processors, "
            f"load {os.getloadavg()[0]:.1f}")


def hwm_kib(pid):
    """The kernel's high-water mark of a process's resident memory (VmHWM),
    or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        kids = []
        try:
            # A child belongs to the thread that started it.
            for tid in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{tid}/children") as f:
                    kids += [int(k) for k in f.read().split()]
        except OSError:
            pass
        found += kids
        todo += kids
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


@dataclass
class Run:
    seconds: float
    code: int
    output: str
    pid: int
    # (pid, program name) -> peak resident KiB
    peaks: dict = field(default_factory=dict)

    def peak_kib(self, pred=lambda pid, name: True):
        values = [kib for (pid, name), kib in self.peaks.items() if pred(pid, name)]
        return max(values) if values else 0

    def own_peak_kib(self):
        return self.peak_kib(lambda pid, name: pid == self.pid)


def run_measured(argv, descendants_too=False, interval=0.004, **kw):
    """Runs argv to its end, its output and errors in one stream. Peaks are
    each process's VmHWM after exec, read every `interval` seconds while it
    runs: wait4's figure would count this Python process, which the child was
    forked from. With descendants_too, every process below argv's is read too."""
    peaks = {}
    out = tempfile.TemporaryFile()
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, **kw)
    while proc.poll() is None:
        for pid in [proc.pid] + (descendants(proc.pid) if descendants_too else []):
            kib = hwm_kib(pid)
            if kib is not None:
                key = (pid, comm(pid))
                peaks[key] = max(peaks.get(key, 0), kib)
        time.sleep(interval)
    seconds = time.perf_counter() - start
    out.seek(0)
    return Run(seconds, proc.returncode, out.read().decode(errors="replace"), proc.pid, peaks)


def fresh_folder(path):
    """An empty output folder, with what earlier runs wrote on its way to the
    disk, so that no run pays for another's write-back."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    subprocess.run(["sync"], check=True)
