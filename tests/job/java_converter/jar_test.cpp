// The extractor jar on its own: what the caller relies on is silence on
// success, and one line on standard error with an exit code that says which
// kind of failure it was otherwise; progress goes to a file of its own.
#include "backup_maker.h"
#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel {
namespace {

struct JarCase {
    const char* name;
    std::vector<std::string> args; // "IN", "OUT", "DIR" stand for paths in the work folder
    const char* backup;            // how IN is made: "" none, else a change for MakeBackup
    int version;
    const char* encryption;
    int exitCode;
    const char* says;
};

void PrintTo(const JarCase& c, std::ostream* os)
{
    *os << c.name;
}

class JarTest : public testing::TestWithParam<JarCase> {};

TEST_P(JarTest, FailsWithOneLineAndNoOutput)
{
    const JarCase& c = GetParam();
    test::TempDir work("quarnel jar 测试");
    test::WriteFile(work / "sample.tar", std::string(10240, '\0'));
    const std::string change = c.backup;
    if (change != "none")
        test::MakeBackup(work / "in.ab", work / "sample.tar", c.version, change != "stored", false,
                         c.encryption, change == "stored" ? "" : change);
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict overlap
    // for a literal added in front of a temporary string.
    std::string line = "java -jar ";
    line += platform::QuoteArgument(platform::ProgramFolder() + "kxabe.jar");
    for (const std::string& a : c.args) {
        line += ' ';
        line += platform::QuoteArgument(a == "IN"        ? work / "in.ab"
                                        : a == "OUT"     ? work / "out.tar"
                                        : a == "DIR"     ? work.Path()
                                        : a == "NOWHERE" ? work / "none/out.tar"
                                                         : a);
    }
    const platform::ProcessOutput run = platform::RunCommandLine(line);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, c.exitCode);
    const std::string& said = run.output;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("kxabe: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_FALSE(test::Exists(work / "out.tar"));
    std::vector<std::string> left = test::ListFolder(work.Path());
    left.erase(std::remove_if(left.begin(), left.end(),
                              [](const std::string& n) { return n == "in.ab" || n == "sample.tar"; }),
               left.end());
    EXPECT_EQ(left, std::vector<std::string>{}) << "temporary files left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JarTest,
    testing::Values(
        JarCase{"NoArguments", {}, "none", 5, "none", 2, "usage"},
        JarCase{"UnknownCommand", {"pack", "IN", "OUT"}, "", 5, "none", 2, "usage"},
        JarCase{"TooFewArguments", {"unpack", "IN"}, "", 5, "none", 2, "usage"},
        JarCase{"TooManyArguments", {"unpack", "IN", "OUT", "x"}, "", 5, "none", 2, "usage"},
        JarCase{"OptionWithoutValue", {"unpack", "IN", "OUT", "--limit"}, "", 5, "none", 2, "usage"},
        JarCase{"LimitNotANumber", {"unpack", "--limit", "1e9", "IN", "OUT"}, "", 5, "none", 2, "usage"},
        JarCase{"NoInput", {"unpack", "IN", "OUT"}, "none", 5, "none", 7, "no such file"},
        JarCase{"InputIsAFolder", {"unpack", "DIR", "OUT"}, "none", 5, "none", 7, "kxabe"},
        JarCase{
            "OutputFolderMissing", {"unpack", "IN", "NOWHERE"}, "", 5, "none", 7, "output folder does not exist"},
        JarCase{"OutputIsAFolder", {"unpack", "IN", "DIR"}, "", 5, "none", 7, "is a folder"},
        JarCase{"Encrypted", {"unpack", "IN", "OUT"}, "", 5, "AES-256", 4, "encrypted"},
        JarCase{"UnknownEncryption", {"unpack", "IN", "OUT"}, "", 5, "ROT13", 3, "ROT13"},
        JarCase{"UnknownVersion", {"unpack", "IN", "OUT"}, "", 9, "none", 3, "version \"9\""},
        JarCase{"Corrupt", {"unpack", "IN", "OUT"}, "flip", 5, "none", 5, "corrupt"},
        JarCase{"NotABackup", {"unpack", "IN", "OUT"}, "tar", 5, "none", 3, "not an Android backup"},
        // The tar inside is 10240 bytes.
        JarCase{"LimitExceeded",
                {"unpack", "--limit", "10239", "IN", "OUT"},
                "",
                5,
                "none",
                6,
                "limit of 10239 bytes"},
        JarCase{"LimitExceededStored",
                {"unpack", "--limit", "0", "--", "IN", "OUT"},
                "stored",
                5,
                "none",
                6,
                "limit"}),
    [](const auto& c) { return std::string(c.param.name); });

// A backup whose data ends early: exit 9 and one line, and the tar as far as
// the data went at OUT (its complete files are the user's), nothing else.
TEST(JarCut, KeepsTheTarSoFarAndSaysItIsTruncated)
{
    const struct {
        const char* change;
        bool stored;
    } cuts[] = {{"cut:5", false}, {"cut:1000", false}, {"cut:100", true}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.change);
        test::TempDir work("quarnel jar cut");
        std::string tar;
        for (int i = 0; tar.size() < 64 * 1024; ++i)
            tar += std::to_string(i) + (i % 7 ? " " : "\n");
        tar.resize(64 * 1024);
        test::WriteFile(work / "sample.tar", tar);
        test::MakeBackup(work / "in.ab", work / "sample.tar", 5, !cut.stored, false, "none", cut.change);
        const platform::ProcessOutput run = platform::RunCommandLine(
            "java -jar " + platform::QuoteArgument(platform::ProgramFolder() + "kxabe.jar") + " unpack " +
            platform::QuoteArgument(work / "in.ab") + " " + platform::QuoteArgument(work / "out.tar"));
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 9) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_NE(run.output.find("truncated"), std::string::npos) << run.output;
        const std::string kept = test::ReadFile(work / "out.tar");
        EXPECT_GT(kept.size(), tar.size() / 2);
        EXPECT_LT(kept.size(), tar.size());
        EXPECT_TRUE(tar.compare(0, kept.size(), kept) == 0) << "the kept tar is no start of the whole one";
        EXPECT_EQ(test::ListFolder(work.Path()), (std::vector<std::string>{"in.ab", "out.tar", "sample.tar"}));
    }
}

