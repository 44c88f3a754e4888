// The archive that grows across backups: each message once, the newest
// reading of it kept, the same result whatever order the backups come in,
// a fresh export on request, and an archive not ours left alone.
#include "chats/export/archive.h"
#include "chats_fixture.h"
#include "list_source.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnel::test {
namespace {

using namespace quarnel::chats;
namespace fs = std::filesystem;

constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kStart = 1704067200000; // 2024-01-01 00:00 UTC

Conversation Chat(const char* id, const char* name, ConversationKind kind = ConversationKind::Person)
{
    return {id, name, kind};
}

// Three backups of one account a month apart: each holds what the phone
// still had, so they overlap; the second renames a contact and the owner.
ListSource BackupA()
{
    ListSource s;
    s.chats.push_back({Chat("wxid_x", "小熊"),
                       {TextAt(kStart, "wxid_x", "一", "101"),
                        TextAt(kStart + kDay, "wxid_owner", "二", "102"),
                        TextAt(kStart + 2 * kDay, "wxid_x", "没有服务器编号")}});
    s.chats.push_back({Chat("wxid_y", "小鱼"), {TextAt(kStart + 3 * kDay, "wxid_y", "只在第一份里", "104")}});
    return s;
}

ListSource BackupB()
{
    ListSource s;
    s.owner.shownName = "新的我";
    Message renamed = TextAt(kStart + kDay, "wxid_owner", "二", "102");
    renamed.senderName = "新的我";
    s.chats.push_back({Chat("wxid_x", "大熊"),
                       {renamed, TextAt(kStart + 2 * kDay, "wxid_x", "没有服务器编号"),
                        TextAt(kStart + 30 * kDay, "wxid_x", "五", "105")}});
    s.chats.push_back({Chat("123@chatroom", "群", ConversationKind::Group),
                       {TextAt(kStart + 31 * kDay, "wxid_z", "六", "106")}});
    return s;
}

ListSource BackupC()
{
    ListSource s;
    s.owner.shownName = "新的我";
    s.chats.push_back({Chat("wxid_x", "大熊"),
                       {TextAt(kStart + 30 * kDay, "wxid_x", "五", "105"),
                        TextAt(kStart + 60 * kDay, "wxid_owner", "七", "107")}});
    s.chats.push_back({Chat("123@chatroom", "群", ConversationKind::Group),
                       {TextAt(kStart + 31 * kDay, "wxid_z", "六", "106"),
                        TextAt(kStart + 61 * kDay, "wxid_z", "八", "108")}});
    return s;
}

Result<ExportCounts> Export(ListSource source, const std::string& folder, const std::string& name,
                            bool merge = true)
{
    ExportOptions options{folder};
    options.zone = TimeZone::Named("UTC");
    ArchiveOptions archive;
    archive.merge = merge;
    archive.backupName = name;
    RecordingReporter reporter;
    return ExportThroughArchive(source, options, archive, reporter);
}

std::vector<std::string> Messages(const std::string& folder)
{
    return Query(folder + "/archive.sqlite",
                 "SELECT conversation, time_ms, sender_name, text, server_id, seq FROM messages ORDER BY key");
}

TEST(ChatsArchive, OverlappingBackupsInEitherOrderGiveOneArchiveAndTheSamePages)
{
    TempDir dir;
    const std::string one = dir / "one", other = dir / "other";
    for (const auto& [folder, order] :
         {std::pair{one, std::string("ABC")}, std::pair{other, std::string("CAB")}}) {
        for (char backup : order) {
            const Result<ExportCounts> counts = Export(backup == 'A'   ? BackupA()
                                                       : backup == 'B' ? BackupB()
                                                                       : BackupC(),
                                                       folder, std::string(1, backup) + ".bak");
            ASSERT_TRUE(counts.ok()) << counts.failure().message.In(Language::Chinese);
        }
    }
    // Every message of the three once, the newest backup's reading of each.
    const std::vector<std::string> rows = Messages(one);
    ASSERT_EQ(rows.size(), 8u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows, Messages(other));
    EXPECT_EQ(Query(one + "/archive.sqlite", "SELECT sender_name FROM messages WHERE server_id = '102'"),
              std::vector<std::string>{"新的我"});
    EXPECT_EQ(Query(one + "/archive.sqlite", "SELECT count(*) FROM messages WHERE text = '没有服务器编号'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(Query(one + "/archive.sqlite", "SELECT shown_name FROM conversations WHERE id = 'wxid_x'"),
              std::vector<std::string>{"大熊"});
    EXPECT_EQ(Query(one + "/archive.sqlite", "SELECT name, messages FROM backups ORDER BY newest_ms"),
              (std::vector<std::string>{"A.bak|4", "B.bak|4", "C.bak|4"}));

    // The pages, CSV, text and search, made from the merged set, are the same
    // files; what only the first backup held is there.
    std::vector<std::string> files = ListTree(one);
    EXPECT_EQ(files, ListTree(other));
    files.erase(std::remove(files.begin(), files.end(), "archive.sqlite"), files.end());
    for (const std::string& file : files)
        EXPECT_EQ(ReadFile(one + "/" + file), ReadFile(other + "/" + file)) << file;
    EXPECT_NE(ReadFile(one + "/chats/wxid_y.txt").find("只在第一份里"), std::string::npos);
    EXPECT_NE(ReadFile(one + "/index.html").find("新的我"), std::string::npos);

    // The overview names the backups and their dates, newest first.
    ASSERT_TRUE(WriteOverview(dir.Path(), dir / "top", {{"微信", "one", one + "/index.html"}},
                              Language::Chinese, TimeZone::Named("UTC"))
                    .ok());
    EXPECT_NE(
        ReadFile(dir / "top/index.html")
            .find("收录的备份：C.bak（最新消息 2024-03-02，4 条）、B.bak（最新消息 2024-02-01，4 条）、A.bak（最新"
                  "消息 2024-01-04，4 条）"),
        std::string::npos);
}

TEST(ChatsArchive, TheSameBackupAgainAddsNothingAndNoMergeStartsAfresh)
{
    TempDir dir;
    const std::string folder = dir / "account";
    ASSERT_TRUE(Export(BackupA(), folder, "A.bak").ok());
    ASSERT_TRUE(Export(BackupA(), folder, "A.bak").ok());
    EXPECT_EQ(Messages(folder).size(), 4u);
    EXPECT_EQ(Query(folder + "/archive.sqlite", "SELECT count(*) FROM backups"),
              std::vector<std::string>{"1"});

    const Result<ExportCounts> fresh = Export(BackupC(), folder, "C.bak", false);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh->messages, 4u);
    EXPECT_EQ(Messages(folder).size(), 4u);
    EXPECT_EQ(Query(folder + "/archive.sqlite", "SELECT name FROM backups"),
              std::vector<std::string>{"C.bak"});
    // Written as every file: for the owner only, nothing left beside it.
    EXPECT_EQ(fs::status(folder + "/archive.sqlite").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& file : ListTree(folder))
        EXPECT_EQ(file.find(".part"), std::string::npos) << file;
}

TEST(ChatsArchive, AFileThatIsNoArchiveOfOursIsNeitherMergedNorChanged)
{
    TempDir dir;
    const std::string folder = dir / "account";
    fs::create_directories(folder);
    for (const std::string& body : {std::string("not a database at all"), std::string()}) {
        std::string content = body;
        if (body.empty()) {
            // A real SQLite file, but another program's.
            Sql(folder + "/archive.sqlite",
                "CREATE TABLE meta (key TEXT, value TEXT); INSERT INTO meta VALUES "
                "('schema', 'someone else 9');");
            content = ReadFile(folder + "/archive.sqlite");
        } else {
            WriteFile(folder + "/archive.sqlite", content);
        }
        const Result<ExportCounts> counts = Export(BackupA(), folder, "A.bak");
        ASSERT_FALSE(counts.ok());
        EXPECT_EQ(counts.failure().message.In(Language::Chinese),
                  "“" + folder +
                      "/archive.sqlite”不是本程序能读的聊天存档，没有合并也没有改动它：请移开它，或用 "
                      "--no-merge 重新导出");
        EXPECT_EQ(ReadFile(folder + "/archive.sqlite"), content);
        fs::remove(folder + "/archive.sqlite");
    }
}

// A backup large enough that its reading runs ahead of the archive's
// writing, which fails partway through when asked to.
class LongSource : public ListSource {
public:
    explicit LongSource(int failAfter) : failAfter_(failAfter)
    {
        for (int c = 0; c < 3; ++c) {
            const std::string id = "wxid_long" + std::to_string(c);
            std::vector<Message> messages;
            for (int i = 0; i < 2000; ++i)
                messages.push_back(TextAt(kStart + i * 1000, id, "第 " + std::to_string(i) + " 条",
                                          std::to_string(c * 10000 + i)));
            chats.push_back({Chat(id.c_str(), "长"), std::move(messages)});
        }
    }
    Result<Done> Messages(const Conversation& conversation, const MessageSink& sink) override
    {
        bool broke = false;
        const Result<Done> streamed = ListSource::Messages(conversation, [&](const Message& m) {
            broke = failAfter_ >= 0 && read_++ >= failAfter_;
            return !broke && sink(m);
        });
        if (broke)
            return Failure::Failed("坏了");
        return streamed;
    }

private:
    int failAfter_;
    int read_ = 0;
};

TEST(ChatsArchive, ABackupThatFailsOrIsStoppedPartwayLeavesTheArchiveAsItWas)
{
    TempDir dir;
    const std::string folder = dir / "account";
    ASSERT_TRUE(Export(BackupA(), folder, "A.bak").ok());
    const std::string before = ReadFile(folder + "/archive.sqlite");
    const auto exportLong = [&](int failAfter, bool stop) {
        ExportOptions options{folder};
        options.zone = TimeZone::Named("UTC");
        ArchiveOptions archive;
        archive.backupName = "long.bak";
        RecordingReporter reporter;
        reporter.stop = stop;
        LongSource source(failAfter);
        return ExportThroughArchive(source, options, archive, reporter);
    };
    struct Case {
        int failAfter;
        bool stop;
        Failure::Kind kind;
        std::string says;
    };
    for (const Case& c :
         {Case{4500, false, Failure::Kind::Failed, "坏了"}, Case{-1, true, Failure::Kind::Stopped, ""}}) {
        const Result<ExportCounts> counts = exportLong(c.failAfter, c.stop);
        ASSERT_FALSE(counts.ok());
        EXPECT_EQ(counts.failure().kind, c.kind);
        EXPECT_NE(counts.failure().message.In(Language::Chinese).find(c.says), std::string::npos);
        EXPECT_EQ(ReadFile(folder + "/archive.sqlite"), before);
        for (const std::string& file : ListTree(folder))
            EXPECT_EQ(file.find(".part"), std::string::npos) << file;
    }
    // The same backup whole goes in beside the first one's messages.
    ASSERT_TRUE(exportLong(-1, false).ok());
    EXPECT_EQ(Messages(folder).size(), 6004u);
}

TEST(ChatsArchive, AStopWhileThePagesAreWrittenLeavesTheArchiveAsItWas)
{
    TempDir dir;
    const std::string folder = dir / "account";
    ASSERT_TRUE(Export(BackupA(), folder, "A.bak").ok());
    const std::string before = ReadFile(folder + "/archive.sqlite");
    ExportOptions options{folder};
    options.zone = TimeZone::Named("UTC");
    ArchiveOptions archive;
    archive.backupName = "B.bak";
    RecordingReporter reporter;
    reporter.stopAfterProgress = 0; // at the pages' first report: the archive makes none
    ListSource source = BackupB();
    const Result<ExportCounts> counts = ExportThroughArchive(source, options, archive, reporter);
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.failure().kind, Failure::Kind::Stopped);
    EXPECT_GT(reporter.progressCalls, 0);
    EXPECT_EQ(ReadFile(folder + "/archive.sqlite"), before);
    for (const std::string& file : ListTree(folder))
        EXPECT_EQ(file.find(".part"), std::string::npos) << file;
}

