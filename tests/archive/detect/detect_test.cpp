// Kind detection on tars that Python's tarfile writes at test time. Entry
// paths are written with '/', as tar stores them; the reader gives '\'.
#include "archive/detect.h"
#include "archive/sevenzip.h"
#include "platform/error.h"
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

class DetectTest : public testing::TestWithParam<KindCase> {};

TEST_P(DetectTest, FirstMatchingFileItemDecides)
{
    const KindCase& c = GetParam();
    test::TempDir dir("detect");
    const std::string tar = dir / "backup.tar";
    test::MakeTarWithPython(tar, c.entries);
    EXPECT_EQ(DetectBackupKind(tar), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DetectTest,
    testing::Values(
        KindCase{"NoItems", {}, BackupKind::Unknown},
        KindCase{"FoldersOnly", {Folder("apps/com.tencent.mm"), Folder("x/MicroMsg")}, BackupKind::Unknown},
        KindCase{"NothingMatches", {File("a/b.txt"), File("files/k")}, BackupKind::Unknown},
        KindCase{"MatchingFolderIsSkipped",
                 {Folder("apps/com.tencent.mm/r"), File("data/MicroMsg/a.cfg")}, BackupKind::WeChatOppo},
        KindCase{"FirstFileItemDecides",
                 {File("data/MicroMsg/a.cfg"), File("apps/com.tencent.mm/_manifest")},
                 BackupKind::WeChatOppo},
        KindCase{"WeChatBeforeMicroMsgInOnePath",
                 {File("apps/com.tencent.mm/r/MicroMsg/systemInfo.cfg")}, BackupKind::WeChat},
        KindCase{"QQBeforeFilesKcInOnePath", {File("apps/com.tencent.mobileqq/f/kc")}, BackupKind::QQ},
        KindCase{"QQLayout", {File("x.txt"), File("apps/com.tencent.mobileqq/db/a.db")}, BackupKind::QQ},
        KindCase{"SubstringOfAComponent", {File("apps/com.tencent.mmx/a")}, BackupKind::WeChat},
        KindCase{"FilesKcInsideNames", {File("myfiles/kcache")}, BackupKind::QQOppo},
        KindCase{"FilesImei", {File("com.tencent.mobileqq/files/imei")}, BackupKind::QQOppo},
        KindCase{"EnMicroMsg", {File("x/EnMicroMsg.db")}, BackupKind::WeChatOppo},
        KindCase{"CaseMattersAndTheScanGoesOn",
                 {File("APPS/COM.TENCENT.MM/A"), File("Files/KC"), File("micromsg/x"),
                  File("files/imei")},
                 BackupKind::QQOppo},
        KindCase{"ChineseNamesBeforeTheMatch", {File("微信/记录.txt"), File("微信/MicroMsg/a")},
                 BackupKind::WeChatOppo}),
    [](const testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

// The file is let go on every path, and reader errors come through as the
// reader gave them.
TEST(DetectFailures, ReaderErrorsPassUnchangedAndNothingStaysOpen)
{
    test::TempDir dir("detect-fail");
    const std::string good = dir / "good.tar";
    const std::string notTar = dir / "not.tar";
    test::MakeTarWithPython(good, {File("apps/com.tencent.mm/a")});
    test::WriteFile(notTar, std::string(2048, 'z'));
    const std::string missing = dir / "missing.tar";

    const int idle = test::OpenFileCount();
    EXPECT_EQ(DetectBackupKind(good), BackupKind::WeChat);
    EXPECT_EQ(test::OpenFileCount(), idle);
    for (const std::string& path : {notTar, missing}) {
        std::string direct;
        try {
            CreateInArchiveForFile(path);
        } catch (const Error& e) {
            direct = e.what();
        }
        ASSERT_FALSE(direct.empty()) << path;
        try {
            DetectBackupKind(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), direct);
        }
        EXPECT_EQ(test::OpenFileCount(), idle) << path;
    }
}

} // namespace
} // namespace quarnel
