// quarnel-cli end to end: real java, kxabe.jar and 7-Zip library, on backups
// made by the sample maker in fresh folders whose names hold blanks and
// Chinese characters.

#include "stream_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using quarnel::test::Exists;
using quarnel::test::ListFolder;
using quarnel::test::ListTree;
using quarnel::test::Python;
using quarnel::test::ReadFile;
using quarnel::test::Run;
using quarnel::test::ScopedEnv;
using quarnel::test::TempDir;
using quarnel::test::WriteFile;
using Lines = std::vector<std::string>;

const std::string kCli = QUARNEL_CLI;

const std::string kOpening = "正在打开文件：";
const std::string kCutStart = "正在准备转换处理";
const std::string kUnpacking = "正在解压文件，大文件可能需要更长时间，请稍候......";
const std::string kConversionFailed = "转换处理失败：";
const std::string kDone = "操作已完成！";
const std::string kManifest = "提取清单.txt";
const std::string kJavaMissing =
    "本机未安装JAVA环境！操作失败！可百度一下：\"JAVA jre下载\" 并安装，之后重新运行本程序。";

const std::string kWx = "8c6823a0ac2e55ed3a3832bb7610d5e1"; // the samples' WeChat folder

Lines SplitLines(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct CliResult {
    int code = -1;
    Lines lines;    // standard output
    Lines errLines; // standard error
};

// A running quarnel-cli: standard output read line by line as it comes,
// standard error into a file read at the end.
class Cli {
public:
    // `ownGroup`: in a process group of its own, as a shell runs a job, so
    // that a signal to the group reaches what it runs too (a terminal's Ctrl+C).
    explicit Cli(const std::vector<std::string>& args, bool ownGroup = false)
    {
        std::vector<std::string> argv = {kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<char*> cargs;
        for (auto& a : argv)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        EXPECT_EQ(::posix_spawn(&pid_, kCli.c_str(), &actions, &attributes, cargs.data(), environ), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ~Cli()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Finish();
        }
    }
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    pid_t Pid() const { return pid_; }

    // Reads lines until one equals `line`; false at the end of the output.
    bool WaitForLine(const std::string& line)
    {
        while (const auto next = ReadLine()) {
            if (*next == line)
                return true;
        }
        return false;
    }

    CliResult Finish()
    {
        while (ReadLine()) {
        }
        std::fclose(out_);
        int status = 0;
        ::waitpid(std::exchange(pid_, 0), &status, 0);
        result_.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result_.errLines = SplitLines(ReadFile(err_));
        return result_;
    }

private:
    std::optional<std::string> ReadLine()
    {
        char* line = nullptr;
        std::size_t size = 0;
        const ssize_t n = ::getline(&line, &size, out_);
        std::optional<std::string> text;
        if (n >= 0) {
            text = std::string(line, static_cast<std::size_t>(n));
            if (!text->empty() && text->back() == '\n')
                text->pop_back();
            result_.lines.push_back(*text);
        }
        std::free(line);
        return text;
    }

    TempDir dir_{"cli stderr"};
    std::string err_ = dir_ / "err";
    pid_t pid_ = 0;
    std::FILE* out_ = nullptr;
    CliResult result_;
};

// Jobs here are about the extraction: the chats stage after it has tests of
// its own (tests/chats), on samples whose chats can be read.
CliResult RunCli(std::vector<std::string> args)
{
    args.insert(args.begin(), "--no-chats");
    return Cli(args).Finish();
}

// One backup folder and one output folder, both with blanks and Chinese
// characters in their names.
struct Workspace {
    TempDir root{"quarnel cli 测试"};
    std::string backups = root / "手机 备份";
    std::string out = root / "提取 结果";
    Workspace()
    {
        std::filesystem::create_directories(backups);
        std::filesystem::create_directories(out);
    }
    std::string Backup(const std::string& name) const { return backups + "/" + name; }
};

// Runs the sample maker's Python with `code`; sys.argv[1] is `target`.
void Make(const std::string& code, const std::string& target)
{
    Python("import quarnel_samples as s\n" + code, {target});
}

// A folder on PATH whose "java" is the given shell script.
struct StandInJava {
    TempDir dir{"java stand-in"};
    explicit StandInJava(const std::string& script)
    {
        WriteFile(dir / "java", "#!/bin/sh\n" + script);
        ::chmod((dir / "java").c_str(), 0755);
    }
};

// --- The four roads, on the samples -------------------------------------

struct Taken {
    std::string output; // below the output folder
    std::string entry;  // the sample entry whose data it must hold
};

struct RoadCase {
    const char* name;
    const char* brand;
    const char* makeSample; // Python writing the backup to sys.argv[1]
    const char* fileName;
    const char* entryList; // the sample list the backup was made of
    bool xiaomiRoad;
    Lines items; // logged item paths, in archive order
    std::string leaf;
    std::vector<Taken> taken;
};

void PrintTo(const RoadCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<RoadCase> RoadCases()
{
    const std::string wx = "apps\\com.tencent.mm\\r\\MicroMsg\\";
    const std::string qq = "apps\\com.tencent.mobileqq\\";
    const std::string wxo = "com.tencent.mm\\MicroMsg\\";
    const std::string qqo = "com.tencent.mobileqq\\";
    const std::string ad = "apps/com.tencent.mm/r/MicroMsg/";
    const std::string aq = "apps/com.tencent.mobileqq/";
    // The Xiaomi samples give the same items, compressed or stored.
    const Lines wxItems = {wx + kWx + "\\EnMicroMsg.db", wx + kWx + "\\EnMicroMsg.db-journal",
                           wx + "systemInfo.cfg", wx + "CompatibleInfo.cfg",
                           "apps\\com.tencent.mm\\sp\\com.tencent.mm_preferences.xml"};
    const std::vector<Taken> wxTaken = {
        {"微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db", ad + kWx + "/EnMicroMsg.db"},
        {"微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db-journal", ad + kWx + "/EnMicroMsg.db-journal"},
        {"微信备份/MicroMsg/systemInfo.cfg", ad + "systemInfo.cfg"},
        {"微信备份/MicroMsg/CompatibleInfo.cfg", ad + "CompatibleInfo.cfg"},
        {"微信备份/shared_prefs/com.tencent.mm_preferences.xml",
         "apps/com.tencent.mm/sp/com.tencent.mm_preferences.xml"}};
    const Lines qqItems = {qq + "db\\123456.db", qq + "db\\slowtable_123456.db", qq + "f\\kc", qq + "f\\imei"};
    const std::vector<Taken> qqTaken = {{"QQ备份/databases/123456.db", aq + "db/123456.db"},
                                        {"QQ备份/databases/slowtable_123456.db",
                                         aq + "db/slowtable_123456.db"},
                                        {"QQ备份/files/kc", aq + "f/kc"},
                                        {"QQ备份/files/imei", aq + "f/imei"}};
    return {
        {"xiaomi_wechat_compressed", "mi",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))",
         "微信(com.tencent.mm).bak", "WECHAT_ENTRIES", true, wxItems, "微信备份", wxTaken},
        {"xiaomi_wechat_stored", "mi",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES), "
         "compressed=False)",
         "wx stored.bak", "WECHAT_ENTRIES", true, wxItems, "微信备份", wxTaken},
        {"xiaomi_qq_stored", "mi",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mobileqq', 'QQ', s.tar_bytes(s.QQ_ENTRIES), "
         "compressed=False)",
         "QQ(com.tencent.mobileqq).bak", "QQ_ENTRIES", true, qqItems, "QQ备份", qqTaken},
        {"xiaomi_qq_compressed", "mi",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mobileqq', 'QQ', s.tar_bytes(s.QQ_ENTRIES))",
         "QQ 压缩.bak", "QQ_ENTRIES", true, qqItems, "QQ备份", qqTaken},
        {"oppo_wechat",
         "oppo",
         "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES)",
         "com.tencent.mm.tar",
         "OPPO_WECHAT_ENTRIES",
         false,
         {wxo + kWx + "\\EnMicroMsg.db", wxo + "systemInfo.cfg", wxo + "CompatibleInfo.cfg",
          "com.tencent.mm\\shared_prefs\\auth_info_key_prefs.xml"},
         "微信备份",
         {{"微信备份/com.tencent.mm/MicroMsg/" + kWx + "/EnMicroMsg.db",
           "com.tencent.mm/MicroMsg/" + kWx + "/EnMicroMsg.db"},
          {"微信备份/com.tencent.mm/MicroMsg/systemInfo.cfg", "com.tencent.mm/MicroMsg/systemInfo.cfg"},
          {"微信备份/com.tencent.mm/MicroMsg/CompatibleInfo.cfg", "com.tencent.mm/MicroMsg/CompatibleInfo.cfg"},
          {"微信备份/com.tencent.mm/shared_prefs/auth_info_key_prefs.xml",
           "com.tencent.mm/shared_prefs/auth_info_key_prefs.xml"}}},
        {"oppo_qq",
         "oppo",
         "s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)",
         "com.tencent.mobileqq.tar",
         "OPPO_QQ_ENTRIES",
         false,
         {qqo + "databases\\123456.db", qqo + "files\\kc", qqo + "files\\imei"},
         "QQ备份",
         {{"QQ备份/databases/123456.db", "com.tencent.mobileqq/databases/123456.db"},
          {"QQ备份/files/kc", "com.tencent.mobileqq/files/kc"},
          {"QQ备份/files/imei", "com.tencent.mobileqq/files/imei"}}},
    };
}

