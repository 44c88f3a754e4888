// quarnel-cli end to end: real java, kxabe.jar and 7-Zip library, on backups
// made by the sample maker in fresh folders whose names hold blanks and
// Chinese characters.

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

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
const std::string kNoMarker = "转换剪切异常：识别文件错误！";
const std::string kCutFailed = "剪切处理失败！！！！";
const std::string kUnpacking = "正在解压文件，大文件可能需要更长时间，请稍候......";
const std::string kConversionFailed = "转换处理失败！！！！";
const std::string kUnsupported = "不支持的类型！转换处理失败！！！！";
const std::string kFailed = "提取失败：";
const std::string kDone = "操作已完成！";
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
    Lines lines;
};

CliResult RunCli(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    CliResult r;
    r.code = Run(argv, &out);
    r.lines = SplitLines(out);
    return r;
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
    const char* entryList;  // the sample list the backup was made of
    bool xiaomiRoad;
    Lines items;            // logged item paths, in archive order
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
                           wx + "systemInfo.cfg", wx + "CompatibleInfo.cfg"};
    const std::vector<Taken> wxTaken = {
        {"微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db", ad + kWx + "/EnMicroMsg.db"},
        {"微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db-journal", ad + kWx + "/EnMicroMsg.db-journal"},
        {"微信备份/MicroMsg/systemInfo.cfg", ad + "systemInfo.cfg"},
        {"微信备份/MicroMsg/CompatibleInfo.cfg", ad + "CompatibleInfo.cfg"}};
    const Lines qqItems = {qq + "db\\123456.db", qq + "db\\slowtable_123456.db", qq + "f\\kc",
                           qq + "f\\imei"};
    const std::vector<Taken> qqTaken = {
        {"QQ备份/databases/123456.db", aq + "db/123456.db"},
        {"QQ备份/databases/slowtable_123456.db", aq + "db/slowtable_123456.db"},
        {"QQ备份/files/kc", aq + "f/kc"},
        {"QQ备份/files/imei", aq + "f/imei"}};
    return {
        {"xiaomi_wechat_compressed", "mi",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))",
         "微信(com.tencent.mm).bak", "WECHAT_ENTRIES", true,
         wxItems, "微信备份", wxTaken},
        {"xiaomi_wechat_stored", "mi",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES), "
         "compressed=False)",
         "wx stored.bak", "WECHAT_ENTRIES", true,
         wxItems, "微信备份", wxTaken},
        {"xiaomi_qq_stored", "mi",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mobileqq', 'QQ', s.tar_bytes(s.QQ_ENTRIES), "
         "compressed=False)",
         "QQ(com.tencent.mobileqq).bak", "QQ_ENTRIES", true,
         qqItems, "QQ备份", qqTaken},
        {"xiaomi_qq_compressed", "mi",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mobileqq', 'QQ', s.tar_bytes(s.QQ_ENTRIES))",
         "QQ 压缩.bak", "QQ_ENTRIES", true,
         qqItems, "QQ备份", qqTaken},
        {"oppo_wechat", "oppo", "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES)",
         "com.tencent.mm.tar", "OPPO_WECHAT_ENTRIES", false,
         {wxo + kWx + "\\EnMicroMsg.db", wxo + "systemInfo.cfg", wxo + "CompatibleInfo.cfg"},
         "微信备份",
         {{"微信备份/com.tencent.mm/MicroMsg/" + kWx + "/EnMicroMsg.db",
           "com.tencent.mm/MicroMsg/" + kWx + "/EnMicroMsg.db"},
          {"微信备份/com.tencent.mm/MicroMsg/systemInfo.cfg", "com.tencent.mm/MicroMsg/systemInfo.cfg"},
          {"微信备份/com.tencent.mm/MicroMsg/CompatibleInfo.cfg",
           "com.tencent.mm/MicroMsg/CompatibleInfo.cfg"}}},
        {"oppo_qq", "oppo", "s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)",
         "com.tencent.mobileqq.tar", "OPPO_QQ_ENTRIES", false,
         {qqo + "databases\\123456.db", qqo + "files\\kc", qqo + "files\\imei"}, "QQ备份",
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
            EXPECT_TRUE(ReadFile(ws.out + "/" + t.output) == ReadFile(entries + "/" + t.entry))
                << t.output;
        }
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(ListTree(ws.out), written);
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
    const char* makeBackup;  // Python writing the backup to sys.argv[1]; empty: no file
    const char* javaScript;  // a stand-in "java" alone on PATH; nullptr: the real PATH
    Lines lines;             // after the opening line; "提取失败：" matches by prefix
    Lines besideAfterwards;  // the backup folder's files afterwards
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// A stand-in that answers the Java check and then fails to convert.
const char* const kJavaThatCannotConvert =
    "[ $# -eq 0 ] && { echo 'java version \"17\"'; exit 1; }\n"
    "echo 'Error: Unable to access jarfile' >&2; exit 1\n";
