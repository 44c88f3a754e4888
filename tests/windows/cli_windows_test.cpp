// quarnel-cli.exe end to end under wine, on the samples that the test script
// made on the host (QUARNEL_WIN_SAMPLES) and with the programs beside this
// test (quarnel-cli.exe, kxabe.jar, 7z.dll; "java" is the test stand-in in
// standin\, put on PATH only where a test wants Java).
#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/process.h"

#include "win_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

using wintest::Env;
using wintest::ReadFile;

const std::string kWx = "8c6823a0ac2e55ed3a3832bb7610d5e1"; // the samples' WeChat folder
const char kDone[] = "操作已完成！";
const char kJavaMissing[] = "本机未安装JAVA环境！";

class Cli : public wintest::FreshFolder {
protected:
    void SetUp() override
    {
        FreshFolder::SetUp();
        samples_ = platform::WithTrailingSeparator(Env("QUARNEL_WIN_SAMPLES"));
        ASSERT_TRUE(platform::DirectoryExists(samples_)) << "QUARNEL_WIN_SAMPLES: " << samples_;
        path_ = Env("PATH");
        // Output in a folder with blanks and Chinese, as a user's folder is.
        out_ = folder_ + "输出 output\\";
        ASSERT_TRUE(platform::ForceDirectories(out_));
        log_ = folder_ + "standin.log";
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"PATH", platform::win32::Widen(path_).c_str());
        ::SetEnvironmentVariableW(L"QUARNEL_STANDIN_LOG", nullptr);
        FreshFolder::TearDown();
    }

    void WithJava(bool java)
    {
        // Without Java only the system's own folders stay on PATH.
        const std::string system = Env("SystemRoot") + "\\system32";
        const std::string standin = platform::ProgramFolder() + "standin";
        const std::string path = java ? standin + ";" + system : system;
        ::SetEnvironmentVariableW(L"PATH", platform::win32::Widen(path).c_str());
        ::SetEnvironmentVariableW(L"QUARNEL_STANDIN_LOG", platform::win32::Widen(log_).c_str());
    }

    platform::ProcessOutput Run(const std::vector<std::string>& args)
    {
        std::string line = platform::QuoteArgument(platform::ProgramFolder() + "quarnel-cli.exe", true);
        for (const std::string& a : args)
            line += " " + platform::QuoteArgument(a);
        platform::ProcessOutput run = platform::RunCommandLine(line);
        EXPECT_TRUE(run.started) << run.error;
        return run;
    }

    // The backup copied into a folder whose name has blanks and Chinese.
    std::string Backup(const std::string& sample)
    {
        const std::string folder = folder_ + "手机 备份 backup\\";
        EXPECT_TRUE(platform::ForceDirectories(folder));
        const std::string copy = folder + platform::FileNamePart(sample);
        EXPECT_TRUE(::CopyFileW(platform::win32::WidePath(samples_ + sample).c_str(),
                                platform::win32::WidePath(copy).c_str(), FALSE))
            << samples_ + sample;
        return copy;
    }

    std::string samples_, path_, out_, log_;
};

struct Road {
    std::string brand;
    std::string sample;
    std::vector<std::string> written; // below the output folder
};

class Roads : public Cli, public ::testing::WithParamInterface<Road> {};

TEST_P(Roads, WholeRoadWritesTheFilesAndEndsDone)
{
    const Road& road = GetParam();
    WithJava(true);
    const std::string backup = Backup(road.sample);
    const platform::ProcessOutput run = Run({"--brand", road.brand, "--out", out_, backup});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("正在打开文件：" + platform::FileNamePart(backup)), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(kDone), std::string::npos) << run.output;
    for (const std::string& file : road.written)
        EXPECT_TRUE(platform::FileExists(out_ + file)) << file << "\n" << run.output;
    // The Xiaomi road's temporary files are gone.
    EXPECT_FALSE(platform::FileExists(platform::FolderPart(backup) + "tmp_.tmp"));
    EXPECT_FALSE(platform::FileExists(platform::FolderPart(backup) + "tmp_.tmp.tar"));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Roads,
    testing::Values(Road{"oppo",
                         "oppo\\com.tencent.mm.tar",
                         {"微信备份\\com.tencent.mm\\MicroMsg\\" + kWx + "\\EnMicroMsg.db",
                          "微信备份\\com.tencent.mm\\MicroMsg\\systemInfo.cfg",
                          "微信备份\\com.tencent.mm\\MicroMsg\\CompatibleInfo.cfg",
                          // The chats, made from the account's archive.
                          "微信备份\\聊天记录\\" + kWx + "\\archive.sqlite",
                          "微信备份\\聊天记录\\" + kWx + "\\index.html"}},
                    Road{"oppo",
                         "oppo\\com.tencent.mobileqq.tar",
                         {"QQ备份\\databases\\1061234567.db", "QQ备份\\databases\\slowtable_1061234567.db",
                          "QQ备份\\files\\kc"}},
                    Road{"mi",
                         "xiaomi\\微信(com.tencent.mm).bak",
                         {"微信备份\\MicroMsg\\" + kWx + "\\EnMicroMsg.db",
                          "微信备份\\MicroMsg\\systemInfo.cfg", "微信备份\\MicroMsg\\CompatibleInfo.cfg"}},
                    Road{"mi",
                         "xiaomi\\QQ(com.tencent.mobileqq).bak",
                         {"QQ备份\\databases\\1061234567.db", "QQ备份\\databases\\slowtable_1061234567.db",
                          "QQ备份\\files\\kc"}}),
    [](const testing::TestParamInfo<Road>& p) { return p.param.brand + std::to_string(p.index); });

