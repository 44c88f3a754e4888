#!/usr/bin/env python3
"""Writes a plain (decrypted) WeChat message database with made-up chats.

As a program:  wechat_chats.py OUT.db [MEDIA_DIR]
  writes OUT.db; with MEDIA_DIR, also the image, voice and video files that
  some of its messages name, laid out as an account folder holds them.

As a module: write_database(path), write_media(folder), and
write_large_database(path, messages, conversations) for benchmarks.

The schema has the tables and columns of a real EnMicroMsg.db that an export
reads, with their real types and indices. The chats hold every message type
in person and group chats, Chinese text and emoji, a recall, a quoted reply,
a content that is not valid UTF-8 and some hostile texts. The output is the
same on every run (fixed times, no randomness), byte for byte.
"""

import hashlib
import os
import sqlite3
import sys
import zlib
import struct

OWNER = "wxid_owner0001"
STICKER_MD5 = "b5d2e3c4a1f0968e7d3c2b1a09f8e7d6"
OWNER_NICK = "林小北"
OWNER_UIN = 1234567  # the sample backups' account folder is md5("mm1234567")

GROUP = "20881234567@chatroom"
HOSTILE_GROUP = "30990000001@chatroom"

# 2024-03-01 09:00:00 UTC
T0 = 1709283600000

