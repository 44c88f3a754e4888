// The walk over a tar file with each kind's plan, on real tars made by the
// sample maker.
#include "archive/stream_extract.h"
#include "platform/files.h"
#include "report/messages.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnel {
namespace {

using test::Exists;
using test::ListTree;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An entry of a test tar: a path with '/', then its bytes; a path ending in
// '/' is a folder entry. `size` > 0 asks for that many pattern bytes instead.
struct Entry {
    std::string path;
    std::string data;
    std::size_t size = 0;
};

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void MakeTar(const std::string& tarPath, const std::vector<Entry>& entries)
{
    std::string json = "[";
    for (const auto& e : entries) {
        if (json.size() > 1)
            json += ',';
        json += "[" + JsonText(e.path) + "," + JsonText(e.data) + "," + std::to_string(e.size) + "]";
    }
    json += "]";
    test::Python("import json, quarnel_samples as s\n"
                 "rows = json.loads(sys.argv[2])\n"
                 "s.make_tar(sys.argv[1], [(p, None if p.endswith('/') else (n or d.encode()))"
                 " for p, d, n in rows])\n",
                 {tarPath, json});
}

std::string Backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// What the walk tells its job: its lines, and progress.
class Capture final : public StageReporter {
public:
    void Log(const UserMessage& line) override { lines.push_back(line.In(Language::Chinese)); }
    void Progress(const UserMessage&, std::uint64_t done, std::uint64_t total) override
    {
        ++progressCalls;
        lastDone = done;
        lastTotal = total;
    }
    bool StopRequested() const override { return stop; }