// An output folder so deep that the extracted database's path passes the
// old 260-character limit: the chats are still found, decrypted and exported.
TEST_F(Cli, ChatsAreExportedWhereTheDatabasePathPassesTheOldLimit)
{
    std::string deep = out_;
    while (platform::win32::Widen(deep).size() < 200)
        deep += "很深的文件夹 deep folder\\";
    ASSERT_TRUE(platform::ForceDirectories(deep)) << deep;
    const std::string database = deep + "微信备份\\com.tencent.mm\\MicroMsg\\" + kWx + "\\EnMicroMsg.db";
    ASSERT_GT(platform::win32::Widen(database).size(), 260u);
    const platform::ProcessOutput run =
        Run({"--brand", "oppo", "--out", deep, Backup("oppo\\com.tencent.mm.tar")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(platform::FileExists(database)) << run.output;
    EXPECT_TRUE(platform::FileExists(deep + "微信备份\\聊天记录\\" + kWx + "\\index.html")) << run.output;
    EXPECT_TRUE(platform::FileExists(deep + "微信备份\\聊天记录\\" + kWx + "\\chats\\wxid_zhang3.html"))
        << run.output;
    EXPECT_EQ(run.output.find("没有找到聊天数据库"), std::string::npos) << run.output;
}

TEST_F(Cli, AnotherDriveLetterAndForwardSlashesInTheOutputFolder)
{
    // Under wine Z: is the host's root; the test script's prefix lies in /tmp.
    const std::string z = "Z:/tmp/quarnel wine 驱动器 " + std::to_string(::GetCurrentProcessId()) + "/";
    ASSERT_TRUE(platform::ForceDirectories(z)) << z;
    WithJava(false); // the OPPO road needs no Java
    const platform::ProcessOutput run =
        Run({"--brand", "oppo", "--out", z, Backup("oppo\\com.tencent.mobileqq.tar")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(platform::FileExists(z + "QQ备份\\databases\\1061234567.db")) << run.output;
    std::error_code ec;
    std::filesystem::remove_all(wintest::FsPath(z), ec);
}

TEST_F(Cli, JavaIsGivenShortPathsForFoldersWithBlanksAndChinese)
{
    WithJava(true);
    const std::string backup = Backup("xiaomi\\微信(com.tencent.mm).bak");
    const platform::ProcessOutput run = Run({"--converter", "java", "--out", out_, backup});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // -jar JAR unpack IN OUT, as the stand-in saw them.
    std::vector<std::string> args;
    const std::string text = ReadFile(log_);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // The runtime's own options come first.
        if (args.empty() && text.compare(at, 2, "-X") == 0) {
            at = end == std::string::npos ? text.size() : end + 1;
            continue;
        }
        args.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // -jar JAR unpack --progress FILE --limit BYTES IN OUT
    ASSERT_EQ(args.size(), 9u) << text;
    EXPECT_EQ(args[3], "--progress");
    EXPECT_EQ(args[5], "--limit");
    for (const int i : {1, 4, 7, 8}) {
        const std::string folder = platform::FolderPart(args[i]);
        EXPECT_EQ(folder.find(' '), std::string::npos) << args[i];
        for (unsigned char c : folder)
            EXPECT_LT(c, 0x80) << args[i];
    }
    EXPECT_EQ(platform::FileNamePart(args[1]), "kxabe.jar");
    EXPECT_TRUE(platform::SameFile(args[1], platform::ProgramFolder() + "kxabe.jar"));
}

TEST_F(Cli, WithoutJavaTheMissingJavaMessageAppears)
{
    WithJava(false);
    const platform::ProcessOutput check = Run({"--check-java"});
    EXPECT_NE(check.exitCode, 0);
    EXPECT_NE(check.output.find(kJavaMissing), std::string::npos) << check.output;

    const platform::ProcessOutput job =
        Run({"--converter", "java", "--out", out_, Backup("xiaomi\\微信(com.tencent.mm).bak")});
    EXPECT_NE(job.exitCode, 0);
    EXPECT_NE(job.output.find(kJavaMissing), std::string::npos) << job.output;
    EXPECT_FALSE(platform::DirectoryExists(out_ + "微信备份\\MicroMsg"));
}

// A password file named in Chinese, opened through the wide calls: read
// (its byte-order mark and CR LF no part of the password) before any work,
// whether the backup needs it or not; one that is missing is said.
TEST_F(Cli, APasswordFileWithAChinesePath)
{
    WithJava(false);
    const std::string file = folder_ + "密码 文件.txt";
    const std::string text = "\xEF\xBB\xBF备份 pw\r\n";
    wintest::WriteFile(file, text);
    const std::string backup = Backup("oppo\\com.tencent.mobileqq.tar");
    const platform::ProcessOutput read =
        Run({"--no-chats", "--password-file", file, "--brand", "oppo", "--out", out_, backup});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find(kDone), std::string::npos) << read.output;

    const platform::ProcessOutput missing =
        Run({"--password-file", folder_ + "没有 文件.txt", "--brand", "oppo", "--out", out_, backup});
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    EXPECT_NE(missing.output.find("无法读取密码文件“" + folder_ + "没有 文件.txt”"), std::string::npos)
        << missing.output;
}

struct Hostile {
    std::string tar;     // made by the test script, in the folder "hostile"
    std::string reason;  // in the refusal line
    std::string refused; // what must not exist below the output's MicroMsg
};

class HostileArchives : public Cli, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileArchives, ANameWindowsWouldMisreadIsRefusedWithALineAndNothingElseIsHarmed)
{
    const Hostile& h = GetParam();
    WithJava(true);
    const platform::ProcessOutput run =
        Run({"--brand", "oppo", "--out", out_, Backup("hostile\\" + h.tar + ".tar")});
    const std::string micro = out_ + "微信备份\\com.tencent.mm\\MicroMsg\\";
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(h.reason), std::string::npos) << run.output;
    EXPECT_TRUE(platform::FileExists(micro + "good\\EnMicroMsg.db")) << run.output;
    // By listing: a device name "exists" everywhere for the file calls.
    for (const auto& e : std::filesystem::recursive_directory_iterator(wintest::FsPath(micro))) {
        const std::string name = platform::win32::Narrow(e.path().wstring());
        EXPECT_TRUE(name == micro + "good" || name == micro + "good\\EnMicroMsg.db") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tars, HostileArchives,
    testing::Values(Hostile{"device-folder", "\"NUL\" is a device on Windows", "NUL"},
                    Hostile{"device-name", "\"COM1\" is a device on Windows", "x\\COM1.EnMicroMsg.db"},
                    Hostile{"trailing-dot", "dots and blanks at the end of a name", "trail"},
                    Hostile{"stream", "would name a drive or a stream", "a"}),
    [](const testing::TestParamInfo<Hostile>& p) {
        std::string name = p.param.tar;
        for (char& c : name)
            c = c == '-' ? '_' : c;
        return name;
    });

TEST_F(Cli, BothSeparatorsInItemNamesLandBelowTheOutputFolderAndNothingEscapes)
{
    WithJava(true);
    const platform::ProcessOutput run =
        Run({"--brand", "oppo", "--out", out_, Backup("hostile\\separators.tar")});
    const std::string micro = out_ + "微信备份\\com.tencent.mm\\MicroMsg\\";
    // The ".." item is skipped with a line, as links and devices are.
    EXPECT_EQ(run.exitCode, 5) << run.output;
    EXPECT_NE(run.output.find("已跳过“com.tencent.mm\\MicroMsg\\..\\..\\..\\escaped\\systemInfo.cfg”："
                              "它的路径含有“..”"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(platform::FileExists(micro + "good\\EnMicroMsg.db")) << run.output;
    // 7z.dll reads a backslash inside a tar name as part of the name (U+F05C),
    // so that item may be left out; whatever is written lies below the
    // output's own folder, and the ".." item nowhere.
    const std::string backups = folder_ + "手机 备份 backup\\";
    for (const auto& e : std::filesystem::recursive_directory_iterator(wintest::FsPath(folder_))) {
        const std::string name = platform::win32::Narrow(e.path().wstring());
        // The job's manifest lies in the output folder itself.
        if (e.is_regular_file() && name.rfind(backups, 0) != 0 && name != log_ &&
            name != out_ + "提取清单.txt") {
            EXPECT_EQ(name.rfind(micro, 0), 0u) << name;
        }
        EXPECT_EQ(name.find("escaped"), std::string::npos) << name;
    }
}

} // namespace
} // namespace quarnel