class Road : public testing::TestWithParam<RoadCase> {};

TEST_P(Road, ExtractsTheSampleAndCleansUp)
{
    const RoadCase& c = GetParam();
    Workspace ws;
    const std::string backup = ws.Backup(c.fileName);
    Make(c.makeSample, backup);
    const std::string before = ReadFile(backup);
    const std::string entries = ws.root / "entries";
    Make(std::string("s.write_entry_files(s.") + c.entryList + ", sys.argv[1])", entries);

    const CliResult r = RunCli({"--brand", c.brand, "--out", ws.out, backup});

    Lines expected = {kOpening + c.fileName};
    if (c.xiaomiRoad)
        expected.insert(expected.end(), {kCutStart, kUnpacking});
    expected.insert(expected.end(), c.items.begin(), c.items.end());
    expected.insert(expected.end(), {" ", "已提取在：" + ws.out + "/" + c.leaf + "/", kDone});
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(r.code, 0);

    // Nothing but the backup stays beside it, unchanged.
    EXPECT_EQ(ListFolder(ws.backups), Lines{c.fileName});
    EXPECT_TRUE(ReadFile(backup) == before);

    Lines written;
    for (const Taken& t : c.taken) {
        written.push_back(t.output);
        if (Exists(ws.out + "/" + t.output)) {
            EXPECT_TRUE(ReadFile(ws.out + "/" + t.output) == ReadFile(entries + "/" + t.entry)) << t.output;
        }
    }
    written.push_back(kManifest);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(ListTree(ws.out), written);
    EXPECT_EQ(r.errLines, Lines{});
    // One manifest row per file: SHA-256, size, new or replaced, path.
    EXPECT_EQ(SplitLines(ReadFile(ws.out + "/" + kManifest)).size(), c.taken.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Samples, Road, testing::ValuesIn(RoadCases()),
                         [](const testing::TestParamInfo<RoadCase>& row) {
                             return std::string(row.param.name);
                         });

// --- How a job fails -------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* brand;
    const char* fileName;
    const char* makeBackup; // Python writing the backup to sys.argv[1]; empty: no file
    const char* javaScript; // a stand-in "java" alone on PATH; nullptr: the real PATH
    Lines lines;            // after the opening line; a line ending in "…" matches by prefix
    int code;
    Lines besideAfterwards; // the backup folder's files afterwards
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// A stand-in that answers the Java check and then fails to convert.
const char* const kJavaThatCannotConvert = "[ $# -eq 0 ] && { echo 'java version \"17\"'; exit 1; }\n"
                                           "echo 'Error: Unable to access jarfile' >&2; exit 1\n";
// A stand-in that answers the Java check and writes a tar that is not one.
const char* const kJavaWritingJunk = "[ $# -eq 0 ] && { echo 'java version \"17\"'; exit 1; }\n"
                                     "eval out=\\${$#}; echo 'no tar at all' > \"$out\"\n";

const char* const kWxSample =
    "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))";

std::vector<FailureCase> FailureCases()
{
    const char* oppoWx = "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES)";
    const char* tmpName = "”：这个名字留给转换用的临时文件，请将备份文件改名后重新打开。";
    return {
        {"no_java_xiaomi", "mi", "wx.bak", kWxSample, "", {kJavaMissing}, 1, {"wx.bak"}},
        {"cut_finds_no_marker",
         "mi",
         "junk.bak",
         "open(sys.argv[1], 'wb').write(b'x' * 500)",
         nullptr,
         {kCutStart, "剪切处理失败：“junk.bak”的开头没有安卓备份数据，它不是小米备份文件。"},
         4,
         {"junk.bak"}},
        {"backup_missing", "mi", "missing.bak", "", nullptr, {"找不到备份文件“{BACKUPS}/missing.bak”。"}, 3, {}},
        {"backup_is_a_folder",
         "oppo",
         "folder.tar",
         "os.mkdir(sys.argv[1])",
         nullptr,
         {"“{BACKUPS}/folder.tar”是一个文件夹，不是备份文件。"},
         3,
         {"folder.tar"}},
        {"backup_is_a_fifo",
         "oppo",
         "pipe.tar",
         "os.mkfifo(sys.argv[1])",
         nullptr,
         {"“{BACKUPS}/pipe.tar”不是普通文件（它是管道或设备），不能作为备份打开。"},
         3,
         {"pipe.tar"}},
        {"oppo_tar_on_the_xiaomi_road",
         "mi",
         "com.tencent.mm.tar",
         oppoWx,
         nullptr,
         {"“com.tencent.mm.tar”是OPPO备份（tar 文件），不是小米备份：请加上 -b oppo 重新运行。"},
         4,
         {"com.tencent.mm.tar"}},
        {"xiaomi_bak_on_the_oppo_road",
         "oppo",
         "wx.bak",
         kWxSample,
         nullptr,
         {"“wx.bak”是小米备份（.bak 文件），不是OPPO备份：请改用 -b mi（或不给 -b）重新运行。"},
         4,
         {"wx.bak"}},
        // The extractor's reason reaches the log, and no temporary file stays.
        {"conversion_fails_in_the_jar",
         "mi",
         "bad stream.bak",
         "open(sys.argv[1], 'wb').write(s.xiaomi_header('com.tencent.mm', '微信') + "
         "s.android_backup_header() + b'not zlib data' * 40)",
         nullptr,
         {kCutStart, kUnpacking, kConversionFailed + "…"},
         1,
         {"bad stream.bak"}},
        {"conversion_fails_with_output",
         "mi",
         "wx.bak",
         kWxSample,
         kJavaThatCannotConvert,
         {kCutStart, kUnpacking, kConversionFailed + "Error: Unable to access jarfile"},
         1,
         {"wx.bak"}},
        {"encrypted_backup",
         "mi",
         "secret.bak",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES), "
         "encryption='AES-256')",
         nullptr,
         // Asked before any work: nothing is cut for a backup that cannot be read.
         {"备份已加密，需要备份时设置的密码（quarnel-cli 用 --password-file 或在终端输入）：…"},
         1,
         {"secret.bak"}},
        {"xiaomi_tar_of_no_known_app",
         "mi",
         "other.bak",
         "s.xiaomi_backup(sys.argv[1], 'com.other', 'x', s.tar_bytes([('apps/com.other/f/a', b'1')]))",
         nullptr,
         {kCutStart, kUnpacking, "不支持的类型！“other.bak”里没有微信或QQ的数据。"},
         4,
         {"other.bak"}},
        {"xiaomi_tar_in_oppo_layout",
         "mi",
         "oppo inside.bak",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', "
         "s.tar_bytes(s.OPPO_WECHAT_ENTRIES))",
         nullptr,
         {kCutStart, kUnpacking, "不支持的类型！转换出的数据是OPPO备份的布局，不是小米备份的布局。"},
         4,
         {"oppo inside.bak"}},
        {"xiaomi_tar_unreadable",
         "mi",
         "wx.bak",
         kWxSample,
         kJavaWritingJunk,
         {kCutStart, kUnpacking, "无法读取“tmp_.tmp.tar”：数据不是 tar 格式的归档"},
         1,
         {"wx.bak"}},
        {"oppo_file_missing", "oppo", "gone.tar", "", nullptr, {"找不到备份文件“{BACKUPS}/gone.tar”。"}, 3, {}},
        {"oppo_tar_of_no_known_app",
         "oppo",
         "other.tar",
         "s.make_tar(sys.argv[1], [('data/x.txt', b'1')])",
         nullptr,
         {"不支持的类型！“other.tar”里没有微信或QQ的数据。"},
         4,
         {"other.tar"}},
        {"oppo_tar_in_android_layout",
         "oppo",
         "android.tar",
         "s.make_tar(sys.argv[1], s.WECHAT_ENTRIES)",
         nullptr,
         {"不支持的类型！“android.tar”是安卓备份的布局，不是OPPO备份的布局。"},
         4,
         {"android.tar"}},
        {"oppo_file_not_a_tar",
         "oppo",
         "broken.tar",
         "open(sys.argv[1], 'wb').write(b'x' * 3000)",
         nullptr,
         {"无法读取“broken.tar”：数据不是 tar 格式的归档"},
         3,
         {"broken.tar"}},
        // A backup that is itself one of the job's temporary files is refused.
        {"chosen_file_is_tmp",
         "mi",
         "tmp_.tmp",
         kWxSample,
         nullptr,
         {std::string("不能处理文件“tmp_.tmp") + tmpName},
         4,
         {"tmp_.tmp"}},
        {"chosen_file_is_tmp_tar",
         "mi",
         "tmp_.tmp.tar",
         kWxSample,
         nullptr,
         {std::string("不能处理文件“tmp_.tmp.tar") + tmpName},
         4,
         {"tmp_.tmp.tar"}},
    };
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

// "…" at the end of an expected line: the rest may be anything.
void ExpectLine(const std::string& seen, const std::string& want)
{
    const std::string ellipsis = "…";
    if (want.size() >= ellipsis.size() &&
        want.compare(want.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
        const std::string prefix = want.substr(0, want.size() - ellipsis.size());
        EXPECT_EQ(seen.rfind(prefix, 0), 0u) << seen;
    } else {
        EXPECT_EQ(seen, want);
    }
}

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, EndsWithALineThatSaysWhyAndLeavesNothingBehind)
{
    const FailureCase& c = GetParam();
    Workspace ws;
    const std::string backup = ws.Backup(c.fileName);
    if (*c.makeBackup)
        Make(std::string("import os\n") + c.makeBackup, backup);
    const bool regular = *c.makeBackup && std::filesystem::is_regular_file(backup);
    const std::string before = regular ? ReadFile(backup) : std::string();

    std::unique_ptr<StandInJava> java;
    std::unique_ptr<ScopedEnv> path;
    if (c.javaScript) {
        if (*c.javaScript)
            java = std::make_unique<StandInJava>(c.javaScript);
        // An empty script: no java at all on PATH.
        path = std::make_unique<ScopedEnv>("PATH", java ? java->dir.Path().c_str() : "/nonexistent");
    }
    // These rows pin the Java road's lines; the streaming road has its own
    // (tests/stream/cli_stream_test.cpp).
    std::vector<std::string> args = {"--brand", c.brand, "--out", ws.out, backup};
    if (std::string(c.brand) == "mi")
        args.insert(args.begin(), {"--converter", "java"});
    const CliResult r = RunCli(args);
    path.reset();

    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.front(), kOpening + c.fileName);
    const Lines job(r.lines.begin() + 1, r.lines.end());
    ASSERT_EQ(job.size(), c.lines.size()) << testing::PrintToString(job);
    for (std::size_t i = 0; i < job.size(); ++i)
        ExpectLine(job[i], Replace(c.lines[i], "{BACKUPS}", ws.backups));
    EXPECT_EQ(r.code, c.code);
    // With the log in a file or a pipe, the reason reaches standard error too.
    EXPECT_EQ(r.errLines, Lines{"quarnel-cli: " + job.back()});
    EXPECT_EQ(ListFolder(ws.backups), c.besideAfterwards);
    if (regular) {
        EXPECT_TRUE(ReadFile(backup) == before) << "the chosen file must stay as it was";
    }
    EXPECT_EQ(ListTree(ws.out), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Rows, Failure, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& row) {
                             return std::string(row.param.name);
                         });

