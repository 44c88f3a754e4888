#!/usr/bin/env python3
"""QQ chat databases for the samples and the tests, made as the app makes them.

The older format: `databases/<uin>.db` and `databases/slowtable_<uin>.db`,
plain SQLite whose text columns are XOR-ed unit by unit (UTF-16, as a Java
string) and whose message bodies byte by byte with the text of `files/kc`.

The NT format: `files/uid/<uin>###<uid>` and
`databases/nt_db/nt_qq_<md5(md5(uid)+"nt_kernel")>/nt_msg.db` (with
profile_info.db and group_info.db for shown names), each a 1024-byte
plain header followed by a SQLCipher 4 style body (4096-byte pages,
PBKDF2-HMAC-SHA512 with 4000 rounds, AES-256-CBC, HMAC-SHA1 or HMAC-SHA256),
made here by an encryptor of its own (hashlib and python3-cryptography).

Usage: qq_chats.py OUTDIR   writes a whole sample app folder (databases/,
files/) under OUTDIR.
"""

import ctypes
import ctypes.util
import hashlib
import hmac as hmac_mod
import os
import sqlite3
import struct
import sys
import tempfile

# --- obfuscation, as the app does it -------------------------------------


def obfuscate_text(text, key):
    """XOR each UTF-16 unit of `text` with the key's unit at its index."""
    if text is None:
        return None
    units = text.encode("utf-16-le", "surrogatepass")
    k = key.encode("utf-16-le", "surrogatepass")
    n = len(k) // 2
    out = bytearray()
    for i in range(0, len(units), 2):
        u = int.from_bytes(units[i:i + 2], "little")
        kk = int.from_bytes(k[2 * ((i // 2) % n):2 * ((i // 2) % n) + 2], "little")
        out += (u ^ kk).to_bytes(2, "little")
    return bytes(out).decode("utf-16-le", "surrogatepass")


def obfuscate_blob(data, key):
    k = key.encode("utf-8")
    return bytes(b ^ k[i % len(k)] for i, b in enumerate(data))


# --- protobuf, enough for the bodies ---------------------------------------


def _varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def pb_bytes(field, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return _varint(field << 3 | 2) + _varint(len(data)) + data


def pb_int(field, value):
    return _varint(field << 3) + _varint(value)


def pic_record(path, size=48213, width=1080, height=1920):
    """A picture's record: local path, size, md5 and dimensions."""
    md5 = hashlib.md5(path.encode()).hexdigest().upper()
    return (pb_bytes(1, path) + pb_int(2, size) + pb_int(3, 1000) + pb_bytes(4, md5) +
            pb_int(5, width) + pb_int(6, height))


def mixed_body(parts):
    """Text and pictures mixed: each element carries a text or a picture."""
    out = b""
    for kind, value in parts:
        elem = pb_bytes(1, pb_bytes(1, value)) if kind == "text" else pb_bytes(2, pic_record(value))
        out += pb_bytes(1, elem)
    return out


def share_card(title, desc, url, app="com.tencent.structmsg"):
    return pb_bytes(1, app) + pb_bytes(2, title) + pb_bytes(3, desc) + pb_bytes(4, url)


# --- the older format -----------------------------------------------------

FRIENDS_SQL = """CREATE TABLE Friends (_id INTEGER PRIMARY KEY AUTOINCREMENT, uin TEXT UNIQUE,
 remark TEXT, name TEXT, faceid INTEGER, status INTEGER, groupid INTEGER, age INTEGER,
 gender INTEGER, datetime INTEGER, alias TEXT)"""
TROOP_SQL = """CREATE TABLE TroopInfoV2 (_id INTEGER PRIMARY KEY AUTOINCREMENT, troopuin TEXT UNIQUE,
 troopcode TEXT, troopowneruin TEXT, troopname TEXT, troopRemark TEXT, troopmemo TEXT,
 wMemberNum INTEGER, troopCreateTime INTEGER)"""
MEMBER_SQL = """CREATE TABLE TroopMemberInfo (_id INTEGER PRIMARY KEY AUTOINCREMENT, troopuin TEXT,
 memberuin TEXT, friendnick TEXT, troopnick TEXT, autoremark TEXT, level INTEGER,
 join_time INTEGER, last_active_time INTEGER)"""
MESSAGE_SQL = """CREATE TABLE {name} (_id INTEGER PRIMARY KEY AUTOINCREMENT, extraflag INTEGER,
 frienduin TEXT, isread INTEGER, issend INTEGER, istroop INTEGER, msgData BLOB, msgId INTEGER,
 msgseq INTEGER, msgtype INTEGER, selfuin TEXT, senderuin TEXT, shmsgseq INTEGER, time INTEGER,
 versionCode INTEGER, msgUid INTEGER, longMsgCount INTEGER, longMsgId INTEGER, longMsgIndex INTEGER,
 vipBubbleID INTEGER, uniseq INTEGER)"""


def table_name(troop, peer):
    kind = "troop" if troop else "friend"
    return "mr_%s_%s_New" % (kind, hashlib.md5(peer.encode()).hexdigest().upper())


def _message_tables(conn, key, owner, messages):
    """messages: (troop, peer, sender, time, msgtype, body bytes)."""
    made = set()
    for i, (troop, peer, sender, when, msgtype, body) in enumerate(messages):
        name = table_name(troop, peer)
        if name not in made:
            conn.execute(MESSAGE_SQL.format(name=name))
            made.add(name)
        conn.execute(
            "INSERT INTO %s (extraflag, frienduin, isread, issend, istroop, msgData, msgId, msgseq,"
            " msgtype, selfuin, senderuin, shmsgseq, time, versionCode, msgUid, uniseq)"
            " VALUES (0, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 3, ?, ?)" % name,
            (obfuscate_text(peer, key), 1 if sender == owner else 0, 1 if troop else 0,
             obfuscate_blob(body, key), 1000 + i, 5000 + i, msgtype, obfuscate_text(owner, key),
             obfuscate_text(sender, key), 7000 + i, when, 72057594037927936 + i, 880000 + i))


def write_old_account(databases_dir, owner, key, friends, troops, members, main_messages,
                      slow_messages):
    """Writes <owner>.db and, when slow_messages is not None, slowtable_<owner>.db.

    friends: (uin, remark, name); troops: (troopuin, remark, name);
    members: (troopuin, memberuin, troopnick, friendnick).
    """
    os.makedirs(databases_dir, exist_ok=True)
    main = os.path.join(databases_dir, owner + ".db")
    if os.path.exists(main):
        os.remove(main)
    conn = sqlite3.connect(main)
    conn.execute(FRIENDS_SQL)
    conn.execute(TROOP_SQL)
    conn.execute(MEMBER_SQL)
    conn.execute("CREATE TABLE android_metadata (locale TEXT)")
    conn.execute("INSERT INTO android_metadata VALUES ('zh_CN')")
    for i, (uin, remark, name) in enumerate(friends):
        conn.execute("INSERT INTO Friends (uin, remark, name, faceid, status, groupid, age, gender,"
                     " datetime, alias) VALUES (?, ?, ?, 0, 10, ?, 20, 1, ?, '')",
                     (obfuscate_text(uin, key), obfuscate_text(remark, key), obfuscate_text(name, key),
                      i % 3, 1700000000 + i))
    for uin, remark, name in troops:
        conn.execute("INSERT INTO TroopInfoV2 (troopuin, troopcode, troopowneruin, troopname, troopRemark,"
                     " troopmemo, wMemberNum, troopCreateTime) VALUES (?, ?, ?, ?, ?, '', 3, 1600000000)",
                     (obfuscate_text(uin, key), obfuscate_text(uin, key), obfuscate_text(owner, key),
                      obfuscate_text(name, key), obfuscate_text(remark, key)))
    for troop, member, troopnick, friendnick in members:
        conn.execute("INSERT INTO TroopMemberInfo (troopuin, memberuin, friendnick, troopnick, autoremark,"
                     " level, join_time, last_active_time) VALUES (?, ?, ?, ?, '', 1, 1600000000, 1700000000)",
                     (obfuscate_text(troop, key), obfuscate_text(member, key),
                      obfuscate_text(friendnick, key), obfuscate_text(troopnick, key)))
    _message_tables(conn, key, owner, main_messages)
    conn.commit()
    conn.close()
    written = [main]
    if slow_messages is not None:
        slow = os.path.join(databases_dir, "slowtable_" + owner + ".db")
        if os.path.exists(slow):
            os.remove(slow)
        conn = sqlite3.connect(slow)
        _message_tables(conn, key, owner, slow_messages)
        conn.commit()
        conn.close()
        written.append(slow)
    return written


HOSTILE = [
    "<script>alert('qq')</script>",
    "\"><img src=x onerror=alert(1)>",
    "=HYPERLINK(\"http://evil.example/\",\"点我\")",
    "../../../etc/passwd",
]

OWNER = "1061234567"
FRIEND = "2851234501"
FRIEND_LONG = "30012345678"
STRANGER = "99887766"
TROOP = "716000123"
MEMBER = "1480000042"
KC = "Nq8Zr2Lx5Pw7Kd3"


def sample_old_content():
    """The contacts and messages of the sample account (both tables)."""
    friends = [
        (OWNER, "", "我自己😀"),
        (FRIEND, "小明(同学)", "明明"),
        (FRIEND_LONG, "", "Alice 🐱 <b>bold</b>"),
        (MEMBER, "", "群友"),
    ]
    troops = [(TROOP, "", "周末爬山群🏔️" + HOSTILE[0])]
    members = [
        (TROOP, MEMBER, "山顶见", "群友"),
        (TROOP, FRIEND, "", "明明"),
        (TROOP, OWNER, "群主大人", "我自己😀"),
    ]
    t = 1700000000
    slow = [
        (False, FRIEND, FRIEND, t + 10, -1000, "你好，好久不见！".encode()),
        (False, FRIEND, OWNER, t + 20, -1000, "是啊 😀👍🏻 最近怎么样？".encode()),
        (True, TROOP, MEMBER, t + 30, -1000, "周六早上八点集合".encode()),
        (False, FRIEND, FRIEND, t + 50, -2000,
         pic_record("/storage/emulated/0/Tencent/MobileQQ/photo/IMG_20231114.jpg")),
    ]
    main = [
        (False, FRIEND, FRIEND, t + 40, -1049, "40 秒: 主表里的一条".encode()),
        (False, FRIEND, OWNER, t + 50, -1035, mixed_body([
            ("text", "看这张图 🏞️"), ("pic", "/storage/emulated/0/Tencent/MobileQQ/photo/a.png"),
            ("text", "漂亮吧")])),
        (False, FRIEND, FRIEND, t + 60, -2002, b"/storage/emulated/0/Tencent/MobileQQ/1061234567/ptt/x.amr"),
        (False, FRIEND, OWNER, t + 70, -5008, share_card("一篇文章", "值得一读", "https://example.com/a?b=1&c=<2>")),
        (False, FRIEND, FRIEND, t + 80, -5012, b""),
        (False, FRIEND, FRIEND, t + 90, -1051, HOSTILE[0].encode()),
        (False, FRIEND, OWNER, t + 100, -1000, HOSTILE[1].encode()),
        (False, FRIEND, FRIEND, t + 110, -9999, b"\x01\x02unknown"),
        (True, TROOP, MEMBER, t + 35, -1000, "好的 🙆‍♀️".encode()),
        (True, TROOP, OWNER, t + 45, -1000, HOSTILE[2].encode()),
        (True, TROOP, FRIEND, t + 55, -5018, b""),
        (False, FRIEND_LONG, FRIEND_LONG, t + 200, -1000, "Hi from a long uin 𝄞".encode()),
        (False, FRIEND_LONG, OWNER, t + 210, -1000, HOSTILE[3].encode()),
        (False, STRANGER, STRANGER, t + 300, -1000, "a stranger's hello".encode()),
    ]
    return friends, troops, members, main, slow


def write_old_sample(app_dir, owner=OWNER, key=KC, with_kc=True):
    friends, troops, members, main, slow = sample_old_content()
    written = write_old_account(os.path.join(app_dir, "databases"), owner, key, friends, troops, members,
                                main, slow)
    if with_kc:
        os.makedirs(os.path.join(app_dir, "files"), exist_ok=True)
        kc = os.path.join(app_dir, "files", "kc")
        with open(kc, "w", encoding="utf-8") as f:
            f.write(key + "\n")
        written.append(kc)
    return written


def drop_path_bodies(databases_dir):
    """Deletes the voice and picture messages (whose bodies hold a path) of
    every database in `databases_dir`: an account whose key nothing tells
    beyond its uins."""
    for name in os.listdir(databases_dir):
        if not name.endswith(".db"):
            continue
        conn = sqlite3.connect(os.path.join(databases_dir, name))
        tables = [r[0] for r in conn.execute("SELECT name FROM sqlite_master WHERE name LIKE 'mr_%'")]
        for table in tables:
            conn.execute("DELETE FROM %s WHERE msgtype IN (-2000, -2002)" % table)
        conn.commit()
        conn.close()


def write_large_old_account(app_dir, messages, conversations=100, key=KC):
    """A large account for benchmarks: `messages` text messages spread over
    `conversations` friends, the older 40% in the slow table, with files/kc."""
    friends = [(OWNER, "", "我")] + [(str(2000000000 + i), "", "好友%d" % i) for i in range(conversations)]
    main, slow = write_old_account(os.path.join(app_dir, "databases"), OWNER, key, friends, [], [], [], [])
    own = obfuscate_text(OWNER, key)
    body = obfuscate_blob(("一条不长不短的消息 hello 😀 " * 3).encode(), key)
    per = max(1, messages // conversations)
    for path, start, stop in ((slow, 0, per * 2 // 5), (main, per * 2 // 5, per)):
        conn = sqlite3.connect(path)
        for c in range(conversations):
            peer = str(2000000000 + c)
            name = table_name(False, peer)
            conn.execute(MESSAGE_SQL.format(name=name))
            them = obfuscate_text(peer, key)
            conn.executemany(
                "INSERT INTO %s (frienduin, issend, istroop, msgData, msgseq, msgtype, senderuin, time)"
                " VALUES (?,?,?,?,?,?,?,?)" % name,
                ((them, j % 2, 0, body, j, -1000, own if j % 2 else them, 1600000000 + j * 7)
                 for j in range(start, stop)))
        conn.commit()
        conn.close()
    os.makedirs(os.path.join(app_dir, "files"), exist_ok=True)
    with open(os.path.join(app_dir, "files", "kc"), "w") as f:
        f.write(key + "\n")
    return main, slow


# --- the NT format --------------------------------------------------------

NT_PAGE = 4096
NT_HEADER = 1024
NT_ITER = 4000


def md5hex(text):
    return hashlib.md5(text.encode()).hexdigest()


def nt_folder_name(uid):
    return "nt_qq_" + md5hex(md5hex(uid) + "nt_kernel")


def nt_passphrase(uid, rand):
    return md5hex(md5hex(uid) + rand)


def _plain_with_reserve(path, reserve, build):
    """A plain database with `reserve` bytes kept at each page's end, where the
    IV and HMAC go (SQLite keeps the room through its file control)."""
    lib = ctypes.CDLL(ctypes.util.find_library("sqlite3"))
    lib.sqlite3_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.sqlite3_exec.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p,
                                 ctypes.c_void_p]
    lib.sqlite3_file_control.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p]
    lib.sqlite3_close.argtypes = [ctypes.c_void_p]
    db = ctypes.c_void_p()
    if lib.sqlite3_open(path.encode(), ctypes.byref(db)) != 0:
        raise RuntimeError("cannot open " + path)
    lib.sqlite3_exec(db, b"PRAGMA page_size=%d" % NT_PAGE, None, None, None)
    n = ctypes.c_int(reserve)
    if lib.sqlite3_file_control(db, b"main", 38, ctypes.byref(n)) != 0:  # SQLITE_FCNTL_RESERVE_BYTES
        raise RuntimeError("cannot reserve bytes")
    lib.sqlite3_exec(db, b"CREATE TABLE _reserve(x)", None, None, None)
    lib.sqlite3_close(db)
    conn = sqlite3.connect(path)
    conn.execute("DROP TABLE _reserve")
    build(conn)
    conn.commit()
    conn.close()
    with open(path, "rb") as f:
        data = f.read()
    assert data[20] == reserve, "reserve not kept"
    return data


def _det_bytes(seed, n):
    out = b""
    counter = 0
    while len(out) < n:
        out += hashlib.sha256(seed + counter.to_bytes(4, "little")).digest()
        counter += 1
    return out[:n]


def sqlcipher4_encrypt(plain, passphrase, hmac_name, seed=b"qq-nt"):
    """Encrypts a plain SQLite file (4096-byte pages, 48 reserved bytes) the
    way SQLCipher 4 lays pages out, with a SHA-512 key derivation."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    digest = {"sha1": hashlib.sha1, "sha256": hashlib.sha256}[hmac_name]
    hmac_size = digest().digest_size
    reserve = 48
    assert len(plain) % NT_PAGE == 0 and plain[20] == reserve
    salt = _det_bytes(seed + b"salt", 16)
    key = hashlib.pbkdf2_hmac("sha512", passphrase.encode(), salt, NT_ITER, 32)
    hmac_key = hashlib.pbkdf2_hmac("sha512", key, bytes(b ^ 0x3A for b in salt), 2, 32)
    out = bytearray()
    for index in range(len(plain) // NT_PAGE):
        page = plain[index * NT_PAGE:(index + 1) * NT_PAGE]
        start = 16 if index == 0 else 0
        body = page[start:NT_PAGE - reserve]
        iv = _det_bytes(seed + b"iv" + index.to_bytes(4, "little"), 16)
        enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        cipher = enc.update(body) + enc.finalize()
        mac = hmac_mod.new(hmac_key, cipher + iv + struct.pack("<I", index + 1), digest).digest()
        tail = iv + mac
        tail += _det_bytes(seed + b"pad" + index.to_bytes(4, "little"), reserve - len(tail))
        out += (salt if index == 0 else b"") + cipher + tail
        assert len(tail) == reserve and hmac_size <= 32
    return bytes(out)


def nt_header(rand, hmac_name):
    """The app's own 1024-byte header before the SQLCipher body."""
    head = b"SQLite header 3\0" + b"\x00" * 8 + b"QQ_NT DB" + b"\x00" * 4
    head += rand.encode() + b"\x00" * 4 + ("HMAC_" + hmac_name.upper()).encode() + b"\x00"
    return head + b"\x00" * (NT_HEADER - len(head))


# Assumed NT schema: numeric column names as the app's tables use. Text
# messages keep their body as protobuf: field 40800 holds repeated message
# elements, each with 45002 (element type, 1 = text) and 45101 (the text).
NT_COLUMNS = [
    ("40001", "INTEGER PRIMARY KEY"),  # message id
    ("40002", "INTEGER"),  # random
    ("40003", "INTEGER"),  # sequence
    ("40010", "INTEGER"),  # chat type (1 person, 2 group)
    ("40011", "INTEGER"),  # message type
    ("40020", "TEXT"),  # sender uid
    ("40021", "TEXT"),  # peer uid
    ("40027", "INTEGER"),  # peer uin (group number for groups)
    ("40033", "INTEGER"),  # sender uin
    ("40050", "INTEGER"),  # time, seconds
    ("40090", "TEXT"),  # sender's shown name in a group
    ("40093", "TEXT"),  # sender's nickname
    ("40800", "BLOB"),  # body
]


def nt_text_body(texts):
    out = b""
    for t in texts:
        out += pb_bytes(40800, pb_int(45001, 7000001) + pb_int(45002, 1) + pb_bytes(45101, t))
    return out


def nt_image_body(name):
    return pb_bytes(40800, pb_int(45001, 7000002) + pb_int(45002, 2) + pb_bytes(45402, name))


# Assumed schema of the databases beside nt_msg.db that hold shown names.
NT_PROFILE_COLUMNS = [
    ("1000", "TEXT"),  # uid
    ("1001", "TEXT"),  # qid
    ("1002", "INTEGER"),  # uin
    ("20002", "TEXT"),  # nickname
    ("20009", "TEXT"),  # the owner's remark for them
    ("20011", "TEXT"),  # signature
]
NT_GROUP_COLUMNS = [
    ("60001", "INTEGER"),  # the group's number
    ("60007", "TEXT"),  # its name
]


def _write_nt_database(path, uid, rand, hmac_name, build, seed):
    with tempfile.TemporaryDirectory() as tmp:
        plain = _plain_with_reserve(os.path.join(tmp, "plain.db"), 48, build)
    body = sqlcipher4_encrypt(plain, nt_passphrase(uid, rand), hmac_name, seed=seed)
    with open(path, "wb") as f:
        f.write(nt_header(rand, hmac_name) + body)
    return path


def write_nt_account(app_dir, uin, uid, rand="Xq7Lm2Np9Rt4", hmac_name="sha1", c2c=None, group=None,
                     profiles=None, groups=None):
    """files/uid/<uin>###<uid> and the account's nt_msg.db. c2c and group rows:
    (peer uin, sender uin, time, msgtype, body, sender name).

    Beside it profile_info.db and group_info.db, each with a random text of
    its own in its header: `profiles` rows (uin, nickname, remark), `groups`
    rows (number, name); an empty list leaves that file out."""
    uid_dir = os.path.join(app_dir, "files", "uid")
    os.makedirs(uid_dir, exist_ok=True)
    open(os.path.join(uid_dir, "%s###%s" % (uin, uid)), "wb").close()
    folder = os.path.join(app_dir, "databases", "nt_db", nt_folder_name(uid))
    os.makedirs(folder, exist_ok=True)
    if c2c is None:
        t = 1710000000
        c2c = [
            ("2851234501", "2851234501", t + 1, 2, nt_text_body(["NT 你好 😀"]), ""),
            ("2851234501", uin, t + 2, 2, nt_text_body(["回复 ", HOSTILE[0]]), ""),
            ("2851234501", uin, t + 3, 2, nt_image_body("photo.jpg"), ""),
        ]
    if group is None:
        t = 1710000100
        group = [
            ("716000123", "1480000042", t + 1, 2, nt_text_body(["群里 NT 𝄞 消息"]), "山顶见"),
            ("716000123", uin, t + 2, 2, nt_text_body([HOSTILE[1]]), "群主大人"),
        ]

    def build(conn):
        cols = ", ".join('"%s" %s' % c for c in NT_COLUMNS)
        for table, chat_type, rows in (("c2c_msg_table", 1, c2c), ("group_msg_table", 2, group)):
            conn.execute("CREATE TABLE %s (%s)" % (table, cols))
            for i, (peer, sender, when, msgtype, body, name) in enumerate(rows):
                conn.execute(
                    "INSERT INTO %s VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)" % table,
                    (7300000000000000000 + chat_type * 1000 + i, 1000 + i, 10 + i, chat_type, msgtype,
                     "u_" + md5hex(sender)[:22], "u_" + md5hex(peer)[:22], int(peer), int(sender), when,
                     name, name, body))
        conn.execute('CREATE INDEX c2c_time ON c2c_msg_table ("40050")')

    path = _write_nt_database(os.path.join(folder, "nt_msg.db"), uid, rand, hmac_name, build, uid.encode())

    if profiles is None:
        profiles = [(uin, "NT 主人", None), ("2851234501", "小明", "同事小明"),
                    ("1480000042", "老王", None)]
    if groups is None:
        groups = [("716000123", "周末爬山群")]

    def build_profiles(conn):
        conn.execute("CREATE TABLE profile_info_v6 (%s)" % ", ".join('"%s" %s' % c for c in NT_PROFILE_COLUMNS))
        for who, nick, remark in profiles:
            conn.execute("INSERT INTO profile_info_v6 VALUES (?,?,?,?,?,?)",
                         ("u_" + md5hex(who)[:22], None, int(who), nick, remark, ""))

    def build_groups(conn):
        conn.execute("CREATE TABLE group_list (%s)" % ", ".join('"%s" %s' % c for c in NT_GROUP_COLUMNS))
        for number, name in groups:
            conn.execute("INSERT INTO group_list VALUES (?,?)", (int(number), name))

    if profiles:
        _write_nt_database(os.path.join(folder, "profile_info.db"), uid, "Pf3Kd8Wm1Zx6", hmac_name,
                           build_profiles, (uid + "profiles").encode())
    if groups:
        _write_nt_database(os.path.join(folder, "group_info.db"), uid, "Gr5Tn2Hb7Qc4", hmac_name,
                           build_groups, (uid + "groups").encode())
    return path


NT_UIN = OWNER
NT_UID = "u_Ab3dEf9hIjKlMnOpQrStUv"


def write_sample(app_dir):
    """A whole app folder: the older databases with files/kc, and NT."""
    written = write_old_sample(app_dir)
    written.append(write_nt_account(app_dir, NT_UIN, NT_UID))
    return written


def sample_entries(prefix="apps/com.tencent.mobileqq/", android=True):
    """The sample as (archive path, bytes) pairs for a backup's tar. With
    android=True the folders are named as an Android backup names them
    (db/, f/); else as on the phone (databases/, files/)."""
    with tempfile.TemporaryDirectory() as tmp:
        write_sample(tmp)
        entries = []
        for root, _dirs, files in os.walk(tmp):
            for name in sorted(files):
                full = os.path.join(root, name)
                rel = os.path.relpath(full, tmp).replace(os.sep, "/")
                if android:
                    top, rest = rel.split("/", 1)
                    rel = {"databases": "db", "files": "f"}[top] + "/" + rest
                with open(full, "rb") as f:
                    entries.append((prefix + rel, f.read()))
        return sorted(entries)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    for path in write_sample(argv[1]):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
