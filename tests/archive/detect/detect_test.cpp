// Kind detection by the walk, on tars that Python's tarfile writes at test
// time. Entry paths are written with '/', as tar stores them; the reader
// gives '\'.
#include "archive/detect.h"
#include "archive/stream_extract.h"
#include "platform/files.h"
#include "report/messages.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

using test::File;
using test::Folder;
using test::TarEntry;

struct KindCase {
    const char* name;
    std::vector<TarEntry> entries;
    BackupKind expected;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class Quiet final : public StageReporter {
public:
    void Log(const UserMessage&) override {}
    void Progress(const UserMessage&, std::uint64_t, std::uint64_t) override {}
    bool StopRequested() const override { return false; }
};

// The kind the walk decides, refusing every kind so that nothing is written.
Result<StreamExtraction> KindOfTar(const std::string& tar, const std::string& out)
{
    Quiet quiet;
    return ExtractFromTarFile(
        tar, out, [](BackupKind) { return false; }, quiet);
}

class DetectTest : public testing::TestWithParam<KindCase> {};

TEST_P(DetectTest, FirstMatchingFileItemDecides)
{
    const KindCase& c = GetParam();
    test::TempDir dir("detect");
    const std::string tar = dir / "backup.tar";
    test::MakeTarWithPython(tar, c.entries);
    const Result<StreamExtraction> got = KindOfTar(tar, dir.Path());
    ASSERT_TRUE(got.ok()) << got.failure().message.In(Language::English);
    EXPECT_EQ(got->kind, c.expected);
    EXPECT_EQ(test::ListFolder(dir.Path()), std::vector<std::string>{"backup.tar"});
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DetectTest,
    testing::Values(
        KindCase{"NoItems", {}, BackupKind::Unknown},
        KindCase{"FoldersOnly", {Folder("apps/com.tencent.mm"), Folder("x/MicroMsg")}, BackupKind::Unknown},
        KindCase{"NothingMatches", {File("a/b.txt"), File("files/k")}, BackupKind::Unknown},
        KindCase{"MatchingFolderIsSkipped",
                 {Folder("apps/com.tencent.mm/r"), File("data/MicroMsg/a.cfg")},
                 BackupKind::WeChatOppo},
        KindCase{"FirstFileItemDecides",
                 {File("data/MicroMsg/a.cfg"), File("apps/com.tencent.mm/_manifest")},
                 BackupKind::WeChatOppo},
        KindCase{"WeChatBeforeMicroMsgInOnePath",
                 {File("apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg")},
                 BackupKind::WeChat},
        KindCase{"QQBeforeFilesKcInOnePath", {File("apps/com.tencent.mobileqq/f/kc")}, BackupKind::QQ},
        KindCase{"QQLayout", {File("x.txt"), File("apps/com.tencent.mobileqq/db/a.db")}, BackupKind::QQ},
        KindCase{"SubstringOfAComponent", {File("apps/com.tencent.mmx/a")}, BackupKind::WeChat},
        KindCase{"FilesKcInsideNames", {File("myfiles/kcache")}, BackupKind::QQOppo},
        KindCase{"FilesImei", {File("com.tencent.mobileqq/files/imei")}, BackupKind::QQOppo},
        KindCase{"EnMicroMsg", {File("x/EnMicroMsg.db")}, BackupKind::WeChatOppo},
        KindCase{"CaseMattersAndTheScanGoesOn",
                 {File("APPS/COM.TENCENT.MM/A"), File("Files/KC"), File("micromsg/x"), File("files/imei")},
                 BackupKind::QQOppo},
        KindCase{"ChineseNamesBeforeTheMatch",
                 {File("微信/记录.txt"), File("微信/MicroMsg/a")},
                 BackupKind::WeChatOppo}),
    [](const testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

// The tar is let go on every end, and one that cannot be read is a failure
// naming it.
TEST(DetectFailures, UnreadableTarsAreSaidAndNothingStaysOpen)
{
    test::TempDir dir("detect-fail");
    const std::string good = dir / "good.tar";
    const std::string notTar = dir / "not.tar";
    test::MakeTarWithPython(good, {File("apps/com.tencent.mm/a")});
    test::WriteFile(notTar, std::string(2048, 'z'));
    const std::string missing = dir / "missing.tar";

    const int idle = test::OpenFileCount();
    const Result<StreamExtraction> found = KindOfTar(good, dir.Path());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->kind, BackupKind::WeChat);
    EXPECT_EQ(test::OpenFileCount(), idle);
    for (const std::string& path : {notTar, missing}) {
        const Result<StreamExtraction> got = KindOfTar(path, dir.Path());
        ASSERT_FALSE(got.ok()) << path;
        EXPECT_EQ(got.failure().kind, Failure::Kind::Unreadable);
        EXPECT_EQ(got.failure()
                      .message.In(Language::Chinese)
                      .rfind("无法读取“" + platform::FileNamePart(path) + "”：", 0),
                  0u)
            << got.failure().message.In(Language::Chinese);
        EXPECT_EQ(test::OpenFileCount(), idle) << path;
    }
}

} // namespace
} // namespace quarnel
