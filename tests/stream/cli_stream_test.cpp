// The streaming Xiaomi road end to end through quarnel-cli, on backups made
// by the tests' own writer: plain, vendor header, stored, CRLF, encrypted
// with the password from a file; a wrong, missing or unneeded password, a
// cut backup; the Java road beside it. Nothing is ever written beside the
// backup.
#include "stream_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quarnel {
namespace {

const std::string kCli = QUARNEL_CLI;
const std::string kWx = "8c6823a0ac2e55ed3a3832bb7610d5e1"; // the samples' WeChat folder
const std::string kDone = "操作已完成！";

struct CliCase {
    const char* name;
    std::vector<std::string> writer; // abwriter options
    std::vector<std::string> cli;    // "PWFILE" stands for a file holding `password`
    const char* password;
    int exitCode;
    const char* says; // a line of the output holds this
    int writes;       // the WeChat files are written: 1 yes, 0 no, -1 either
};

void PrintTo(const CliCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliStreamTest : public testing::TestWithParam<CliCase> {
protected:
    static void SetUpTestSuite()
    {
        tars_ = new test::TempDir("quarnel cli tars");
        test::Python("import sys, quarnel_samples as q\nq.make_tar(sys.argv[1], q.WECHAT_ENTRIES)",
                     {*tars_ / "wechat.tar"});
    }
    static void TearDownTestSuite()
    {
        delete tars_;
        tars_ = nullptr;
    }
    static test::TempDir* tars_;
    test::TempDir work_{"quarnel cli 流"};
};

test::TempDir* CliStreamTest::tars_ = nullptr;

TEST_P(CliStreamTest, WritesTheWantedFilesOrSaysWhyNot)
{
    const CliCase& c = GetParam();
    const std::string backups = work_ / "备份 folder";
    const std::string out = work_ / "out";
    ASSERT_EQ(test::Run({"mkdir", "-p", backups, out}), 0);
    const std::string backup = backups + "/微信(com.tencent.mm).bak";
    test::WriteBackup(backup, *tars_ / "wechat.tar", c.writer);
    // The sample's database is no real one; the chats stage has tests of its own.
    std::vector<std::string> argv = {kCli, "--no-chats", "--out", out};
    for (const std::string& a : c.cli) {
        if (a == "PWFILE") {
            test::WriteFile(work_ / "pw.txt", std::string(c.password) + "\n");
            argv.push_back(work_ / "pw.txt");
        } else {
            argv.push_back(a);
        }
    }
    argv.push_back(backup);
    std::string said;
    const int code = test::Run(argv, &said);
    EXPECT_EQ(code, c.exitCode) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    const std::string db = out + "/微信备份/MicroMsg/" + kWx + "/EnMicroMsg.db";
    if (c.writes >= 0) {
        EXPECT_EQ(test::Exists(db), c.writes == 1) << said;
    }
    if (c.writes == 1) {
        EXPECT_EQ(test::ReadFile(db).rfind("SQLite format 3", 0), 0u);
        EXPECT_TRUE(test::Exists(out + "/微信备份/MicroMsg/systemInfo.cfg"));
    }
    // The backup's folder holds the backup alone: no cut copy, no tar.
    EXPECT_EQ(test::ListFolder(backups), std::vector<std::string>{"微信(com.tencent.mm).bak"});
}

INSTANTIATE_TEST_SUITE_P(
    Backups, CliStreamTest,
    testing::Values(
        CliCase{"Compressed", {"prefix=mi"}, {}, "", 0, kDone.c_str(), 1},
        CliCase{"StoredVersion1CrLf", {"prefix=mi", "version=1", "compressed=0", "crlf=1"}, {}, "",
                0, kDone.c_str(), 1},
        CliCase{"PlainAdbBackup", {}, {}, "", 0, kDone.c_str(), 1},
        CliCase{"Encrypted", {"prefix=mi", "password=备份 pw"}, {"--password-file", "PWFILE"},
                "备份 pw", 0, kDone.c_str(), 1},
        CliCase{"EncryptedWithoutPassword", {"prefix=mi", "password=pw"}, {}, "", 1, "密码", 0},
        CliCase{"WrongPassword", {"prefix=mi", "password=pw"}, {"--password-file", "PWFILE"}, "PW", 1,
                "密码错误", 0},
        // The sample fits in the first piece read ahead, which the cut spoils.
        CliCase{"Truncated", {"prefix=mi", "change=cut:9"}, {}, "", 1, "被截断），没有写出完整的文件。", 0},
        CliCase{"JavaRoad", {"prefix=mi"}, {"--converter", "java"}, "", 0, kDone.c_str(), 1}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quarnel
