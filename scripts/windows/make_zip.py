#!/usr/bin/env python3
"""Zip files that depend only on their contents, so that one commit builds
the same bytes: entries sorted by name, every time SOURCE_DATE_EPOCH (taken
as UTC, 1980 at the earliest, as zip cannot say less), fixed permissions.

  make_zip.py FOLDER OUT.zip     the folder, under its own name
  make_zip.py --jar IN OUT       a jar again, its entries in their order (the
                                 manifest stays first) with the fixed time
"""
import os
import sys
import time
import zipfile


def fixed_time():
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    return max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))


def entry(name, when, mode):
    info = zipfile.ZipInfo(name, date_time=when)
    info.create_system = 3  # Unix, so that the permissions below are read
    info.external_attr = mode << 16
    return info


def folder(top, out):
    when = fixed_time()
    parent = os.path.dirname(os.path.abspath(top))
    names = []
    for here, dirs, files in os.walk(top):
        for d in dirs:
            names.append((os.path.join(here, d), True))
        for f in files:
            names.append((os.path.join(here, f), False))
    names.append((top, True))
    items = sorted((os.path.relpath(os.path.abspath(p), parent).replace(os.sep, "/") + ("/" if d else ""), p, d)
                   for p, d in names)
    with zipfile.ZipFile(out, "w") as z:
        for name, path, is_dir in items:
            if is_dir:
                z.writestr(entry(name, when, 0o40755), b"")
            else:
                info = entry(name, when, 0o100644)
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


def jar(source, out):
    when = fixed_time()
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(out, "w") as new:
        for info in old.infolist():
            again = entry(info.filename, when, 0o40755 if info.is_dir() else 0o100644)
            again.compress_type = info.compress_type
            # Only the jar marker (0xCAFE): other extra fields may carry times.
            if info.extra[:2] == b"\xfe\xca":
                again.extra = info.extra[:4]
            new.writestr(again, old.read(info), compresslevel=9)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--jar":
        jar(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3:
        folder(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)