    std::vector<std::string> lines;
    int progressCalls = 0;
    std::uint64_t lastDone = 0, lastTotal = 0;
    bool stop = false;
};

// A kind's plan, as the walk meets it when the tar's first file item tells
// that kind.
struct KindPlan {
    const char* name;
    std::string leaf;
    BackupKind kind;
    std::string item;    // a tar path this plan takes
    std::string written; // where that item lands below the root
    std::string untaken; // a tar path that tells the kind but is passed over
};

void PrintTo(const KindPlan& r, std::ostream* os)
{
    *os << r.name;
}

const KindPlan kPlans[] = {
    {"wx", "微信备份", BackupKind::WeChat, "apps/com.tencent.mm/r/MicroMsg/0123abcd/EnMicroMsg.db",
     "MicroMsg/0123abcd/EnMicroMsg.db", "apps/com.tencent.mm/sp/other_prefs.xml"},
    {"wx_oppo", "微信备份", BackupKind::WeChatOppo, "com.tencent.mm/MicroMsg/0123abcd/EnMicroMsg.db",
     "com.tencent.mm/MicroMsg/0123abcd/EnMicroMsg.db", "com.tencent.mm/MicroMsg/sns/photo.jpg"},
    {"qq", "QQ备份", BackupKind::QQ, "apps/com.tencent.mobileqq/db/123456.db", "databases/123456.db",
     "apps/com.tencent.mobileqq/_manifest"},
    {"qq_oppo", "QQ备份", BackupKind::QQOppo, "com.tencent.mobileqq/files/kc", "files/kc",
     "com.tencent.mobileqq/databases/123456.db-wal"},
};

const KindPlan& PlanNamed(const std::string& name)
{
    for (const auto& r : kPlans)
        if (r.name == name)
            return r;
    throw std::logic_error("no plan " + name);
}

// One run: the log lines, and the failure or what was written.
struct Outcome {
    std::vector<std::string> log;
    bool failed = false;
    Failure::Kind kind = Failure::Kind::Failed;
    std::string error;
    Extraction extraction;
};

Outcome WalkTar(const KindPlan& r, const std::string& tar, const std::string& out)
{
    Capture capture;
    Outcome o;
    const BackupKind kind = r.kind;
    Result<StreamExtraction> result = ExtractFromTarFile(
        tar, out, [kind](BackupKind k) { return k == kind; }, capture);
    if (result) {
        EXPECT_EQ(result->kind, kind);
        o.extraction = result->extraction;
    } else {
        o.failed = true;
        o.kind = result.failure().kind;
        o.error = result.failure().message.In(Language::Chinese);
    }
    o.log = capture.lines;
    return o;
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------
// Selection and placement: item path -> taken? -> written as.

struct Row {
    std::string item;    // tar path; ending in '/' for a folder entry
    std::string written; // below the output root; empty: passed over
    bool leaves = false; // taken but for a ".." part: skipped and said
};

void ExpectTable(const KindPlan& r, const std::vector<Row>& rows)
{
    TempDir dir("quarnel-table");
    const std::string tar = dir / "in.tar";
    std::vector<Entry> entries;
    for (const auto& row : rows)
        entries.push_back({row.item, "bytes of " + row.item});
    ASSERT_NO_FATAL_FAILURE(MakeTar(tar, entries));

    const Outcome o = WalkTar(r, tar, dir.Path());
    ASSERT_FALSE(o.failed) << o.error;

    const std::string root = dir.Path() + "/" + r.leaf + "/";
    std::vector<std::string> expectedLog;
    std::map<std::string, std::string> expectedFiles; // the later item wins
    std::size_t skipped = 0;
    for (const auto& row : rows) {
        if (row.leaves) {
            expectedLog.push_back("已跳过“" + Backslashed(row.item) +
                                  "”：它的路径含有“..”，会写到输出文件夹之外");
            ++skipped;
        }
        if (row.written.empty())
            continue;
        expectedLog.push_back(Backslashed(row.item));
        expectedFiles[row.written] = "bytes of " + row.item;
    }
    EXPECT_EQ(o.log, expectedLog);
    EXPECT_EQ(o.extraction.root, root);
    EXPECT_EQ(o.extraction.files.size(), expectedLog.size() - skipped);
    EXPECT_EQ(o.extraction.skipped, skipped);

    std::vector<std::string> expectedTree;
    for (const auto& [path, bytes] : expectedFiles)
        expectedTree.push_back(path);
    ASSERT_EQ(ListTree(root), expectedTree);
    for (const auto& [path, bytes] : expectedFiles)
        EXPECT_EQ(ReadFile(root + path), bytes) << path;
}

// An account folder as the app names it: md5("mm" + uin).
const std::string kAccount = "8c6823a0ac2e55ed3a3832bb7610d5e1";

TEST(ExtractTable, WeChatXiaomiLayout)
{
    const std::string mm = "apps/com.tencent.mm/r/MicroMsg/";
    ExpectTable(
        PlanNamed("wx"),
        {
            {mm + "0123abcd/", ""},
            {mm + "0123abcd/EnMicroMsg.db", "MicroMsg/0123abcd/EnMicroMsg.db"},
            {mm + "0123abcd/EnMicroMsg.db-journal", "MicroMsg/0123abcd/EnMicroMsg.db-journal"},
            {mm + "0123abcd/EnMicroMsg.db.ini", "MicroMsg/0123abcd/EnMicroMsg.db.ini"},
            {mm + "systemInfo.cfg", "MicroMsg/systemInfo.cfg"},
            {mm + "systemInfo.cfg.bak", "MicroMsg/systemInfo.cfg.bak"},
            {mm + "CompatibleInfo.cfg", "MicroMsg/CompatibleInfo.cfg"},
            // Everything below a folder whose name holds a wanted name.
            {mm + "0123abcd/EnMicroMsg.db.d/part1", "MicroMsg/0123abcd/EnMicroMsg.db.d/part1"},
            {mm + "0123abcd/enmicromsg.db", ""},
            // The media the pages link, below an account folder of 32 hex digits,
            // wherever the phone kept them; nothing else of the account's.
            {mm + kAccount + "/image2/ab/cd/photo.jpg", "MicroMsg/" + kAccount + "/image2/ab/cd/photo.jpg"},
            {mm + kAccount + "/image2/ab/cd/th_abcd", "MicroMsg/" + kAccount + "/image2/ab/cd/th_abcd"},
            {mm + kAccount + "/voice2/12/34/msg_1.amr", "MicroMsg/" + kAccount + "/voice2/12/34/msg_1.amr"},
            {mm + kAccount + "/video/v1.mp4", "MicroMsg/" + kAccount + "/video/v1.mp4"},
            {"shared/0/tencent/MicroMsg/" + kAccount + "/video/v1.jpg",
             "MicroMsg/" + kAccount + "/video/v1.jpg"},
            {mm + kAccount + "/avatar/ab/cd/user_ab.png", "MicroMsg/" + kAccount + "/avatar/ab/cd/user_ab.png"},
            {mm + kAccount + "/emoji/0123abcd", "MicroMsg/" + kAccount + "/emoji/0123abcd"},
            {mm + kAccount + "/sns/photo.jpg", ""},
            {mm + kAccount + "/image2x/photo.jpg", ""},
            {mm + "0123abcd/image2/ab/photo.jpg", ""},
            {mm + "image2/ab/photo.jpg", ""},
            {"apps/com.tencent.mm/sp/EnMicroMsg.db", ""},
            // What the key is made from, in folders named for what they hold.
            {mm + "0123abcd/EnMicroMsg.db-wal", "MicroMsg/0123abcd/EnMicroMsg.db-wal"},
            {"apps/com.tencent.mm/sp/system_config_prefs.xml", "shared_prefs/system_config_prefs.xml"},
            {"apps/com.tencent.mm/sp/DENGTA_META.xml", "shared_prefs/DENGTA_META.xml"},
            {"apps/com.tencent.mm/sp/other_prefs.xml", ""},
            {"apps/com.tencent.mm/f/KeyInfo.bin", "files/KeyInfo.bin"},
            {"apps/com.tencent.mm/r/KeyInfo.bin", ""},
            {"apps/other/sp/system_config_prefs.xml", ""},
            {"MicroMsg/systemInfo.cfg", ""},
            // The marker's first occurrence sets the cut.
            {mm + "x/MicroMsg/EnMicroMsg.db", "MicroMsg/x/MicroMsg/EnMicroMsg.db"},
            // ".." counts only in the part that is kept.
            {mm + "y/../EnMicroMsg.db", "", true},
            {"apps/../r/MicroMsg/z/EnMicroMsg.db", "MicroMsg/z/EnMicroMsg.db"},
            {mm + "账号一/EnMicroMsg.db", "MicroMsg/账号一/EnMicroMsg.db"},
            {mm + "账号一/聊天EnMicroMsg.db备份", "MicroMsg/账号一/聊天EnMicroMsg.db备份"},
            // Same output file: both logged, the later wins.
            {"apps/com.tencent.mm/r2/MicroMsg/0123abcd/EnMicroMsg.db", "MicroMsg/0123abcd/EnMicroMsg.db"},
        });
}

TEST(ExtractTable, WeChatOppoLayout)
{
    ExpectTable(PlanNamed("wx_oppo"),
                {
                    {"com.tencent.mm/", ""},
                    {"com.tencent.mm/MicroMsg/0123abcd/EnMicroMsg.db",
                     "com.tencent.mm/MicroMsg/0123abcd/EnMicroMsg.db"},
                    {"com.tencent.mm/MicroMsg/systemInfo.cfg", "com.tencent.mm/MicroMsg/systemInfo.cfg"},
                    {"com.tencent.mm/MicroMsg/CompatibleInfo.cfg",
                     "com.tencent.mm/MicroMsg/CompatibleInfo.cfg"},
                    {"MicroMsg/systemInfo.cfg", "MicroMsg/systemInfo.cfg"},
                    {"apps/com.tencent.mm/r/MicroMsg/0123abcd/EnMicroMsg.db",
                     "apps/com.tencent.mm/r/MicroMsg/0123abcd/EnMicroMsg.db"},
                    {"com.tencent.mm/shared_prefs/auth_info_key_prefs.xml",
                     "com.tencent.mm/shared_prefs/auth_info_key_prefs.xml"},
                    {"com.tencent.mm/shared_prefs/other.xml", ""},
                    {"com.tencent.mm/files/KeyInfo.bin", "com.tencent.mm/files/KeyInfo.bin"},
                    {"com.tencent.mm/MicroMsg/0123abcd/EnMicroMsg.db-wal",
                     "com.tencent.mm/MicroMsg/0123abcd/EnMicroMsg.db-wal"},
                    {"com.tencent.mm/MicroMsg/" + kAccount + "/image2/ab/cd/photo.jpg",
                     "com.tencent.mm/MicroMsg/" + kAccount + "/image2/ab/cd/photo.jpg"},
                    {"com.tencent.mm/MicroMsg/" + kAccount + "/voice2/12/34/msg_1.amr",
                     "com.tencent.mm/MicroMsg/" + kAccount + "/voice2/12/34/msg_1.amr"},
                    {"com.tencent.mm/MicroMsg/" + kAccount + "/sns/photo.jpg", ""},
                    {"com.tencent.mm/EnMicroMsg.db", ""},
                    {"com.tencent.mm/MicroMsg/../EnMicroMsg.db", "", true},
                    {"../MicroMsg/EnMicroMsg.db", "", true},
                    {"微信/MicroMsg/中文目录/EnMicroMsg.db", "微信/MicroMsg/中文目录/EnMicroMsg.db"},
                });
}

TEST(ExtractTable, QQXiaomiLayout)
{
    const std::string qq = "apps/com.tencent.mobileqq/";
    ExpectTable(PlanNamed("qq"),
                {
                    {qq + "db/", ""},
                    {qq + "db/123456.db", "databases/123456.db"},
                    {qq + "db/123456.db-journal", ""},
                    {qq + "db/123456789.db", "databases/123456789.db"},
                    {qq + "f/kc", "files/kc"},
                    {qq + "f/imei", "files/imei"},
                    {qq + "f/a.txt", "files/a.txt"},
                    {qq + "f/abcdef", ""},
                    {qq + "f/abcdef.dbx", "files/abcdef.dbx"},
                    {qq + "_manifest", ""},
                    // The slow table, and the NT format's uid files and database folders,
                    // each account's kept apart.
                    {qq + "db/slowtable_123456.db", "databases/slowtable_123456.db"},
                    {qq + "f/uid/123456###u_abcdef", "files/uid/123456###u_abcdef"},
                    {qq + "db/nt_db/nt_qq_aaa/nt_msg.db", "databases/nt_db/nt_qq_aaa/nt_msg.db"},
                    {qq + "db/nt_db/nt_qq_aaa/nt_msg.db-wal", "databases/nt_db/nt_qq_aaa/nt_msg.db-wal"},
                    {qq + "db/nt_db/nt_qq_aaa/nt_msg.db-shm", ""},
                    {qq + "db/nt_db/nt_qq_bbb/nt_msg.db", "databases/nt_db/nt_qq_bbb/nt_msg.db"},
                    {"apps/other/db/nt_db/nt_qq_ccc/nt_msg.db", ""},
                    {qq + "sp/a.db", ""},
                    {qq + "a-b/f/kc", ""},
                    {"apps/other/db/1.db", ""},
                    // Short is counted in bytes: two CJK characters are six.
                    {qq + "f/中", "files/中"},
                    {qq + "f/中文", ""},
                    // Passed on "\f\" alone, so it lands in files.
                    {qq + "r/f/x.db", "files/x.db"},
                    // Flat: the later kc wins.
                    {qq + "r/app_x/f/kc", "files/kc"},
                });
}

TEST(ExtractTable, QQOppoLayout)
{
    const std::string qq = "com.tencent.mobileqq/";
    ExpectTable(PlanNamed("qq_oppo"),
                {
                    {qq, ""},
                    {qq + "databases/123456.db", "databases/123456.db"},
                    {qq + "databases/123456.db-wal", ""},
                    {qq + "files/kc", "files/kc"},
                    {qq + "databases/slowtable_123456.db", "databases/slowtable_123456.db"},
                    {qq + "files/uid/123456###u_abcdef", "files/uid/123456###u_abcdef"},
                    {qq + "databases/nt_db/nt_qq_aaa/nt_msg.db", "databases/nt_db/nt_qq_aaa/nt_msg.db"},
                    {qq + "databases/nt_db/nt_qq_aaa/nt_msg.db-wal", "databases/nt_db/nt_qq_aaa/nt_msg.db-wal"},
                    {qq + "databases/nt_db/nt_qq_bbb/nt_msg.db", "databases/nt_db/nt_qq_bbb/nt_msg.db"},
                    {qq + "profiles/imei", "files/imei"},
                    {qq + "databases/files/x.db", "databases/x.db"},
                    {"other.app/files/ab", "files/ab"},
                    {qq + "shared_prefs/a.db", ""},
                    {qq + "files/abcdef", ""},
                    {qq + "files/聊天记录.db", "files/聊天记录.db"},
                });
}

// ---------------------------------------------------------------------------
// Behaviours every plan shares, each with its own layout.

class PlanTest : public ::testing::TestWithParam<KindPlan> {
protected:
    const KindPlan& R() const { return GetParam(); }
    std::string Root() const { return dir.Path() + "/" + R().leaf + "/"; }
    std::string Tar() const { return dir / "in.tar"; }
    void MakeItemTar(std::size_t size = 0)
    {
        ASSERT_NO_FATAL_FAILURE(MakeTar(Tar(), {{R().item, "new bytes", size}}));
    }
    void ExpectFailed(const Outcome& o, const std::vector<std::string>& linesBefore,
                      const std::string& errorStart)
    {
        EXPECT_TRUE(o.failed);
        EXPECT_EQ(o.log, linesBefore);
        EXPECT_TRUE(StartsWith(o.error, errorStart)) << o.error;
        EXPECT_TRUE(Exists(Tar())) << "the tar is the job's to remove";
    }

    TempDir dir{"quarnel-extract"};
};

TEST_P(PlanTest, NothingTakenStillMakesTheFolder)
{
    ASSERT_NO_FATAL_FAILURE(MakeTar(Tar(), {{"misc/", ""}, {"misc/readme.txt", "x"}, {R().untaken, "y"}}));
    const Outcome o = WalkTar(R(), Tar(), dir.Path()); // no trailing separator
    EXPECT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.log, std::vector<std::string>{});
    EXPECT_EQ(o.extraction.root, Root());
    EXPECT_TRUE(platform::DirectoryExists(Root()));
    EXPECT_TRUE(ListTree(Root()).empty());
    EXPECT_TRUE(Exists(Tar()));
}

TEST_P(PlanTest, ReplacesAnExistingFile)
{
    ASSERT_NO_FATAL_FAILURE(MakeItemTar());
    ASSERT_TRUE(platform::ForceDirectories(platform::FolderPart(Root() + R().written)));
    WriteFile(Root() + R().written, "old bytes, longer than the new ones");
    const Outcome o = WalkTar(R(), Tar(), dir.Path() + "/");
    EXPECT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.log, std::vector<std::string>{Backslashed(R().item)});
    EXPECT_EQ(ReadFile(Root() + R().written), "new bytes");
    EXPECT_EQ(ListTree(Root()), std::vector<std::string>{R().written});
    // What the manifest tells: size, content and that an older file went.
    ASSERT_EQ(o.extraction.files.size(), 1u);
    const WrittenFile& f = o.extraction.files[0];
    EXPECT_EQ(f.path, Root() + R().written);
    EXPECT_EQ(f.size, 9u);
    EXPECT_TRUE(f.replacedOlder);
    // sha256("new bytes")
    EXPECT_EQ(f.sha256, "11e2defd59f47c7f2aac84d6a5d6747e98e785afffb72c8bb7b05ec74e1d663c");
}

