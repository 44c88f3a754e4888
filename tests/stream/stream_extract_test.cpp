// Extraction as the tar comes: the kind from the first item that tells, the
// wanted items into the output tree, links handled, and a failing source
// leaving the complete files and nothing half-written.
#include "archive/stream_extract.h"

#include "base/digest.h"
#include "piece_source.h"
#include "platform/files.h"
#include "stream_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quarnel {
namespace {

const std::string kWx = "8c6823a0ac2e55ed3a3832bb7610d5e1";

// A tar from a file, in uneven pieces; fails with a stream failure after
// `failAt` bytes.
class TarSource : public test::PieceSource {
public:
    explicit TarSource(std::string data, std::size_t failAt = std::string::npos)
        : PieceSource(std::move(data), 50000, failAt,
                      [] { throw StreamFailure{Failure::Failed("the backup is cut short on purpose")}; })
    {}
};

// Writes a tar at `path` from Python lines calling add(name, data=b'', **kw)
// (TarInfo's fields), given `args` as sys.argv[2:].
void MakeTar(const std::string& path, const std::string& adds, std::vector<std::string> args = {})
{
    args.insert(args.begin(), path);
    test::Python(R"(
import io, random, sys, tarfile
t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)
def add(name, data=b'', **kw):
    i = tarfile.TarInfo(name); i.size = len(data)
    for k, v in kw.items(): setattr(i, k, v)
    t.addfile(i, io.BytesIO(data) if data else None)
)" + adds + "\nt.close()\n",
                 args);
}

bool XiaomiKinds(BackupKind k)
{
    return k == BackupKind::WeChat || k == BackupKind::QQ;
}

class StreamExtractTest : public testing::Test {
protected:
    // A tar of the sample maker's entries (a Python list expression).
    std::string Tar(const std::string& entries)
    {
        test::Python("import sys, quarnel_samples as q\nq.make_tar(sys.argv[1], " + entries + ")",
                     {work_ / "in.tar"});
        return test::ReadFile(work_ / "in.tar");
    }
    Result<StreamExtraction> Extract(const std::string& tar, const ExtractOptions& options = {},
                                     std::size_t failAt = std::string::npos)
    {
        TarSource source(tar, failAt);
        return ExtractFromStream(source, out_.Path(), XiaomiKinds, reporter_, options);
    }
    test::TempDir work_{"quarnel stream extract"};
    test::TempDir out_{"quarnel 输出"};
    test::RecordingReporter reporter_;
};

TEST_F(StreamExtractTest, WeChatItemsGoBelowMicroMsg)
{
    auto r = Extract(Tar("q.WECHAT_ENTRIES"));
    ASSERT_TRUE(r.ok()) << r.failure().message;
    EXPECT_EQ(r->kind, BackupKind::WeChat);
    EXPECT_EQ(test::ListTree(out_.Path()),
              (std::vector<std::string>{"微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db",
                                        "微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db-journal",
                                        "微信备份/MicroMsg/CompatibleInfo.cfg",
                                        "微信备份/MicroMsg/systemInfo.cfg",
                                        "微信备份/shared_prefs/com.tencent.mm_preferences.xml"}));
    EXPECT_EQ(test::ReadFile(out_ / "微信备份/MicroMsg/systemInfo.cfg"), "system-info");
    ASSERT_EQ(r->extraction.files.size(), 5u);
    EXPECT_EQ(r->extraction.files[0].size, 4016u);
}

TEST_F(StreamExtractTest, QQItemsGoFlat)
{
    auto r = Extract(Tar("q.QQ_ENTRIES"));
    ASSERT_TRUE(r.ok()) << r.failure().message;
    EXPECT_EQ(r->kind, BackupKind::QQ);
    EXPECT_EQ(test::ListTree(out_.Path()),
              (std::vector<std::string>{"QQ备份/databases/123456.db", "QQ备份/databases/slowtable_123456.db",
                                        "QQ备份/files/imei", "QQ备份/files/kc"}));
}

