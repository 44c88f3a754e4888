// What a file is, from its first bytes, and that looking never blocks.
#include "stream/sniff.h"

#include "stream_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnel {
namespace {

using stream::BackupForm;
using stream::Problem;

std::string TarHead()
{
    std::string block(512, '\0');
    block.replace(0, 5, "a.txt");
    block.replace(257, 8,
                  std::string("ustar\0"
                              "00",
                              8));
    return block;
}

const std::string kVendor = "MIUI BACKUP\n2\ncom.tencent.mm 微信\n-1\n0\n";
const std::string kPlain = "ANDROID BACKUP\n5\n1\nnone\n";
const std::string kHex32(32, 'a');
const std::string kEncrypted = "ANDROID BACKUP\n5\n1\nAES-256\n" + kHex32 + "\n" + kHex32 + "\n10000\n" +
                               kHex32 + "\n" + kHex32 + kHex32 + "\n";

struct SniffCase {
    const char* name;
    std::string head;
    BackupForm form;
    Problem problem;   // of the header, for the forms that hold a stream
    long streamOffset; // -1: none
    bool encrypted;
};

TEST(SniffHead, SaysWhatAFileIsAndWhereItsStreamStarts)
{
    const SniffCase cases[] = {
        {"xiaomi", kVendor + kPlain, BackupForm::Xiaomi, Problem::None, static_cast<long>(kVendor.size()),
         false},
        {"xiaomi_encrypted", kVendor + kEncrypted, BackupForm::Xiaomi, Problem::None,
         static_cast<long>(kVendor.size()), true},
        {"xiaomi_without_line_feed", "MIUI BACKUP\n2\nx " + kPlain, BackupForm::Xiaomi, Problem::None, 16,
         false},
        {"xiaomi_with_no_stream", "MIUI BACKUP\n2\n", BackupForm::Xiaomi, Problem::NotABackup, -1, false},
        {"xiaomi_stream_too_far", "MIUI BACKUP\n" + std::string(90, 'x') + kPlain, BackupForm::Xiaomi,
         Problem::NotABackup, -1, false},
        {"android_backup", kPlain, BackupForm::AndroidBackup, Problem::None, 0, false},
        {"android_backup_encrypted", kEncrypted, BackupForm::AndroidBackup, Problem::None, 0, true},
        {"damaged_version", "ANDROID BACKUP\n9\n1\nnone\n", BackupForm::AndroidBackup, Problem::BadHeader, -1,
         false},
        {"empty_salt",
         "ANDROID BACKUP\n5\n1\nAES-256\n\n" + kHex32 + "\n10000\n" + kHex32 + "\n" + kHex32 + "\n",
         BackupForm::AndroidBackup, Problem::BadHeader, -1, false},
        {"tar", TarHead(), BackupForm::Tar, Problem::None, -1, false},
        {"tar_cut_before_its_magic", TarHead().substr(0, 260), BackupForm::Unknown, Problem::None, -1, false},
        {"empty", "", BackupForm::Unknown, Problem::None, -1, false},
        {"text", "hello\n", BackupForm::Unknown, Problem::None, -1, false},
    };
    for (const SniffCase& c : cases) {
        SCOPED_TRACE(c.name);
        const stream::Sniffed s = stream::SniffHead(c.head, "f.bak");
        EXPECT_EQ(s.form, c.form);
        EXPECT_EQ(s.HoldsStream(), c.form == BackupForm::Xiaomi || c.form == BackupForm::AndroidBackup);
        EXPECT_EQ(s.headerProblem, c.problem);
        const std::optional<std::uint64_t> expected =
            c.streamOffset < 0 ? std::nullopt : std::optional<std::uint64_t>(c.streamOffset);
        EXPECT_EQ(s.StreamOffset(), expected);
        EXPECT_EQ(s.Encrypted(), c.encrypted);
        if (s.header && !s.header->ok()) {
            EXPECT_NE(s.header->failure().message.In(Language::Chinese).find("f.bak"), std::string::npos)
                << s.header->failure().message;
        }
    }
}

TEST(SniffBackup, ReadsTheFileAndKnowsItsSize)
{
    test::TempDir dir("sniff");
    const std::string body = kVendor + kPlain + std::string(20000, 'z');
    test::WriteFile(dir / "a.bak", body);
    const Result<stream::Sniffed> s = stream::SniffBackup(dir / "a.bak");
    ASSERT_TRUE(s.ok()) << s.failure().message;
    EXPECT_EQ(s->form, BackupForm::Xiaomi);
    EXPECT_EQ(s->size, body.size());
}

// Each refused at once, before anything could block on it, with a line
// naming the path and what it is.
TEST(SniffBackup, RefusesWhatIsNoRegularFileWithoutBlocking)
{
    test::TempDir dir("sniff");
    ASSERT_EQ(::mkfifo((dir / "fifo.bak").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {dir / "fifo.bak", "管道或设备"},
        {"/dev/zero", "管道或设备"},
        {dir.Path(), "是一个文件夹"},
        {dir / "none.bak", "找不到备份文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // In a child with an alarm: a sniffer that blocked would hang the test.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(5);
            const Result<stream::Sniffed> s = stream::SniffBackup(c.path);
            const bool refused = !s.ok() && s.failure().kind == Failure::Kind::Unreadable &&
                                 s.failure().message.In(Language::Chinese).find(c.path) != std::string::npos &&
                                 s.failure().message.In(Language::Chinese).find(c.says) != std::string::npos;
            ::_exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "the sniffer blocked (killed by signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

} // namespace
} // namespace quarnel