// A stand-in that answers the Java check and writes a tar that is not one.
const char* const kJavaWritingJunk =
    "[ $# -eq 0 ] && { echo 'java version \"17\"'; exit 1; }\n"
    "eval out=\\${$#}; echo 'no tar at all' > \"$out\"\n";

std::vector<FailureCase> FailureCases()
{
    const char* wxSample =
        "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))";
    const char* oppoWx = "s.make_tar(sys.argv[1], s.OPPO_WECHAT_ENTRIES)";
    return {
        {"no_java_xiaomi", "mi", "wx.bak", wxSample, "", {kJavaMissing}, {"wx.bak"}},
        {"no_java_oppo", "oppo", "com.tencent.mm.tar", oppoWx, "", {kJavaMissing},
         {"com.tencent.mm.tar"}},
        {"cut_finds_no_marker", "mi", "junk.bak", "open(sys.argv[1], 'wb').write(b'x' * 500)",
         nullptr, {kCutStart, kNoMarker, kCutFailed}, {"junk.bak"}},
        {"cut_cannot_open", "mi", "missing.bak", "", nullptr,
         {kCutStart, "准备转换时出现异常:Cannot open file \"{BACKUPS}/missing.bak\". No such file or "
                     "directory",
          kCutFailed},
         {}},
        {"conversion_fails_in_the_jar", "mi", "bad stream.bak",
         "open(sys.argv[1], 'wb').write(s.xiaomi_header('com.tencent.mm', '微信') + "
         "s.android_backup_header() + b'not zlib data' * 40)",
         nullptr, {kCutStart, kUnpacking, kConversionFailed}, {"bad stream.bak", "tmp_.tmp"}},
        {"conversion_fails_with_output", "mi", "wx.bak", wxSample, kJavaThatCannotConvert,
         {kCutStart, kUnpacking, kConversionFailed}, {"tmp_.tmp", "wx.bak"}},
        {"xiaomi_tar_of_no_known_app", "mi", "other.bak",
         "s.xiaomi_backup(sys.argv[1], 'com.other', 'x', s.tar_bytes([('apps/com.other/f/a', b'1')]))",
         nullptr, {kCutStart, kUnpacking, kUnsupported}, {"other.bak"}},
        {"xiaomi_tar_in_oppo_layout", "mi", "oppo inside.bak",
         "s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', "
         "s.tar_bytes(s.OPPO_WECHAT_ENTRIES))",
         nullptr, {kCutStart, kUnpacking}, {"oppo inside.bak", "tmp_.tmp.tar"}},
        {"xiaomi_tar_unreadable", "mi", "wx.bak", wxSample, kJavaWritingJunk,
         {kCutStart, kUnpacking, kFailed}, {"tmp_.tmp.tar", "wx.bak"}},
        {"oppo_file_missing", "oppo", "gone.tar", "", nullptr, {}, {}},
        {"oppo_tar_of_no_known_app", "oppo", "other.tar",
         "s.make_tar(sys.argv[1], [('data/x.txt', b'1')])", nullptr, {}, {"other.tar"}},
        {"oppo_tar_in_android_layout", "oppo", "android.tar",
         "s.make_tar(sys.argv[1], s.WECHAT_ENTRIES)", nullptr, {}, {"android.tar"}},
        {"oppo_file_not_a_tar", "oppo", "broken.tar", "open(sys.argv[1], 'wb').write(b'x' * 3000)",
         nullptr, {kFailed}, {"broken.tar"}},
        // A backup that is itself one of the job's temporary files is refused.
        {"chosen_file_is_tmp", "mi", "tmp_.tmp", wxSample, nullptr,
         {"不能处理文件“tmp_.tmp”：这个名字留给转换用的临时文件，请将备份文件改名后重新打开。"},
         {"tmp_.tmp"}},
        {"chosen_file_is_tmp_tar", "mi", "tmp_.tmp.tar", wxSample, nullptr,
         {"不能处理文件“tmp_.tmp.tar”：这个名字留给转换用的临时文件，请将备份文件改名后重新打开。"},
         {"tmp_.tmp.tar"}},
    };
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

class Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(Failure, LogsItsLinesAndLeavesTheFilesOfItsRow)
{
    const FailureCase& c = GetParam();
    Workspace ws;
    const std::string backup = ws.Backup(c.fileName);
    if (*c.makeBackup)
        Make(c.makeBackup, backup);
    const std::string before = *c.makeBackup ? ReadFile(backup) : std::string();

    std::unique_ptr<StandInJava> java;
    std::unique_ptr<ScopedEnv> path;
    if (c.javaScript) {
        if (*c.javaScript)
            java = std::make_unique<StandInJava>(c.javaScript);
        // An empty script: no java at all on PATH.
        path = std::make_unique<ScopedEnv>("PATH", java ? java->dir.Path().c_str() : "/nonexistent");
    }
    const CliResult r = RunCli({"--brand", c.brand, "--out", ws.out, backup});
    path.reset();

    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.front(), kOpening + c.fileName);
    const Lines job(r.lines.begin() + 1, r.lines.end());
    ASSERT_EQ(job.size(), c.lines.size()) << testing::PrintToString(job);
    for (std::size_t i = 0; i < job.size(); ++i) {
        const std::string want = Replace(c.lines[i], "{BACKUPS}", ws.backups);
        if (want == kFailed) {
            EXPECT_EQ(job[i].rfind(kFailed, 0), 0u) << job[i];
        } else {
            EXPECT_EQ(job[i], want);
        }
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ListFolder(ws.backups), c.besideAfterwards);
    if (*c.makeBackup) {
        EXPECT_TRUE(ReadFile(backup) == before) << "the chosen file must stay as it was";
    }
    EXPECT_EQ(ListTree(ws.out), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Rows, Failure, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& row) {
                             return std::string(row.param.name);
                         });