TEST_F(StreamExtractTest, AKindThisRoadDoesNotTakeEndsTheWalkBeforeAnyWrite)
{
    for (const char* entries : {"q.OPPO_WECHAT_ENTRIES", "[('a/readme.txt', b'x')]"}) {
        auto r = Extract(Tar(entries));
        ASSERT_TRUE(r.ok()) << r.failure().message;
        EXPECT_EQ(r->kind, std::string(entries) == "q.OPPO_WECHAT_ENTRIES" ? BackupKind::WeChatOppo
                                                                           : BackupKind::Unknown);
        EXPECT_TRUE(r->extraction.files.empty());
        EXPECT_EQ(test::ListTree(out_.Path()), std::vector<std::string>{});
    }
}

TEST_F(StreamExtractTest, AFailingSourceKeepsWholeFilesAndRemovesTheOneInProgress)
{
    const std::string tar = Tar("[('apps/com.tencent.mm/_manifest', b'1'),"
                                " ('apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg', b'sys'),"
                                " ('apps/com.tencent.mm/r/MicroMsg/" +
                                kWx + "/EnMicroMsg.db', 3000000)]");
    auto r = Extract(tar, {}, tar.size() / 2);
    ASSERT_FALSE(r.ok());
    // The source's own failure, and where the complete file was kept.
    EXPECT_EQ(r.failure().message.In(Language::Chinese),
              "the backup is cut short on purpose；已写出的 1 个完整文件保留在“" + out_ / "微信备份/" + "”。");
    EXPECT_EQ(test::ListTree(out_.Path()), std::vector<std::string>{"微信备份/MicroMsg/systemInfo.cfg"});
    // Nothing half-written, not even hidden.
    EXPECT_EQ(test::ListFolder(out_ / ("微信备份/MicroMsg/" + kWx)), std::vector<std::string>{});
}

// A large file's hash may finish after the walk went on: the file is still
// put in place with the hash of its bytes, before a hard link copies it, and
// a backup cut short later keeps it.
TEST_F(StreamExtractTest, ALargeFileHashedBehindTheWalkIsKeptWithItsHash)
{
    MakeTar(work_ / "large.tar", R"(
wx = 'apps/com.tencent.mm/r/MicroMsg/' + sys.argv[2] + '/'
add('apps/com.tencent.mm/_manifest', b'1')
add(wx + 'EnMicroMsg.db', random.Random(1).randbytes((20 << 20) + 5))
add(wx + 'EnMicroMsg.db-journal', type=tarfile.LNKTYPE, linkname=wx + 'EnMicroMsg.db')
add('apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg', random.Random(2).randbytes(300000))
)",
            {kWx});
    const std::string tar = test::ReadFile(work_ / "large.tar");
    const std::string db = "微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db";
    for (const bool cut : {false, true}) {
        std::vector<WrittenFile> told;
        ExtractOptions options;
        options.written = [&](const WrittenFile& f) { told.push_back(f); };
        auto r = Extract(tar, options, cut ? tar.size() - 200000 : std::string::npos);
        EXPECT_EQ(r.ok(), !cut);
        ASSERT_EQ(told.size(), cut ? 2u : 3u) << cut;
        for (const WrittenFile& f : told)
            EXPECT_EQ(f.sha256, Sha256Hex(test::ReadFile(f.path))) << f.path;
        EXPECT_EQ(told[0].path, out_ / db);
        EXPECT_EQ(told[0].size, (std::uint64_t{20} << 20) + 5);
        EXPECT_TRUE(test::ReadFile(out_ / (db + "-journal")) == test::ReadFile(out_ / db));
        EXPECT_EQ(test::ListFolder(out_ / ("微信备份/MicroMsg/" + kWx)),
                  (std::vector<std::string>{"EnMicroMsg.db", "EnMicroMsg.db-journal"}));
        std::filesystem::remove_all(out_ / "微信备份");
    }
}

