// Decoding the older format's obfuscated columns, against values the sample
// maker stores as the app does (a Java string XOR-ed unit by unit, saved by
// SQLite as UTF-8), and the message bodies of each type.

#include "base/utf8.h"
#include "chats/qq/old_reader.h"
#include "chats/qq/protobuf.h"
#include "chats/qq/sqlite_db.h"
#include "chats/qq/xor_key.h"
#include "qq_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

using namespace quarnel;
using namespace quarnel::chats;
using namespace quarnel::chats::qq;

namespace {

struct Case {
    const char* key;
    const char* plain;
};

// Characters above U+FFFF at even and odd unit indexes, across the key's
// wrap, and keys whose units have bit 6 set (letters), where XOR-ing the code
// point with (k[u] << 10 | k[u+1]) instead of each half goes wrong.
const Case kCases[] = {
    {"860123456789012", "hello 你好，世界"},
    {"Nq8Zr2Lx5Pw7Kd3", "😀👍🏻 emoji 𝄞 and 🏔️ 周末"},
    {"Nq8Zr2Lx5Pw7Kd3", "a😀b😀c😀d😀e😀f😀g😀h😀"},
    {"abc", "xy😀"}, // the pair spans the key's end: units 2 and 0
    {"Z", "🐱🐱🐱"},   // one-unit key: both halves take the same unit
    {"QqKey", ""},
    {"QqKey", "<script>alert('x')</script>"},
};

// The decoding some public tools use: the code point XOR-ed as a whole.
std::string NaiveDecode(const std::string& key, const std::string& stored)
{
    const std::u16string k = Utf8ToUtf16KeepingSurrogates(key);
    std::u16string units = Utf8ToUtf16KeepingSurrogates(stored);
    std::u16string out;
    std::size_t u = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size()) {
            char32_t cp = 0x10000 + ((char32_t(units[i]) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            cp ^= (char32_t(k[u % k.size()]) << 10) | k[(u + 1) % k.size()];
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out += char16_t(0xFFFD);
            }
            u += 2;
            ++i;
        } else {
            out += char16_t(units[i] ^ k[u % k.size()]);
            ++u;
        }
    }
    return Utf16ToUtf8(out);
}

class QqDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string cases = "[";
        // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict
        // overlap for a literal added in front of a temporary string.
        for (const auto& c : kCases)
            cases.append("('''").append(c.key).append("''', '''").append(c.plain).append("'''),");
        cases += "]";
        test::QqPython("import sqlite3, qq_chats as q\n"
                       "c = sqlite3.connect(sys.argv[1])\n"
                       "c.execute('CREATE TABLE t (key TEXT, stored TEXT, blob BLOB)')\n"
                       "for k, p in " +
                           cases +
                           ":\n"
                           "    c.execute('INSERT INTO t VALUES (?,?,?)', (k, q.obfuscate_text(p, k),"
                           " q.obfuscate_blob(p.encode(), k)))\n"
                           "c.execute('CREATE TABLE b (type INTEGER, body BLOB)')\n"
                           "for t, b in [(-1000, 'plain 😀'.encode()),\n"
                           "  (-2000, q.pic_record('/sdcard/Tencent/photo/IMG_1.jpg')),\n"
                           "  (-1035, q.mixed_body([('text', '看 '), ('pic', '/x/a.png'), ('text', '图')])),\n"
                           "  (-2002, b'/sdcard/Tencent/ptt/v1.amr'),\n"
                           "  (-5008, q.share_card('标题', '说明', 'https://example.com/?a=1')),\n"
                           "  (-5012, b''), (-4242, b'odd'), (-4243, b'\\x01\\x02bin')]:\n"
                           "    c.execute('INSERT INTO b VALUES (?,?)', (t, b))\n"
                           "c.commit()\n",
                       {dir_ / "cases.db"});
        std::string error;
        db_ = Database::Open(dir_ / "cases.db", &error);
        ASSERT_TRUE(db_) << error;
    }

    test::TempDir dir_{"qq-decode"};
    std::unique_ptr<Database> db_;
};

TEST_F(QqDecodeTest, TextAndBlobColumnsDecodeToWhatTheAppStored)
{
    qq::Statement s = db_->Prepare("SELECT key, stored, blob FROM t ORDER BY rowid");
    std::size_t row = 0;
    bool naiveWrongSomewhere = false;
    while (s.Step()) {
        ASSERT_LT(row, std::size(kCases));
        const XorKey key(s.Text(0));
        const std::string plain = kCases[row].plain;
        EXPECT_EQ(key.DecodeText(s.Bytes(1)), plain) << "case " << row;
        EXPECT_EQ(key.DecodeBlob(s.Bytes(2)), plain) << "case " << row;
        EXPECT_EQ(key.EncodeText(plain), s.Text(1)) << "case " << row;
        naiveWrongSomewhere |= NaiveDecode(s.Text(0), s.Text(1)) != plain;
        ++row;
    }
    EXPECT_EQ(row, std::size(kCases));
    // The cases reach the place where decoding the code point whole fails.
    EXPECT_TRUE(naiveWrongSomewhere);
}

