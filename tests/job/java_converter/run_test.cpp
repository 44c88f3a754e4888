#include "job/java_converter.h"

#include "platform/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>

namespace quarnel {
namespace {

TEST(RunAndCapture, ReadsFarMoreThanAPipeHoldsAndNormalisesIt)
{
    // 6 MiB of LF lines; each comes back with CR LF.
    const CapturedOutput run =
        RunAndCapture("python3 -c \"import sys; sys.stdout.write(('x' * 63 + '\\n') * 98304)\"");
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.text.size(), 65u * 98304);
    EXPECT_EQ(run.text.substr(0, 130), std::string(63, 'x') + "\r\n" + std::string(63, 'x') + "\r\n");
    EXPECT_EQ(run.text.find('\n', 64), 64u);
    EXPECT_EQ(run.text.substr(run.text.size() - 3), "x\r\n");
}

TEST(RunAndCapture, TellsAMissingProgramFromOneThatPrintedNothing)
{
    const CapturedOutput silent = RunAndCapture("true");
    EXPECT_TRUE(silent.started);
    EXPECT_EQ(silent.text, "");
    EXPECT_EQ(silent.error, "");

    const CapturedOutput missing = RunAndCapture("quarnel-no-such-program-7");
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.text, "");
    EXPECT_NE(missing.error.find("quarnel-no-such-program-7"), std::string::npos) << missing.error;
}

