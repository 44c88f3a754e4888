// The streaming Xiaomi road end to end through quarnel-cli, on backups made
// by the tests' own writer: plain, vendor header, stored, CRLF, encrypted
// with the password from a file; a wrong, missing or unneeded password; the
// Java road beside it, and both roads on backups cut short. Nothing is ever
// written beside the backup.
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

// The sample tar, made once, and a work folder for each test.
class CliFixture : public testing::Test {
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

test::TempDir* CliFixture::tars_ = nullptr;

class CliStreamTest : public CliFixture, public testing::WithParamInterface<CliCase> {};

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
    testing::Values(CliCase{"Compressed", {"prefix=mi"}, {}, "", 0, kDone.c_str(), 1},
                    CliCase{"StoredVersion1CrLf",
                            {"prefix=mi", "version=1", "compressed=0", "crlf=1"},
                            {},
                            "",
                            0,
                            kDone.c_str(),
                            1},
                    CliCase{"PlainAdbBackup", {}, {}, "", 0, kDone.c_str(), 1},
                    CliCase{"Encrypted",
                            {"prefix=mi", "password=备份 pw"},
                            {"--password-file", "PWFILE"},
                            "备份 pw",
                            0,
                            kDone.c_str(),
                            1},
                    CliCase{"EncryptedWithoutPassword", {"prefix=mi", "password=pw"}, {}, "", 1, "密码", 0},
                    CliCase{"WrongPassword",
                            {"prefix=mi", "password=pw"},
                            {"--password-file", "PWFILE"},
                            "PW",
                            1,
                            "密码错误",
                            0},
                    // Only the padding block is lost: the tar inside is whole, so the
                    // wrong padding is damage, not a cut, on either converter. The
                    // streaming road has written every file by then, and says where.
                    CliCase{"WrongPaddingAfterAWholeTar",
                            {"prefix=mi", "password=pw", "compressed=0", "change=cut:16"},
                            {"--password-file", "PWFILE"},
                            "pw",
                            1,
                            "个完整文件保留在“",
                            1},
                    CliCase{"WrongPaddingAfterAWholeTarOnJava",
                            {"prefix=mi", "password=pw", "compressed=0", "change=cut:16"},
                            {"--converter", "java", "--password-file", "PWFILE"},
                            "pw",
                            1,
                            "损坏",
                            -1},
                    CliCase{"JavaRoad", {"prefix=mi"}, {"--converter", "java"}, "", 0, kDone.c_str(), 1}),
    [](const auto& c) { return std::string(c.param.name); });

// A backup cut short ends the same way on both converters: the files before
// the cut kept (and listed), the incomplete-backup line last, status 1.
struct CutCase {
    const char* name;
    std::vector<std::string> writer; // abwriter options; the tar inside is 20480 bytes
    const char* password;            // "" none
    std::size_t kept;                // complete files written
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliCutTest : public CliFixture, public testing::WithParamInterface<CutCase> {
protected:
    struct End {
        int code = -1;
        std::string last; // the last line, the output folder as "{OUT}"
        std::vector<std::string> tree;
        std::vector<std::string> contents;
    };
    End RunRoad(const std::string& converter)
    {
        const CutCase& c = GetParam();
        const std::string backups = work_ / (converter + " 备份");
        const std::string out = work_ / (converter + " out");
        EXPECT_EQ(test::Run({"mkdir", "-p", backups, out}), 0);
        const std::string backup = backups + "/微信(com.tencent.mm).bak";
        test::WriteBackup(backup, *tars_ / "wechat.tar", c.writer);
        std::vector<std::string> argv = {kCli, "--no-chats", "--converter", converter, "--out", out};
        if (*c.password) {
            test::WriteFile(work_ / "pw.txt", std::string(c.password) + "\n");
            argv.insert(argv.end(), {"--password-file", work_ / "pw.txt"});
        }
        argv.push_back(backup);
        End end;
        std::string said;
        end.code = test::Run(argv, &said);
        while (!said.empty() && said.back() == '\n')
            said.pop_back();
        end.last = said.substr(said.rfind('\n') + 1);
        for (std::size_t at; (at = end.last.find(out)) != std::string::npos;)
            end.last.replace(at, out.size(), "{OUT}");
        end.tree = test::ListTree(out);
        for (const std::string& f : end.tree)
            if (f != "提取清单.txt")
                end.contents.push_back(test::ReadFile(out + "/" + f));
        // Nothing of the job's own stays beside the backup, a decrypted tar least of all.
        EXPECT_EQ(test::ListFolder(backups), std::vector<std::string>{"微信(com.tencent.mm).bak"})
            << converter;
        return end;
    }
};

TEST_P(CliCutTest, BothConvertersKeepTheSameFilesAndSayTheBackupIsIncomplete)
{
    const CutCase& c = GetParam();
    const End streaming = RunRoad("stream");
    const End java = RunRoad("java");
    EXPECT_EQ(streaming.code, 1) << streaming.last;
    EXPECT_EQ(streaming.last, c.kept == 0
                                  ? "quarnel-cli: 备份不完整（数据在结尾之前被截断），没有写出完整的文件。"
                                  : "quarnel-cli: 备份不完整（数据在结尾之前被截断）：已写出的 " +
                                        std::to_string(c.kept) + " 个完整文件保留在“{OUT}/微信备份/”。");
    // The manifest beside the kept files.
    EXPECT_EQ(streaming.tree.size(), c.kept == 0 ? 0 : c.kept + 1);
    EXPECT_EQ(java.code, streaming.code);
    EXPECT_EQ(java.last, streaming.last);
    EXPECT_EQ(java.tree, streaming.tree);
    EXPECT_TRUE(java.contents == streaming.contents);
}

INSTANTIATE_TEST_SUITE_P(
    Backups, CliCutTest,
    testing::Values(
        CutCase{"CompressedChecksumCut", {"prefix=mi", "change=cut:9"}, "", 5},
        // The tar's items: journal data ends at 6151, systemInfo.cfg's header
        // is at 7680, CompatibleInfo.cfg's data at 9216.
        CutCase{"StoredCutAtAHeaderBoundary", {"prefix=mi", "compressed=0", "change=cut:12800"}, "", 2},
        CutCase{"StoredCutInsideAnItem", {"prefix=mi", "compressed=0", "change=cut:11500"}, "", 3},
        CutCase{"StoredHeaderOnly", {"prefix=mi", "compressed=0", "change=cut:20480"}, "", 0},
        CutCase{"EncryptedCompressedCut", {"prefix=mi", "password=pw", "change=cut:20"}, "pw", 5},
        CutCase{"EncryptedStoredCutMidBlock",
                {"prefix=mi", "password=pw", "compressed=0", "change=cut:11505"},
                "pw",
                3},
        // Cuts on a cipher block's edge: the last block's padding is wrong,
        // and the tar before it has not ended. One inside CompatibleInfo.cfg's
        // header, one on systemInfo.cfg's.
        CutCase{"EncryptedStoredCutAtABlockEdge",
                {"prefix=mi", "password=pw", "compressed=0", "change=cut:11520"},
                "pw",
                3},
        CutCase{"EncryptedStoredCutAtABlockEdgeOnAHeader",
                {"prefix=mi", "password=pw", "compressed=0", "change=cut:12800"},
                "pw",
                2}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quarnel