TEST_F(QqDecodeTest, MessageBodiesShowAsTheirKind)
{
    struct Expect {
        MessageKind kind;
        const char* text;
        const char* title;
        const char* url;
    };
    const Expect expected[] = {
        {MessageKind::Text, "plain 😀", "", ""},
        {MessageKind::Image, "", "IMG_1.jpg", ""},
        {MessageKind::Text, "看 [图片]图", "", ""},
        {MessageKind::Voice, "", "v1.amr", ""},
        {MessageKind::Link, "说明", "标题", "https://example.com/?a=1"},
        {MessageKind::System, "[戳一戳]", "", ""},
        {MessageKind::Unknown, "odd", "", ""},
        {MessageKind::Unknown, "", "", ""}, // bytes that are no text are not shown as text
    };
    qq::Statement s = db_->Prepare("SELECT type, body FROM b ORDER BY rowid");
    std::size_t row = 0;
    while (s.Step()) {
        ASSERT_LT(row, std::size(expected));
        const Message m = DecodeMessageBody(s.Int(0), s.Bytes(1));
        EXPECT_EQ(m.kind, expected[row].kind) << "type " << s.Int(0);
        EXPECT_EQ(m.text, expected[row].text) << "type " << s.Int(0);
        EXPECT_EQ(m.title, expected[row].title) << "type " << s.Int(0);
        EXPECT_EQ(m.url, expected[row].url) << "type " << s.Int(0);
        EXPECT_EQ(m.rawType, s.Int(0));
        ++row;
    }
    EXPECT_EQ(row, std::size(expected));
    // The markers follow the export's language.
    qq::Statement mixed = db_->Prepare("SELECT type, body FROM b WHERE rowid = 3");
    ASSERT_TRUE(mixed.Step());
    EXPECT_EQ(DecodeMessageBody(mixed.Int(0), mixed.Bytes(1), Language::English).text, "看 [Picture]图");
}

// A record's file is told by its extension in either case, in the user's
// locale too, which the window sets: in a Turkish one std::tolower does not
// turn 'I' into 'i'. The rows run again in each Turkish locale installed.
TEST(QqDecode, FileExtensionsAreFoundInEitherCaseInAnyLocale)
{
    struct Row {
        std::int64_t type;
        const char* recorded;
        const char* title;
    };
    const Row rows[] = {
        {-2000, "IMG_1.JPG", "IMG_1.JPG"},   {-2000, "ANIM.GIF", "ANIM.GIF"},
        {-2000, "Photo.JpEg", "Photo.JpEg"}, {-2002, "V1.SILK", "V1.SILK"},
        {-2002, "v2.Slk", "v2.Slk"},         {-2000, "notes.txt", ""},
    };
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
        if (!std::setlocale(LC_CTYPE, locale))
            continue;
        SCOPED_TRACE(locale);
        for (const Row& row : rows) {
            std::string body;
            ProtoPutBytes(body, 1, row.recorded);
            EXPECT_EQ(DecodeMessageBody(row.type, body).title, row.title) << row.recorded;
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(QqProtobuf, MalformedBodiesAreRefusedWithoutReadingPastTheEnd)
{
    const std::string cases[] = {
        std::string("\x0a\x05"
                    "abc",
                    5),                             // length past the end
        std::string("\x0a\xff\xff\xff\xff\x0f", 6), // huge length
        std::string("\x08\x80\x80", 3),             // varint cut short
        std::string("\x0b\x00", 2),                 // group start (wire type 3)
        std::string("\x00\x01", 2),                 // field number 0
        std::string("\x0d\x01\x02", 3),             // fixed32 cut short
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseProto(c)) << testing::PrintToString(c);
        EXPECT_TRUE(ProtoTexts(c).empty());
    }
    std::string nested, outer;
    ProtoPutBytes(nested, 1, "内层");
    ProtoPutVarint(outer, 2, 300);
    ProtoPutBytes(outer, 3, nested);
    const auto fields = ParseProto(outer);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 2u);
    EXPECT_EQ((*fields)[0].varint, 300u);
    EXPECT_EQ(ProtoTexts(outer), std::vector<std::string>{"内层"});
}

} // namespace
