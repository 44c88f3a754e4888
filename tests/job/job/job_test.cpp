// The job as its front end sees it: events in the order they were made, on
// the front end's thread, one result; stop, locks and the request's values.

#include "job/checks.h"
#include "job/job.h"
#include "platform/files.h"
#include "report/messages.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarnel {
namespace {

using test::Exists;
using test::ListFolder;
using test::ListTree;
using test::Python;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;
using Events = std::vector<std::string>;

const std::string kLocked = "inputs locked";
const std::string kUnlocked = "inputs unlocked";
const std::string kEnded = "ended";
const std::string kUnpacking = "正在解压文件，大文件可能需要更长时间，请稍候......";
const std::string kJavaMissing =
    "本机未安装JAVA环境！操作失败！可百度一下：\"JAVA jre下载\" 并安装，之后重新运行本程序。";

// Records what reaches the front end; `onLine` may act while the job runs.
class Front final : public JobObserver {
public:
    void OnLog(const std::string& line) override
    {
        EXPECT_EQ(std::this_thread::get_id(), thread_) << "events come on the front end's thread";
        events.push_back(line);
        if (onLine)
            onLine(line);
    }
    void OnProgress(const JobProgress& p) override { progress.push_back(p); }
    void OnInputsLocked(bool locked) override { events.push_back(locked ? kLocked : kUnlocked); }
    void OnEnded(const JobResult& r) override
    {
        events.push_back(kEnded);
        result = r;
    }

    // Runs a job to its end and returns its result.
    // These tests drive the Java road of a Xiaomi job (a held "java" stands
    // in for the converter); the streaming road's own are in tests/stream.
    JobResult Run(JobRequest request)
    {
        request.converter = Converter::Java;
        // These rows are about the extraction; the chats stage after it has
        // tests of its own (tests/chats), on samples whose chats can be read.
        request.chats.enabled = false;
        Job job(std::move(request));
        job.Start(*this);
        onStart(job);
        return job.Wait();
    }