SCHEMA = """
CREATE TABLE message ( msgId INTEGER PRIMARY KEY, msgSvrId INTEGER, type INT, status INT,
  isSend INT, isShowTimer INTEGER, createTime INTEGER, talker TEXT, content TEXT, imgPath TEXT,
  reserved TEXT, lvbuffer BLOB, transContent TEXT, transBrandWording TEXT, talkerId INTEGER,
  bizClientMsgId TEXT, bizChatId INTEGER DEFAULT -1, bizChatUserId TEXT, msgSeq INTEGER,
  flag INT, solitaireFoldInfo BLOB, historyId TEXT);
CREATE INDEX messageSvrIdIndex ON message ( msgSvrId );
CREATE INDEX messageTalkerIndex ON message ( talker );
CREATE INDEX messageTalkerStatusIndex ON message ( talker,status );
CREATE INDEX messageCreateTimeIndex ON message ( createTime );
CREATE INDEX messageCreateTaklerTimeIndex ON message ( talker,createTime );
CREATE INDEX messageSendCreateTimeIndex ON message ( status,isSend,createTime );
CREATE INDEX messageTalkerTypeIndex ON message ( talker,type );
CREATE TABLE rcontact ( username TEXT default '' PRIMARY KEY, alias TEXT default '',
  conRemark TEXT default '', domainList TEXT default '', nickname TEXT default '',
  pyInitial TEXT default '', quanPin TEXT default '', showHead INTEGER default '0',
  type INTEGER default '0', weiboFlag INTEGER default '0', weiboNickname TEXT default '',
  conRemarkPYFull TEXT default '', conRemarkPYShort TEXT default '', lvbuff BLOB,
  verifyFlag INTEGER default '0', encryptUsername TEXT default '', chatroomFlag INTEGER,
  deleteFlag INTEGER default '0', contactLabelIds TEXT default '', descWordingId TEXT default '',
  openImAppid TEXT, sourceExtInfo TEXT, ticket TEXT default '', usernameFlag INTEGER default '0');
CREATE INDEX contact_alias_index ON rcontact ( alias );
CREATE TABLE chatroom ( chatroomname TEXT default '' PRIMARY KEY, addtime INTEGER,
  memberlist TEXT, displayname TEXT, chatroomnick TEXT, roomflag INTEGER, roomowner TEXT,
  roomdata BLOB, isShowname INTEGER, selfDisplayName TEXT, style INTEGER,
  chatroomdataflag INTEGER, modifytime LONG, chatroomnotice TEXT, chatroomVersion INTEGER,
  chatroomnoticeEditor TEXT, chatroomnoticePublishTime LONG, chatroomLocalVersion LONG,
  chatroomStatus INTEGER default '0', memberCount INTEGER default '-1',
  chatroomfamilystatusmodifytime LONG default '0', associateOpenIMRoomName TEXT);
CREATE TABLE userinfo ( id INTEGER PRIMARY KEY, type INT, value TEXT );
CREATE TABLE rconversation ( msgCount INTEGER default '0', username TEXT default '' PRIMARY KEY,
  unReadCount INTEGER, chatmode INTEGER, status INT, isSend INT, conversationTime LONG,
  content TEXT default '', msgType TEXT default '', customNotify TEXT default '',
  showTips INTEGER, flag LONG, digest TEXT default '', digestUser TEXT default '',
  hasTrunc INTEGER, parentRef TEXT, attrflag INTEGER, editingMsg TEXT default '',
  atCount INTEGER default '0', sightTime LONG default '0', unReadMuteCount INTEGER default '0',
  lastSeq LONG, UnDeliverCount INTEGER, UnReadInvite INTEGER, firstUnDeliverSeq LONG,
  editingQuoteMsgId LONG default '0', hasTodo INTEGER default '0', hbMarkRed INTEGER default '0',
  remitMarkRed INTEGER default '0');
CREATE TABLE ImgInfo2 ( id INTEGER PRIMARY KEY, msgSvrId LONG, offset INT, totalLen INT,
  bigImgPath TEXT, thumbImgPath TEXT, createtime INT, msglocalid INT, status INT, nettimes INT,
  reserved1 INT, reserved2 INT, reserved3 TEXT, reserved4 TEXT, hashdthumb INT,
  iscomplete INT default '1', origImgMD5 TEXT, compressType INT default '0',
  midImgPath TEXT, forwardType INT default '0', hevcPath TEXT, sendImgType INT default '0');
CREATE INDEX serverImgInfoIndex ON ImgInfo2 ( msgSvrId );
CREATE INDEX serverImgInfoHdIndex ON ImgInfo2 ( reserved1 );
CREATE TABLE voiceinfo ( FileName TEXT PRIMARY KEY, User TEXT, MsgId INT, NetOffset INT,
  FileNowSize INT, TotalLen INT, Status INT, CreateTime INT, LastModifyTime INT, ClientId TEXT,
  VoiceLength INT, MsgLocalId INT, Human TEXT, reserved1 INT, reserved2 TEXT, MsgSource TEXT,
  MsgFlag INT, MasterBufId INT, checksum INT);
CREATE INDEX voiceinfomsgidindex ON voiceinfo ( MsgId );
CREATE TABLE videoinfo2 ( filename TEXT PRIMARY KEY, clientid TEXT, msgsvrid INT, netoffset INT,
  filenowsize INT, totallen INT, thumbnetoffset INT, thumblen INT, status INT, createtime LONG,
  lastmodifytime LONG, downloadtime LONG, videolength INT, msglocalid INT, nettimes INT,
  cameratype INT, user TEXT, human TEXT, reserved1 INT, reserved2 INT, reserved3 TEXT,
  reserved4 TEXT, videofuncflag INT, masssendid LONG, masssendlist TEXT, videomd5 TEXT,
  streamvideo BLOB, statextstr TEXT, downloadscene INT, mmsightextinfo BLOB,
  preloadsize INT, videoformat INT, forward_msg_local_id INT);
"""

# (username, alias, conRemark, nickname, type, verifyFlag)
CONTACTS = [
    (OWNER, "linxiaobei", "", OWNER_NICK, 1, 0),
    ("wxid_zhang3", "zhangsan88", "张三（同事）", "张三", 3, 0),
    ("wxid_li4", "", "", "李四 🐱", 3, 0),
    ("wxid_wang5", "wangwu_alias", "", "", 3, 0),
    ("wxid_zhao6nobody", "", "", "", 0, 0),
    ("wxid_hostile", "", "../../../etc/passwd", "\"><img src=x onerror=alert(1)>", 3, 0),
    ("gh_news0001", "dailynews", "", "每日新闻", 3, 24),
    ("weixin", "", "", "微信团队", 1, 56),
    ("filehelper", "", "", "文件传输助手", 3, 0),
    (GROUP, "", "", "周末爬山群 ⛰️", 3, 0),
    (HOSTILE_GROUP, "", "", "<script>document.title='pwned'</script>", 3, 0),
]

