#!/usr/bin/env python3
"""Makes backups in the real layouts, with made-up data, for first tries,
tests and benchmarks.

As a program:  quarnel_samples.py OUTDIR
  writes OUTDIR/xiaomi/微信(com.tencent.mm).bak, OUTDIR/xiaomi/QQ(com.tencent.mobileqq).bak,
  OUTDIR/oppo/com.tencent.mm.tar and OUTDIR/oppo/com.tencent.mobileqq.tar.

The WeChat samples hold the chats of tools/samples/wechat_chats.py in a
database encrypted (with Debian's sqlcipher shell) with the key that their
.cfg files give; the QQ samples hold the chats of tools/samples/qq_chats.py
(the older format obfuscated with the key in files/kc, and an NT account), so
the demonstration jobs show chats of both apps.

As a module: make_tar(), android_backup(), xiaomi_backup() and the sample
entry lists, for tests that need variations; wechat_chat_entries() for a
WeChat backup whose chats can be recovered; java_int_map() for .cfg files; write_entry_files() to lay an
entry list's data out as files, to compare an extraction with; and
large_wechat_entries() for benchmarks.
"""

import hashlib
import io
import os
import struct
import subprocess
import sys
import tarfile
import tempfile
import zlib

CHUNK = 1 << 20

# An entry: (path, data) for a file, (path, None) for a folder entry.
# data may be bytes, or an int for that many bytes of a repeating pattern.