TEST_P(PlanTest, ReplacesALinkAtTheFileAndLeavesItsTarget)
{
    ASSERT_NO_FATAL_FAILURE(MakeItemTar());
    const std::string outside = dir / "outside.txt";
    WriteFile(outside, "not ours");
    ASSERT_TRUE(platform::ForceDirectories(platform::FolderPart(Root() + R().written)));
    ASSERT_EQ(::symlink(outside.c_str(), (Root() + R().written).c_str()), 0);

    const Outcome o = WalkTar(R(), Tar(), dir.Path());
    EXPECT_FALSE(o.failed) << o.error;
    EXPECT_EQ(ReadFile(outside), "not ours");
    struct stat st {};
    ASSERT_EQ(::lstat((Root() + R().written).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(Root() + R().written), "new bytes");
}

TEST_P(PlanTest, NeverWritesThroughALinkedFolder)
{
    // A link at the first level below the root, and at the item's own folder.
    const std::string written = R().written;
    const std::string levels[] = {written.substr(0, written.find('/')), written.substr(0, written.rfind('/'))};
    for (const auto& level : levels) {
        SCOPED_TRACE(level);
        TempDir run("quarnel-link");
        const std::string tar = run / "in.tar";
        ASSERT_NO_FATAL_FAILURE(MakeTar(tar, {{R().item, "new bytes"}}));
        const std::string elsewhere = run / "elsewhere";
        const std::string root = run.Path() + "/" + R().leaf + "/";
        ASSERT_TRUE(platform::ForceDirectories(elsewhere));
        ASSERT_TRUE(platform::ForceDirectories(platform::FolderPart(root + level)));
        ASSERT_EQ(::symlink(elsewhere.c_str(), (root + level).c_str()), 0);

        const Outcome o = WalkTar(R(), tar, run.Path());
        // One item that cannot go where it must is skipped, not the end.
        EXPECT_FALSE(o.failed) << o.error;
        EXPECT_EQ(o.extraction.skipped, 1u);
        EXPECT_EQ(o.log,
                  (std::vector<std::string>{Backslashed(R().item),
                                            "已跳过“" + Backslashed(R().item) + "”：无法创建文件夹“" + root +
                                                level + "/”：那里是一个符号链接，文件从不经由链接写出。"}));
        EXPECT_TRUE(test::ListFolder(elsewhere).empty());
    }
}

TEST_P(PlanTest, ItemThatCannotBeWrittenIsSkippedAndTheOthersAreWritten)
{
    // A name too long for the file system, between two good items (names
    // every plan takes).
    std::string longItem = R().item;
    longItem.replace(longItem.rfind('/') + 1, std::string::npos, std::string(300, 'n') + "EnMicroMsg.db");
    std::string goodItem = R().item;
    goodItem.replace(goodItem.rfind('/') + 1, std::string::npos, "goodEnMicroMsg.db");
    ASSERT_NO_FATAL_FAILURE(MakeTar(Tar(), {{R().item, "a"}, {longItem, "b"}, {goodItem, "c"}}));

    const Outcome o = WalkTar(R(), Tar(), dir.Path());
    EXPECT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.extraction.skipped, 1u);
    ASSERT_EQ(o.log.size(), 4u) << testing::PrintToString(o.log);
    EXPECT_EQ(o.log[1], Backslashed(longItem));
    EXPECT_TRUE(StartsWith(o.log[2], "已跳过“" + Backslashed(longItem) + "”：")) << o.log[2];
    EXPECT_NE(o.log[2].find("名字太长"), std::string::npos) << o.log[2];
    EXPECT_EQ(o.log[3], Backslashed(goodItem));
    EXPECT_EQ(o.extraction.files.size(), 2u);
    EXPECT_EQ(ReadFile(Root() + R().written), "a");
}