// A FIFO named as the backup is refused at once on every road and when
// listing: nothing may open it, as an open() would wait for a writer.
TEST(Fifo, IsRefusedAtOnceOnEveryRoad)
{
    Workspace ws;
    const std::string fifo = ws.Backup("pipe.bak");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> roads = {{"-b", "mi"},
                                                         {"-b", "mi", "--converter", "java"},
                                                         {"-b", "oppo"},
                                                         {"-b", "mi", "--list"},
                                                         {"-b", "oppo", "--list"}};
    for (std::vector<std::string> args : roads) {
        args.insert(args.end(), {"-o", ws.out, fifo});
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, 3) << testing::PrintToString(args);
        EXPECT_EQ(r.lines, (Lines{kOpening + "pipe.bak",
                                  "“" + fifo + "”不是普通文件（它是管道或设备），不能作为备份打开。"}))
            << testing::PrintToString(args);
    }
}

// An error inside the extraction that no item explains: one failure line.
TEST(ExtractionError, IsTheLastLine)
{
    Workspace ws;
    const std::string backup = ws.Backup("wx.bak");
    Make(kWxSample, backup);
    WriteFile(ws.out + "/微信备份", "a file where the folder should be");
    const CliResult r = RunCli({"--out", ws.out, backup});
    ASSERT_EQ(r.lines.size(), 4u) << testing::PrintToString(r.lines);
    EXPECT_EQ(r.lines[2], kUnpacking);
    EXPECT_EQ(r.lines[3],
              "提取失败：无法创建文件夹“" + ws.out + "/微信备份”：路径上有一个文件占了文件夹的位置");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ListFolder(ws.backups), Lines{"wx.bak"});
}