// A stand-in "java": a script the test puts first on a PATH of its own.
void WriteScript(const std::string& path, const std::string& body)
{
    test::WriteFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

struct JavaCase {
    const char* name;
    // nullopt: the real PATH; "": a PATH that holds no java at all;
    // otherwise the body of a stand-in "java" script.
    std::optional<std::string> standIn;
    bool answers;
};

void PrintTo(const JavaCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckJavaTest : public testing::TestWithParam<JavaCase> {};

TEST_P(CheckJavaTest, TrueOnlyWhenJavaSaysVersion)
{
    const JavaCase& c = GetParam();
    test::TempDir bin("quarnel java 路径");
    std::optional<test::ScopedEnv> path;
    if (c.standIn) {
        if (!c.standIn->empty())
            WriteScript(bin / "java", *c.standIn);
        path.emplace("PATH", bin.Path().c_str());
    }
    EXPECT_EQ(CheckJava(), c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckJavaTest,
    testing::Values(JavaCase{"RealJava", std::nullopt, true}, JavaCase{"NoJavaOnPath", "", false},
                    JavaCase{"SaysVersionOnStderr", "echo 'Usage: java [-version]' >&2; exit 1\n", true},
                    JavaCase{"SaysVersionInCapitals", "echo 'JAVA VERSION 17'\n", true},
                    JavaCase{"SaysVersionInMixedCase", "printf 'vErSiOn'\n", true},
                    JavaCase{"PrintsNoVersion", "echo 'Usage: java [options] <mainclass>'\n", false},
                    JavaCase{"PrintsNothing", "exit 0\n", false},
                    JavaCase{"VersionAfterNulIsCut", "printf 'java\\000version\\n'\n", false},
                    JavaCase{"VersionSplitAcrossLines", "printf 'vers\\nion\\n'\n", false}),
    [](const auto& c) { return std::string(c.param.name); });

// A runtime that is there but dies as it starts is said as such, with its
// own words, not as a missing one.
TEST(CheckJavaRuntime, SaysWhyARuntimeThatIsThereCouldNotStart)
{
    test::TempDir bin("quarnel java 路径");
    WriteScript(bin / "java", "echo 'Picked up JAVA_TOOL_OPTIONS: -javaagent:/x.jar'\n"
                              "echo 'Error occurred during initialization of VM' >&2\n"
                              "echo 'agent library failed to init: instrument' >&2; exit 1\n");
    ASSERT_EQ(::mkdir((bin / "bad option").c_str(), 0755), 0);
    WriteScript(bin / "bad option/java", "echo \"Unrecognized VM option 'Foo'\"\n"
                                         "echo 'Error: Could not create the Java Virtual Machine.'; exit 1\n");
    {
        test::ScopedEnv path("PATH", bin.Path().c_str());
        EXPECT_EQ(CheckJavaRuntime(Language::Chinese).line,
                  "本机的JAVA环境无法启动：Error occurred during initialization of VM agent library failed to "
                  "init: instrument");
    }
    {
        test::ScopedEnv path("PATH", (bin / "bad option").c_str());
        EXPECT_EQ(CheckJavaRuntime(Language::English).line,
                  "The Java runtime on this computer could not start: Unrecognized VM option 'Foo' Error: Could "
                  "not create the Java Virtual Machine.");
    }
    {
        test::ScopedEnv path("PATH", (bin / "none").c_str());
        EXPECT_EQ(CheckJavaRuntime(Language::Chinese).line.rfind("本机未安装JAVA环境！", 0), 0u);
    }
    // The real runtime, given an option it cannot start with.
    test::ScopedEnv options("JAVA_TOOL_OPTIONS", "-Xmx2m");
    const JavaCheck starved = CheckJavaRuntime(Language::Chinese);
    EXPECT_FALSE(starved.present);
    EXPECT_EQ(starved.line.rfind("本机的JAVA环境无法启动：", 0), 0u) << starved.line;
}

} // namespace
} // namespace quarnel

namespace quarnel {
namespace {

class QuietReporter final : public StageReporter {
public:
    void Log(const UserMessage&) override {}
    void Progress(const UserMessage&, std::uint64_t done, std::uint64_t total) override
    {
        lastDone = done;
        lastTotal = total;
    }
    bool StopRequested() const override { return false; }
    std::uint64_t lastDone = 0, lastTotal = 0;
};

// The conversion as a stage: a tar that would outgrow its bound stops with a
// clear failure; progress comes from the extractor's own channel.
TEST(ConvertBackup, IsBoundedAndReportsProgress)
{
    test::TempDir dir("convert");
    test::Python("import quarnel_samples as s\n"
                 "s.android_backup(sys.argv[1], s.tar_bytes(s.WECHAT_ENTRIES))",
                 {dir / "in.ab"});
    QuietReporter quiet;
    ConvertOptions bounded;
    bounded.limit = 1000;
    const Result<ConvertedTar> tooLarge = ConvertBackup(dir / "in.ab", dir / "out.tar", bounded, quiet);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.failure().message.In(Language::Chinese),
              "转换处理失败：解出的 tar 文件超出了可用空间（1000 B）。请腾出磁盘空间后重试。");

    ConvertOptions watched;
    watched.progressFile = dir / "progress";
    const Result<ConvertedTar> done = ConvertBackup(dir / "in.ab", dir / "out.tar", watched, quiet);
    ASSERT_TRUE(done.ok()) << done.failure().message.In(Language::Chinese);
    EXPECT_GT(quiet.lastTotal, 0u);
    EXPECT_EQ(quiet.lastDone, quiet.lastTotal);

    // Java gone between the check and the conversion: the system's reason in
    // the user's language, not the process layer's English.
    test::ScopedEnv noJava("PATH", "/nonexistent");
    const Result<ConvertedTar> notStarted = ConvertBackup(dir / "in.ab", dir / "out2.tar", {}, quiet);
    ASSERT_FALSE(notStarted.ok());
    EXPECT_EQ(notStarted.failure().message.In(Language::Chinese),
              "转换处理失败：无法启动“java”：文件或文件夹不存在");
}

// A reporter whose owner stops once the extractor's partial tar holds data.
class StopWhenWriting final : public StageReporter {
public:
    explicit StopWhenWriting(std::string folder) : folder_(std::move(folder)) {}
    void Log(const UserMessage&) override {}
    void Progress(const UserMessage&, std::uint64_t, std::uint64_t) override {}
    bool StopRequested() const override
    {
        if (!partial.empty())
            return true;
        for (const std::string& name : test::ListFolder(folder_))
            if (name.rfind(kExtractorPartialPrefix, 0) == 0 && platform::FileSize(folder_ + "/" + name) > 0)
                partial = name;
        return !partial.empty();
    }
    mutable std::string partial;

private:
    std::string folder_;
};

// Stopped, the extractor is asked to end and removes its partial tar itself
// (the JVM's shutdown hook) before the grace runs out.
TEST(ConvertBackup, AStoppedExtractorRemovesItsPartialTar)
{
    test::TempDir dir("convert stop");
    test::Python("import tarfile, zlib\n"
                 "n = 2 << 30\n"
                 "i = tarfile.TarInfo('apps/com.tencent.mm/r/MicroMsg/a/EnMicroMsg.db'); i.size = n\n"
                 "z = zlib.compressobj(1)\n"
                 "with open(sys.argv[1], 'wb') as f:\n"
                 "    f.write(b'ANDROID BACKUP\\n5\\n1\\nnone\\n')\n"
                 "    f.write(z.compress(i.tobuf(tarfile.GNU_FORMAT)) + z.flush(zlib.Z_FULL_FLUSH))\n"
                 "    block = z.compress(bytes(1 << 20)) + z.flush(zlib.Z_FULL_FLUSH)\n"
                 "    for _ in range(n >> 20):\n"
                 "        f.write(block)\n"
                 "    f.write(z.compress(bytes(1024)) + z.flush())\n",
                 {dir / "in.ab"});
    StopWhenWriting owner(dir.Path());
    const Result<ConvertedTar> stopped = ConvertBackup(dir / "in.ab", dir / "out.tar", {}, owner);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.failure().kind, Failure::Kind::Stopped);
    ASSERT_FALSE(owner.partial.empty()) << "the extractor wrote nothing";
    EXPECT_EQ(test::ListFolder(dir.Path()), std::vector<std::string>{"in.ab"});
}

} // namespace
} // namespace quarnel
