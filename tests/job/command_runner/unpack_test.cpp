#include "job/command_runner.h"

#include "backup_maker.h"
#include "platform/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel {
namespace {

class UnpackBackupTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        samples_ = new test::TempDir("quarnel samples");
        // The sample entries and one file far larger than the jar's buffers.
        test::Python(R"(
import sys, quarnel_samples as q
q.make_tar(sys.argv[1], q.WECHAT_ENTRIES + [('apps/com.tencent.mm/r/big.bin', 21 * 1024 * 1024 + 3)])
)",
                     {TarPath()});
    }
    static void TearDownTestSuite()
    {
        delete samples_;
        samples_ = nullptr;
    }
    static std::string TarPath() { return *samples_ / "sample.tar"; }

    void SetUp() override
    {
        // The jar runs from a program folder of its own, with a blank and
        // Chinese characters in its name.
        const std::string jarFolder = jarHome_ / "程序 目录";
        ASSERT_TRUE(platform::ForceDirectories(jarFolder));
        std::filesystem::copy_file(platform::ProgramFolder() + "kxabe.jar",
                                   jarFolder + "/kxabe.jar");
        SetExtractorFolder(jarFolder);
    }
    void TearDown() override { SetExtractorFolder(""); }

    test::TempDir jarHome_{"quarnel jar"};
    test::TempDir work_{"quarnel 工作 folder"};

private:
    static test::TempDir* samples_;
};

test::TempDir* UnpackBackupTest::samples_ = nullptr;