TEST(ChatsArchive, MergesInFoldersWhoseNamesHoldWhatAUriMustEscape)
{
    TempDir dir;
    // A backslash is a plain character of a POSIX name, and '%', '?', '#'
    // mean something in the URI the older archive is read through.
    for (const char* name : {"back\\slash", "per%41cent", "what?mode=rw", "hash#frag", "空 格"}) {
        const std::string folder = dir / name;
        ASSERT_TRUE(Export(BackupA(), folder, "A.bak").ok()) << name;
        const Result<ExportCounts> again = Export(BackupB(), folder, "B.bak");
        ASSERT_TRUE(again.ok()) << name << ": " << again.failure().message.In(Language::Chinese);
        EXPECT_EQ(Messages(folder).size(), 6u) << name;
        EXPECT_EQ(BackupsIn(folder + "/archive.sqlite").size(), 2u) << name;
    }
}

// A relative folder whose name begins as an address does ("file:") is
// still that folder, not an address SQLite would read it as.
TEST(ChatsArchive, ARelativeFolderNamedLikeAnAddressIsThatFolder)
{
    TempDir dir;
    struct WorkIn {
        fs::path was = fs::current_path();
        explicit WorkIn(const std::string& folder) { fs::current_path(folder); }
        ~WorkIn() { fs::current_path(was); }
    } workIn(dir.Path());
    fs::create_directories("file:rel");
    ASSERT_TRUE(Export(BackupA(), "file:rel", "A.bak").ok());
    const Result<ExportCounts> again = Export(BackupB(), "file:rel", "B.bak");
    ASSERT_TRUE(again.ok()) << again.failure().message.In(Language::Chinese);
    EXPECT_EQ(BackupsIn(dir / "file:rel/archive.sqlite").size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "rel"));
}