TEST_F(StreamExtractTest, AHardLinkGetsItsItemsBytesAndASymbolicLinkIsSkipped)
{
    MakeTar(work_ / "links.tar", R"(
add('apps/com.tencent.mm/_manifest', b'1')
add('apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg', b'sys')
add('apps/com.tencent.mm/r/MicroMsg/CompatibleInfo.cfg', type=tarfile.LNKTYPE,
    linkname='apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg')
add('apps/com.tencent.mm/r/MicroMsg/x/EnMicroMsg.db', type=tarfile.SYMTYPE, linkname='/etc/passwd')
)");
    // Listed first, with nothing on disk: the link shows its target's size.
    ExtractOptions list;
    list.mode = ExtractOptions::Mode::List;
    auto listed = Extract(test::ReadFile(work_ / "links.tar"), list);
    ASSERT_TRUE(listed.ok()) << listed.failure().message.In(Language::Chinese);
    std::vector<std::uint64_t> sizes;
    for (const WrittenFile& f : listed->extraction.files)
        sizes.push_back(f.size);
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{3, 3})) << "systemInfo.cfg, then its hard link";
    auto r = Extract(test::ReadFile(work_ / "links.tar"));
    ASSERT_TRUE(r.ok()) << r.failure().message.In(Language::Chinese);
    EXPECT_EQ(test::ReadFile(out_ / "微信备份/MicroMsg/CompatibleInfo.cfg"), "sys");
    EXPECT_FALSE(test::Exists(out_ / "微信备份/MicroMsg/x/EnMicroMsg.db"));
    EXPECT_EQ(r->extraction.skipped, 1u);
}

TEST_F(StreamExtractTest, ListingWritesNothing)
{
    ExtractOptions list;
    list.mode = ExtractOptions::Mode::List;
    auto r = Extract(Tar("q.WECHAT_ENTRIES"), list);
    ASSERT_TRUE(r.ok()) << r.failure().message.In(Language::Chinese);
    EXPECT_EQ(r->extraction.files.size(), 5u); // the preferences file beside the four
    EXPECT_EQ(test::ListTree(out_.Path()), std::vector<std::string>{});
    EXPECT_FALSE(reporter_.lines.empty());
}


// The OPPO road reads the user's tar file the same way. Its items need not
// start with the one that tells the kind: those met before it are kept aside
// and meet the plan once the kind is known, as if it had been known first.
bool OppoKinds(BackupKind k)
{
    return k == BackupKind::WeChatOppo || k == BackupKind::QQOppo;
}

struct EarlyItemsCase {
    const char* name;
    const char* tar; // Python writing the tar to sys.argv[1] with add(name, data, **tarinfo)
    BackupKind kind;
    std::vector<std::string> tree;
    std::vector<std::pair<std::string, std::string>> contents;
    std::size_t skipped;
};

void PrintTo(const EarlyItemsCase& c, std::ostream* os)
{
    *os << c.name;
}

class EarlyItems : public testing::TestWithParam<EarlyItemsCase> {};

TEST_P(EarlyItems, MeetThePlanOfTheKindDecidedLater)
{
    const EarlyItemsCase& c = GetParam();
    test::TempDir work("quarnel oppo walk");
    test::TempDir out("quarnel 输出");
    MakeTar(work / "backup.tar", c.tar);
    test::RecordingReporter reporter;
    auto r = ExtractFromTarFile(work / "backup.tar", out.Path(), OppoKinds, reporter);
    ASSERT_TRUE(r.ok()) << r.failure().message.In(Language::Chinese);
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(test::ListTree(out.Path()), c.tree); // nothing held is left, hidden or not
    for (const auto& [path, data] : c.contents)
        EXPECT_EQ(test::ReadFile(out / path), data) << path;
    EXPECT_EQ(r->extraction.skipped, c.skipped);
    // Written files in archive order, each with the size on disk.
    ASSERT_EQ(r->extraction.files.size(), c.tree.size());
    for (const WrittenFile& f : r->extraction.files)
        EXPECT_EQ(static_cast<long long>(f.size), platform::FileSize(f.path)) << f.path;
}