// Items that cannot be written are skipped with a line each, the others are
// written, and the job ends with a count and exit status 5. Names are shown
// with their control characters escaped.
TEST(SkippedItems, AreCountedAndNamedSafely)
{
    Workspace ws;
    const std::string backup = ws.Backup("com.tencent.mm.tar");
    Make("import tarfile\n"
         "p = 'com.tencent.mm/MicroMsg/'\n"
         "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
         "    def add(name, data=b'', kind=tarfile.REGTYPE, link=''):\n"
         "        i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.size = len(data)\n"
         "        t.addfile(i, __import__('io').BytesIO(data))\n"
         "    add(p + 'a/EnMicroMsg.db', b'real database')\n"
         "    add(p + 'x' * 300 + '/EnMicroMsg.db', b'too long')\n"
         "    add(p + 'b\\n操作已完成！/EnMicroMsg.db', b'crafted')\n"
         "    add(p + 'c/EnMicroMsg.db', kind=tarfile.SYMTYPE, link='/etc/passwd')\n"
         "    add(p + 'd/EnMicroMsg.db', kind=tarfile.LNKTYPE, link=p + 'a/EnMicroMsg.db')\n"
         "    add(p + 'e/EnMicroMsg.db', kind=tarfile.FIFOTYPE)\n",
         backup);
    const CliResult r = RunCli({"-b", "oppo", "-o", ws.out, backup});
    EXPECT_EQ(r.code, 5) << testing::PrintToString(r.lines);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "操作已完成，但有 3 项未能写出，见上面的说明。");
    for (const std::string& line : r.lines)
        EXPECT_NE(line, kDone) << "no crafted name may print a line of its own";
    const std::string p = "com.tencent.mm\\MicroMsg\\";
    const auto has = [&](const std::string& line) {
        return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
    };
    EXPECT_TRUE(has("已跳过“" + p + "c\\EnMicroMsg.db”：它是符号链接，不是普通文件"));
    EXPECT_TRUE(has("已跳过“" + p + "e\\EnMicroMsg.db”：它是管道，不是普通文件"));
    EXPECT_TRUE(has(p + "b\\n操作已完成！\\EnMicroMsg.db"));
    const std::string root = ws.out + "/微信备份/com.tencent.mm/MicroMsg/";
    EXPECT_EQ(ReadFile(root + "a/EnMicroMsg.db"), "real database");
    // A hard link to a written item gets that item's content.
    EXPECT_EQ(ReadFile(root + "d/EnMicroMsg.db"), "real database");
    EXPECT_FALSE(Exists(root + "c/EnMicroMsg.db"));
    EXPECT_FALSE(Exists(root + "e/EnMicroMsg.db"));
}

// Device items (made by Python's tarfile, which needs no root for that) are
// skipped with a line on both roads that read a tar, and the job ends done
// with skips.
struct DeviceCase {
    const char* name;
    const char* brand;
    const char* fileName;
    const char* prefix; // where WeChat's items sit in that road's tar
    const char* wrap;   // Python: writes `tar` (bytes) as that road's backup to sys.argv[1]
    const char* root;   // below the output folder, where the prefix's items land
};

void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceItems : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceItems, AreSkippedWithALineAndTheJobEndsWithSkips)
{
    const DeviceCase& c = GetParam();
    Workspace ws;
    const std::string backup = ws.Backup(c.fileName);
    Make(std::string("import io, tarfile\n"
                     "p = '") +
             c.prefix +
             "'\n"
             "b = io.BytesIO()\n"
             "with tarfile.open(fileobj=b, mode='w', format=tarfile.GNU_FORMAT) as t:\n"
             "    def add(name, kind=tarfile.REGTYPE, data=b''):\n"
             "        i = tarfile.TarInfo(p + name); i.type = kind; i.size = len(data)\n"
             "        i.devmajor, i.devminor = 1, 3\n"
             "        t.addfile(i, io.BytesIO(data))\n"
             "    add('a/EnMicroMsg.db', data=b'real database')\n"
             "    add('c/EnMicroMsg.db', tarfile.CHRTYPE)\n"
             "    add('b/EnMicroMsg.db', tarfile.BLKTYPE)\n"
             "tar = b.getvalue()\n" +
             c.wrap,
         backup);
    const CliResult r = RunCli({"-b", c.brand, "-o", ws.out, backup});
    EXPECT_EQ(r.code, 5) << testing::PrintToString(r.lines);
    std::string shown = c.prefix;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    const auto has = [&](const std::string& line) {
        return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
    };
    for (const char* item : {"c", "b"})
        EXPECT_TRUE(has("已跳过“" + shown + item + "\\EnMicroMsg.db”：它是设备文件，不是普通文件")) << item;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "操作已完成，但有 2 项未能写出，见上面的说明。");
    const std::string root = ws.out + "/微信备份/" + c.root;
    EXPECT_EQ(ReadFile(root + "a/EnMicroMsg.db"), "real database");
    EXPECT_FALSE(Exists(root + "b")) << "nothing is made for a device item";
    EXPECT_FALSE(Exists(root + "c"));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, DeviceItems,
    testing::Values(DeviceCase{"oppo_tar", "oppo", "com.tencent.mm.tar", "com.tencent.mm/MicroMsg/",
                               "open(sys.argv[1], 'wb').write(tar)", "com.tencent.mm/MicroMsg/"},
                    DeviceCase{"xiaomi_stream", "mi", "wx.bak", "apps/com.tencent.mm/r/MicroMsg/",
                               "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', tar)", "MicroMsg/"}),
    [](const testing::TestParamInfo<DeviceCase>& p) { return std::string(p.param.name); });

// Files are the user's alone; a folder that exists already keeps its mode.
TEST(Written, FilesAndFoldersArePrivate)
{
    Workspace ws;
    const std::string backup = ws.Backup("com.tencent.mobileqq.tar");
    Make("s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)", backup);
    ASSERT_EQ(::chmod(ws.out.c_str(), 0755), 0);
    ASSERT_EQ(RunCli({"-b", "oppo", "-o", ws.out, backup}).code, 0);
    const auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(ws.out), 0755u);
    EXPECT_EQ(mode(ws.out + "/QQ备份"), 0700u);
    EXPECT_EQ(mode(ws.out + "/QQ备份/databases"), 0700u);
    EXPECT_EQ(mode(ws.out + "/QQ备份/databases/123456.db"), 0600u);
    EXPECT_EQ(mode(ws.out + "/" + kManifest), 0600u);
}

// Only the road that runs Java needs it; the JVM's own lines are no failure.
TEST(Java, OppoNeedsNoneAndPickedUpLinesAreHarmless)
{
    Workspace ws;
    {
        const std::string backup = ws.Backup("com.tencent.mobileqq.tar");
        Make("s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)", backup);
        ScopedEnv path("PATH", "/nonexistent");
        const CliResult r = RunCli({"-b", "oppo", "-o", ws.out, backup});
        EXPECT_EQ(r.code, 0) << testing::PrintToString(r.lines);
    }
    const std::string backup = ws.Backup("wx.bak");
    Make(kWxSample, backup);
    ScopedEnv tool("JAVA_TOOL_OPTIONS", "-Dquarnel.test=1");
    ScopedEnv java("_JAVA_OPTIONS", "-Dquarnel.other=1");
    const CliResult r = RunCli({"--converter", "java", "-o", ws.out, backup});
    EXPECT_EQ(r.code, 0) << testing::PrintToString(r.lines);
    EXPECT_EQ(r.lines.back(), kDone);
}

