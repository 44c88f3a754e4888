"""An Android backup stream writer of its own, for the tests: it shares no
code with the program. Encryption follows the public format (PBKDF2-HMAC-SHA1
keys, a master-key blob with its checksum, AES-256-CBC with PKCS#5 padding)
through the `cryptography` package.

    python3 abwriter.py OUT PAYLOAD [key=value ...]

Keys: version (5), compressed (1), password (none), checksum (utf8 | low8,
by default what the version's writer uses), crlf (0), prefix (a Xiaomi header
for "mi"), rounds (10000), change (cut:N | flip | append | none).
"""
import sys
import zlib

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

XIAOMI = "MIUI BACKUP\n2\ncom.tencent.mm 微信\n-1\n0\n".encode()


def pbkdf2(secret, salt, rounds):
    return PBKDF2HMAC(algorithm=hashes.SHA1(), length=32, salt=salt,
                      iterations=rounds).derive(secret)


def as_password(chars, form):
    """Java's PBEKeySpec characters turned into PBKDF2 bytes."""
    if form == "low8":
        return bytes(c & 0xFF for c in chars)
    return "".join(chr(c) for c in chars).encode("utf-8", "surrogatepass")


def cbc(key, iv, data):
    padder = padding.PKCS7(128).padder()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(padder.update(data) + padder.finalize()) + enc.finalize()


def seeded(n, seed):
    # Deterministic bytes that need no random module state.
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 6364136223846793005 + 1442695040888963407) & (2**64 - 1)
        out += x.to_bytes(8, "little")
    return bytes(out[:n])


def write(out, payload, version=5, compressed=True, password=None, checksum=None,
          crlf=False, prefix=b"", rounds=10000, change="none"):
    body = zlib.compress(payload, 6) if compressed else payload
    lines = ["ANDROID BACKUP", str(version), "1" if compressed else "0"]
    if password is None:
        lines.append("none")
    else:
        user_salt, ck_salt = seeded(64, 1), seeded(64, 2)
        user_iv, master_iv, master_key = seeded(16, 3), seeded(16, 4), seeded(32, 5)
        # The password as Java holds it: UTF-16 code units.
        units = list(memoryview(password.encode("utf-16-le")).cast("H"))
        secret = as_password(units, "low8") if version == 1 else password.encode("utf-8")
        user_key = pbkdf2(secret, user_salt, rounds)
        key_chars = [b if b < 0x80 else 0xFF00 | b for b in master_key]
        form = checksum or ("low8" if version == 1 else "utf8")
        ck = pbkdf2(as_password(key_chars, form), ck_salt, rounds)
        blob = bytes([16]) + master_iv + bytes([32]) + master_key + bytes([32]) + ck
        lines += ["AES-256", user_salt.hex().upper(), ck_salt.hex().upper(), str(rounds),
                  user_iv.hex().upper(), cbc(user_key, user_iv, blob).hex().upper()]
        body = cbc(master_key, master_iv, body)
    end = "\r\n" if crlf else "\n"
    data = prefix + "".join(l + end for l in lines).encode() + body
    if change.startswith("cut:"):
        data = data[:len(data) - int(change[4:])]
    elif change == "flip":
        mid = len(data) - len(body) // 2
        data = data[:mid] + bytes([data[mid] ^ 0x55]) + data[mid + 1:]
    elif change == "append":
        data += b"\0" * 700 + b"trailing bytes"
    with open(out, "wb") as f:
        f.write(data)


def main(argv):
    out, payload_path = argv[1], argv[2]
    kw = {}
    for arg in argv[3:]:
        k, v = arg.split("=", 1)
        if k in ("version", "rounds"):
            kw[k] = int(v)
        elif k in ("compressed", "crlf"):
            kw[k] = v == "1"
        elif k == "prefix":
            kw[k] = XIAOMI if v == "mi" else v.encode()
        else:
            kw[k] = v
    with open(payload_path, "rb") as f:
        write(out, f.read(), **kw)


if __name__ == "__main__":
    main(sys.argv)
