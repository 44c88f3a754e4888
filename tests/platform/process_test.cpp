#include "platform/process.h"

#include "platform/cmdline.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel::platform {
namespace {

struct RunCase {
    const char* name;
    std::string commandLine;
    int exitCode;
    std::string output;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunCommandLineTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunCommandLineTest, StartsWithoutAShellAndCollectsBothStreams)
{
    const ProcessOutput run = RunCommandLine(GetParam().commandLine);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.output, GetParam().output);
    EXPECT_EQ(run.error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunCommandLineTest,
    testing::Values(RunCase{"PrintsNothing", "true", 0, ""},
                    RunCase{"ExitCodeKept", "sh -c \"exit 3\"", 3, ""},
                    RunCase{"SignalCountsAs128Plus", "sh -c \"kill -9 $$\"", 137, ""},
                    RunCase{"ProgramByPath", "/bin/echo hi", 0, "hi\n"},
                    RunCase{"BothStreamsInterleaved", "sh -c \"printf a; printf b >&2; printf c\"", 0, "abc"},
                    RunCase{"NoShellExpansion", "echo $HOME * ; `x`", 0, "$HOME * ; `x`\n"},
                    RunCase{"ArgumentsSplitByWindowsRules",
                            "printf [%s] \"a b\" c\\\"d \"e\"\"f\" \"g\\\\\" \"微信 备份\"", 0,
                            "[a b][c\"d][e\"f][g\\][微信 备份]"},
                    RunCase{"BinaryBytesKept", "printf a\\000b\\r\\n", 0, std::string("a\0b\r\n", 5)}),
    [](const auto& c) { return std::string(c.param.name); });

struct FailCase {
    const char* name;
    const char* commandLine;
    const char* errorMentions;
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotStartedTest : public testing::TestWithParam<FailCase> {};

TEST_P(NotStartedTest, SaysWhyInsteadOfLookingLikeSilence)
{
    const ProcessOutput run = RunCommandLine(GetParam().commandLine);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.error.find(GetParam().errorMentions), std::string::npos) << run.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotStartedTest,
    testing::Values(FailCase{"Empty", "", "no program"}, FailCase{"OnlyBlanks", "   ", "no program"},
                    FailCase{"EmptyQuotedProgram", "\"\" x", "no program"},
                    FailCase{"NotOnPath", "quarnel-no-such-program-7 x", "quarnel-no-such-program-7"},
                    FailCase{"NoSuchPath", "/nonexistent/quarnel/prog", "No such file"},
                    FailCase{"FolderIsNoProgram", "/tmp", "/tmp"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(RunCommandLine, ReadsFarMoreThanAPipeHoldsWhileTheChildRuns)
{
    // 8 MiB on stdout and a tail on stderr after it: a reader that waited for
    // the child first would stall it for good.
    const std::string line = "python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(256)) * 32768); "
                             "sys.stdout.flush(); sys.stderr.write('tail')\"";
    const ProcessOutput run = RunCommandLine(line);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), 8u * 1024 * 1024 + 4);
    for (std::size_t i = 0; i < 8u * 1024 * 1024; i += 4099)
        ASSERT_EQ(static_cast<unsigned char>(run.output[i]), i % 256) << "at " << i;
    EXPECT_EQ(run.output.substr(run.output.size() - 4), "tail");
}

TEST(RunCommandLine, ProgramInAFolderWithBlanksAndChineseCharacters)
{
    test::TempDir dir("quarnel 程序 dir");
    const std::string program = dir / "回 显";
    test::WriteFile(program, "#!/bin/sh\nprintf '<%s>' \"$@\"\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

    const ProcessOutput run =
        RunCommandLine(QuoteArgument(program, true) + " " + QuoteArgument("x y") + " \"\"");
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.output, "<x y><>");
}

// The loop around a running child: what ends it early, what it keeps, and
// that progress ticks while it runs.
struct WatchCase {
    const char* name;
    std::vector<std::string> argv;
    std::chrono::milliseconds timeout;
    bool stop;
    std::size_t outputLimit;
    bool timedOut;
    int exitCode;
    std::string output;
};

void PrintTo(const WatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunProcessTest : public testing::TestWithParam<WatchCase> {};

TEST_P(RunProcessTest, EndsKeepsAndTicksAsAsked)
{
    const WatchCase& c = GetParam();
    ProcessRequest request;
    request.argv = c.argv;
    request.timeout = c.timeout;
    int stopAsked = 0;
    if (c.stop)
        request.stop = [&] { return ++stopAsked >= 3; };
    int ticks = 0;
    request.tick = [&] { ++ticks; };
    request.outputLimit = c.outputLimit;

    const auto started = std::chrono::steady_clock::now();
    const ProcessOutput run = RunProcess(request);
    const auto took = std::chrono::steady_clock::now() - started;

    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.timedOut, c.timedOut);
    EXPECT_EQ(run.stopped, c.stop);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
    // Every child here would run for a minute if nothing ended it.
    if (c.timedOut || c.stop) {
        EXPECT_LT(took, std::chrono::seconds(20));
    }
    EXPECT_GE(ticks, 1); // the closing tick at least
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunProcessTest,
    testing::Values(
        WatchCase{"ExitsOnItsOwn", {"sh", "-c", "printf done; exit 4"}, {}, false, 1 << 20, false, 4, "done"},
        WatchCase{"TimeLimitEndsIt",
                  {"sh", "-c", "printf a; exec sleep 60"},
                  std::chrono::milliseconds(300),
                  false,
                  1 << 20,
                  true,
                  137,
                  "a"},
        WatchCase{"StopEndsIt", {"sh", "-c", "printf b; exec sleep 60"}, {}, true, 1 << 20, false, 137, "b"},
        // A child that has closed its output is still ended when asked.
        WatchCase{"ClosedOutputStillTimesOut",
                  {"sh", "-c", "printf c; exec >&- 2>&-; sleep 60"},
                  std::chrono::milliseconds(300),
                  false,
                  1 << 20,
                  true,
                  137,
                  "c"},
        WatchCase{"ClosedOutputStillStops",
                  {"sh", "-c", "exec >&- 2>&-; exec sleep 60"},
                  {},
                  true,
                  1 << 20,
                  false,
                  137,
                  ""},
        // The child is read to its end, but only the first bytes are kept.
        WatchCase{"OutputLimitKeepsTheFirstBytes",
                  {"sh", "-c", "printf 0123456789; head -c 300000 /dev/zero; exit 0"},
                  {},
                  false,
                  6,
                  false,
                  0,
                  "012345"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(RunProcess, TicksWhileTheChildRuns)
{
    ProcessRequest request;
    request.argv = {"sleep", "0.6"};
    int ticks = 0;
    request.tick = [&] { ++ticks; };
    const ProcessOutput run = RunProcess(request);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0);
    // About ten a second, plus the closing one.
    EXPECT_GE(ticks, 3);
    EXPECT_LE(ticks, 12);
}

// A child's standard input given as bytes: it gets them and then its end,
// never ours (a child reading an empty input must not wait on the terminal).
TEST(RunProcess, InputReachesTheChildAndThenEnds)
{
    struct Case {
        std::optional<std::string> input;
        std::string output;
    };
    for (const Case& c : {Case{std::string("pw 密码\nsecond\n"), "pw 密码\nsecond\n"}, Case{std::string(), ""},
                          Case{std::string(kMaxProcessInput, 'x'), std::string(kMaxProcessInput, 'x')}}) {
        ProcessRequest request;
        request.argv = {"cat"};
        request.input = c.input;
        request.timeout = std::chrono::seconds(20);
        const ProcessOutput run = RunProcess(request);
        ASSERT_TRUE(run.started) << run.error;
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, c.output);
    }
    ProcessRequest tooLarge;
    tooLarge.argv = {"cat"};
    tooLarge.input = std::string(kMaxProcessInput + 1, 'x');
    const ProcessOutput run = RunProcess(tooLarge);
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.error.find("too large"), std::string::npos) << run.error;
}

struct LocaleCase {
    const char* name;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    const char* childSees; // LC_ALL/LC_CTYPE/LANG in the child
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChildLocaleTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(ChildLocaleTest, ChildReadsItsArgumentsAsUtf8)
{
    const LocaleCase& c = GetParam();
    test::ScopedEnv all("LC_ALL", c.lcAll);
    test::ScopedEnv ctype("LC_CTYPE", c.lcCtype);
    test::ScopedEnv lang("LANG", c.lang);
    const ProcessOutput run =
        RunCommandLine("sh -c " + QuoteArgument("printf %s/%s/%s \"$LC_ALL\" \"$LC_CTYPE\" \"$LANG\""));
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.output, c.childSees);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildLocaleTest,
    testing::Values(LocaleCase{"Utf8LangKept", nullptr, nullptr, "zh_CN.UTF-8", "//zh_CN.UTF-8"},
                    LocaleCase{"Utf8CtypeKept", nullptr, "en_US.utf8", "C", "/en_US.utf8/C"},
                    LocaleCase{"Utf8AllKept", "C.UTF-8", nullptr, nullptr, "C.UTF-8//"},
                    LocaleCase{"NoLocaleGetsUtf8Ctype", nullptr, nullptr, nullptr, "/C.UTF-8/"},
                    LocaleCase{"CLangGetsUtf8Ctype", nullptr, nullptr, "C", "/C.UTF-8/C"},
                    LocaleCase{"LegacyCtypeReplaced", nullptr, "zh_CN.GBK", "zh_CN.UTF-8",
                               "/C.UTF-8/zh_CN.UTF-8"},
                    LocaleCase{"PosixAllReplaced", "POSIX", "en_US.UTF-8", nullptr, "C.UTF-8/en_US.UTF-8/"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(RunCommandLine, JavaChildInTheCLocaleTakesFileNamesAsUtf8)
{
    test::ScopedEnv all("LC_ALL", nullptr);
    test::ScopedEnv ctype("LC_CTYPE", nullptr);
    test::ScopedEnv lang("LANG", "C");
    const ProcessOutput run = RunCommandLine("java -XshowSettings:properties -version");
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_NE(run.output.find("sun.jnu.encoding = UTF-8"), std::string::npos) << run.output;
}

} // namespace
} // namespace quarnel::platform