INSTANTIATE_TEST_SUITE_P(
    Oppo, EarlyItems,
    testing::Values(
        EarlyItemsCase{"wechat_preferences_first",
                       "add('com.tencent.mm/shared_prefs/auth_info_key_prefs.xml', b'<map/>')\n"
                       "add('com.tencent.mm/files/KeyInfo.bin', b'key')\n"
                       // Taken by the QQ plan, had the kind been QQ: held, then dropped.
                       "add('com.tencent.mm/databases/big.db', b'd' * 300000)\n"
                       "add('com.tencent.mm/MicroMsg/systemInfo.cfg', b'sys')\n",
                       BackupKind::WeChatOppo,
                       {"微信备份/com.tencent.mm/MicroMsg/systemInfo.cfg",
                        "微信备份/com.tencent.mm/files/KeyInfo.bin",
                        "微信备份/com.tencent.mm/shared_prefs/auth_info_key_prefs.xml"},
                       {{"微信备份/com.tencent.mm/files/KeyInfo.bin", "key"},
                        {"微信备份/com.tencent.mm/shared_prefs/auth_info_key_prefs.xml", "<map/>"}},
                       0},
        // No kc or imei: the databases tell, after the short files.
        EarlyItemsCase{"qq_files_before_databases",
                       "add('com.tencent.mobileqq/files/uid/u_1', b'uid')\n"
                       "add('com.tencent.mobileqq/files/abc', b'abc')\n"
                       "add('com.tencent.mobileqq/files/abc-x', b'not taken')\n"
                       "add('com.tencent.mobileqq/databases/1.db', b'SQLite format 3')\n",
                       BackupKind::QQOppo,
                       {"QQ备份/databases/1.db", "QQ备份/files/abc", "QQ备份/files/uid/u_1"},
                       {{"QQ备份/files/uid/u_1", "uid"}, {"QQ备份/files/abc", "abc"}},
                       0},
        // Links met early: a hard link to a held item gets its bytes, before
        // and after the kind is known; a symbolic link is skipped once placed.
        EarlyItemsCase{
            "links_before_the_kind",
            "add('com.tencent.mm/files/KeyInfo.bin', b'key')\n"
            "add('x/com.tencent.mm/files/KeyInfo.bin', type=tarfile.LNKTYPE,"
            " linkname='com.tencent.mm/files/KeyInfo.bin')\n"
            "add('com.tencent.mm/shared_prefs/DENGTA_META.xml', type=tarfile.SYMTYPE,"
            " linkname='/etc/passwd')\n"
            "add('com.tencent.mm/MicroMsg/systemInfo.cfg', b'sys')\n"
            "add('y/com.tencent.mm/f/KeyInfo.bin', type=tarfile.LNKTYPE,"
            " linkname='com.tencent.mm/files/KeyInfo.bin')\n",
            BackupKind::WeChatOppo,
            {"微信备份/com.tencent.mm/MicroMsg/systemInfo.cfg", "微信备份/com.tencent.mm/files/KeyInfo.bin",
             "微信备份/x/com.tencent.mm/files/KeyInfo.bin", "微信备份/y/com.tencent.mm/f/KeyInfo.bin"},
            {{"微信备份/x/com.tencent.mm/files/KeyInfo.bin", "key"},
             {"微信备份/y/com.tencent.mm/f/KeyInfo.bin", "key"}},
            1}),
    [](const testing::TestParamInfo<EarlyItemsCase>& row) { return std::string(row.param.name); });

// A tar whose data ends before its end-of-archive blocks is never a
// success, on either road: the complete files stay, and the line says where
// and how many.
struct CutCase {
    const char* name;
    std::size_t keep; // bytes of the tar left
    std::size_t kept; // complete files; SIZE_MAX: the walk succeeds with all three
};

