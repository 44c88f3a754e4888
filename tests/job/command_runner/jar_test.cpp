// The extractor jar on its own: what the caller relies on is silence on
// success, and one line on standard error with a non-zero exit otherwise.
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
    if (std::string(c.backup) != "none")
        test::MakeBackup(work / "in.ab", work / "sample.tar", c.version, true, false,
                         c.encryption, c.backup);
    std::string line = "java -jar " + platform::QuoteArgument(platform::ProgramFolder() + "kxabe.jar");
    for (const std::string& a : c.args)
        line += " " + platform::QuoteArgument(a == "IN"        ? work / "in.ab"
                                              : a == "OUT"     ? work / "out.tar"
                                              : a == "DIR"     ? work.Path()
                                              : a == "NOWHERE" ? work / "none/out.tar"
                                                               : a);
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
        JarCase{"NoInput", {"unpack", "IN", "OUT"}, "none", 5, "none", 1, "no such file"},
        JarCase{"InputIsAFolder", {"unpack", "DIR", "OUT"}, "none", 5, "none", 1, "kxabe"},
        JarCase{"OutputFolderMissing", {"unpack", "IN", "NOWHERE"}, "", 5, "none", 1,
                "output folder does not exist"},
        JarCase{"OutputIsAFolder", {"unpack", "IN", "DIR"}, "", 5, "none", 1, "is a folder"},
        JarCase{"Encrypted", {"unpack", "IN", "OUT"}, "", 5, "AES-256", 1, "encrypted"},
        JarCase{"UnknownVersion", {"unpack", "IN", "OUT"}, "", 9, "none", 1, "version \"9\""},
        JarCase{"Truncated", {"unpack", "IN", "OUT"}, "cut:5", 5, "none", 1, "truncated"},
        JarCase{"Corrupt", {"unpack", "IN", "OUT"}, "flip", 5, "none", 1, "corrupt"},
        JarCase{"NotABackup", {"unpack", "IN", "OUT"}, "tar", 5, "none", 1,
                "not an Android backup"}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quarnel