CHATROOMS = [
    (GROUP, f"{OWNER};wxid_zhang3;wxid_li4;wxid_wang5;wxid_zhao6nobody", "wxid_li4"),
    (HOSTILE_GROUP, f"{OWNER};wxid_hostile", "wxid_hostile"),
]


def _appmsg(kind, title="", des="", url="", extra=""):
    return (f'<?xml version="1.0"?>\n<msg><appmsg appid="" sdkver="0"><title>{title}</title>'
            f"<des>{des}</des><action>view</action><type>{kind}</type><showtype>0</showtype>"
            f"<url>{url}</url>{extra}</appmsg><fromusername>{OWNER}</fromusername>"
            "<scene>0</scene></msg>")


def _img_xml():
    return ('<?xml version="1.0"?>\n<msg><img aeskey="00112233445566778899aabbccddeeff" '
            'encryver="1" cdnthumblength="3456" length="45678" md5="3f2a" /></msg>')


def image_hash(n):
    return hashlib.md5(f"image{n}".encode()).hexdigest()


def voice_name(n):
    return f"2403010900{n:04d}c1a9e6b8f0d2{n:02d}"


def video_name(n):
    return f"0901{n:04d}2403011a2b3c{n:02d}"


def chats():
    """The sample messages: (talker, isSend, type, content, imgPath, extra) in time order.

    `extra` is a dict: "img" (n), "voice" (n, length ms), "video" (n, seconds),
    "bytes" (content stored as raw bytes).
    """
    z, l, w, h = "wxid_zhang3", "wxid_li4", "wxid_wang5", "wxid_hostile"
    m = []

    def add(talker, is_send, kind, content, path="", **extra):
        m.append((talker, is_send, kind, content, path, extra))

    def g(sender, body):  # a received group message
        return f"{sender}:\n{body}"

    # A person chat with every type.
    add(z, 0, 1, "早上好！今天下午三点开会，别忘了 😀")
    add(z, 1, 1, "好的，收到 👍\n我会带上周的报表。")
    add(z, 0, 3, _img_xml(), "THUMBNAIL_DIRPATH://th_" + image_hash(1), img=1)
    add(z, 1, 34, f"{OWNER}:4200:0\n", voice_name(1), voice=(1, 4200))
    add(z, 0, 43, '<?xml version="1.0"?>\n<msg><videomsg length="204800" playlength="12" '
        'md5="aa11" /></msg>', video_name(1), video=(1, 12))
    add(z, 0, 47, '<msg><emoji fromusername="wxid_zhang3" tousername="wxid_owner0001" type="2" '
        f'md5="{STICKER_MD5}" len="12345" productid="" androidmd5="{STICKER_MD5}" /></msg>')
    add(z, 1, 49, _appmsg(5, "2024 年度报告：数据与趋势", "点击查看完整内容 &amp; 图表",
                          "https://example.com/report?a=1&amp;b=2"))
    add(z, 0, 1090519089, _appmsg(6, "季度预算.xlsx", "", "",
                                  "<appattach><totallen>52736</totallen>"
                                  "<fileext>xlsx</fileext></appattach>"))
    add(z, 0, 48, '<?xml version="1.0"?>\n<msg><location x="39.915119" y="116.403963" '
        'scale="16" label="北京市东城区东长安街" maptype="0" poiname="天安门广场" /></msg>')
    add(z, 1, 822083633, _appmsg(57, "对，就是这家 👌", "", "",
                                 "<refermsg><type>1</type><svrid>7000000000000000001</svrid>"
                                 "<fromusr>wxid_zhang3</fromusr><chatusr>wxid_zhang3</chatusr>"
                                 "<displayname>张三</displayname>"
                                 "<content>早上好！今天下午三点开会，别忘了 😀</content>"
                                 "</refermsg>"))
    add(z, 0, 1, "刚才那条发错了")
    add(z, 0, 10002, '<sysmsg type="revokemsg"><revokemsg><session>wxid_zhang3</session>'
        "<msgid>1</msgid><newmsgid>7000000000000000099</newmsgid>"
        '<replacemsg><![CDATA["张三" 撤回了一条消息]]></replacemsg></revokemsg></sysmsg>')
    add(z, 1, 10000, "你撤回了一条消息")
    add(z, 0, 436207665, _appmsg(2001, "微信红包", "我给你发了一个红包", "",
                                 "<wcpayinfo><sendertitle>恭喜发财，大吉大利</sendertitle>"
                                 "<receivertitle>恭喜发财，大吉大利</receivertitle>"
                                 "</wcpayinfo>"))
    add(z, 1, 419430449, _appmsg(2000, "微信转账", "收到转账200.00元", "",
                                 "<wcpayinfo><paysubtype>1</paysubtype>"
                                 "<feedesc>￥200.00</feedesc><pay_memo>午饭 AA</pay_memo>"
                                 "</wcpayinfo>"))
    add(z, 0, 50, '<voipmsg type="VoIPBubbleMsg"><VoIPBubbleMsg><msg><![CDATA[通话时长 01:05]]>'
        "</msg><room_type>1</room_type><red_dot>false</red_dot></VoIPBubbleMsg></voipmsg>")
    add(z, 1, 42, '<?xml version="1.0"?>\n<msg bigheadimgurl="" smallheadimgurl="" '
        'username="wxid_li4" nickname="李四 🐱" alias="" province="北京" city="海淀" sex="1" '
        'certflag="0" /></msg>')
    add(z, 0, 9999, "这是一条新版本才有的消息")
    add(z, 0, 1, b"\xe4\xbd\xa0\xe5\xa5\xbd \xff\xfe bad bytes \xe5", bytes=True)
    add(z, 0, 62, '<?xml version="1.0"?>\n<msg><videomsg length="10240" playlength="3" /></msg>',
        video_name(2), video=(2, 3))

    # A person chat: short.
    add(l, 0, 1, "周末一起去爬山吗？⛰️🥾")
    add(l, 1, 1, "好啊！几点出发？")
    add(w, 1, 1, "王五，书我放你桌上了 📚")
    add("wxid_zhao6nobody", 0, 10000, "你已添加了wxid_zhao6nobody，现在可以开始聊天了。")

    # A group.
    add(GROUP, 0, 10000, "\"李四 🐱\"邀请\"张三（同事）\"、\"wangwu_alias\"加入了群聊")
    add(GROUP, 0, 1, g(l, "大家周六早上 7 点在南门集合 ⏰"))
    add(GROUP, 1, 1, "收到！我带水 💧")
    add(GROUP, 0, 3, g(z, _img_xml()), "THUMBNAIL_DIRPATH://th_" + image_hash(2), img=2)
    add(GROUP, 0, 34, f"{w}:2600:0\n", voice_name(2), voice=(2, 2600))
    add(GROUP, 0, 1, g("wxid_zhao6nobody", "我也来 🙋"))
    add(GROUP, 0, 822083633, g(w, _appmsg(57, "+1，我开车", "", "",
                                          "<refermsg><type>1</type><svrid>7000000000000000026</svrid>"
                                          f"<fromusr>{l}</fromusr><chatusr>{l}</chatusr>"
                                          "<displayname>李四 🐱</displayname>"
                                          "<content>大家周六早上 7 点在南门集合 ⏰</content>"
                                          "</refermsg>")))
    add(GROUP, 0, 10002, '<sysmsg type="revokemsg"><revokemsg><session>' + GROUP +
        '</session><replacemsg><![CDATA["wangwu_alias" 撤回了一条消息]]></replacemsg>'
        "</revokemsg></sysmsg>")
    add(GROUP, 0, 436207665, g(l, _appmsg(2001, "微信红包", "", "",
                                          "<wcpayinfo><sendertitle>爬山快乐</sendertitle>"
                                          "</wcpayinfo>")))
    add(GROUP, 0, 48, g(z, '<msg><location x="40.35" y="116.02" scale="15" '
                           'label="北京市延庆区八达岭镇" poiname="八达岭长城" /></msg>'))
    add(GROUP, 1, 49, _appmsg(5, "徒步路线攻略", "全程 12 公里", "https://example.org/hike"))
    add(GROUP, 0, 10000, "你修改群名为“周末爬山群 ⛰️”")

    # Hostile texts: they must show as text and run nothing.
    add(h, 0, 1, "<script>document.title='pwned';document.body.innerHTML='PWNED'</script>")
    add(h, 0, 1, "\"><img src=x onerror=\"document.body.setAttribute('data-pwned','1')\">")
    add(h, 0, 49, _appmsg(5, "&lt;b&gt;点我&lt;/b&gt;", "&lt;iframe src=https://evil.example/&gt;",
                          "javascript:document.body.setAttribute('data-pwned','1')"))
    add(h, 0, 1, "=HYPERLINK(\"https://evil.example\",\"点我\")")
    add(h, 0, 1, "+1;-2;@SUM(A1)\t\"quoted\", comma\r\nnew line")
    add(HOSTILE_GROUP, 0, 1, g(h, "</textarea></title><svg onload=alert(1)>"))

    # An official account and the app's own notices.
    add("gh_news0001", 0, 49, _appmsg(5, "今日要闻 | 春季出行指南", "天气转暖，出行注意……",
                                      "https://mp.example.com/s?id=1"))
    add("weixin", 0, 1, "欢迎你再次回到微信。如果你在使用过程中有任何的问题或建议，记得给我发信息反馈哦。")
    add("filehelper", 1, 1090519089, _appmsg(6, "护照扫描件.pdf", "", "",
                                             "<appattach><totallen>1048576</totallen>"
                                             "<fileext>pdf</fileext></appattach>"))
    return m