// A backup read on several sources at once: enough conversations for the
// lanes to take turns, one of them (about 10 MiB) more than a lane holds
// ahead of the writer, and faces that several conversations share. Reading
// `failIn` fails partway.
class WideSource final : public ListSource {
public:
    explicit WideSource(std::string failIn = {}) : failIn_(std::move(failIn))
    {
        for (int c = 0; c < 7; ++c) {
            const std::string id = "wxid_w" + std::to_string(c);
            const int count = c == 2 ? 640 : 50 + 30 * c;
            std::vector<Message> messages;
            for (int i = 0; i < count; ++i) {
                const std::string sender = i % 3 == 0 ? "wxid_owner" : "wxid_w" + std::to_string((c + i) % 7);
                std::string text = "第 " + std::to_string(i) + " 条";
                if (c == 2)
                    text.append(16 * 1024, 'x');
                // Every other message without a server id: keyed by content.
                messages.push_back(TextAt(kStart + i * 1000 + c, sender, text,
                                          i % 2 ? std::to_string(c * 100000 + i) : std::string()));
            }
            chats.push_back({Chat(id.c_str(), "宽"), std::move(messages)});
        }
    }
    std::string FaceOf(std::string_view id) override
    {
        return id.starts_with("wxid_w") ? "/faces/" + std::string(id) + ".png" : std::string();
    }
    Result<Done> Messages(const Conversation& conversation, const MessageSink& sink) override
    {
        if (conversation.id != failIn_)
            return ListSource::Messages(conversation, sink);
        int left = 20;
        (void)ListSource::Messages(conversation, [&](const Message& m) { return left-- > 0 && sink(m); });
        return Failure::Failed("坏了");
    }

private:
    std::string failIn_;
};