TEST(CutTar, EndsSayingTheBackupIsIncompleteOnBothRoads)
{
    // Three items: headers at 0, 1536 and 2560, data up to 4072, padded to
    // 4096, then the two end blocks.
    const CutCase cases[] = {
        {"at_a_header_boundary", 4096, 3},
        {"inside_the_padding", 4080, 3},
        {"inside_the_first_end_block", 4096 + 100, 3},
        {"inside_a_header", 2560 + 100, 2},
        {"inside_an_item", 3072 + 500, 2},
        {"inside_the_first_item", 600, 0},
        {"after_one_end_block", 4096 + 512, SIZE_MAX},
    };
    const struct Road {
        const char* prefix; // of every item path
        bool (*kinds)(BackupKind);
        bool file; // the OPPO road reads a file, the Xiaomi road a stream
    } roads[] = {{"apps/com.tencent.mm/r/", XiaomiKinds, false}, {"com.tencent.mm/", OppoKinds, true}};
    for (const Road& road : roads) {
        test::TempDir work("quarnel cut");
        const std::string p = road.prefix;
        test::Python(R"(
import io, sys, tarfile
t = tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT)
for name, size in ((sys.argv[2] + 'MicroMsg/systemInfo.cfg', 700), (sys.argv[2] + 'MicroMsg/CompatibleInfo.cfg', 300),
                   (sys.argv[2] + 'MicroMsg/)" +
                         kWx + R"(/EnMicroMsg.db', 1000)):
    i = tarfile.TarInfo(name); i.size = size
    t.addfile(i, io.BytesIO(b'd' * size))
t.close()
)",
                     {work / "whole.tar", p});
        const std::string whole = test::ReadFile(work / "whole.tar");
        for (const CutCase& c : cases) {
            SCOPED_TRACE(std::string(road.prefix) + " " + c.name);
            test::TempDir out("quarnel 输出");
            test::RecordingReporter reporter;
            const std::string tar = whole.substr(0, c.keep);
            Result<StreamExtraction> r = Failure::Failed("not run");
            if (road.file) {
                test::WriteFile(work / "cut.tar", tar);
                r = ExtractFromTarFile(work / "cut.tar", out.Path(), road.kinds, reporter);
            } else {
                TarSource source(tar);
                r = ExtractFromStream(source, out.Path(), road.kinds, reporter);
            }
            const std::vector<std::string> tree = test::ListTree(out.Path());
            if (c.kept == SIZE_MAX) {
                ASSERT_TRUE(r.ok()) << r.failure().message;
                EXPECT_EQ(tree.size(), 3u);
                continue;
            }
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.failure().kind, Failure::Kind::Failed);
            const std::string root = out / "微信备份/";
            EXPECT_EQ(r.failure().message.In(Language::Chinese),
                      c.kept == 0 ? "备份不完整（数据在结尾之前被截断），没有写出完整的文件。"
                                  : "备份不完整（数据在结尾之前被截断）：已写出的 " + std::to_string(c.kept) +
                                        " 个完整文件保留在“" + root + "”。");
            EXPECT_EQ(tree.size(), c.kept) << "only whole files stay, nothing half-written";
        }
    }
}