def _pattern(size, seed=b"quarnel"):
    """A reader that yields `size` bytes of a cheap, not-too-compressible pattern."""
    block = hashlib.sha256(seed).digest() * (CHUNK // 32)

    class Reader(io.RawIOBase):
        def __init__(self):
            self.left = size

        def readable(self):
            return True

        def readinto(self, b):
            n = min(len(b), self.left, len(block))
            b[:n] = block[:n]
            self.left -= n
            return n

    return io.BufferedReader(Reader(), CHUNK)


def make_tar(path_or_file, entries, fmt=tarfile.PAX_FORMAT):
    """Writes a tar of `entries` to a path or an open binary file."""
    kw = {"format": fmt}
    if isinstance(path_or_file, (str, bytes, os.PathLike)):
        tf = tarfile.open(path_or_file, "w", **kw)
    else:
        tf = tarfile.open(fileobj=path_or_file, mode="w", **kw)
    with tf:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            if data is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tf.addfile(info)
            elif isinstance(data, int):
                info.size = data
                info.mode = 0o600
                tf.addfile(info, _pattern(data, name.encode()))
            else:
                info.size = len(data)
                info.mode = 0o600
                tf.addfile(info, io.BytesIO(data))


def android_backup_header(version=5, compressed=True, encryption="none", crlf=False):
    lines = ["ANDROID BACKUP", str(version), "1" if compressed else "0", encryption]
    if encryption != "none":
        lines += ["00" * 64, "11" * 64, "10000", "22" * 16, "33" * 96]
    end = "\r\n" if crlf else "\n"
    return "".join(l + end for l in lines).encode()


def android_backup(out, tar_source, version=5, compressed=True, encryption="none",
                   crlf=False, level=1):
    """Writes an Android backup stream holding the tar read from `tar_source`
    (a path or bytes) to `out` (a path or an open binary file), in chunks."""
    own = isinstance(out, (str, bytes, os.PathLike))
    f = open(out, "wb") if own else out
    src = open(tar_source, "rb") if not isinstance(tar_source, (bytes, bytearray)) \
        else io.BytesIO(tar_source)
    try:
        f.write(android_backup_header(version, compressed, encryption, crlf))
        z = zlib.compressobj(level) if compressed else None
        while True:
            chunk = src.read(CHUNK)
            if not chunk:
                break
            f.write(z.compress(chunk) if z else chunk)
        if z:
            f.write(z.flush())
    finally:
        src.close()
        if own:
            f.close()


def xiaomi_header(package, label):
    return f"MIUI BACKUP\n2\n{package} {label}\n-1\n0\n".encode()


def xiaomi_backup(out, package, label, tar_source, **android_kw):
    """A Xiaomi .bak: the vendor header, then an Android backup stream."""
    with open(out, "wb") as f:
        f.write(xiaomi_header(package, label))
        android_backup(f, tar_source, **android_kw)


WX_FOLDER = hashlib.md5(b"mm1234567").hexdigest()

# WeChat as an Android backup stream holds it (Xiaomi road).
WECHAT_ENTRIES = [
    ("apps/com.tencent.mm/_manifest", b"1\ncom.tencent.mm\n"),
    (f"apps/com.tencent.mm/r/MicroMsg/{WX_FOLDER}/EnMicroMsg.db", b"SQLite format 3\0" + b"w" * 4000),
    (f"apps/com.tencent.mm/r/MicroMsg/{WX_FOLDER}/EnMicroMsg.db-journal", b"journal"),
    (f"apps/com.tencent.mm/r/MicroMsg/{WX_FOLDER}/sns/ab/cd/snsb_ab", b"\x89PNGmoments"),
    ("apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg", b"system-info"),
    ("apps/com.tencent.mm/r/MicroMsg/CompatibleInfo.cfg", b"compatible-info"),
    ("apps/com.tencent.mm/sp/com.tencent.mm_preferences.xml", b"<map/>"),
]

# QQ as an Android backup stream holds it (Xiaomi road).
QQ_ENTRIES = [
    ("apps/com.tencent.mobileqq/_manifest", b"1\ncom.tencent.mobileqq\n"),
    ("apps/com.tencent.mobileqq/db/123456.db", b"SQLite format 3\0" + b"q" * 3000),
    ("apps/com.tencent.mobileqq/db/123456.db-journal", b"journal"),
    ("apps/com.tencent.mobileqq/db/slowtable_123456.db", b"SQLite format 3\0slow"),
    ("apps/com.tencent.mobileqq/f/kc", b"kc-bytes"),
    ("apps/com.tencent.mobileqq/f/imei", b"imei-bytes"),
    ("apps/com.tencent.mobileqq/sp/a.db", b"not taken"),
]

# The same data as an OPPO phone's backup tar holds it.
OPPO_WECHAT_ENTRIES = [
    ("com.tencent.mm/", None),
    (f"com.tencent.mm/MicroMsg/{WX_FOLDER}/EnMicroMsg.db", b"SQLite format 3\0" + b"o" * 4000),
    ("com.tencent.mm/MicroMsg/systemInfo.cfg", b"system-info"),
    ("com.tencent.mm/MicroMsg/CompatibleInfo.cfg", b"compatible-info"),
    ("com.tencent.mm/shared_prefs/auth_info_key_prefs.xml", b"<map/>"),
]

OPPO_QQ_ENTRIES = [
    ("com.tencent.mobileqq/", None),
    ("com.tencent.mobileqq/databases/123456.db", b"SQLite format 3\0" + b"p" * 3000),
    ("com.tencent.mobileqq/databases/123456.db-wal", b"wal"),
    ("com.tencent.mobileqq/files/kc", b"kc-bytes"),
    ("com.tencent.mobileqq/files/imei", b"imei-bytes"),
]


# The demonstration samples' WeChat account: its chats really encrypted with
# the key that its .cfg files give, as the phone does it.
WX_UIN = 1234567
WX_IMEI = "865166023354427"


def wechat_passphrase(device_id, uin):
    """The database passphrase: 7 hex digits of md5(device id + uin)."""
    return hashlib.md5((device_id + str(uin)).encode()).hexdigest()[:7]


def _java_utf(text):
    data = text.encode("utf-8")  # the samples' texts have no NUL and no astral characters
    return struct.pack(">H", len(data)) + data


def java_int_map(entries):
    """An ObjectOutputStream of a java.util.HashMap<Integer, Object> with
    Integer and String values, as java.io writes it (handles and all)."""
    out = bytearray(b"\xac\xed\x00\x05")
    handles = []

    def handle(what):
        handles.append(what)
        return 0x7E0000 + len(handles) - 1

    out += b"\x73\x72" + _java_utf("java.util.HashMap") + struct.pack(">Q", 0x0507DAC1C31660D1)
    handle("HashMap class")
    out += b"\x03" + struct.pack(">H", 2) + b"F" + _java_utf("loadFactor") + b"I" + _java_utf("threshold")
    out += b"\x78\x70"
    handle("map")
    capacity = 16
    while len(entries) > capacity * 3 // 4:
        capacity *= 2
    out += struct.pack(">fi", 0.75, capacity * 3 // 4)
    out += b"\x77\x08" + struct.pack(">ii", capacity, len(entries))
    integer_class = None

    def put(value):
        nonlocal integer_class
        if isinstance(value, int):
            out.extend(b"\x73")
            if integer_class is None:
                out.extend(b"\x72" + _java_utf("java.lang.Integer") + struct.pack(">Q", 0x12E2A0A4F7818738))
                integer_class = handle("Integer class")
                out.extend(b"\x02" + struct.pack(">H", 1) + b"I" + _java_utf("value") + b"\x78")
                out.extend(b"\x72" + _java_utf("java.lang.Number") + struct.pack(">Q", 0x86AC951D0B94E08B))
                handle("Number class")
                out.extend(b"\x02\x00\x00\x78\x70")
            else:
                out.extend(b"\x71" + struct.pack(">I", integer_class))
            handle("an Integer")
            out.extend(struct.pack(">i", value))
        else:
            out.extend(b"\x74" + _java_utf(value))
            handle("a String")

    for key, value in entries:
        put(key)
        put(value)
    out += b"\x78"
    return bytes(out)


def sqlcipher_encrypt(plain_path, encrypted_path, passphrase):
    """Encrypts a plain database as the phone's EnMicroMsg.db is (1024-byte
    pages, 4000 PBKDF2-SHA1 rounds, no HMAC) with Debian's sqlcipher shell."""
    if os.path.exists(encrypted_path):
        os.remove(encrypted_path)
    sql = ("PRAGMA cipher_default_use_hmac=OFF; PRAGMA cipher_default_kdf_iter=4000; "
           "PRAGMA cipher_default_page_size=1024; "
           f"ATTACH '{encrypted_path}' AS enc KEY '{passphrase}'; "
           "SELECT sqlcipher_export('enc'); DETACH DATABASE enc;")
    try:
        subprocess.run(["sqlcipher", "-batch", plain_path, sql], check=True,
                       stdout=subprocess.DEVNULL)
    except FileNotFoundError:
        raise SystemExit("quarnel_samples: the sqlcipher shell is missing "
                         "(apt-get install sqlcipher)")


def encrypted_wechat_database():
    """The sample chats (tools/samples/wechat_chats.py), encrypted with the
    sample account's key. Returns the bytes."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import wechat_chats
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "plain.db")
        enc = os.path.join(tmp, "EnMicroMsg.db")
        wechat_chats.write_database(plain)
        sqlcipher_encrypt(plain, enc, wechat_passphrase(WX_IMEI, WX_UIN))
        with open(enc, "rb") as f:
            return f.read()


def wechat_chat_entries(oppo=False):
    """A WeChat backup's entries whose database opens with the key that its
    .cfg files give, with media for some of its messages and the preferences.
    `oppo`: laid out as an OPPO tar; else as an Android backup stream."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import wechat_chats
    assert wechat_chats.OWNER_UIN == WX_UIN
    app = "com.tencent.mm/" if oppo else "apps/com.tencent.mm/r/"
    prefs = "com.tencent.mm/shared_prefs/" if oppo else "apps/com.tencent.mm/sp/"
    files = "com.tencent.mm/files/" if oppo else "apps/com.tencent.mm/f/"
    account = f"{app}MicroMsg/{WX_FOLDER}/"
    entries = [("com.tencent.mm/", None)] if oppo else [
        ("apps/com.tencent.mm/_manifest", b"1\ncom.tencent.mm\n")]
    entries += [
        (account + "EnMicroMsg.db", encrypted_wechat_database()),
        (f"{app}MicroMsg/systemInfo.cfg", java_int_map([(1, WX_UIN), (2, 7)])),
        (f"{app}MicroMsg/CompatibleInfo.cfg", java_int_map([(258, WX_IMEI), (256, "Xiaomi")])),
        (prefs + "system_config_prefs.xml",
         "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<map>\n"
         f"    <int name=\"default_uin\" value=\"{WX_UIN}\" />\n</map>\n".encode()),
    ]
    entries += [(account + rel, data) for rel, data in wechat_chats.media_files()]
    return entries


def tar_bytes(entries, fmt=tarfile.PAX_FORMAT):
    buf = io.BytesIO()
    make_tar(buf, entries, fmt)
    return buf.getvalue()


def _entry_reader(name, data):
    if isinstance(data, int):
        return _pattern(data, name.encode())
    return io.BytesIO(data)


def write_entry_files(entries, outdir):
    """Writes each file entry's data to OUTDIR/<its path>, folders skipped."""
    for name, data in entries:
        if data is None:
            continue
        path = os.path.join(outdir, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f, _entry_reader(name, data) as src:
            while True:
                chunk = src.read(CHUNK)
                if not chunk:
                    break
                f.write(chunk)


class _Mixed(io.RawIOBase):
    """`size` bytes that deflate to about 7/8: in every block, fresh random
    bytes and then a run of zeros, as encrypted databases and pictures with a
    little slack between them do. Cheap to make at many GiB."""

    def __init__(self, size, seed):
        self.left = size
        self.rng = __import__("random").Random(seed)

    def readable(self):
        return True

    def readinto(self, b):
        n = min(len(b), self.left, CHUNK)
        fresh = n * 7 // 8
        b[:fresh] = self.rng.randbytes(fresh)
        b[fresh:n] = bytes(n - fresh)
        self.left -= n
        return n


def large_wechat_entries(total):
    """A WeChat Android-backup entry list of about `total` bytes, with taken
    items (the database and the two configuration files) and passed-over ones
    (the pictures of the moments' cache), as a phone holds them. Sizes are ints (see _Mixed)."""
    db = total * 6 // 10
    pictures = 8
    each = (total - db) // pictures
    base = f"apps/com.tencent.mm/r/MicroMsg/{WX_FOLDER}"
    entries = [("apps/com.tencent.mm/_manifest", b"1\ncom.tencent.mm\n"),
               (f"{base}/EnMicroMsg.db", db),
               ("apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg", b"system-info"),
               ("apps/com.tencent.mm/r/MicroMsg/CompatibleInfo.cfg", b"compatible-info")]
    # Pictures the extraction passes over (the chats' own media are taken).
    entries += [(f"{base}/sns/{i:02x}/photo{i}.jpg", each) for i in range(pictures)]
    return entries


def write_large_xiaomi_wechat(out, total, level=1):
    """A Xiaomi WeChat backup (compressed stream) whose tar holds about
    `total` bytes, written in chunks: memory stays small."""
    part = out + ".tar-part"
    try:
        with tarfile.open(part, "w", format=tarfile.PAX_FORMAT) as tf:
            for name, data in large_wechat_entries(total):
                info = tarfile.TarInfo(name)
                info.mtime = 1700000000
                info.mode = 0o600
                if isinstance(data, int):
                    info.size = data
                    tf.addfile(info, io.BufferedReader(_Mixed(data, name), CHUNK))
                else:
                    info.size = len(data)
                    tf.addfile(info, io.BytesIO(data))
        with open(out, "wb") as f:
            f.write(xiaomi_header("com.tencent.mm", "微信"))
            android_backup(f, part, level=level)
    finally:
        if os.path.exists(part):
            os.remove(part)


def write_samples(outdir):
    mi = os.path.join(outdir, "xiaomi")
    oppo = os.path.join(outdir, "oppo")
    os.makedirs(mi, exist_ok=True)
    os.makedirs(oppo, exist_ok=True)
    written = [
        os.path.join(mi, "微信(com.tencent.mm).bak"),
        os.path.join(mi, "QQ(com.tencent.mobileqq).bak"),
        os.path.join(oppo, "com.tencent.mm.tar"),
        os.path.join(oppo, "com.tencent.mobileqq.tar"),
    ]
    xiaomi_backup(written[0], "com.tencent.mm", "微信", tar_bytes(wechat_chat_entries()))
    import qq_chats
    qq_manifest = [("apps/com.tencent.mobileqq/_manifest", b"1\ncom.tencent.mobileqq\n")]
    xiaomi_backup(written[1], "com.tencent.mobileqq", "QQ",
                  tar_bytes(qq_manifest + qq_chats.sample_entries()), compressed=False)
    make_tar(written[2], wechat_chat_entries(oppo=True))
    make_tar(written[3], [("com.tencent.mobileqq/", None)] +
             qq_chats.sample_entries("com.tencent.mobileqq/", android=False))
    return written


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    for path in write_samples(argv[1]):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