// Every table's rows in the order they were written.
std::vector<std::string> Dump(const std::string& db)
{
    std::vector<std::string> rows;
    for (const char* table : {"meta", "backups", "conversations", "faces", "messages"})
        for (std::string& row : Query(db, std::string("SELECT * FROM ") + table + " ORDER BY rowid"))
            rows.push_back(table + (": " + row));
    return rows;
}

TEST(ChatsArchive, ABackupReadOnSeveralSourcesGivesTheSameArchiveAndPages)
{
    TempDir dir;
    const auto exportInto = [](const std::string& folder, const SourceFactory& more, const std::string& name) {
        ExportOptions options{folder};
        options.zone = TimeZone::Named("UTC");
        ArchiveOptions archive;
        archive.backupName = name;
        RecordingReporter reporter;
        WideSource source;
        return ExportThroughArchive(source, more, options, archive, reporter);
    };
    const SourceFactory copies = [] {
        return Result<std::unique_ptr<ChatSource>>(std::make_unique<WideSource>());
    };
    const SourceFactory none = [] { return Result<std::unique_ptr<ChatSource>>(Failure::Failed("不开")); };
    // A first export and a merge into an older archive, with sources to
    // spare and with none to be had.
    for (const bool older : {false, true}) {
        const std::string alone = dir / (older ? "alone-older" : "alone");
        if (older) {
            ASSERT_TRUE(Export(BackupA(), alone, "A.bak").ok());
        }
        ASSERT_TRUE(exportInto(alone, nullptr, "wide.bak").ok());
        const std::vector<std::string> rows = Dump(alone + "/archive.sqlite");
        ASSERT_EQ(Query(alone + "/archive.sqlite", "SELECT count(*) FROM messages"),
                  std::vector<std::string>{older ? "1514" : "1510"});
        ASSERT_EQ(Query(alone + "/archive.sqlite", "SELECT count(*) FROM faces"),
                  std::vector<std::string>{"7"});
        for (const auto& [name, more] : {std::pair{"copies", copies}, std::pair{"none", none}}) {
            const std::string folder = alone + "-" + name;
            if (older) {
                ASSERT_TRUE(Export(BackupA(), folder, "A.bak").ok());
            }
            const Result<ExportCounts> counts = exportInto(folder, more, "wide.bak");
            ASSERT_TRUE(counts.ok()) << counts.failure().message.In(Language::Chinese);
            EXPECT_EQ(Dump(folder + "/archive.sqlite"), rows) << folder;
            for (const std::string& file : ListTree(alone)) {
                if (file != "archive.sqlite") {
                    EXPECT_EQ(ReadFile(folder + "/" + file), ReadFile(alone + "/" + file))
                        << folder << ": " << file;
                }
            }
        }
    }
}

