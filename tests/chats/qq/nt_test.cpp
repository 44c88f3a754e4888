// QQ NT: databases made by the sample maker's own SQLCipher 4 style
// encryptor (hashlib and python3-cryptography), decrypted by the page
// decryptor with the passphrase from files/uid and the plain header.

#include "base/digest.h"
#include "chats/qq/nt_reader.h"
#include "chats/qq/xor_key.h"
#include "chats/qq/qq_chats.h"
#include "chats_fixture.h"
#include "qq_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace quarnel;
using namespace quarnel::chats;
using namespace quarnel::chats::qq;

namespace {

const std::string kUin = "1061234567";
const std::string kUid = "u_Ab3dEf9hIjKlMnOpQrStUv";

// `names`: Python keyword arguments for the files that hold shown names.
std::string MakeNt(const test::TempDir& dir, const std::string& hmac, const std::string& names = "")
{
    test::QqPython("import qq_chats as q\nprint(q.write_nt_account(sys.argv[1], sys.argv[2], sys.argv[3],"
                   " hmac_name=sys.argv[4]" +
                       names + "))\n",
                   {dir.Path(), kUin, kUid, hmac});
    return dir / ("databases/nt_db/" + NtFolderName(kUid) + "/nt_msg.db");
}

// Each message as "conversation (its shown name)|sender|text".
std::vector<std::string> Lines(const test::Collected& seen)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < seen.conversations.size(); ++i)
        for (const auto& m : seen.messages[i])
            lines.push_back(seen.conversations[i].id + " (" + seen.conversations[i].shownName + ")|" +
                            (m.sent ? "me" : m.senderName) + "|" + m.text);
    return lines;
}

TEST(QqNt, HeaderFolderAndPassphraseFollowTheUid)
{
    std::string header = std::string("SQLite header 3") + '\0' + std::string(8, '\0') + "QQ_NT DB" +
                         std::string(4, '\0') + "short" + '\0' + "Xq7Lm2Np9Rt4" + '\0' + "HMAC_SHA256";
    header.resize(kNtHeaderSize, '\0');
    const auto parsed = ParseNtHeader(header);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->rand, "Xq7Lm2Np9Rt4"); // the first run of eight or more
    EXPECT_EQ(parsed->hmacName, "SHA256");
    EXPECT_FALSE(ParseNtHeader(std::string(kNtHeaderSize, 'A')));
    // md5hex(md5hex(uid) + "nt_kernel"), worked out with md5sum.
    EXPECT_EQ(NtFolderName("u_1"), "nt_qq_8144552823f843ef1b27d1b83417181a");
    EXPECT_EQ(NtPassphrase("u_1", "abc"), Md5Hex("d33def0eb4933f91b88eb4e784adaf05abc"));
}

TEST(QqNt, DecryptsWithEitherHmacAndExportsTheTextMessages)
{
    for (const std::string hmac : {"sha1", "sha256"}) {
        test::TempDir dir("qq-nt");
        MakeNt(dir, hmac);
        test::RecordingReporter reporter;
        test::CountingExporter exporter;
        auto result = RecoverQqChats(dir.Path(), {}, reporter, exporter.Function());
        ASSERT_TRUE(result) << result.failure().message.In(Language::Chinese);
        ASSERT_EQ(result->accounts.size(), 1u);
        const auto& a = result->accounts[0];
        ASSERT_TRUE(a.exported) << a.failure;
        EXPECT_TRUE(a.nt);
        EXPECT_EQ(a.uin, kUin);
        EXPECT_EQ(a.conversations, 2u);
        EXPECT_EQ(a.messages, 5u);
        EXPECT_EQ(test::IntegrityCheck(a.decryptedCopy), "ok");
        EXPECT_EQ(a.exportFolder, dir.Path() + "/聊天记录/" + kUin);

        ASSERT_EQ(exporter.seen.size(), 1u);
        const auto& seen = exporter.seen[0];
        // Names from profile_info.db and group_info.db: the remark before the
        // nickname, the name in the group before the nickname.
        EXPECT_EQ(Lines(seen), (std::vector<std::string>{
                                   "716000123 (周末爬山群)|山顶见|群里 NT 𝄞 消息",
                                   "716000123 (周末爬山群)|me|\"><img src=x onerror=alert(1)>",
                                   "2851234501 (同事小明)|同事小明|NT 你好 😀",
                                   "2851234501 (同事小明)|me|回复 <script>alert('qq')</script>",
                                   "2851234501 (同事小明)|me|",
                               }))
            << hmac;
        EXPECT_EQ(seen.messages[1][1].senderName, "NT 主人");
        EXPECT_EQ(seen.messages[1][2].kind, MessageKind::Image);
        EXPECT_EQ(seen.messages[1][2].title, "photo.jpg");
        for (const auto& line : reporter.lines)
            EXPECT_EQ(line.find(NtPassphrase(kUid, "Xq7Lm2Np9Rt4")), std::string::npos) << line;
    }
}