// After a failed conversion the temporary file holds the backup from the
// Android backup stream on.
TEST(FailedConversion, LeavesTheCutStreamInTheTemporaryFile)
{
    Workspace ws;
    const std::string backup = ws.Backup("wx.bak");
    Make("s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))",
         backup);
    StandInJava java(kJavaThatCannotConvert);
    ScopedEnv path("PATH", java.dir.Path().c_str());
    RunCli({"--out", ws.out, backup});
    const std::string bak = ReadFile(backup);
    const std::size_t stream = bak.find("ANDROID BACKUP");
    ASSERT_NE(stream, std::string::npos);
    EXPECT_TRUE(ReadFile(ws.Backup("tmp_.tmp")) == bak.substr(stream));
}

// An error inside the WeChat extraction: one failure line, the tar deleted
// or kept as that routine says, and no closing lines.
TEST(ExtractionError, IsLoggedOnceAndEndsTheJob)
{
    Workspace ws;
    const std::string backup = ws.Backup("wx.bak");
    Make("s.xiaomi_backup(sys.argv[1], 'com.tencent.mm', '微信', s.tar_bytes(s.WECHAT_ENTRIES))",
         backup);
    WriteFile(ws.out + "/微信备份", "a file where the folder should be");
    const CliResult r = RunCli({"--out", ws.out, backup});
    ASSERT_EQ(r.lines.size(), 4u) << testing::PrintToString(r.lines);
    EXPECT_EQ(r.lines[2], kUnpacking);
    EXPECT_EQ(r.lines[3].rfind(kFailed, 0), 0u) << r.lines[3];
    EXPECT_EQ(r.code, 1);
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

std::vector<UsageCase> UsageCases()
{
    return {
        {"no_backup", {}, 2, "quarnel-cli: no backup file given"},
        {"two_backups", {"a.bak", "b.bak"}, 2, "quarnel-cli: give one backup file"},
        {"unknown_brand", {"--brand", "huawei", "a.bak"}, 2,
         "quarnel-cli: --brand takes mi or oppo, not \"huawei\""},
        {"brand_without_value", {"--brand"}, 2, "quarnel-cli: --brand needs a value"},
        {"unknown_option", {"--fast", "a.bak"}, 2, "quarnel-cli: unknown option \"--fast\""},
        {"missing_output_folder", {"--out", "{OUT}/不存在", "a.bak"}, 2, "提取存放路径不存在！"},
        {"empty_output_folder", {"--out=", "a.bak"}, 2, "提取存放路径不存在！"},
        {"output_folder_is_a_file", {"--out", "{OUT}/file", "a.bak"}, 2, "提取存放路径不存在！"},
        {"check_java_with_backup", {"--check-java", "a.bak"}, 2,
         "quarnel-cli: --check-java takes no backup"},
        {"check_java", {"--check-java"}, 0, "本机JAVA环境正常，可以使用！"},
        {"help", {"--help"}, 0, "Usage: quarnel-cli [--brand mi|oppo] [--out DIR] BACKUP"},
    };
}

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, AnswersWithItsExitCode)
{
    const UsageCase& c = GetParam();
    TempDir dir("cli usage");
    WriteFile(dir / "file", "");
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(Replace(a, "{OUT}", dir.Path()));
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, c.code);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.front(), c.firstLine);
    if (c.code == 2 && c.firstLine.rfind("quarnel-cli:", 0) == 0) {
        EXPECT_EQ(r.lines.at(1).rfind("Usage:", 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Usage, testing::ValuesIn(UsageCases()),
                         [](const testing::TestParamInfo<UsageCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CheckJava, PrintsTheMissingLineWithoutJava)
{
    ScopedEnv path("PATH", "/nonexistent");
    const CliResult r = RunCli({"--check-java"});
    EXPECT_EQ(r.lines, Lines{kJavaMissing});
    EXPECT_EQ(r.code, 1);
}

// Without --out the job writes into the program's own folder, as the window
// does at its start.
TEST(DefaultOutput, IsTheProgramsFolder)
{
    Workspace ws;
    const std::string program = ws.root / "程序 目录";
    std::filesystem::create_directories(program);
    std::filesystem::copy_file(kCli, program + "/quarnel-cli");
    ::chmod((program + "/quarnel-cli").c_str(), 0755);
    const std::string backup = ws.Backup("com.tencent.mobileqq.tar");
    Make("s.make_tar(sys.argv[1], s.OPPO_QQ_ENTRIES)", backup);
    std::string out;
    EXPECT_EQ(quarnel::test::Run({program + "/quarnel-cli", "--brand", "oppo", backup}, &out), 0) << out;
    EXPECT_EQ(ListTree(program + "/QQ备份"),
              (Lines{"databases/123456.db", "files/imei", "files/kc"}));
    EXPECT_NE(out.find("已提取在：" + program + "/QQ备份/\n"), std::string::npos) << out;
}

} // namespace