TEST(ChatsArchive, AConversationThatFailsOnAnotherSourceLeavesTheArchiveAsItWas)
{
    TempDir dir;
    const std::string folder = dir / "account";
    ASSERT_TRUE(Export(BackupA(), folder, "A.bak").ok());
    const std::string before = ReadFile(folder + "/archive.sqlite");
    // The first source reads the first conversation; another, which fails
    // in wxid_w1, the second.
    const SourceFactory failing = [] {
        return Result<std::unique_ptr<ChatSource>>(std::make_unique<WideSource>("wxid_w1"));
    };
    ExportOptions options{folder};
    options.zone = TimeZone::Named("UTC");
    ArchiveOptions archive;
    archive.backupName = "wide.bak";
    RecordingReporter reporter;
    WideSource source;
    const Result<ExportCounts> counts = ExportThroughArchive(source, failing, options, archive, reporter);
    ASSERT_FALSE(counts.ok());
    EXPECT_NE(counts.failure().message.In(Language::Chinese).find("坏了"), std::string::npos);
    EXPECT_EQ(ReadFile(folder + "/archive.sqlite"), before);
    for (const std::string& file : ListTree(folder))
        EXPECT_EQ(file.find(".part"), std::string::npos) << file;
}

// An archive written before the order index, the 16 KiB pages and the
// incremental vacuum came merges as one of today's does.
TEST(ChatsArchive, AnArchiveOfAnEarlierLayoutMergesAsTodaysDoes)
{
    TempDir dir;
    const std::string now = dir / "now", earlier = dir / "earlier";
    for (const std::string& folder : {now, earlier}) {
        ASSERT_TRUE(Export(BackupA(), folder, "A.bak").ok());
        ASSERT_TRUE(Export(BackupC(), folder, "C.bak").ok());
    }
    Sql(earlier + "/archive.sqlite",
        "DROP INDEX messages_in_order; PRAGMA auto_vacuum=NONE; PRAGMA page_size=4096; VACUUM;");
    ASSERT_EQ(Query(earlier + "/archive.sqlite", "PRAGMA page_size"), std::vector<std::string>{"4096"});
    // B is newer than A and older than C: it takes over A's readings and
    // yields to C's.
    for (const std::string& folder : {now, earlier}) {
        const Result<ExportCounts> counts = Export(BackupB(), folder, "B.bak");
        ASSERT_TRUE(counts.ok()) << counts.failure().message.In(Language::Chinese);
    }
    EXPECT_EQ(Dump(earlier + "/archive.sqlite"), Dump(now + "/archive.sqlite"));
    EXPECT_EQ(Query(earlier + "/archive.sqlite",
                    "SELECT server_id, seq, sender_name FROM messages WHERE server_id "
                    "IN ('102', '105') ORDER BY server_id"),
              (std::vector<std::string>{"102|1|新的我", "105|1|名字 wxid_x"}));
    for (const std::string& file : ListTree(now)) {
        if (file != "archive.sqlite") {
            EXPECT_EQ(ReadFile(earlier + "/" + file), ReadFile(now + "/" + file)) << file;
        }
    }
}