def _create(path):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size=1024")  # the page size of the encrypted originals
    db.executescript(SCHEMA)
    return db


def write_database(path):
    """Writes the sample chats; returns the number of messages."""
    db = _create(path)
    db.executemany("INSERT INTO userinfo VALUES (?, ?, ?)",
                   [(2, 3, OWNER), (4, 3, OWNER_NICK), (6, 3, "13800000000"),
                    (9, 1, str(OWNER_UIN))])
    db.executemany("INSERT INTO rcontact (username, alias, conRemark, nickname, type, verifyFlag) "
                   "VALUES (?, ?, ?, ?, ?, ?)", CONTACTS)
    db.executemany("INSERT INTO chatroom (chatroomname, memberlist, displayname, roomowner) "
                   "VALUES (?, ?, ?, ?)",
                   [(name, members, "、".join(members.split(";")[:3]), owner)
                    for name, members, owner in CHATROOMS])
    last = {}
    for i, (talker, is_send, kind, content, img, extra) in enumerate(chats()):
        msg_id = i + 1
        svr_id = 7000000000000000000 + msg_id
        # Hours apart, so the chats span several days.
        t = T0 + i * 11_700_000 + (i % 7) * 1000
        sql = ("INSERT INTO message (msgId, msgSvrId, type, status, isSend, isShowTimer, createTime,"
               " talker, content, imgPath, talkerId) VALUES (?, ?, ?, ?, ?, 1, ?, ?, {}, ?, 0)")
        if extra.get("bytes"):
            db.execute(sql.format("CAST(? AS TEXT)"),
                       (msg_id, svr_id, kind, 2 if is_send else 3, is_send, t, talker, content, img))
        else:
            db.execute(sql.format("?"),
                       (msg_id, svr_id, kind, 2 if is_send else 3, is_send, t, talker, content, img))
        if "img" in extra:
            h = image_hash(extra["img"])
            db.execute("INSERT INTO ImgInfo2 (msgSvrId, totalLen, bigImgPath, thumbImgPath, createtime,"
                       " msglocalid, status) VALUES (?, 45678, ?, ?, ?, ?, 0)",
                       (svr_id, h + ".jpg", "th_" + h, t // 1000, msg_id))
        if "voice" in extra:
            n, length = extra["voice"]
            db.execute("INSERT INTO voiceinfo (FileName, User, MsgId, TotalLen, Status, CreateTime,"
                       " VoiceLength, MsgLocalId) VALUES (?, ?, ?, 3000, 99, ?, ?, ?)",
                       (img, talker, svr_id, t // 1000, length, msg_id))
        if "video" in extra:
            n, seconds = extra["video"]
            db.execute("INSERT INTO videoinfo2 (filename, msgsvrid, totallen, status, createtime,"
                       " videolength, msglocalid, user) VALUES (?, ?, 204800, 199, ?, ?, ?, ?)",
                       (img, svr_id, t // 1000, seconds, msg_id, talker))
        last[talker] = (t, kind, is_send)
    for talker, (t, kind, is_send) in last.items():
        count = sum(1 for c in chats() if c[0] == talker)
        db.execute("INSERT INTO rconversation (msgCount, username, unReadCount, status, isSend,"
                   " conversationTime, msgType) VALUES (?, ?, 0, 3, ?, ?, ?)",
                   (count, talker, is_send, t, str(kind)))
    db.commit()
    db.close()
    return len(chats())


def _png(width, height, rgb):
    """A small valid PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def media_files():
    """The media files some sample messages name: (path in the account folder, bytes).

    Image 2 and video 2 are left out: a backup often lacks some media.
    """
    h = image_hash(1)
    files = [
        (f"image2/{h[0:2]}/{h[2:4]}/{h}.jpg", _png(160, 120, (70, 140, 210))),
        (f"image2/{h[0:2]}/{h[2:4]}/th_{h}", _png(120, 90, (70, 140, 210))),
    ]
    for n in (1, 2):
        name = voice_name(n)
        v = hashlib.md5(name.encode()).hexdigest()
        files.append((f"voice2/{v[0:2]}/{v[2:4]}/msg_{name}.amr", b"\x02#!SILK_V3" + bytes(64)))
    # The sticker zhang3 sends (by the md5 its message names) and his face
    # (by the md5 of his user name); no one else's.
    files.append((f"emoji/{STICKER_MD5}", _png(48, 48, (250, 200, 60))))
    z = hashlib.md5(b"wxid_zhang3").hexdigest()
    files.append((f"avatar/{z[0:2]}/{z[2:4]}/user_{z}.png", _png(32, 32, (200, 120, 90))))
    files.append((f"video/{video_name(1)}.mp4", b"\x00\x00\x00\x18ftypmp42" + bytes(64)))
    files.append((f"video/{video_name(1)}.jpg", _png(64, 36, (30, 30, 30))))
    return files


def write_media(folder):
    for rel, data in media_files():
        path = os.path.join(folder, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def write_large_database(path, messages=1_000_000, conversations=200, body=1200):
    """A database of `messages` text and app messages over `conversations` chats,
    `body` bytes of content each on average, for benchmarks. Deterministic."""
    db = _create(path)
    db.execute("PRAGMA journal_mode=OFF")
    db.execute("PRAGMA synchronous=OFF")
    db.executemany("INSERT INTO userinfo VALUES (?, ?, ?)", [(2, 3, OWNER), (4, 3, OWNER_NICK)])
    contacts = []
    for c in range(conversations):
        name = f"{c:06d}@chatroom" if c % 5 == 0 else f"wxid_bench{c:06d}"
        contacts.append((name, "", "", f"联系人 {c} 🙂", 3, 0))
    db.executemany("INSERT INTO rcontact (username, alias, conRemark, nickname, type, verifyFlag) "
                   "VALUES (?, ?, ?, ?, ?, ?)", contacts)
    text = ("这是一条用于测试的聊天消息，内容包含中文、English words and emoji 😀🎉。" * 40)
    text_bytes = text.encode()

    def rows():
        for i in range(messages):
            talker = contacts[i % conversations][0]
            is_send = (i // conversations) % 3 == 0
            n = body // 2 + (i * 7919) % body
            chunk = text_bytes[:n].decode("utf-8", "ignore")
            if talker.endswith("@chatroom") and not is_send:
                chunk = f"wxid_bench{(i % 97):06d}:\n" + chunk
            kind = 1
            if i % 10 == 7:
                kind = 49
                chunk = _appmsg(5, f"链接 {i}", chunk[:200], f"https://example.com/{i}")
            yield (i + 1, 7000000000000000000 + i, kind, 2 if is_send else 3, int(is_send),
                   T0 + i * 1000, talker, chunk)

    db.executemany("INSERT INTO message (msgId, msgSvrId, type, status, isSend, createTime,"
                   " talker, content) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows())
    db.commit()
    db.close()


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    count = write_database(argv[1])
    if len(argv) == 3:
        write_media(argv[2])
    print(f"{argv[1]}: {count} messages")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