struct StreamCase {
    const char* name;
    int version;
    bool compressed;
    bool crlf;
    const char* encryption;
    const char* change;
    bool unpacks;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnpackStreamTest : public UnpackBackupTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(UnpackStreamTest, WritesTheTarExactlyOrNothing)
{
    const StreamCase& c = GetParam();
    const std::string in = work_ / "备份 in";
    const std::string out = work_ / "输出 out";
    ASSERT_TRUE(platform::MakeDirectory(in));
    ASSERT_TRUE(platform::MakeDirectory(out));
    test::MakeBackup(in + "/tmp_.tmp", TarPath(), c.version, c.compressed, c.crlf, c.encryption, c.change);

    EXPECT_EQ(UnpackBackup(in + "/tmp_.tmp", out + "/tmp_.tmp.tar"), c.unpacks);
    if (c.unpacks) {
        ASSERT_EQ(test::ListFolder(out), std::vector<std::string>{"tmp_.tmp.tar"});
        EXPECT_TRUE(test::ReadFile(out + "/tmp_.tmp.tar") == test::ReadFile(TarPath()))
            << "the tar differs from the one packed";
    } else {
        // No OUT and no half-written temporary file beside it.
        EXPECT_EQ(test::ListFolder(out), std::vector<std::string>{});
    }
    EXPECT_EQ(test::ListFolder(in), std::vector<std::string>{"tmp_.tmp"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackStreamTest,
    testing::Values(
        StreamCase{"Version5Compressed", 5, true, false, "none", "", true},
        StreamCase{"Version5Stored", 5, false, false, "none", "", true},
        StreamCase{"Version1Compressed", 1, true, false, "none", "", true},
        StreamCase{"Version1Stored", 1, false, false, "none", "", true},
        StreamCase{"CrLfHeaderCompressed", 5, true, true, "none", "", true},
        StreamCase{"CrLfHeaderStored", 3, false, true, "none", "", true},
        StreamCase{"BytesAfterTheZlibStreamIgnored", 5, true, false, "none", "append", true},
        StreamCase{"Encrypted", 5, true, false, "AES-256", "", false},
        StreamCase{"UnknownEncryption", 5, true, false, "ROT13", "", false},
        StreamCase{"UnknownVersion", 6, true, false, "none", "", false},
        StreamCase{"VersionZero", 0, true, false, "none", "", false},
        StreamCase{"CompressedTruncated", 5, true, false, "none", "cut:1000", false},
        StreamCase{"CompressedChecksumCut", 5, true, false, "none", "cut:2", false},
        StreamCase{"CompressedCorrupt", 5, true, false, "none", "flip", false},
        StreamCase{"StoredTruncated", 5, false, false, "none", "cut:100", false},
        StreamCase{"HeaderOnly", 5, false, false, "none", "cut:99999999", false},
        StreamCase{"NotABackup", 5, true, false, "none", "tar", false}),
    [](const auto& c) { return std::string(c.param.name); });

// Folder names that a command line could misread: blanks, quotes, a leading
// dash, a trailing backslash, Chinese characters.
class UnpackFolderTest : public UnpackBackupTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnpackFolderTest, PathsStayWholeArguments)
{
    const std::string folder = work_ / GetParam();
    ASSERT_TRUE(platform::MakeDirectory(folder));
    test::MakeBackup(folder + "/tmp_.tmp", TarPath(), 5, true, false, "none", "");

    ASSERT_TRUE(UnpackBackup(folder + "/tmp_.tmp", folder + "/tmp_.tmp.tar"));
    EXPECT_TRUE(test::ReadFile(folder + "/tmp_.tmp.tar") == test::ReadFile(TarPath()));
}

INSTANTIATE_TEST_SUITE_P(Names, UnpackFolderTest,
                         testing::Values("微信 备份", "two  blanks", "-dash", "say \"hi\"",
                                         "back\\", "a\\\" b", "tab\there"));

TEST_F(UnpackBackupTest, RelativePathsThatStartWithADash)
{
    // The jar reads its arguments by position: "-x" is a file name there.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(work_.Path());
    test::MakeBackup(work_ / "-in", TarPath(), 5, false, false, "none", "");
    const bool ok = UnpackBackup("-in", "-out.tar");
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(test::ReadFile(work_ / "-out.tar") == test::ReadFile(TarPath()));
}

TEST_F(UnpackBackupTest, WorksInTheCLocale)
{
    test::ScopedEnv all("LC_ALL", nullptr);
    test::ScopedEnv ctype("LC_CTYPE", nullptr);
    test::ScopedEnv lang("LANG", "C");
    test::MakeBackup(work_ / "微信.ab", TarPath(), 5, true, false, "none", "");
    ASSERT_TRUE(UnpackBackup(work_ / "微信.ab", work_ / "微信.tar"));
    EXPECT_TRUE(test::ReadFile(work_ / "微信.tar") == test::ReadFile(TarPath()));
}

TEST_F(UnpackBackupTest, ReplacesAStaleOutput)
{
    test::MakeBackup(work_ / "in.ab", TarPath(), 5, true, false, "none", "");
    test::WriteFile(work_ / "out.tar", "left from an earlier run");
    ASSERT_TRUE(UnpackBackup(work_ / "in.ab", work_ / "out.tar"));
    EXPECT_TRUE(test::ReadFile(work_ / "out.tar") == test::ReadFile(TarPath()));
}

struct FailureCase {
    const char* name;
    const char* javaScript; // stand-in "java" on a PATH of its own; nullptr: the real one
    bool jarPresent;
    const char* outFolder;  // under the work folder
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnpackFailureTest : public UnpackBackupTest,
                          public testing::WithParamInterface<FailureCase> {};

TEST_P(UnpackFailureTest, IsFalseAndLeavesNoOutput)
{
    const FailureCase& c = GetParam();
    test::MakeBackup(work_ / "in.ab", TarPath(), 5, true, false, "none", "");
    if (!c.jarPresent)
        SetExtractorFolder(work_.Path());
    test::TempDir bin("quarnel bin");
    std::optional<test::ScopedEnv> path;
    if (c.javaScript) {
        if (*c.javaScript) {
            test::WriteFile(bin / "java", std::string("#!/bin/sh\n") + c.javaScript);
            ASSERT_EQ(::chmod((bin / "java").c_str(), 0755), 0);
        }
        path.emplace("PATH", bin.Path().c_str());
    }
    const std::string out = work_ / c.outFolder;
    EXPECT_FALSE(UnpackBackup(work_ / "in.ab", out + "/out.tar"));
    EXPECT_FALSE(test::Exists(out + "/out.tar"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackFailureTest,
    testing::Values(FailureCase{"JavaCannotStart", "", true, "."},
                    FailureCase{"SilentNonZeroExit", "exit 3\n", true, "."},
                    FailureCase{"OnlyAnEmptyLine", "echo\n", true, "."},
                    FailureCase{"JarMissing", nullptr, false, "."},
                    FailureCase{"OutputFolderMissing", nullptr, true, "no such folder"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ExtractorFolder, IsTheProgramFolderUnlessNamed)
{
    EXPECT_EQ(ExtractorFolder(), platform::ProgramFolder());
    SetExtractorFolder("/opt/x");
    EXPECT_EQ(ExtractorFolder(), "/opt/x/");
    SetExtractorFolder("");
    EXPECT_EQ(ExtractorFolder(), platform::ProgramFolder());
}

} // namespace
} // namespace quarnel
