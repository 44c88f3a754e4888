// SQLite under the chats stage, far below the 260-character limit: the
// archive written and merged, the copy read and checked, a journal and a
// temporary file beside or away from a long name.
#include "chats/export/archive.h"
#include "chats/model/sqlite_handle.h"
#include "chats/sqlcipher/quick_check.h"
#include "list_source.h"
#include "platform/files.h"

#include "win_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel {
namespace {

using wintest::FreshFolder;

class SilentReporter : public StageReporter {
public:
    void Log(const UserMessage&) override {}
    void Progress(const UserMessage&, std::uint64_t, std::uint64_t) override {}
    bool StopRequested() const override { return false; }
};

test::ListSource Backup(const char* serverId)
{
    test::ListSource s;
    chats::Message m;
    m.timeMs = 1704067200000;
    m.senderId = "wxid_x";
    m.text = std::string("消息 ") + serverId;
    m.serverId = serverId;
    s.chats.push_back({{"wxid_x", "小熊", chats::ConversationKind::Person}, {m}});
    return s;
}

class DeepSqlite : public FreshFolder {
protected:
    void SetUp() override
    {
        FreshFolder::SetUp();
        // '%' and '#' are legal in Windows names and mean something in a URI.
        deep_ = folder_;
        while (platform::win32::Widen(deep_).size() < 300)
            deep_ += "很深的文件夹 100% #deep\\";
        ASSERT_TRUE(platform::ForceDirectories(deep_)) << deep_;
    }
    std::string deep_;
};

TEST_F(DeepSqlite, TheArchiveIsWrittenMergedReadAndChecked)
{
    const std::string account = deep_ + "聊天记录\\wxid_owner";
    for (const char* id : {"101", "102"}) {
        test::ListSource source = Backup(id);
        chats::ExportOptions options{account};
        chats::ArchiveOptions archive;
        archive.backupName = std::string(id) + ".bak";
        SilentReporter reporter;
        const Result<chats::ExportCounts> counts =
            chats::ExportThroughArchive(source, options, archive, reporter);
        ASSERT_TRUE(counts.ok()) << counts.failure().message.In(Language::Chinese);
    }
    const std::string file = account + "\\" + chats::kArchiveFile;
    ASSERT_GT(platform::win32::Widen(file).size(), 260u);
    // The second export merged the first's archive in.
    EXPECT_EQ(chats::BackupsIn(file).size(), 2u);

    std::string error;
    chats::SqliteDb db = chats::OpenReadOnly(file, error);
    ASSERT_TRUE(db) << error;
    // SQLite itself holds the extended form, not a name the system may cut.
    EXPECT_EQ(std::string(sqlite3_db_filename(db.get(), "main")).rfind("\\\\?\\", 0), 0u)
        << sqlite3_db_filename(db.get(), "main");
    chats::Statement count = chats::Prepare(db.get(), "SELECT count(*) FROM messages", error);
    ASSERT_TRUE(count) << error;
    ASSERT_EQ(sqlite3_step(count.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count.get(), 0), 2);

    EXPECT_EQ(chats::SqliteQuickCheck(file), "");
}

TEST_F(DeepSqlite, AJournalBesideAndTemporaryFilesWork)
{
    const std::string file = deep_ + "日志.db";
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(platform::LibraryPath(file).c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, chats::LongPathVfs());
    chats::SqliteDb db(raw);
    ASSERT_EQ(rc, SQLITE_OK) << (raw ? sqlite3_errmsg(raw) : "");
    // A rollback journal beside the file, and a sort spilled to a temporary.
    char* message = nullptr;
    const int exec =
        sqlite3_exec(db.get(),
                     "PRAGMA journal_mode=DELETE; PRAGMA temp_store=FILE; PRAGMA cache_size=2;"
                     "CREATE TABLE t (v TEXT);"
                     "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 2000) INSERT INTO t SELECT printf('%08d', 2000 - i) FROM n; COMMIT;"
                     "CREATE INDEX t_v ON t (v);",
                     nullptr, nullptr, &message);
    EXPECT_EQ(exec, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    db.reset();
    EXPECT_FALSE(platform::FileExists(file + "-journal"));
    EXPECT_EQ(chats::SqliteQuickCheck(file), "");
    std::string error;
    ASSERT_TRUE(chats::OpenReadOnly(file, error)) << error;
}

} // namespace
} // namespace quarnel