// --list shows what would be written, each item's size and time as `tar -tv`
// does, and writes nothing. Short flags may come together.
TEST(List, WritesNothing)
{
    Workspace ws;
    const std::string backup = ws.Backup("wx.bak");
    Make(kWxSample, backup);
    // The samples' items are of 2023-11-14 22:13:20 UTC.
    ScopedEnv zone("TZ", "UTC");
    const std::string root = ws.out + "/微信备份/MicroMsg/";
    const std::string at = " 2023-11-14 22:13 ";
    const Lines listed = {kOpening + "wx.bak",
                          kCutStart,
                          kUnpacking,
                          "备份里是微信的数据。",
                          "将写出：      4016" + at + root + kWx + "/EnMicroMsg.db",
                          "将写出：         7" + at + root + kWx + "/EnMicroMsg.db-journal",
                          "将写出：        11" + at + root + "systemInfo.cfg",
                          "将写出：        15" + at + root + "CompatibleInfo.cfg",
                          "将写出：         6" + at + ws.out +
                              "/微信备份/shared_prefs/com.tencent.mm_preferences.xml",
                          kDone};
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{"--list"}, {"-ql"}, {"-lq"}, {"--quiet", "-l"}, {"-qlo" + ws.out}}) {
        std::vector<std::string> args = flags;
        args.insert(args.end(), {"-o", ws.out, backup});
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, 0) << flags.front();
        EXPECT_EQ(r.lines, listed) << flags.front();
    }
    EXPECT_EQ(ListTree(ws.out), Lines{});
    EXPECT_EQ(ListFolder(ws.backups), Lines{"wx.bak"});
}

TEST(Lang, EnglishOnRequest)
{
    Workspace ws;
    const std::string backup = ws.Backup("com.tencent.mobileqq.tar");
    Make("s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)", backup);
    const CliResult r = RunCli({"--lang", "en", "-b", "oppo", "-o", ws.out, backup});
    EXPECT_EQ(r.code, 0);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.front(), "Opening file: com.tencent.mobileqq.tar");
    EXPECT_EQ(r.lines.back(), "Done!");

    // The 7-Zip library's reason is in the chosen language too.
    const std::string broken = ws.Backup("broken.tar");
    WriteFile(broken, std::string(3000, 'x'));
    const CliResult bad = RunCli({"--lang", "en", "-b", "oppo", "-o", ws.out, broken});
    EXPECT_EQ(bad.code, 3);
    EXPECT_EQ(bad.lines, (Lines{"Opening file: broken.tar",
                                "Cannot read \"broken.tar\": the data is not a tar archive"}));
}

// Without --lang the command line speaks the system's language: Chinese
// unless a locale is set and names another, as the window decides.
struct SystemLanguageCase {
    const char* name;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language; // GNU's list
    std::vector<std::string> args;
    bool english;
};

