// The worker as the front end sees it: log lines, the locking of the inputs
// and the end of the job, in the order they were made.

#include "job/run_pro.h"
#include "report/reporting.h"
#include "report/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnel {
namespace {

using test::ListFolder;
using test::Python;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;
using Events = std::vector<std::string>;

const std::string kLocked = "controls off";
const std::string kUnlocked = "controls on";
const std::string kEnded = "ended";
const std::string kFailed = "提取失败：";

// Records what reaches the front end. `onLine` may act while the job runs.
class Front final : public ReportSink {
public:
    Front() { AttachReportSink(this, {}); }
    ~Front() override { DetachReportSink(); }
    void ShowLogLine(const std::string& line) override
    {
        events.push_back(line);
        if (onLine)
            onLine(line);
    }
    void ShowControlsEnabled(bool enabled) override
    {
        events.push_back(enabled ? kUnlocked : kLocked);
    }
    void ShowJobEnded() override
    {
        events.push_back(kEnded);
        ended = true;
    }

    // Starts a job and takes its reports until it has ended.
    void RunJob(const std::string& fileName)
    {
        new TRunProThread(fileName);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            WaitForReports(std::chrono::milliseconds(100));
            DrainReports();
        }
        ASSERT_TRUE(ended) << "the job did not end";
    }

    Events events;
    std::function<void(const std::string&)> onLine;
    bool ended = false;
};

// Events with every "提取失败：..." line cut down to its prefix.
Events Shortened(Events events)
{
    for (std::string& e : events) {
        if (e.rfind(kFailed, 0) == 0)
            e = kFailed;
    }
    return events;
}

struct JobCase {
    const char* name;
    const char* brand;
    const char* makeBackup; // Python writing the backup to sys.argv[1]
    bool noJava;
    bool outputBlocked;     // "微信备份" and "QQ备份" are files, not folders
    Events events;          // the extraction's item and closing lines left out: "..."
};