// A limit as large as the tar, progress to a file, and options after which a
// word that looks like an option is still a path.
TEST(JarProgress, LastLineIsTheWholeInputAndNothingElseIsPrinted)
{
    test::TempDir work("quarnel jar progress");
    const std::string tar(3 << 20, 'x');
    test::WriteFile(work / "sample.tar", std::string(512, '\0') + tar.substr(512));
    test::MakeBackup(work / "--in", work / "sample.tar", 5, true, false, "none", "");
    const std::string size = std::to_string(test::ReadFile(work / "--in").size());
    const platform::ProcessOutput run = platform::RunCommandLine(
        "java -jar " + platform::QuoteArgument(platform::ProgramFolder() + "kxabe.jar") + " unpack --limit " +
        std::to_string(tar.size()) + " --progress " + platform::QuoteArgument(work / "进度 p") + " -- " +
        platform::QuoteArgument(work / "--in") + " " + platform::QuoteArgument(work / "out.tar"));
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(test::ReadFile(work / "out.tar") == test::ReadFile(work / "sample.tar"));
    const std::string progress = test::ReadFile(work / "进度 p");
    ASSERT_FALSE(progress.empty());
    ASSERT_EQ(progress.back(), '\n');
    const std::size_t lastStart = progress.rfind('\n', progress.size() - 2);
    EXPECT_EQ(progress.substr(lastStart == std::string::npos ? 0 : lastStart + 1), size + " " + size + "\n");
}

// A salt of no bytes is a damaged header, as the streaming converter has it,
// not something to hand to the key derivation.
TEST(JarHeader, AnEmptySaltIsADamagedHeader)
{
    const std::string hex32(32, 'A');
    for (const std::string& salts : {"\n" + hex32 + "\n", hex32 + "\n\n"}) {
        SCOPED_TRACE(salts);
        test::TempDir work("quarnel jar salt");
        test::WriteFile(work / "in.ab", "ANDROID BACKUP\n5\n1\nAES-256\n" + salts + "10000\n" + hex32 + "\n" +
                                            hex32 + hex32 + "\n" + std::string(64, 'x'));
        const platform::ProcessOutput run = platform::RunCommandLine(
            "java -jar " + platform::QuoteArgument(platform::ProgramFolder() + "kxabe.jar") + " unpack " +
            platform::QuoteArgument(work / "in.ab") + " " + platform::QuoteArgument(work / "out.tar"));
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("key lines are damaged"), std::string::npos) << run.output;
        EXPECT_EQ(test::ListFolder(work.Path()), std::vector<std::string>{"in.ab"});
    }
}

} // namespace
} // namespace quarnel