void PrintTo(const SystemLanguageCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemLanguage : public testing::TestWithParam<SystemLanguageCase> {};

TEST_P(SystemLanguage, DecidesTheHelpAndTheJob)
{
    const SystemLanguageCase& c = GetParam();
    ScopedEnv all("LC_ALL", c.lcAll);
    ScopedEnv messages("LC_MESSAGES", c.lcMessages);
    ScopedEnv lang("LANG", c.lang);
    ScopedEnv language("LANGUAGE", c.language);
    std::vector<std::string> args = c.args;
    args.push_back("--help");
    const CliResult help = RunCli(args);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines.front().rfind(c.english ? "Usage:" : "用法：", 0), 0u) << help.lines.front();

    // The job's lines follow the same choice.
    Workspace ws;
    const std::string backup = ws.Backup("com.tencent.mobileqq.tar");
    Make("s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)", backup);
    args = c.args;
    args.insert(args.end(), {"-b", "oppo", "-o", ws.out, backup});
    const CliResult job = RunCli(args);
    EXPECT_EQ(job.code, 0);
    ASSERT_FALSE(job.lines.empty());
    EXPECT_EQ(job.lines.back(), c.english ? "Done!" : kDone);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, SystemLanguage,
    testing::Values(
        SystemLanguageCase{"None", nullptr, nullptr, nullptr, nullptr, {}, false},
        SystemLanguageCase{"C", nullptr, nullptr, "C.UTF-8", nullptr, {}, false},
        SystemLanguageCase{"Posix", nullptr, nullptr, "POSIX", "en", {}, false},
        SystemLanguageCase{"Chinese", nullptr, nullptr, "zh_CN.UTF-8", nullptr, {}, false},
        SystemLanguageCase{"English", nullptr, nullptr, "en_US.UTF-8", nullptr, {}, true},
        SystemLanguageCase{"German", nullptr, nullptr, "de_DE.UTF-8", nullptr, {}, true},
        SystemLanguageCase{"AllWins", "zh_TW.UTF-8", nullptr, "en_US.UTF-8", nullptr, {}, false},
        SystemLanguageCase{"MessagesWin", nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", nullptr, {}, true},
        SystemLanguageCase{"LanguageList", nullptr, nullptr, "en_US.UTF-8", "zh_CN:en", {}, false},
        SystemLanguageCase{
            "OptionOverChinese", nullptr, nullptr, "zh_CN.UTF-8", nullptr, {"--lang", "en"}, true},
        SystemLanguageCase{
            "OptionOverEnglish", nullptr, nullptr, "en_US.UTF-8", nullptr, {"--lang=zh"}, false}),
    [](const testing::TestParamInfo<SystemLanguageCase>& row) { return std::string(row.param.name); });

// A "java" that answers the check and holds the conversion until killed;
// it notes its process id.
struct HangingJava {
    TempDir dir{"hanging java"};
    std::string pidFile = dir / "pid";
    std::unique_ptr<ScopedEnv> path;
    HangingJava()
    {
        WriteFile(dir / "java", "#!/bin/sh\n"
                                "[ $# -eq 0 ] && exec /usr/bin/java\n"
                                "echo $$ > '" +
                                    pidFile +
                                    "'\n"
                                    "exec sleep 600\n");
        ::chmod((dir / "java").c_str(), 0755);
        path = std::make_unique<ScopedEnv>("PATH", (dir.Path() + ":/usr/bin:/bin").c_str());
    }
    // The child's process id, once it has started.
    pid_t Pid() const
    {
        // The shell makes the file before it writes the number: wait for the
        // whole line.
        for (int i = 0; i < 100; ++i) {
            const std::string text = Exists(pidFile) ? ReadFile(pidFile) : std::string();
            if (!text.empty() && text.back() == '\n')
                return static_cast<pid_t>(std::atoi(text.c_str()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
};

bool GoneWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // A zombie that init has not reaped yet counts as gone.
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (stat.empty() || stat.find(") Z") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A Xiaomi job whose conversion hangs: the program and its Java child.
struct HeldJob {
    Workspace ws;
    HangingJava java;
    std::unique_ptr<Cli> cli;
    pid_t child = 0;
    HeldJob()
    {
        const std::string backup = ws.Backup("wx.bak");
        Make(kWxSample, backup);
        cli = std::make_unique<Cli>(std::vector<std::string>{"--converter", "java", "-o", ws.out, backup});
        EXPECT_TRUE(cli->WaitForLine(kUnpacking));
        child = java.Pid();
        EXPECT_GT(child, 0);
    }
};

// Ctrl+C and SIGTERM stop the job: the child ends, the temporary files go,
// the log says "已停止" and the status is 130.
TEST(Stop, SignalsStopTheJob)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        HeldJob held;
        ::kill(held.cli->Pid(), signal);
        const CliResult r = held.cli->Finish();
        EXPECT_EQ(r.code, 130);
        EXPECT_EQ(r.lines.back(), "已停止");
        EXPECT_TRUE(GoneWithin(held.child, std::chrono::seconds(1)));
        EXPECT_EQ(ListFolder(held.ws.backups), Lines{"wx.bak"});
        EXPECT_EQ(ListTree(held.ws.out), Lines{});
    }
}

// The Java child ends with the program, even when the program is killed.
TEST(Stop, AKilledProgramTakesItsChildAlong)
{
    HeldJob held;
    ::kill(held.cli->Pid(), SIGKILL);
    held.cli->Finish();
    EXPECT_TRUE(GoneWithin(held.child, std::chrono::seconds(2)));
}

// A stop while the items are being written (no cut or conversion running):
// the job ends within a second, the half-written file goes and an older
// file in its place stays as it was. The one item is 2 GiB of zeros that
// take no room in the backup: a sparse tar on the OPPO road, a compressed
// stream on the Xiaomi one.
struct StopCase {
    const char* name;
    const char* brand;
    const char* fileName;
    const char* make;    // Python: writes the backup to sys.argv[1]
    const char* written; // the big item's file below the output folder
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

// The first file being written below `folder`, or empty.
std::string PartialFileIn(const std::string& folder)
{
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename().string().rfind(".quarnel-", 0) == 0 &&
            it->file_size(ec) > 0)
            return it->path().string();
    }
    return {};
}

class StopWhileWriting : public testing::TestWithParam<StopCase> {};

TEST_P(StopWhileWriting, RemovesTheHalfWrittenFileAndKeepsTheOlderOne)
{
    const StopCase& c = GetParam();
    Workspace ws;
    const std::string backup = ws.Backup(c.fileName);
    Make(std::string("import tarfile, zlib\n"
                     "n = 2 << 30\n"
                     "def header(name):\n"
                     "    i = tarfile.TarInfo(name); i.size = n; i.mode = 0o600\n"
                     "    return i.tobuf(tarfile.GNU_FORMAT)\n") +
             c.make,
         backup);
    const std::string older = ws.out + "/" + c.written;
    std::filesystem::create_directories(std::filesystem::path(older).parent_path());
    WriteFile(older, "older");

    Cli cli({"--no-chats", "-b", c.brand, "-o", ws.out, backup});
    std::string partial;
    for (int i = 0; i < 1000 && partial.empty(); ++i) {
        partial = PartialFileIn(ws.out);
        if (partial.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(partial.empty()) << "no item was being written";
    const auto asked = std::chrono::steady_clock::now();
    ::kill(cli.Pid(), SIGINT);
    const CliResult r = cli.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(r.code, 130);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "已停止");
    EXPECT_FALSE(Exists(partial));
    EXPECT_EQ(ReadFile(older), "older");
    EXPECT_EQ(ListTree(ws.out), Lines{c.written});
}

INSTANTIATE_TEST_SUITE_P(
    Roads, StopWhileWriting,
    testing::Values(
        StopCase{"oppo_tar", "oppo", "com.tencent.mm.tar",
                 "with open(sys.argv[1], 'wb') as f:\n"
                 "    f.write(header('com.tencent.mm/MicroMsg/a/EnMicroMsg.db'))\n"
                 "    f.truncate(512 + n + 1024)\n",
                 "微信备份/com.tencent.mm/MicroMsg/a/EnMicroMsg.db"},
        // After a full flush the compressor starts afresh, so one
        // compressed mebibyte of zeros stands for every other.
        StopCase{"xiaomi_stream", "mi", "wx.bak",
                 "import quarnel_samples as s\n"
                 "z = zlib.compressobj(1)\n"
                 "mib = bytes(1 << 20)\n"
                 "with open(sys.argv[1], 'wb') as f:\n"
                 "    f.write(s.xiaomi_header('com.tencent.mm', '微信') + s.android_backup_header())\n"
                 "    f.write(z.compress(header('apps/com.tencent.mm/r/MicroMsg/a/EnMicroMsg.db')))\n"
                 "    f.write(z.flush(zlib.Z_FULL_FLUSH))\n"
                 "    block = z.compress(mib) + z.flush(zlib.Z_FULL_FLUSH)\n"
                 "    f.write(block)\n"
                 "    again = z.compress(mib) + z.flush(zlib.Z_FULL_FLUSH)\n"
                 "    assert again == block\n"
                 "    for _ in range((n >> 20) - 2):\n"
                 "        f.write(again)\n"
                 "    f.write(again + z.compress(bytes(1024)) + z.flush())\n",
                 "微信备份/MicroMsg/a/EnMicroMsg.db"}),
    [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// A stop while the Java converter writes its tar (the real one, on a large
// stream): a terminal's Ctrl+C reaches the whole process group, SIGTERM the
// program alone. Either way the job ends "已停止" with 130, and the
// converter's partial tar (which may hold decrypted chats) is gone.
TEST(Stop, TheJavaConvertersPartialTarGoes)
{
    Workspace ws;
    const std::string backup = ws.Backup("wx.bak");
    // One item of 2 GiB of zeros, a compressed mebibyte repeated.
    Make("import tarfile, zlib\n"
         "n = 2 << 30\n"
         "i = tarfile.TarInfo('apps/com.tencent.mm/r/MicroMsg/a/EnMicroMsg.db'); i.size = n; i.mode = 0o600\n"
         "z = zlib.compressobj(1)\n"
         "with open(sys.argv[1], 'wb') as f:\n"
         "    f.write(s.xiaomi_header('com.tencent.mm', '微信') + s.android_backup_header())\n"
         "    f.write(z.compress(i.tobuf(tarfile.GNU_FORMAT)) + z.flush(zlib.Z_FULL_FLUSH))\n"
         "    block = z.compress(bytes(1 << 20)) + z.flush(zlib.Z_FULL_FLUSH)\n"
         "    for _ in range(n >> 20):\n"
         "        f.write(block)\n"
         "    f.write(z.compress(bytes(1024)) + z.flush())\n",
         backup);
    const auto partial = [&] {
        for (const std::string& name : ListFolder(ws.backups))
            if (name.rfind(".kxabe-", 0) == 0)
                return name;
        return std::string();
    };
    for (const bool group : {true, false}) {
        SCOPED_TRACE(group ? "SIGINT to the group" : "SIGTERM to the program");
        Cli cli({"--no-chats", "--converter", "java", "-o", ws.out, backup}, group);
        bool writing = false;
        for (int i = 0; i < 2000 && !writing; ++i) {
            writing = !partial().empty() && std::filesystem::file_size(ws.backups + "/" + partial()) > 0;
            if (!writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(writing) << "the converter wrote no tar";
        ::kill(group ? -cli.Pid() : cli.Pid(), group ? SIGINT : SIGTERM);
        const CliResult r = cli.Finish();
        EXPECT_EQ(r.code, 130);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back(), "已停止");
        EXPECT_EQ(ListFolder(ws.backups), Lines{"wx.bak"});
    }
}

// A killed run's converter output is removed by the next job on that folder.
TEST(Stop, AKilledRunsPartialTarGoesWithTheNextJob)
{
    Workspace ws;
    const std::string backup = ws.Backup("wx.bak");
    Make(kWxSample, backup);
    WriteFile(ws.Backup(".kxabe-1a2b3c-0.part"), "decrypted tar of a killed run");
    const CliResult r = RunCli({"--converter", "java", "-o", ws.out, backup});
    EXPECT_EQ(r.code, 0) << testing::PrintToString(r.lines);
    EXPECT_EQ(ListFolder(ws.backups), Lines{"wx.bak"});
}

// --- The command line itself ----------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args; // "{OUT}" stands for an existing folder
    int code;
    std::string firstLine; // empty: not checked
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows in English ask for it; the others take the test's locale (C.UTF-8,
// which names no language, so Chinese).
std::vector<UsageCase> UsageCases()
{
    return {
        {"no_backup", {"--lang", "en"}, 2, "quarnel-cli: no backup file given"},
        {"no_backup_in_chinese", {}, 2, "quarnel-cli: 没有给出备份文件"},
        {"two_backups", {"--lang=en", "a.bak", "b.bak"}, 2, "quarnel-cli: give one backup file"},
        {"unknown_brand",
         {"--lang", "en", "--brand", "huawei", "a.bak"},
         2,
         "quarnel-cli: --brand takes mi|oppo, not \"huawei\""},
        {"unknown_brand_in_chinese",
         {"--brand", "huawei", "a.bak"},
         2,
         "quarnel-cli: --brand 的值是 mi|oppo，不是“huawei”"},
        {"short_brand_without_value", {"--lang", "en", "-b"}, 2, "quarnel-cli: -b needs a value"},
        {"brand_without_value", {"--lang", "en", "--brand"}, 2, "quarnel-cli: --brand needs a value"},
        {"unknown_option", {"--lang", "en", "--fast", "a.bak"}, 2, "quarnel-cli: unknown option \"--fast\""},
        // --lang words the error even when it comes after the mistake.
        {"language_after_the_error",
         {"--fast", "--lang", "en", "a.bak"},
         2,
         "quarnel-cli: unknown option \"--fast\""},
        // A value that looks like --lang is the value: the words are read
        // once, by the same rules, for the language and for the parse.
        {"lang_is_the_output_folder", {"-o", "--lang", "en", "a.bak"}, 2, "quarnel-cli: 只能给一个备份文件"},
        {"lang_is_the_password_file",
         {"-q", "--password-file", "--lang=en", "a.bak", "b.bak"},
         2,
         "quarnel-cli: 只能给一个备份文件"},
        {"lang_after_a_value_of_dashes", {"-o", "--", "--lang", "en"}, 2, "quarnel-cli: no backup file given"},
        {"mistyped_option",
         {"--lang", "en", "--lsit", "a.bak"},
         2,
         "quarnel-cli: unknown option \"--lsit\"; did you mean \"--list\"?"},
        {"mistyped_option_in_chinese",
         {"--lsit", "a.bak"},
         2,
         "quarnel-cli: 没有这个选项：“--lsit”；是不是“--list”？"},
        {"mistyped_with_value",
         {"--lang", "en", "--brnad=mi", "a.bak"},
         2,
         "quarnel-cli: unknown option \"--brnad=mi\"; did you mean \"--brand\"?"},
        {"flag_with_value", {"--lang", "en", "--quiet=yes", "a.bak"}, 2, "quarnel-cli: --quiet takes no value"},
        // Flags together: every letter must be one; one that takes a value
        // takes the rest of the word, or the next word.
        {"unknown_flag_among_flags", {"--lang", "en", "-qx", "a.bak"}, 2, "quarnel-cli: unknown option \"-qx\""},
        {"long_option_with_one_dash",
         {"--lang", "en", "-list", "a.bak"},
         2,
         "quarnel-cli: unknown option \"-list\"; did you mean \"--list\"?"},
        {"flags_end_in_a_value_option", {"--lang", "en", "-qb"}, 2, "quarnel-cli: -b needs a value"},
        {"flags_then_a_wrong_value",
         {"--lang", "en", "-qbhuawei", "a.bak"},
         2,
         "quarnel-cli: --brand takes mi|oppo, not \"huawei\""},
        {"unknown_language", {"--lang", "fr", "a.bak"}, 2, "quarnel-cli: --lang 的值是 zh|en，不是“fr”"},
        {"missing_output_folder", {"-o", "{OUT}/不存在", "a.bak"}, 2, "提取存放路径不存在！"},
        {"missing_output_folder_in_english",
         {"--lang", "en", "-o", "{OUT}/不存在", "a.bak"},
         2,
         "The output folder does not exist!"},
        {"empty_output_folder", {"--out=", "a.bak"}, 2, "提取存放路径不存在！"},
        {"output_folder_is_a_file", {"--out", "{OUT}/file", "a.bak"}, 2, "提取存放路径不存在！"},
        {"check_java_with_backup",
         {"--lang", "en", "--check-java", "a.bak"},
         2,
         "quarnel-cli: --check-java takes no backup"},
    };
}

class Usage : public testing::TestWithParam<UsageCase> {};

// Usage errors go to standard error with the usage, nothing to standard
// output, in the language of the rest.
TEST_P(Usage, AnswersOnStandardErrorWithItsExitCode)
{
    const UsageCase& c = GetParam();
    TempDir dir("cli usage");
    WriteFile(dir / "file", "");
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(Replace(a, "{OUT}", dir.Path()));
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.lines, Lines{});
    ASSERT_FALSE(r.errLines.empty());
    EXPECT_EQ(r.errLines.front(), c.firstLine);
    if (c.firstLine.rfind("quarnel-cli:", 0) == 0) {
        // The usage follows the first line's language (only English is ASCII).
        const bool english =
            std::all_of(c.firstLine.begin(), c.firstLine.end(), [](unsigned char ch) { return ch < 0x80; });
        ASSERT_GT(r.errLines.size(), 1u);
        EXPECT_EQ(r.errLines[1].rfind(english ? "Usage:" : "用法：", 0), 0u) << r.errLines[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Usage, testing::ValuesIn(UsageCases()),
                         [](const testing::TestParamInfo<UsageCase>& row) {
                             return std::string(row.param.name);
                         });

// The password file answers the job's question once: its first line, without
// the end of line or a UTF-8 byte-order mark; a file that cannot give one is
// a usage error said before any work, in the job's language.
struct PasswordFileCase {
    const char* name;
    const char* content; // nullptr: no such file
    std::vector<std::string> args;
    int code;
    std::string says; // the last line of standard output, or the first of standard error
};

void PrintTo(const PasswordFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordFile : public testing::TestWithParam<PasswordFileCase> {};

TEST_P(PasswordFile, AnswersOnceOrIsRefusedBeforeAnyWork)
{
    const PasswordFileCase& c = GetParam();
    Workspace ws;
    Make("s.make_tar(sys.argv[1], s.WECHAT_ENTRIES)", ws.root / "wechat.tar");
    const std::string backup = ws.Backup("wx.bak");
    quarnel::test::WriteBackup(backup, ws.root / "wechat.tar", {"prefix=mi", "password=备份 pw"});
    const std::string file = ws.root / "密码 文件.txt";
    if (c.content)
        WriteFile(file, c.content);
    std::vector<std::string> args = {"--password-file", file, "-o", ws.out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(backup);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(r.lines);
    const std::string expected = Replace(c.says, "{FILE}", file);
    if (c.code == 2) {
        EXPECT_EQ(r.lines, Lines{});
        ASSERT_FALSE(r.errLines.empty());
        EXPECT_EQ(r.errLines.front(), expected);
    } else {
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back(), Replace(expected, "{BACKUP}", backup));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PasswordFile,
    testing::Values(
        PasswordFileCase{"Right", "备份 pw\n", {}, 0, kDone},
        PasswordFileCase{"ByteOrderMarkAndCrLf", "\xEF\xBB\xBF备份 pw\r\nnext line\n", {}, 0, kDone},
        PasswordFileCase{"WrongIsNotTriedAgain", "pw\n", {}, 1, "密码错误，无法解密备份：{BACKUP}"},
        PasswordFileCase{"JavaRoad", "备份 pw", {"--converter", "java"}, 0, kDone},
        PasswordFileCase{"Empty", "", {}, 2, "quarnel-cli: 密码文件是空的：{FILE}"},
        PasswordFileCase{
            "EmptyInEnglish", "", {"--lang", "en"}, 2, "quarnel-cli: the password file is empty: {FILE}"},
        PasswordFileCase{
            "Missing", nullptr, {}, 2, "quarnel-cli: 无法读取密码文件“{FILE}”：文件或文件夹不存在"}),
    [](const testing::TestParamInfo<PasswordFileCase>& row) { return std::string(row.param.name); });

TEST(Answers, HelpVersionAndJavaCheckGoToStandardOutput)
{
    for (const std::string lang : {"en", "zh"}) {
        const CliResult help = RunCli({"--help", "--lang", lang});
        EXPECT_EQ(help.code, 0);
        ASSERT_FALSE(help.lines.empty());
        EXPECT_EQ(
            help.lines.front(),
            lang == "en"
                ? "Usage: quarnel-cli [-b mi|oppo] [-o DIR] [--list] [--quiet] [--lang zh|en] [CHATS] BACKUP"
                : "用法：quarnel-cli [-b mi|oppo] [-o 文件夹] [--list] [--quiet] [--lang zh|en] [聊天记录选项] 备份文件");
        // Every exit status a script can act on is named, every option told.
        for (const char* start : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  130 ",
                                  "  -b, --brand ", "      --lang zh|en ", "  -h, --help "}) {
            EXPECT_TRUE(std::any_of(help.lines.begin(), help.lines.end(),
                                    [&](const std::string& l) { return l.rfind(start, 0) == 0; }))
                << lang << ": " << start;
        }
    }
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.code, 0);
    ASSERT_EQ(version.lines.size(), 1u);
    EXPECT_EQ(version.lines[0].rfind("quarnel-cli ", 0), 0u);
    const CliResult java = RunCli({"--check-java"});
    EXPECT_EQ(java.lines, Lines{"本机JAVA环境正常，可以使用！"});
    EXPECT_EQ(java.code, 0);
}

TEST(CheckJava, PrintsTheMissingLineWithoutJava)
{
    ScopedEnv path("PATH", "/nonexistent");
    const CliResult r = RunCli({"--check-java"});
    EXPECT_EQ(r.lines, Lines{kJavaMissing});
    EXPECT_EQ(r.code, 1);
}

// Without --out the job writes into the folder it was started in (an
// installed program's own folder is not the user's to write); a folder that
// cannot be written is refused at once with a line that says so.
TEST(DefaultOutput, IsTheCurrentFolderAndMustBeWritable)
{
    Workspace ws;
    const std::string program = ws.root / "程序 目录";
    const std::string here = ws.root / "工作 目录";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(here);
    std::filesystem::copy_file(kCli, program + "/quarnel-cli");
    ::chmod((program + "/quarnel-cli").c_str(), 0755);
    const std::string backup = ws.Backup("com.tencent.mobileqq.tar");
    Make("s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)", backup);
    const auto runIn = [&](const std::string& folder, std::string* out) {
        return quarnel::test::Run({"sh", "-c", "cd \"$0\" && exec \"$1\" --no-chats -b oppo \"$2\"", folder,
                                   program + "/quarnel-cli", backup},
                                  out);
    };
    std::string out;
    EXPECT_EQ(runIn(here, &out), 0) << out;
    EXPECT_TRUE(Exists(here + "/" + kManifest));
    EXPECT_EQ(ListTree(here + "/QQ备份"), (Lines{"databases/123456.db", "files/imei", "files/kc"}));
    EXPECT_NE(out.find("已提取在：" + here + "/QQ备份/\n"), std::string::npos) << out;
    EXPECT_EQ(ListFolder(program), Lines{"quarnel-cli"});

    // /sys takes no new file, not even from root.
    std::string refused;
    EXPECT_EQ(runIn("/sys", &refused), 1) << refused;
    const Lines lines = SplitLines(refused);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "不能在文件夹“/sys/”里写入文件：没有权限。请选择一个可以写入的文件夹。"),
              lines.end())
        << refused;
}

} // namespace

namespace {

// Chats not recovered are a partial success the end says, with a status of
// its own; a backup with no chat database is a plain success.
struct ChatsEndCase {
    const char* name;
    const char* makeBackup;
    std::vector<std::string> options;
    std::string lastLineStarts;
    int code;
};

void PrintTo(const ChatsEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChatsEnd : public testing::TestWithParam<ChatsEndCase> {};

TEST_P(ChatsEnd, TheLastLineAndStatusSayIt)
{
    const ChatsEndCase& c = GetParam();
    Workspace ws;
    const std::string backup = ws.Backup("com.tencent.mm.tar");
    Make(c.makeBackup, backup);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-b", "oppo", "-o", ws.out, backup});
    const CliResult r = Cli(args).Finish();
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(r.lines);
    EXPECT_EQ(r.lines.back().rfind(c.lastLineStarts, 0), 0u) << r.lines.back();
    // The manifest lists the extracted files whatever became of the chats.
    EXPECT_TRUE(Exists(ws.out + "/" + kManifest));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChatsEnd,
    testing::Values(
        // The sample's database is no SQLCipher one.
        ChatsEndCase{"DamagedDatabase",
                     "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES)",
                     {},
                     "操作已完成，但聊天记录未能恢复：微信账号 " + kWx + "：",
                     6},
        ChatsEndCase{"InEnglish",
                     "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES)",
                     {"--lang", "en"},
                     "Done, but the chats were not recovered: ",
                     6},
        ChatsEndCase{"NoChatDatabase",
                     "s.make_tar(sys.argv[1], [e for e in s.OPPO_WECHAT_ENTRIES if 'EnMicroMsg' not in e[0]])",
                     {},
                     kDone,
                     0}),
    [](const auto& row) { return std::string(row.param.name); });

// The one-line progress shows on standard error only when that is a
// terminal (here the pseudo-terminal of util-linux's "script"), and --quiet
// silences it.
TEST(Progress, OneLineOnATerminalOnly)
{
    Workspace ws;
    const std::string backup = ws.Backup("com.tencent.mobileqq.tar");
    Make("s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)", backup);
    const auto onTerminal = [&](const std::string& extra) {
        const std::string typescript = ws.root / "typescript";
        const std::string command = "'" + kCli + "' --no-chats -b oppo -o '" + ws.out + "' " + extra + " '" +
                                    backup + "' > '" + (ws.root / "log") + "'";
        EXPECT_EQ(quarnel::test::Run({"script", "-qec", command, typescript}), 0);
        return ReadFile(typescript);
    };
    const std::string shown = onTerminal("");
    EXPECT_NE(shown.find("\r提取 100% ("), std::string::npos) << shown;
    EXPECT_EQ(onTerminal("--quiet").find("\r提取"), std::string::npos);
    // Not a terminal: nothing but the failure reason ever goes there.
    const CliResult r = RunCli({"-b", "oppo", "-o", ws.out, backup});
    EXPECT_EQ(r.errLines, Lines{});
}

} // namespace