    Events events;
    std::vector<JobProgress> progress;
    JobResult result;
    std::function<void(const std::string&)> onLine;
    std::function<void(Job&)> onStart = [](Job&) {};

private:
    std::thread::id thread_ = std::this_thread::get_id();
};

// The item lines of an extraction (the run of lines with a '\\') shortened to "...".
Events Shortened(Events events)
{
    const auto isItem = [](const std::string& e) { return e.find('\\') != std::string::npos; };
    const auto first = std::find_if(events.begin(), events.end(), isItem);
    if (first != events.end()) {
        const auto at = events.erase(first, std::find_if_not(first, events.end(), isItem));
        events.insert(at, "...");
    }
    return events;
}

const char* const kOppoWeChat = "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES)";
const char* const kXiaomiWeChat =
    "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))";
// A whole stream holding a tar that ends at a header boundary, without its
// end-of-archive blocks: the converter makes the tar as it is.
const char* const kXiaomiCutTar = "import io, tarfile\n"
                                  "tb = s.tar_bytes(s.WECHAT_ENTRIES)\n"
                                  "last = tarfile.open(fileobj=io.BytesIO(tb)).getmembers()[-1]\n"
                                  "end = last.offset_data + (last.size + 511) // 512 * 512\n"
                                  "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', tb[:end])";

struct JobCase {
    const char* name;
    Brand brand;
    const char* makeBackup; // Python writing the backup to sys.argv[1]
    bool noJava;
    bool outputBlocked; // "微信备份" and "QQ备份" are files, not folders
    Events events;      // "{OUT}" stands for the output folder
    JobResult::Status status;
    int exitCode;
};

void PrintTo(const JobCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<JobCase> JobCases()
{
    using S = JobResult::Status;
    const std::string done = "操作已完成！";
    return {
        {"xiaomi_wechat",
         Brand::Xiaomi,
         kXiaomiWeChat,
         false,
         false,
         {kLocked, "正在准备转换处理", kUnpacking, "...", " ", "已提取在：{OUT}/微信备份/", done, kUnlocked,
          kEnded},
         S::Done,
         0},
        {"xiaomi_tar_cut_at_a_header_boundary",
         Brand::Xiaomi,
         kXiaomiCutTar,
         false,
         false,
         {kLocked, "正在准备转换处理", kUnpacking, "...",
          "备份不完整（数据在结尾之前被截断）：已写出的 5 个完整文件保留在“{OUT}/微信备份/”。", kUnlocked,
          kEnded},
         S::Failed,
         1},
        // Only the road that runs Java asks for it.
        {"no_java_xiaomi",
         Brand::Xiaomi,
         kXiaomiWeChat,
         true,
         false,
         {kLocked, kJavaMissing, kUnlocked, kEnded},
         S::Failed,
         1},
        {"no_java_oppo",
         Brand::Oppo,
         kOppoWeChat,
         true,
         false,
         {kLocked, "...", " ", "已提取在：{OUT}/微信备份/", done, kUnlocked, kEnded},
         S::Done,
         0},
        {"xiaomi_cut_finds_nothing",
         Brand::Xiaomi,
         "open(sys.argv[1], 'wb').write(b'x')",
         false,
         false,
         {kLocked, "正在准备转换处理",
          "剪切处理失败：“backup.tar”的开头没有安卓备份数据，它不是小米备份文件。", kUnlocked, kEnded},
         S::Failed,
         4},
        {"oppo_tar_on_the_xiaomi_road",
         Brand::Xiaomi,
         kOppoWeChat,
         false,
         false,
         {kLocked, "“backup.tar”是OPPO备份（tar 文件），不是小米备份：请选择“OPPO”后重新打开。", kUnlocked,
          kEnded},
         S::Failed,
         4},
        {"xiaomi_bak_on_the_oppo_road",
         Brand::Oppo,
         kXiaomiWeChat,
         false,
         false,
         {kLocked, "“backup.tar”是小米备份（.bak 文件），不是OPPO备份：请选择“小米”后重新打开。", kUnlocked,
          kEnded},
         S::Failed,
         4},
        {"oppo_file_not_a_tar",
         Brand::Oppo,
         "open(sys.argv[1], 'wb').write(b'x' * 2000)",
         false,
         false,
         {kLocked, "无法读取“backup.tar”：数据不是 tar 格式的归档", kUnlocked, kEnded},
         S::Failed,
         3},
        {"oppo_output_blocked",
         Brand::Oppo,
         kOppoWeChat,
         false,
         true,
         {kLocked, "提取失败：无法创建文件夹“{OUT}/微信备份”：路径上有一个文件占了文件夹的位置", kUnlocked,
          kEnded},
         S::Failed,
         1},
    };
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

class JobRows : public testing::TestWithParam<JobCase> {};

TEST_P(JobRows, ReportInCallOrderAndEndWithOneLastLine)
{
    const JobCase& c = GetParam();
    TempDir dir("job 任务");
    const std::string backup = dir / "backup.tar";
    Python("import quarnel_samples as s\n" + std::string(c.makeBackup), {backup});
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    if (c.outputBlocked) {
        WriteFile(out + "/微信备份", "");
        WriteFile(out + "/QQ备份", "");
    }
    std::unique_ptr<ScopedEnv> path;
    if (c.noJava)
        path = std::make_unique<ScopedEnv>("PATH", "/nonexistent");

    Front front;
    const JobResult result = front.Run({backup, c.brand, out});

    Events expected;
    for (const std::string& e : c.events)
        expected.push_back(Replace(e, "{OUT}", out));
    EXPECT_EQ(Shortened(front.events), expected);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(ExitCode(result), c.exitCode);
    EXPECT_EQ(result.reason.empty(), c.status == JobResult::Status::Done);
    // Nothing of the job's own stays beside the backup.
    EXPECT_EQ(ListFolder(dir.Path()), (Events{"backup.tar", "out"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, JobRows, testing::ValuesIn(JobCases()),
                         [](const testing::TestParamInfo<JobCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(JobResultOf, ADoneJobListsWhatItWroteAndItsManifest)
{
    TempDir dir("job");
    const std::string backup = dir / "com.tencent.mm.tar";
    Python("import quarnel_samples as s\n" + std::string(kOppoWeChat), {backup});
    Front front;
    const JobResult result = front.Run({backup, Brand::Oppo, dir.Path()});
    ASSERT_EQ(result.status, JobResult::Status::Done) << result.reason;
    // The database, the two .cfg files and the preferences file that holds the uin.
    ASSERT_EQ(result.written.size(), 4u);
    for (const WrittenFile& f : result.written) {
        EXPECT_EQ(f.size, static_cast<std::uint64_t>(platform::FileSize(f.path))) << f.path;
        EXPECT_EQ(f.sha256.size(), 64u);
        EXPECT_FALSE(f.replacedOlder);
        struct stat st {};
        ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.path;
    }
    const std::string manifest = test::ReadFile(dir / "提取清单.txt");
    EXPECT_NE(manifest.find(result.written[0].sha256 + "  " + std::to_string(result.written[0].size) +
                            "  新写  微信备份/"),
              std::string::npos)
        << manifest;
    // Progress: bytes of the backup read, ending at its size.
    ASSERT_FALSE(front.progress.empty());
    EXPECT_EQ(front.progress.back().step, "提取");
    EXPECT_EQ(front.progress.back().done, front.progress.back().total);
    EXPECT_EQ(front.progress.back().total, static_cast<std::uint64_t>(platform::FileSize(backup)));

    // A second run replaces each file and says so.
    Front again;
    const JobResult second = again.Run({backup, Brand::Oppo, dir.Path()});
    ASSERT_EQ(second.written.size(), 4u);
    EXPECT_TRUE(second.written[0].replacedOlder);
}

// An end that cuts the walk short after complete files (a full disk, a cut
// archive, a stop) still writes the manifest, for those files only.
struct PartialEndCase {
    const char* name;
    const char* cut; // Python changing the tar at sys.argv[1] afterwards, or ""
    // Told on each free-space question, from the job's thread: the answer.
    std::function<long long(int asked, Job& job)> freeSpace;
    int exitCode;
};

void PrintTo(const PartialEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class PartialEnds : public testing::TestWithParam<PartialEndCase> {};

TEST_P(PartialEnds, ListWhatWasWritten)
{
    const PartialEndCase& c = GetParam();
    TempDir dir("job");
    const std::string backup = dir / "com.tencent.mm.tar";
    // A small database, then an item large enough to be cut, stopped or refused.
    Python("import quarnel_samples as s, sys\n"
           "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES[:2] + "
           "[('com.tencent.mm/MicroMsg/systemInfo.cfg', b'x' * (8 << 20))])\n" +
               std::string(c.cut),
           {backup});
    ASSERT_TRUE(platform::ForceDirectories(dir / "out"));
    Front front;
    Job* running = nullptr;
    front.onStart = [&](Job& job) { running = &job; };
    int asked = 0;
    OverrideSpaceProbe({[&](const std::string&) { return c.freeSpace(asked++, *running); },
                        [](const std::string&) { return 1LL; }});
    const JobResult result = front.Run({backup, Brand::Oppo, dir / "out"});
    OverrideSpaceProbe({});
    EXPECT_EQ(ExitCode(result), c.exitCode) << result.reason;
    const std::string db = "微信备份/com.tencent.mm/MicroMsg/8c6823a0ac2e55ed3a3832bb7610d5e1/EnMicroMsg.db";
    EXPECT_EQ(ListTree(dir / "out"), (Events{db, "提取清单.txt"}));
    const std::string manifest = test::ReadFile(dir / "out/提取清单.txt");
    EXPECT_NE(manifest.find(db), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("systemInfo.cfg"), std::string::npos) << manifest;
}

INSTANTIATE_TEST_SUITE_P(Rows, PartialEnds,
                         testing::Values(
                             // Room for the database and the reserve, not for the large item.
                             PartialEndCase{"DiskFull", "", [](int, Job&) { return 20LL << 20; }, 1},
                             PartialEndCase{"CutArchive", "import os\nos.truncate(sys.argv[1], 5 << 20)\n",
                                            [](int, Job&) { return 1LL << 40; }, 1},
                             // Asked again for the large item's room (just enough), after the
                             // database was written.
                             PartialEndCase{"Stopped", "",
                                            [](int asked, Job& job) {
                                                if (asked == 1)
                                                    job.RequestStop();
                                                return 24LL << 20;
                                            },
                                            130}),
                         [](const auto& row) { return std::string(row.param.name); });

// Every stage's words come in the request's language, whatever language
// another job of the same process asked for: there is no language of the
// process.
TEST(Language, EveryStageSpeaksTheRequestsLanguage)
{
    TempDir dir("job");
    ASSERT_TRUE(platform::ForceDirectories(dir / "out"));
    const std::string damaged = dir / "rounds.bak";
    WriteFile(damaged, "MIUI BACKUP\n2\nx\nANDROID BACKUP\n5\n1\nAES-256\n" + std::string(32, 'A') + "\n" +
                           std::string(32, 'A') + "\nabc\n" + std::string(32, 'A') + "\n" +
                           std::string(64, 'A') + "\n");
    const std::string oppo = dir / "com.tencent.mm.tar";
    Python("import quarnel_samples as s\n" + std::string(kOppoWeChat), {oppo});
    for (const Language language : {Language::English, Language::Chinese}) {
        SCOPED_TRACE(language == Language::English ? "English" : "Chinese");
        const auto last = [&](JobRequest request) {
            request.language = language;
            Front front;
            return front.Run(std::move(request)).reason;
        };
        // The sniffer's, the header parser's and the walk's own failures.
        EXPECT_EQ(last({dir / "none.bak", Brand::Xiaomi, dir / "out"}),
                  Text(language, Msg::BackupMissing, {dir / "none.bak"}));
        EXPECT_EQ(last({damaged, Brand::Xiaomi, dir / "out"}),
                  Text(language, Msg::StreamBadHeader, {damaged, Text(language, Msg::StreamRounds, {"abc"})}));
        OverrideSpaceProbe({[](const std::string&) { return 1LL; }, [](const std::string&) { return 1LL; }});
        const std::string full = last({oppo, Brand::Oppo, dir / "out"});
        OverrideSpaceProbe({});
        // Its sizes aside: "<folder> ... <needed> ... <free> ...".
        const std::string form = Text(language, Msg::NotEnoughSpace, {dir / "out/微信备份/", "\n", "\n"});
        const std::string head = form.substr(0, form.find('\n'));
        const std::string tail = form.substr(form.rfind('\n') + 1);
        EXPECT_EQ(full.rfind(head, 0), 0u) << full;
        EXPECT_EQ(full.substr(full.size() - std::min(full.size(), tail.size())), tail) << full;
    }
}

// A stand-in "java" that answers the check and, when asked to convert, waits
// until the test lets it go on, then runs the real one.
class HeldJava {
public:
    HeldJava()
    {
        fifo_ = dir_ / "go";
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        // Held once: an extractor run again after the first goes on at once.
        const std::string released = dir_ / "released";
        WriteFile(dir_ / "java", "#!/bin/sh\n"
                                 "[ $# -eq 0 ] && exec /usr/bin/java\n"
                                 "[ -e '" +
                                     released + "' ] || read go < '" + fifo_ +
                                     "'\n"
                                     "touch '" +
                                     released +
                                     "'\n"
                                     "exec /usr/bin/java \"$@\"\n");
        ::chmod((dir_ / "java").c_str(), 0755);
        path_ = std::make_unique<ScopedEnv>("PATH", (dir_.Path() + ":/usr/bin:/bin").c_str());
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

// The job runs the road and writes into the folder of its request.
TEST(Request, IsTheJobsOwnCopy)
{
    TempDir dir("job");
    const std::string backup = dir / "wx.bak";
    Python("import quarnel_samples as s\n" + std::string(kXiaomiWeChat), {backup});
    ASSERT_EQ(::mkdir((dir / "first").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "second").c_str(), 0755), 0);
    HeldJava java;
    Front front;
    front.onLine = [&](const std::string& line) {
        if (line == kUnpacking) {
            java.Release();
        }
    };
    const JobResult result = front.Run({backup, Brand::Xiaomi, dir / "first"});
    EXPECT_EQ(result.status, JobResult::Status::Done) << result.reason;
    EXPECT_EQ(ListFolder(dir / "first"), (Events{"微信备份", "提取清单.txt"}));
    EXPECT_EQ(ListFolder(dir / "second"), Events{});
}

// A stop during the conversion ends the Java child at once, removes the
// temporary files, leaves older output as it was and says "已停止".
TEST(Stop, EndsTheJobWithinASecondAndLeavesNoTemporary)
{
    TempDir dir("job");
    const std::string backup = dir / "wx.bak";
    Python("import quarnel_samples as s\n" + std::string(kXiaomiWeChat), {backup});
    const std::string out = dir / "out";
    ASSERT_TRUE(platform::ForceDirectories(out + "/微信备份/MicroMsg"));
    WriteFile(out + "/微信备份/MicroMsg/systemInfo.cfg", "older");
    HeldJava java; // never released: the conversion hangs until stopped
    Front front;
    std::chrono::steady_clock::time_point asked;
    Job* running = nullptr;
    front.onStart = [&](Job& job) { running = &job; };
    front.onLine = [&](const std::string& line) {
        if (line == kUnpacking) {
            asked = std::chrono::steady_clock::now();
            running->RequestStop();
        }
    };
    const JobResult result = front.Run({backup, Brand::Xiaomi, out});
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(result.status, JobResult::Status::Stopped);
    EXPECT_EQ(ExitCode(result), 130);
    EXPECT_EQ(front.events.at(front.events.size() - 3), "已停止");
    EXPECT_EQ(ListFolder(dir.Path()), (Events{"out", "wx.bak"}));
    EXPECT_EQ(ListTree(out), Events{"微信备份/MicroMsg/systemInfo.cfg"});
    EXPECT_EQ(test::ReadFile(out + "/微信备份/MicroMsg/systemInfo.cfg"), "older");
}

// A job that would share a folder with a running one refuses at once.
TEST(Locks, ASecondJobOnTheSameFolderRefuses)
{
    TempDir dir("job");
    const std::string backup = dir / "wx.bak";
    Python("import quarnel_samples as s\n" + std::string(kXiaomiWeChat), {backup});
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    const struct {
        const char* name;
        std::string held;
    } rows[] = {{"backup folder", dir.Path()}, {"output folder", out}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::FolderLock other = platform::FolderLock::TryLock(row.held);
        ASSERT_EQ(other.state(), platform::FolderLock::State::Held);
        Front front;
        const JobResult result = front.Run({backup, Brand::Xiaomi, out});
        EXPECT_EQ(result.reason, "另一个任务正在使用文件夹“" + platform::WithTrailingSeparator(row.held) +
                                     "”，请等它结束后再试。");
        EXPECT_FALSE(Exists(out + "/微信备份"));
    }
    // Released: the lock file is gone and a job runs.
    EXPECT_EQ(ListFolder(dir.Path()), (Events{"out", "wx.bak"}));
    Front front;
    EXPECT_EQ(front.Run({backup, Brand::Xiaomi, out}).status, JobResult::Status::Done);
}

// Partial files that a killed run left below the output are removed by the
// next job that holds the folder's lock.
TEST(Locks, StalePartialFilesGoWithTheNextJob)
{
    TempDir dir("job");
    const std::string backup = dir / "com.tencent.mm.tar";
    Python("import quarnel_samples as s\n" + std::string(kOppoWeChat), {backup});
    ASSERT_TRUE(platform::ForceDirectories(dir / "微信备份/deep/er"));
    WriteFile(dir / "微信备份/deep/er/.quarnel-0123456789abcdef.part", "half");
    WriteFile(dir / "微信备份/deep/keep.txt", "mine");
    Front front;
    ASSERT_EQ(front.Run({backup, Brand::Oppo, dir.Path()}).status, JobResult::Status::Done);
    EXPECT_FALSE(Exists(dir / "微信备份/deep/er/.quarnel-0123456789abcdef.part"));
    EXPECT_TRUE(Exists(dir / "微信备份/deep/keep.txt"));
}

// A folder without room for the job says how much is needed and how much is free.
TEST(Checks, FreeSpaceNamesNeededAndFree)
{
    TempDir dir("job");
    EXPECT_TRUE(CheckFreeSpace(dir.Path(), 1).ok());
    const Result<Done> tooMuch = CheckFreeSpace(dir.Path(), std::uint64_t{1} << 60);
    ASSERT_FALSE(tooMuch.ok());
    const std::string& text = tooMuch.failure().message.In(Language::Chinese);
    EXPECT_EQ(text.rfind("“" + dir.Path() + "”所在的磁盘空间不足：需要 1048576.0 TiB，只有 ", 0), 0u) << text;
}

// Folders on one disk share its free space: their needs add up, and the
// line names every folder that shares it. The file system's answers come
// from a fake, so no disk has to be filled.
class FakeDisks {
public:
    // folder -> {file system, free bytes}; -1 for "cannot tell".
    explicit FakeDisks(std::map<std::string, std::pair<long long, long long>> disks)
        : disks_(std::move(disks))
    {
        const auto find = [this](const std::string& folder) {
            const auto at = disks_.find(platform::WithTrailingSeparator(folder));
            return at == disks_.end() ? std::pair<long long, long long>{-1, -1} : at->second;
        };
        OverrideSpaceProbe({[find](const std::string& f) { return find(f).second; },
                            [find](const std::string& f) { return find(f).first; }});
    }
    ~FakeDisks() { OverrideSpaceProbe({}); }
    FakeDisks(const FakeDisks&) = delete;
    FakeDisks& operator=(const FakeDisks&) = delete;

private:
    std::map<std::string, std::pair<long long, long long>> disks_;
};

TEST(Checks, NeedsOnOneDiskAddUp)
{
    constexpr long long kMiB = 1 << 20;
    const struct {
        const char* name;
        std::map<std::string, std::pair<long long, long long>> disks;
        std::vector<SpaceNeed> needs;
        std::string failure; // empty: the check passes
    } rows[] = {
        {"one disk, each fits alone but not both",
         {{"/a/", {1, 10 * kMiB}}, {"/b/", {1, 10 * kMiB}}},
         {{"/a", 6 * kMiB}, {"/b/", 6 * kMiB}},
         "“/a”和“/b/”在同一个磁盘上，空间不足：一共需要 12.0 MiB，只有 10.0 MiB 可用。"},
        {"two disks, each fits",
         {{"/a/", {1, 10 * kMiB}}, {"/b/", {2, 10 * kMiB}}},
         {{"/a", 6 * kMiB}, {"/b", 6 * kMiB}},
         ""},
        {"one folder twice is named once",
         {{"/a/", {1, 10 * kMiB}}},
         {{"/a", 6 * kMiB}, {"/a/", 6 * kMiB}},
         "“/a”所在的磁盘空间不足：需要 12.0 MiB，只有 10.0 MiB 可用。"},
        {"three folders on one disk",
         {{"/a/", {1, kMiB}}, {"/b/", {1, kMiB}}, {"/c/", {1, kMiB}}},
         {{"/a", kMiB}, {"/b", 0}, {"/c", 1}},
         "“/a”和“/b”、“/c”在同一个磁盘上，空间不足：一共需要 1048577 B，只有 1048576 B 可用。"},
        {"a disk that cannot be told counts alone",
         {{"/a/", {-1, 10 * kMiB}}, {"/b/", {-1, 10 * kMiB}}},
         {{"/a", 6 * kMiB}, {"/b", 6 * kMiB}},
         ""},
        {"free space that cannot be told passes", {{"/a/", {1, -1}}}, {{"/a", 1LL << 50}}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDisks disks(row.disks);
        const Result<Done> checked = CheckFreeSpace(row.needs);
        EXPECT_EQ(checked.ok() ? std::string() : checked.failure().message.In(Language::Chinese), row.failure);
    }
}

// On the Java road the cut copy and the tar stand side by side: with an
// output folder on the same disk the job refuses before cutting anything
// and names both folders; on a disk of its own the output is checked item
// by item as the tar is read, and the first item that does not fit ends
// the job before it is written.
TEST(Checks, TheJavaRoadCountsItsTemporariesBeforeTheWork)
{
    TempDir dir("job");
    const std::string backup = dir / "wx.bak";
    Python("import quarnel_samples as s\n" + std::string(kXiaomiWeChat), {backup});
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    const long long size = platform::FileSize(backup);
    const long long both = 2 * size + (16 << 20); // the cut, the tar and the job's reserve
    const std::string folder = dir.Path() + "/";
    {
        FakeDisks disks({{folder, {1, both - 1}}, {out + "/", {1, both - 1}}});
        const JobResult result = Front().Run({backup, Brand::Xiaomi, out});
        EXPECT_EQ(result.status, JobResult::Status::Failed);
        // A byte apart: said to the byte, so the two never read alike.
        EXPECT_EQ(result.reason, "“" + folder + "”和“" + out + "/”在同一个磁盘上，空间不足：一共需要 " +
                                     std::to_string(both) + " B，只有 " + std::to_string(both - 1) +
                                     " B 可用。");
        EXPECT_EQ(ListFolder(dir.Path()), (Events{"out", "wx.bak"}));
    }
    {
        const std::string root = out + "/微信备份/";
        FakeDisks disks({{folder, {1, both}}, {out + "/", {2, 0}}, {root, {2, 0}}});
        const JobResult result = Front().Run({backup, Brand::Xiaomi, out});
        EXPECT_EQ(result.status, JobResult::Status::Failed);
        EXPECT_EQ(result.reason.rfind("“" + root + "”所在的磁盘空间不足：需要 ", 0), 0u) << result.reason;
        EXPECT_NE(result.reason.find("，只有 0 B 可用。"), std::string::npos) << result.reason;
        EXPECT_EQ(ListFolder(dir.Path()), (Events{"out", "wx.bak"}));
        EXPECT_EQ(ListTree(out), Events{});
    }
}

TEST(ExitCodes, FollowTheResult)
{
    using S = JobResult::Status;
    using K = Failure::Kind;
    const struct {
        S status;
        K kind;
        int code;
    } rows[] = {
        {S::Done, K::Failed, 0},   {S::DoneWithSkips, K::Failed, 5}, {S::Stopped, K::Failed, 130},
        {S::Failed, K::Failed, 1}, {S::Failed, K::Unreadable, 3},    {S::Failed, K::Unsupported, 4},
    };
    for (const auto& row : rows) {
        JobResult r;
        r.status = row.status;
        r.failureKind = row.kind;
        EXPECT_EQ(ExitCode(r), row.code);
    }
}

} // namespace
} // namespace quarnel