TEST_P(PlanTest, FileWhereAFolderMustGoSkipsTheItem)
{
    ASSERT_NO_FATAL_FAILURE(MakeItemTar());
    const std::string first = R().written.substr(0, R().written.find('/'));
    ASSERT_TRUE(platform::MakeDirectory(dir.Path() + "/" + R().leaf));
    WriteFile(Root() + first, "in the way");
    const Outcome o = WalkTar(R(), Tar(), dir.Path());
    EXPECT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.extraction.skipped, 1u);
    ASSERT_EQ(o.log.size(), 2u);
    EXPECT_EQ(o.log[1], "已跳过“" + Backslashed(R().item) + "”：无法创建文件夹“" + Root() + first +
                            "/”：路径上有一个文件占了文件夹的位置");
    EXPECT_EQ(ReadFile(Root() + first), "in the way");
}

// Runs `body` with a file size limit, which binds root too: a write past it
// fails with EFBIG.
template <class Body>
void WithFileSizeLimit(rlim_t limit, Body body)
{
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    body();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

TEST_P(PlanTest, ItemFailingMidwayKeepsTheOldFileAndLeavesNoTemporary)
{
    ASSERT_TRUE(platform::ForceDirectories(platform::FolderPart(Root() + R().written)));
    WriteFile(Root() + R().written, "old bytes");
    const struct {
        const char* way;
        bool cutTar;       // else: the disk refuses to grow the file
        std::string error; // how the error line starts
    } ways[] = {
        {"write fails", false, "提取失败：无法写入文件“" + Root() + R().written + "”：磁盘空间不足"},
        {"tar cut inside the item", true, "备份不完整（数据在结尾之前被截断），没有写出完整的文件。"},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ASSERT_NO_FATAL_FAILURE(MakeItemTar(1 << 20));
        Outcome o;
        if (w.cutTar) {
            ASSERT_EQ(::truncate(Tar().c_str(), 600 * 1024), 0);
            o = WalkTar(R(), Tar(), dir.Path());
        } else {
            WithFileSizeLimit(64 * 1024, [&] { o = WalkTar(R(), Tar(), dir.Path()); });
        }
        ExpectFailed(o, {Backslashed(R().item)}, w.error);
        EXPECT_EQ(ReadFile(Root() + R().written), "old bytes");
        EXPECT_EQ(ListTree(Root()), std::vector<std::string>{R().written});
    }
}

TEST_P(PlanTest, UnreadableTarEndsTheRunBeforeAnyItem)
{
    WriteFile(Tar(), std::string(3000, 'z'));
    const Outcome o = WalkTar(R(), Tar(), dir.Path());
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.kind, Failure::Kind::Unreadable);
    EXPECT_TRUE(StartsWith(o.error, "无法读取“in.tar”：")) << o.error;
    EXPECT_EQ(o.log, std::vector<std::string>{});
}