// Each field of a message goes into the archive and comes back as it was:
// a quote with empty parts beside none at all (NULL), and a text far longer
// than what the backup's readers hand over at a time; the first two where
// rows go in several at once, the others one by one.
TEST(ChatsArchive, EveryFieldOfAMessageGoesInAndComesBackAsItWas)
{
    TempDir dir;
    const std::string folder = dir / "account";
    Message quoting = TextAt(kStart, "wxid_x", "回", "201");
    quoting.kind = MessageKind::Quote;
    quoting.quoted = QuotedMessage{};
    Message place = TextAt(kStart + 1, "wxid_owner", std::string(300 * 1024, 'y') + "尾", "202");
    place.kind = MessageKind::Location;
    place.rawType = 48;
    place.title = "地方";
    place.url = "https://example.com/map";
    place.durationMs = 7;
    place.sizeBytes = 1ull << 40;
    place.latitude = 31.25;
    place.longitude = -121.5;
    place.mediaPath = folder + "/image2/a.jpg";
    place.thumbnailPath = folder + "/image2/th_a";
    Message plain = TextAt(kStart + 2, "wxid_x", "没有引用");
    std::vector<Message> messages;
    for (int i = 0; i < 14; ++i)
        messages.push_back(TextAt(kStart - 100 + i, "wxid_x", "先", std::to_string(100 + i)));
    messages.insert(messages.end(), {quoting, place, plain});
    ListSource source;
    source.chats.push_back({Chat("wxid_x", "小熊"), messages});
    source.chats.push_back({Chat("wxid_y", "小鱼"), {TextAt(kStart + 3, "wxid_y", "后面的", "203")}});
    ASSERT_TRUE(Export(source, folder, "Q.bak").ok());

    EXPECT_EQ(
        Query(folder + "/archive.sqlite",
              "SELECT seq, source_id, server_id, sent, sender_id, kind, raw_type, length(text), substr(text, -1), "
              "title, url, duration_ms, size_bytes, latitude, longitude, quoted, quote(quoted_sender), "
              "quote(quoted_text), media, thumbnail FROM messages WHERE seq > 14 ORDER BY seq"),
        (std::vector<std::string>{
            "15|201|201|0|wxid_x|quote|0|1|回|||0|0|0.0|0.0|1|''|''||",
            "16|202|202|1|wxid_owner|location|48|307201|尾|地方|https://example.com/map|7|1099511627776|31.25|"
            "-121.5|0|NULL|NULL|image2/a.jpg|image2/th_a",
            "17|1704067200002||0|wxid_x|text|0|4|用|||0|0|0.0|0.0|0|NULL|NULL||",
            "18|203|203|0|wxid_y|text|0|3|的|||0|0|0.0|0.0|0|NULL|NULL||"}));

    // Written in the backup's order.
    EXPECT_EQ(Query(folder + "/archive.sqlite", "SELECT count(*) FROM messages WHERE rowid <> seq"),
              std::vector<std::string>{"0"});

    Result<std::unique_ptr<ChatSource>> archive = OpenArchive(folder + "/archive.sqlite", Language::Chinese);
    ASSERT_TRUE(archive.ok());
    std::vector<Message> back;
    ASSERT_TRUE((*archive)->Messages(Chat("wxid_x", ""), [&](const Message& m) {
        back.push_back(m);
        return true;
    }));
    ASSERT_EQ(back.size(), 17u);
    EXPECT_EQ(back[15].text, place.text);
    EXPECT_EQ(back[15].mediaPath, place.mediaPath);
    EXPECT_TRUE(back[14].quoted.has_value());
    EXPECT_FALSE(back[16].quoted.has_value());
}

// A source may tell its newest message before streaming; a wrong word must
// not reach the archive, whose rows carry the newest message that streamed.
class TellingSource final : public ListSource {
public:
    TellingSource(ListSource s, std::optional<std::int64_t> told) : ListSource(std::move(s)), told_(told) {}
    std::optional<std::int64_t> NewestMs() override { return told_; }

private:
    std::optional<std::int64_t> told_;
};

TEST(ChatsArchive, EveryRowCarriesItsBackupsNewestMessageWhateverTheSourceTold)
{
    const std::int64_t newest = kStart + 31 * kDay;
    const std::string seen = std::to_string(newest);
    for (const std::optional<std::int64_t> told :
         {std::optional<std::int64_t>(newest), std::optional<std::int64_t>(newest - 1),
          std::optional<std::int64_t>(newest + kDay), std::optional<std::int64_t>()}) {
        TempDir dir;
        const std::string folder = dir / "account";
        TellingSource source(BackupB(), told);
        ExportOptions options{folder};
        options.zone = TimeZone::Named("UTC");
        ArchiveOptions archive;
        archive.backupName = "B.bak";
        RecordingReporter reporter;
        ASSERT_TRUE(ExportThroughArchive(source, options, archive, reporter).ok());
        const std::string db = folder + "/archive.sqlite";
        EXPECT_EQ(Query(db, "SELECT DISTINCT seen_ms FROM messages"), std::vector<std::string>{seen});
        EXPECT_EQ(Query(db, "SELECT newest_ms FROM backups"), std::vector<std::string>{seen});
    }
}

} // namespace
} // namespace quarnel::test