// An item whose path would leave the output folder is skipped with a line and
// counted, as a link or a device is; one the plan would not take anyway is
// passed over in silence.
TEST(ParentParts, AWantedItemWithDotDotIsSkippedAndSaid)
{
    const struct Road {
        const char* wanted;  // a wanted item whose path climbs out
        const char* ignored; // an unwanted one that does too
        const char* kept;    // a plain wanted item
        bool (*kinds)(BackupKind);
        bool file;
    } roads[] = {
        {"apps/com.tencent.mm/r/MicroMsg/../../../../etc/systemInfo.cfg", "apps/com.tencent.mm/r/../../x.txt",
         "apps/com.tencent.mm/r/MicroMsg/CompatibleInfo.cfg", XiaomiKinds, false},
        {"com.tencent.mm/../../MicroMsg/systemInfo.cfg", "com.tencent.mm/../../x.txt",
         "com.tencent.mm/MicroMsg/CompatibleInfo.cfg", OppoKinds, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.wanted);
        test::TempDir work("quarnel dotdot");
        test::TempDir out("quarnel 输出");
        test::Python(R"(
import io, sys, tarfile
t = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT)
for name in sys.argv[2:]:
    i = tarfile.TarInfo(name); i.size = 3
    t.addfile(i, io.BytesIO(b'abc'))
t.close()
)",
                     {work / "in.tar", road.kept, road.wanted, road.ignored});
        test::RecordingReporter reporter;
        Result<StreamExtraction> r = Failure::Failed("not run");
        if (road.file) {
            r = ExtractFromTarFile(work / "in.tar", out.Path(), road.kinds, reporter);
        } else {
            TarSource source(test::ReadFile(work / "in.tar"));
            r = ExtractFromStream(source, out.Path(), road.kinds, reporter);
        }
        ASSERT_TRUE(r.ok()) << r.failure().message;
        EXPECT_EQ(r->extraction.skipped, 1u);
        EXPECT_EQ(r->extraction.files.size(), 1u);
        std::string backslashed = road.wanted;
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        const std::string said = "已跳过“" + backslashed + "”：它的路径含有“..”，会写到输出文件夹之外";
        EXPECT_EQ(std::count(reporter.lines.begin(), reporter.lines.end(), said), 1)
            << testing::PrintToString(reporter.lines);
        EXPECT_EQ(std::count_if(reporter.lines.begin(), reporter.lines.end(),
                                [](const std::string& l) { return l.find("x.txt") != std::string::npos; }),
                  0);
        EXPECT_EQ(test::ListTree(out.Path()).size(), 1u);
    }
}

TEST(OppoTarFile, NotATarIsAnUnreadableBackupAndAStopLeavesNothingHalfWritten)
{
    test::TempDir work("quarnel oppo walk");
    test::TempDir out("quarnel 输出");
    test::WriteFile(work / "backup.tar", std::string(2000, 'x'));
    test::RecordingReporter reporter;
    auto bad = ExtractFromTarFile(work / "backup.tar", out.Path(), OppoKinds, reporter);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.failure().kind, Failure::Kind::Unreadable);
    EXPECT_EQ(bad.failure().message.In(Language::Chinese).rfind("无法读取“backup.tar”：", 0), 0u)
        << bad.failure().message.In(Language::Chinese);
    auto missing = ExtractFromTarFile(work / "none.tar", out.Path(), OppoKinds, reporter);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().kind, Failure::Kind::Unreadable);

    // A stop heard inside a large item, after a held one and a written one.
    test::Python("import sys, quarnel_samples as q\nq.make_tar(sys.argv[1], ["
                 "('com.tencent.mm/shared_prefs/auth_info_key_prefs.xml', b'<map/>'),"
                 " ('com.tencent.mm/MicroMsg/systemInfo.cfg', b'sys'),"
                 " ('com.tencent.mm/MicroMsg/a/EnMicroMsg.db', 8000000)])",
                 {work / "big.tar"});
    test::RecordingReporter stopping;
    stopping.stopAfterProgress = 3;
    auto stopped = ExtractFromTarFile(work / "big.tar", out.Path(), OppoKinds, stopping);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.failure().kind, Failure::Kind::Stopped);
    EXPECT_EQ(test::ListTree(out.Path()),
              (std::vector<std::string>{"微信备份/com.tencent.mm/MicroMsg/systemInfo.cfg",
                                        "微信备份/com.tencent.mm/shared_prefs/auth_info_key_prefs.xml"}));

    // Read to its end, the progress ends at the tar's size.
    test::RecordingReporter whole;
    ASSERT_TRUE(ExtractFromTarFile(work / "big.tar", out.Path(), OppoKinds, whole).ok());
    const auto size = static_cast<std::uint64_t>(platform::FileSize(work / "big.tar"));
    ASSERT_FALSE(whole.progress.empty());
    EXPECT_EQ(whole.progress.back(), std::make_pair(size, size));
}

} // namespace
} // namespace quarnel