TEST_P(PlanTest, MissingOutputParentEndsTheRunBeforeAnyLine)
{
    // Only the one level is made; its parent must exist. The error goes on
    // from every plan, before its first item is logged.
    ASSERT_NO_FATAL_FAILURE(MakeItemTar());
    const std::string parent = dir / "missing";
    const Outcome o = WalkTar(R(), Tar(), parent);
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.log, std::vector<std::string>{});
    EXPECT_EQ(o.error, "提取失败：无法创建文件夹“" + parent + "/" + R().leaf + "”：文件或文件夹不存在")
        << o.error;
    EXPECT_TRUE(Exists(Tar()));
    EXPECT_FALSE(Exists(parent));
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanTest, ::testing::ValuesIn(kPlans),
                         [](const ::testing::TestParamInfo<KindPlan>& p) {
                             return std::string(p.param.name);
                         });

TEST(ExtractMemory, ItemIsStreamedNotHeld)
{
    // Each test runs in a process of its own, so the peak before is small.
    constexpr std::size_t kItem = 96u << 20;
    TempDir dir("quarnel-stream");
    const std::string tar = dir / "in.tar";
    const KindPlan& r = PlanNamed("wx_oppo");
    ASSERT_NO_FATAL_FAILURE(MakeTar(tar, {{r.item, "", kItem}}));
    struct rusage before {
    }, after{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
    const Outcome o = WalkTar(r, tar, dir.Path());
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_FALSE(o.failed) << o.error;
    struct stat st {};
    ASSERT_EQ(::stat((dir.Path() + "/" + r.leaf + "/" + r.written).c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), kItem);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps shadow memory several times the size of every
    // byte touched, the output buffers' included: no figure to hold here.
    GTEST_SKIP() << "peak memory is not measured under ThreadSanitizer";
#endif
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32L * 1024) << "KiB of peak growth";
}

TEST(ExtractOutputFolder, EmptyMeansTheProgramsFolder)
{
    TempDir dir("quarnel-progdir");
    const std::string tar = dir / "in.tar";
    const KindPlan& r = PlanNamed("wx_oppo");
    ASSERT_NO_FATAL_FAILURE(MakeTar(tar, {{"misc/readme.txt", "x"}, {r.untaken, "y"}}));
    const std::string root = platform::ProgramFolder() + "微信备份/";
    const bool existed = platform::DirectoryExists(root);
    const Outcome o = WalkTar(r, tar, "");
    EXPECT_FALSE(o.failed) << o.error;
    EXPECT_EQ(o.extraction.root, root);
    EXPECT_TRUE(platform::DirectoryExists(root));
    if (!existed)
        ::rmdir(root.c_str());
}

} // namespace
} // namespace quarnel
