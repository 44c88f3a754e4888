#include "job/java_converter.h"

#include "backup_maker.h"
#include "platform/files.h"
#include "report/messages.h"
#include "stream_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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
        std::filesystem::copy_file(platform::ProgramFolder() + "kxabe.jar", jarFolder + "/kxabe.jar");
        SetExtractorFolder(jarFolder);
    }
    void TearDown() override { SetExtractorFolder(""); }

    test::TempDir jarHome_{"quarnel jar"};
    test::TempDir work_{"quarnel 工作 folder"};

private:
    static test::TempDir* samples_;
};

test::TempDir* UnpackBackupTest::samples_ = nullptr;

// Whole: the tar exactly; Cut: the data ends early and the tar as far as it
// went is kept (yet no success); Nothing: no tar at all.
enum class Ends { Whole, Cut, Nothing };

struct StreamCase {
    const char* name;
    int version;
    bool compressed;
    bool crlf;
    const char* encryption;
    const char* change;
    Ends ends;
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

    EXPECT_EQ(UnpackBackup(in + "/tmp_.tmp", out + "/tmp_.tmp.tar"), c.ends == Ends::Whole);
    if (c.ends == Ends::Whole) {
        ASSERT_EQ(test::ListFolder(out), std::vector<std::string>{"tmp_.tmp.tar"});
        EXPECT_TRUE(test::ReadFile(out + "/tmp_.tmp.tar") == test::ReadFile(TarPath()))
            << "the tar differs from the one packed";
    } else if (c.ends == Ends::Cut) {
        ASSERT_EQ(test::ListFolder(out), std::vector<std::string>{"tmp_.tmp.tar"});
        const std::string kept = test::ReadFile(out + "/tmp_.tmp.tar");
        const std::string whole = test::ReadFile(TarPath());
        // A cut in the zlib checksum may leave the tar whole, yet unchecked.
        EXPECT_LE(kept.size(), whole.size());
        EXPECT_TRUE(whole.compare(0, kept.size(), kept) == 0) << "the kept tar is no start of the one packed";
    } else {
        // No OUT and no half-written temporary file beside it.
        EXPECT_EQ(test::ListFolder(out), std::vector<std::string>{});
    }
    EXPECT_EQ(test::ListFolder(in), std::vector<std::string>{"tmp_.tmp"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackStreamTest,
    testing::Values(StreamCase{"Version5Compressed", 5, true, false, "none", "", Ends::Whole},
                    StreamCase{"Version5Stored", 5, false, false, "none", "", Ends::Whole},
                    StreamCase{"Version1Compressed", 1, true, false, "none", "", Ends::Whole},
                    StreamCase{"Version1Stored", 1, false, false, "none", "", Ends::Whole},
                    StreamCase{"CrLfHeaderCompressed", 5, true, true, "none", "", Ends::Whole},
                    StreamCase{"CrLfHeaderStored", 3, false, true, "none", "", Ends::Whole},
                    StreamCase{"BytesAfterTheZlibStreamIgnored", 5, true, false, "none", "append", Ends::Whole},
                    StreamCase{"Encrypted", 5, true, false, "AES-256", "", Ends::Nothing},
                    StreamCase{"UnknownEncryption", 5, true, false, "ROT13", "", Ends::Nothing},
                    StreamCase{"UnknownVersion", 6, true, false, "none", "", Ends::Nothing},
                    StreamCase{"VersionZero", 0, true, false, "none", "", Ends::Nothing},
                    StreamCase{"CompressedTruncated", 5, true, false, "none", "cut:1000", Ends::Cut},
                    StreamCase{"CompressedChecksumCut", 5, true, false, "none", "cut:2", Ends::Cut},
                    StreamCase{"CompressedCorrupt", 5, true, false, "none", "flip", Ends::Nothing},
                    StreamCase{"StoredTruncated", 5, false, false, "none", "cut:100", Ends::Cut},
                    StreamCase{"HeaderOnly", 5, false, false, "none", "cut:99999999", Ends::Nothing},
                    StreamCase{"NotABackup", 5, true, false, "none", "tar", Ends::Nothing}),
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
                         testing::Values("微信 备份", "two  blanks", "-dash", "say \"hi\"", "back\\",
                                         "a\\\" b", "tab\there"));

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
    const char* outFolder; // under the work folder
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnpackFailureTest : public UnpackBackupTest, public testing::WithParamInterface<FailureCase> {};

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

INSTANTIATE_TEST_SUITE_P(Cases, UnpackFailureTest,
                         testing::Values(FailureCase{"JavaCannotStart", "", true, "."},
                                         FailureCase{"SilentNonZeroExit", "exit 3\n", true, "."},
                                         FailureCase{"OnlyAnEmptyLine", "echo\n", true, "."},
                                         FailureCase{"JarMissing", nullptr, false, "."},
                                         FailureCase{"OutputFolderMissing", nullptr, true, "no such folder"}),
                         [](const auto& c) { return std::string(c.param.name); });

// Password-protected backups, made by the tests' own writer (independent of
// the program): the tar comes out byte for byte in every form writers use,
// and a wrong or missing password is said as the streaming road says it.
struct EncryptedCase {
    const char* name;
    std::vector<std::string> writer; // abwriter options
    std::optional<std::string> password;
    std::optional<Msg> says; // none: the tar comes out, whole or as far as the data goes
    bool cutShort = false;   // the data ends early: the tar so far is kept
};

void PrintTo(const EncryptedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConvertEncryptedTest : public UnpackBackupTest, public testing::WithParamInterface<EncryptedCase> {};

TEST_P(ConvertEncryptedTest, WritesTheTarOrSaysWhyNot)
{
    const EncryptedCase& c = GetParam();
    const std::string in = work_ / "tmp_.tmp";
    const std::string out = work_ / "out/tmp_.tmp.tar";
    ASSERT_TRUE(platform::ForceDirectories(work_ / "out"));
    test::WriteBackup(in, TarPath(), c.writer);
    ConvertOptions options;
    options.password = c.password;
    options.backupName = "微信(com.tencent.mm).bak";
    test::RecordingReporter reporter;

    const Result<ConvertedTar> done = ConvertBackup(in, out, options, reporter);
    if (!c.says) {
        ASSERT_TRUE(done.ok()) << done.failure().message.In(Language::Chinese);
        EXPECT_EQ(done->cutShort, c.cutShort);
        const std::string tar = test::ReadFile(out);
        const std::string whole = test::ReadFile(TarPath());
        if (!c.cutShort)
            EXPECT_TRUE(tar == whole) << "the tar differs";
        else
            EXPECT_TRUE(tar.size() < whole.size() && whole.compare(0, tar.size(), tar) == 0)
                << "the kept tar is no start of the one packed";
        return;
    }
    ASSERT_FALSE(done.ok());
    if (*c.says == Msg::StreamWrongPassword || *c.says == Msg::StreamNeedsPassword)
        EXPECT_EQ(done.failure().message.In(Language::Chinese),
                  Text(Language::Chinese, *c.says, {options.backupName}));
    else
        EXPECT_EQ(done.failure().message.In(Language::Chinese), Text(Language::Chinese, *c.says));
    EXPECT_EQ(test::ListFolder(work_ / "out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertEncryptedTest,
    testing::Values(
        EncryptedCase{"Version5Compressed", {"password=备份 pw"}, "备份 pw", std::nullopt},
        // Version 1 keys take the password's low bytes, later ones UTF-8.
        EncryptedCase{"Version1NonAsciiPassword", {"version=1", "password=pässwörd"}, "pässwörd", std::nullopt},
        EncryptedCase{
            "StoredWithCrLfHeader", {"version=3", "compressed=0", "crlf=1", "password=pw"}, "pw", std::nullopt},
        // The checksum in the form the other versions' writers use.
        EncryptedCase{"ChecksumLowBytesOnVersion5", {"checksum=low8", "password=pw"}, "pw", std::nullopt},
        EncryptedCase{
            "ChecksumUtf8OnVersion1", {"version=1", "checksum=utf8", "password=pw"}, "pw", std::nullopt},
        EncryptedCase{"FewRounds", {"rounds=1", "password=pw"}, "pw", std::nullopt},
        EncryptedCase{"WrongPassword", {"password=pw"}, "PW", Msg::StreamWrongPassword},
        EncryptedCase{"NoPassword", {"password=pw"}, std::nullopt, Msg::StreamNeedsPassword},
        // Cut short: every whole block before the cut is kept, decrypted.
        EncryptedCase{"CompressedCut", {"password=pw", "change=cut:40"}, "pw", std::nullopt, true},
        EncryptedCase{
            "StoredCutMidBlock", {"password=pw", "compressed=0", "change=cut:100"}, "pw", std::nullopt, true},
        // A cut at a block edge shows as wrong padding: damage, as on the streaming road.
        EncryptedCase{
            "LastBlockCut", {"password=pw", "compressed=0", "change=cut:16"}, "pw", Msg::ConvertCorrupt},
        EncryptedCase{"Corrupt", {"password=pw", "change=flip"}, "pw", Msg::ConvertCorrupt}),
    [](const auto& c) { return std::string(c.param.name); });

// The whole job through quarnel-cli on an encrypted Xiaomi backup: the Java
// road and the streaming road write the same files, byte for byte.
TEST_F(UnpackBackupTest, AnEncryptedBackupGivesTheSameFilesOnBothRoads)
{
    const std::string backup = work_ / "微信(com.tencent.mm).bak";
    test::WriteBackup(backup, TarPath(), {"prefix=mi", "password=备份 pw"});
    test::WriteFile(work_ / "pw.txt", "备份 pw\n");
    std::vector<std::string> files[2];
    const std::string roads[2] = {"stream", "java"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = work_ / roads[i];
        ASSERT_TRUE(platform::ForceDirectories(out));
        std::string said;
        ASSERT_EQ(test::Run({QUARNEL_CLI, "--no-chats", "--converter", roads[i], "--password-file",
                             work_ / "pw.txt", "--out", out, backup},
                            &said),
                  0)
            << said;
        files[i] = test::ListTree(out);
    }
    ASSERT_EQ(files[0], files[1]);
    EXPECT_NE(std::find(files[0].begin(), files[0].end(), "微信备份/MicroMsg/systemInfo.cfg"), files[0].end());
    for (const std::string& f : files[0])
        EXPECT_TRUE(test::ReadFile(work_ / ("stream/" + f)) == test::ReadFile(work_ / ("java/" + f))) << f;
}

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