void PrintTo(const JobCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kOppoWeChat = "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES)";

std::vector<JobCase> JobCases()
{
    const std::string missing =
        "本机未安装JAVA环境！操作失败！可百度一下：\"JAVA jre下载\" 并安装，之后重新运行本程序。";
    return {
        // A failed Java check never touches the inputs, and still ends the job.
        {"no_java_xiaomi", "mi", kOppoWeChat, true, false, {missing, kEnded}},
        {"no_java_oppo", "oppo", kOppoWeChat, true, false, {missing, kEnded}},
        {"oppo_extraction", "oppo", kOppoWeChat, false, false,
         {kLocked, "...", "操作已完成！", kUnlocked, kEnded}},
        {"xiaomi_cut_fails", "mi", "open(sys.argv[1], 'wb').write(b'x')", false, false,
         {kLocked, "正在准备转换处理", "转换剪切异常：识别文件错误！", "剪切处理失败！！！！",
          kUnlocked, kEnded}},
        // The brand is compared exactly: no road runs.
        {"brand_in_other_case", "MI", kOppoWeChat, false, false, {kLocked, kUnlocked, kEnded}},
        // An error of the kind detection is logged by the worker ...
        {"oppo_file_not_a_tar", "oppo", "open(sys.argv[1], 'wb').write(b'x' * 2000)", false, false,
         {kLocked, kFailed, kUnlocked, kEnded}},
        // ... one of an extraction routine by the routine alone.
        {"oppo_output_blocked", "oppo", kOppoWeChat, false, true,
         {kLocked, kFailed, kUnlocked, kEnded}},
    };
}

class Job : public testing::TestWithParam<JobCase> {};

TEST_P(Job, ReportsInCallOrderAndEndsLast)
{
    const JobCase& c = GetParam();
    TempDir dir("worker 任务");
    const std::string backup = dir / "backup.tar";
    Python("import quarnel_samples as s\n" + std::string(c.makeBackup), {backup});
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    if (c.outputBlocked) {
        WriteFile(out + "/微信备份", "");
        WriteFile(out + "/QQ备份", "");
    }
    SetPhoneBrand(c.brand);
    SetSavePath(out);
    std::unique_ptr<ScopedEnv> path;
    if (c.noJava)
        path = std::make_unique<ScopedEnv>("PATH", "/nonexistent");

    Front front;
    front.RunJob(backup);

    // Item lines are the extraction routines' own business.
    Events seen = Shortened(front.events);
    const auto items = std::find(seen.begin(), seen.end(), kLocked);
    const auto done = std::find(seen.begin(), seen.end(), "操作已完成！");
    if (items != seen.end() && done != seen.end()) {
        const auto at = seen.erase(items + 1, done);
        seen.insert(at, "...");
    }
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(ListFolder(dir.Path()), (Events{"backup.tar", "out"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, Job, testing::ValuesIn(JobCases()),
                         [](const testing::TestParamInfo<JobCase>& row) {
                             return std::string(row.param.name);
                         });

// A stand-in "java" that answers the check and, when asked to convert, waits
// until the test lets it go on and then fails or runs the real one.
class HeldJava {
public:
    explicit HeldJava(bool convert)
    {
        fifo_ = dir_ / "go";
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        WriteFile(dir_ / "java",
                  "#!/bin/sh\n"
                  "[ $# -eq 0 ] && exec /usr/bin/java\n"
                  "read go < '" + fifo_ + "'\n" +
                      (convert ? "exec /usr/bin/java \"$@\"\n" : "echo 'cannot convert'\n"));
        ::chmod((dir_ / "java").c_str(), 0755);
        path_ = std::make_unique<ScopedEnv>("PATH", dir_.Path().c_str());
    }
    // Lets the held conversion go on.
    void Release() const
    {
        const int fd = ::open(fifo_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "go\n", 3), 3);
        ::close(fd);
    }

private:
    TempDir dir_{"held java"};
    std::string fifo_;
    std::unique_ptr<ScopedEnv> path_;
};

const std::string kUnpacking = "正在解压文件，大文件可能需要更长时间，请稍候......";

// The brand is read again for the second road, so a change made while the
// first one runs decides whether the OPPO road runs too.
TEST(Settings, BrandIsReadAtEachRoad)
{
    TempDir dir("worker");
    const std::string backup = dir / "wx.bak";
    Python("import quarnel_samples as s\n"
           "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))",
           {backup});
    SetPhoneBrand("mi");
    SetSavePath(dir.Path());
    HeldJava java(false);
    Front front;
    front.onLine = [&](const std::string& line) {
        if (line == kUnpacking) {
            SetPhoneBrand("oppo");
            java.Release();
        }
    };
    front.RunJob(backup);
    // The OPPO road then meets a file that is no tar.
    EXPECT_EQ(Shortened(front.events),
              (Events{kLocked, "正在准备转换处理", kUnpacking, "转换处理失败！！！！", kFailed,
                      kUnlocked, kEnded}));
}

// The output folder is read when the extraction starts, not when the job does.
TEST(Settings, OutputFolderIsReadAtTheExtraction)
{
    TempDir dir("worker");
    const std::string backup = dir / "wx.bak";
    Python("import quarnel_samples as s\n"
           "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))",
           {backup});
    ASSERT_EQ(::mkdir((dir / "first").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "second").c_str(), 0755), 0);
    SetPhoneBrand("mi");
    SetSavePath(dir / "first");
    HeldJava java(true);
    Front front;
    front.onLine = [&](const std::string& line) {
        if (line == kUnpacking) {
            SetSavePath(dir / "second");
            java.Release();
        }
    };
    front.RunJob(backup);
    EXPECT_EQ(front.events.back(), kEnded);
    EXPECT_EQ(ListFolder(dir / "first"), Events{});
    EXPECT_EQ(ListFolder(dir / "second"), Events{"微信备份"});
}

} // namespace
} // namespace quarnel