TEST(QqNt, NamesFallBackToTheRowsAndNumbersWhenTheirFilesAreMissingOrUnreadable)
{
    struct Case {
        const char* what;
        std::string names;   // keyword arguments for the sample maker
        bool damageProfiles; // another random text in profile_info.db's header
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"no name files",
         ", profiles=[], groups=[]",
         false,
         {"716000123 (716000123)|山顶见|群里 NT 𝄞 消息", "2851234501 (2851234501)|2851234501|NT 你好 😀"}},
        {"a person with a nickname only",
         ", profiles=[('2851234501', '小明', None)], groups=[]",
         false,
         {"716000123 (716000123)|山顶见|群里 NT 𝄞 消息", "2851234501 (小明)|小明|NT 你好 😀"}},
        {"profiles that do not decrypt",
         "",
         true,
         {"716000123 (周末爬山群)|山顶见|群里 NT 𝄞 消息", "2851234501 (2851234501)|2851234501|NT 你好 😀"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir("qq-nt-names");
        const std::string db = MakeNt(dir, "sha256", c.names);
        const std::string profiles = std::filesystem::path(db).parent_path() / "profile_info.db";
        if (c.damageProfiles) {
            std::string bytes = test::ReadFile(profiles);
            bytes.replace(bytes.find("Pf3Kd8Wm1Zx6"), 12, "Zz3Kd8Wm1Zx6");
            test::WriteFile(profiles, bytes);
        }
        test::RecordingReporter reporter;
        test::CountingExporter exporter;
        auto result = RecoverQqChats(dir.Path(), {}, reporter, exporter.Function());
        ASSERT_TRUE(result) << result.failure().message.In(Language::Chinese);
        ASSERT_EQ(result->accounts.size(), 1u);
        ASSERT_TRUE(result->accounts[0].exported) << result->accounts[0].failure;
        ASSERT_EQ(exporter.seen.size(), 1u);
        std::vector<std::string> received;
        for (const std::string& line : Lines(exporter.seen[0]))
            if (line.find("|me|") == std::string::npos)
                received.push_back(line);
        EXPECT_EQ(received, c.lines);
        // Only a file that is there and does not open is said.
        const auto unread =
            std::count_if(reporter.lines.begin(), reporter.lines.end(), [](const std::string& l) {
                return l.find("无法解密") != std::string::npos &&
                       l.find("profile_info.db") != std::string::npos;
            });
        EXPECT_EQ(unread, c.damageProfiles ? 1 : 0) << ::testing::PrintToString(reporter.lines);
    }
}

// The newest message is told before the stream, from the same rows: a peer's,
// in a table with every column read.
TEST(QqNt, TellsItsNewestMessageBeforeStreaming)
{
    struct Case {
        const char* what;
        std::string tables; // Python: table(name, [(peer, time)...], drop=column)
        std::optional<std::int64_t> newest;
    };
    const std::vector<Case> cases = {
        {"the newest in a group",
         "table('c2c_msg_table', [(2851234501, 100), (2851234501, 200)])\n"
         "table('group_msg_table', [(716000123, 300)])\n",
         300000},
        {"a row with no peer is not streamed", "table('c2c_msg_table', [(2851234501, 100), (None, 900)])\n",
         100000},
        {"a table without a body is not read",
         "table('c2c_msg_table', [(2851234501, 100)])\n"
         "table('group_msg_table', [(716000123, 900)], drop='40800')\n",
         100000},
        // Times too far out for milliseconds stop at the last whole second
        // that fits, told and streamed alike.
        {"a time past the last that fits",
         "table('c2c_msg_table', [(2851234501, 100), (2851234501, 9223372036854775807)])\n",
         9223372036854775000},
        {"a time before the first that fits",
         "table('c2c_msg_table', [(2851234501, -9223372036854775808)])\n", -9223372036854775000},
        {"no messages", "table('c2c_msg_table', [])\n", std::nullopt},
        {"no tables", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir("qq-nt-newest");
        const std::string plain = dir / "plain.db";
        test::QqPython("import qq_chats as q, sqlite3\n"
                       "c = sqlite3.connect(sys.argv[1])\n"
                       "def table(name, rows, drop=None):\n"
                       "    cols = ', '.join('\"%s\" %s' % col for col in q.NT_COLUMNS if col[0] != drop)\n"
                       "    c.execute('CREATE TABLE %s (%s)' % (name, cols))\n"
                       "    for peer, when in rows:\n"
                       "        c.execute('INSERT INTO %s (\"40011\", \"40027\", \"40033\", \"40050\") VALUES "
                       "(2, ?, 1, ?)' % name, (peer, when))\n" +
                           c.tables + "c.commit()\n",
                       {plain});
        auto source = NtQqSource::Open(plain, kUin);
        ASSERT_TRUE(source) << source.failure().message.In(Language::Chinese);
        EXPECT_EQ((*source)->NewestMs(), c.newest);
        auto seen = test::Collect(**source);
        ASSERT_TRUE(seen);
        EXPECT_EQ(test::NewestStreamed(*seen), c.newest);
    }
}

TEST(QqNt, AFileMovedOutOfItsFolderIsMatchedToItsUidByTheQuickCheck)
{
    test::TempDir dir("qq-nt-flat");
    const std::string db = MakeNt(dir, "sha256");
    std::filesystem::rename(db, dir / "databases/nt_msg.db");
    std::filesystem::remove_all(dir / ("databases/nt_db/" + NtFolderName(kUid)));
    test::WriteFile(dir / "files/uid/2000000001###u_SomeoneElsesUid00000000", ""); // another account's
    test::RecordingReporter reporter;
    test::CountingExporter exporter;
    auto result = RecoverQqChats(dir.Path(), {}, reporter, exporter.Function());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->accounts.size(), 1u);
    const auto& a = result->accounts[0];
    ASSERT_TRUE(a.exported) << a.failure;
    EXPECT_EQ(a.uin, kUin);
    EXPECT_EQ(a.messages, 5u);
}

TEST(QqNt, AWrongPassphraseFailsClearlyAndLeavesNoCopy)
{
    test::TempDir dir("qq-nt-wrong");
    const std::string db = MakeNt(dir, "sha1");
    // Another random text in the header: the passphrase made from it is wrong.
    std::string bytes = test::ReadFile(db);
    const auto at = bytes.find("Xq7Lm2Np9Rt4");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 12, "Zz7Lm2Np9Rt4");
    test::WriteFile(db, bytes);

    test::RecordingReporter reporter;
    test::CountingExporter exporter;
    QqChatsOptions options;
    options.key = "not-the-passphrase";
    auto result = RecoverQqChats(dir.Path(), options, reporter, exporter.Function());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->accounts.size(), 1u);
    const auto& a = result->accounts[0];
    EXPECT_FALSE(a.exported);
    EXPECT_EQ(a.tried, (std::vector<std::string>{"files/uid 与文件头", "--key"}));
    EXPECT_TRUE(exporter.seen.empty());
    EXPECT_TRUE(test::ListTree(dir / ("聊天记录/" + kUin)).empty());
    ASSERT_FALSE(reporter.lines.empty());
    EXPECT_NE(reporter.lines.back().find("无法解密"), std::string::npos) << reporter.lines.back();
    EXPECT_NE(reporter.lines.back().find("--key"), std::string::npos);
    for (const auto& line : reporter.lines)
        EXPECT_EQ(line.find("not-the-passphrase"), std::string::npos) << line;
}

} // namespace
