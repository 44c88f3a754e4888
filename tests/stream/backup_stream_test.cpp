// The backup stream on backups made by an independent writer: every header
// shape gives back the payload byte for byte, and every damage is one clear
// failure of its own kind.
#include "stream/backup_stream.h"

#include "stream_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel {
namespace {

using stream::BackupStream;
using stream::Problem;
using stream::ReadAhead;
using stream::StreamOptions;

struct Outcome {
    std::string tar;
    Problem problem = Problem::None;
    std::string message;
    bool opened = false;
};

// Reads the whole stream in pieces of `piece` bytes.
Outcome ReadAll(const std::string& path, const StreamOptions& options, test::RecordingReporter& reporter,
                std::size_t piece = 64 * 1024)
{
    Outcome o;
    Problem p = Problem::None;
    auto opened = BackupStream::Open(path, options, reporter, &p);
    if (!opened) {
        o.problem = p;
        o.message = opened.failure().message.In(Language::Chinese);
        return o;
    }
    o.opened = true;
    BackupStream& s = **opened;
    std::string buf(piece, '\0');
    for (;;) {
        auto n = s.Read(buf.data(), buf.size());
        if (!n) {
            o.problem = s.LastProblem();
            o.message = n.failure().message.In(Language::Chinese);
            // A failure stays: the next call gives it again.
            EXPECT_FALSE(s.Read(buf.data(), buf.size()).ok());
            return o;
        }
        if (*n == 0)
            break;
        o.tar.append(buf.data(), *n);
    }
    EXPECT_EQ(s.TarBytes(), o.tar.size());
    return o;
}

class BackupStreamTest : public testing::Test {
protected:
    std::string MakeBackup(const std::vector<std::string>& options, std::size_t blocks = 700)
    {
        payload_ = test::Payload(blocks);
        test::WriteFile(work_ / "payload", payload_);
        const std::string path = work_ / "备份 in.bak";
        test::WriteBackup(path, work_ / "payload", options);
        return path;
    }
    // Makes the backup and reads it all with `password` (nullptr: none),
    // decoded on the stream's own thread, then in the reader's calls with
    // the file read ahead and without: each gives the same bytes and the
    // same failure. The reporter is the first read's.
    Outcome MakeAndRead(const std::vector<std::string>& writer, const char* password,
                        test::RecordingReporter& reporter)
    {
        path_ = MakeBackup(writer);
        StreamOptions options;
        if (password)
            options.password = password;
        options.readAhead = ReadAhead::Thread;
        const Outcome threaded = ReadAll(path_, options, reporter);
        for (ReadAhead mode : {ReadAhead::Input, ReadAhead::Inline})
            ExpectTheSame(threaded, reporter, options, mode);
        return threaded;
    }
    void ExpectTheSame(const Outcome& threaded, const test::RecordingReporter& reporter,
                       StreamOptions options, ReadAhead mode)
    {
        SCOPED_TRACE(mode == ReadAhead::Input ? "the file read ahead" : "no thread");
        options.readAhead = mode;
        test::RecordingReporter inlineReporter;
        const Outcome inlined = ReadAll(path_, options, inlineReporter);
        EXPECT_EQ(inlined.problem, threaded.problem) << inlined.message;
        EXPECT_EQ(inlined.message, threaded.message);
        EXPECT_EQ(inlined.opened, threaded.opened);
        // Where damage is seen inside a piece, what the piece held before it
        // is handed out or not as the piece's size falls; a cut is exact.
        if (threaded.problem != Problem::Corrupt) {
            EXPECT_TRUE(inlined.tar == threaded.tar)
                << "without a thread " << inlined.tar.size() << " bytes, with one " << threaded.tar.size();
        }
        const auto& seen = inlineReporter.progress;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        if (threaded.problem == Problem::None && !reporter.progress.empty()) {
            EXPECT_TRUE(!seen.empty() && seen.back() == reporter.progress.back());
        }
    }
    test::TempDir work_{"quarnel stream"};
    std::string path_;
    std::string payload_;
};

struct GoodCase {
    const char* name;
    std::vector<std::string> writer;
    const char* password; // nullptr: none given
};

void PrintTo(const GoodCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamReadsTest : public BackupStreamTest, public testing::WithParamInterface<GoodCase> {};

TEST_P(StreamReadsTest, GivesThePayloadByteForByte)
{
    const GoodCase& c = GetParam();
    test::RecordingReporter reporter;
    const Outcome o = MakeAndRead(c.writer, c.password, reporter);
    ASSERT_EQ(o.problem, Problem::None) << o.message;
    EXPECT_TRUE(o.tar == payload_) << "got " << o.tar.size() << " bytes of " << payload_.size();
    // Progress counts bytes of the backup and ends at its size.
    ASSERT_FALSE(reporter.progress.empty());
    const std::uint64_t size = test::ReadFile(path_).size();
    EXPECT_EQ(reporter.progress.back(), std::make_pair(size, size));
    EXPECT_TRUE(std::is_sorted(reporter.progress.begin(), reporter.progress.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StreamReadsTest,
    testing::Values(GoodCase{"Version5Compressed", {}, nullptr},
                    GoodCase{"Version5Stored", {"compressed=0"}, nullptr},
                    GoodCase{"Version1Compressed", {"version=1"}, nullptr},
                    GoodCase{"Version2Stored", {"version=2", "compressed=0"}, nullptr},
                    GoodCase{"Version3Compressed", {"version=3"}, nullptr},
                    GoodCase{"Version4Stored", {"version=4", "compressed=0"}, nullptr},
                    GoodCase{"XiaomiHeader", {"prefix=mi"}, nullptr},
                    GoodCase{"XiaomiHeaderStored", {"prefix=mi", "compressed=0"}, nullptr},
                    GoodCase{"CrLfHeader", {"crlf=1"}, nullptr},
                    GoodCase{"CrLfXiaomiStored", {"crlf=1", "prefix=mi", "compressed=0"}, nullptr},
                    GoodCase{"BytesAfterTheZlibStreamIgnored", {"change=append"}, nullptr},
                    GoodCase{"PasswordGivenButNotNeeded", {}, "unused"},
                    GoodCase{"EncryptedCompressed", {"password=secret"}, "secret"},
                    GoodCase{"EncryptedStored", {"password=secret", "compressed=0"}, "secret"},
                    GoodCase{"EncryptedXiaomiCrLf", {"password=secret", "prefix=mi", "crlf=1"}, "secret"},
                    GoodCase{"EncryptedVersion1", {"password=pass word", "version=1"}, "pass word"},
                    // Both forms of the master-key checksum, in either version.
                    GoodCase{"ChecksumLow8OnVersion5", {"password=pw", "checksum=low8"}, "pw"},
                    GoodCase{"ChecksumUtf8OnVersion1", {"password=pw", "version=1", "checksum=utf8"}, "pw"},
                    GoodCase{"ChinesePassword", {"password=备份密码"}, "备份密码"},
                    GoodCase{"ChinesePasswordVersion1", {"password=备份密码", "version=1"}, "备份密码"}),
    [](const auto& c) { return std::string(c.param.name); });

struct BadCase {
    const char* name;
    std::vector<std::string> writer;
    const char* password;
    Problem problem;
    bool opens; // the failure shows only while reading
    const char* says;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamFailsTest : public BackupStreamTest, public testing::WithParamInterface<BadCase> {};

TEST_P(StreamFailsTest, WithItsOwnProblemAndTheFileNamed)
{
    const BadCase& c = GetParam();
    test::RecordingReporter reporter;
    const Outcome o = MakeAndRead(c.writer, c.password, reporter);
    EXPECT_EQ(o.problem, c.problem) << o.message;
    EXPECT_EQ(o.opened, c.opens) << o.message;
    EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
    EXPECT_NE(o.message.find("备份 in.bak"), std::string::npos) << o.message;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, StreamFailsTest,
    testing::Values(
        BadCase{"UnknownVersion", {"version=6"}, nullptr, Problem::BadHeader, false, "“6”"},
        BadCase{"VersionZero", {"version=0"}, nullptr, Problem::BadHeader, false, "“0”"},
        BadCase{"NeedsPassword", {"password=secret"}, nullptr, Problem::NeedsPassword, false, "密码"},
        BadCase{"WrongPassword", {"password=secret"}, "Secret", Problem::WrongPassword, false, "密码错误"},
        BadCase{"EmptyPassword", {"password=secret"}, "", Problem::WrongPassword, false, "密码错误"},
        BadCase{"TooManyRounds", {"password=pw", "rounds=1000001"}, "pw", Problem::BadHeader, false, "1000001"},
        BadCase{"CompressedTruncated", {"change=cut:1000"}, nullptr, Problem::Truncated, true, "截断"},
        BadCase{"ChecksumCut", {"change=cut:2"}, nullptr, Problem::Truncated, true, "截断"},
        BadCase{"CompressedCorrupt", {"change=flip"}, nullptr, Problem::Corrupt, true, "损坏"},
        BadCase{
            "StoredTruncated", {"compressed=0", "change=cut:100"}, nullptr, Problem::Truncated, true, "截断"},
        BadCase{"HeaderOnly", {"compressed=0", "change=cut:358400"}, nullptr, Problem::Truncated, true, "截断"},
        BadCase{"EncryptedTruncatedMidBlock",
                {"password=pw", "change=cut:5"},
                "pw",
                Problem::Truncated,
                true,
                "截断"},
        BadCase{"EncryptedTruncatedAtABlock",
                {"password=pw", "change=cut:4096"},
                "pw",
                Problem::Truncated,
                true,
                "截断"},
        // CBC itself cannot see a changed byte (the tar reader does); a
        // cut at a block edge shows as padding that is wrong, which the tar
        // reader tells from damage.
        BadCase{"EncryptedStoredCutAtABlock",
                {"password=pw", "compressed=0", "change=cut:16"},
                "pw",
                Problem::BadPadding,
                true,
                "损坏"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(BackupStreamTest, HeadersThatAreNotBackups)
{
    struct Case {
        const char* bytes;
        Problem problem;
        const char* says;
    };
    const Case cases[] = {
        {"", Problem::NotABackup, "不是安卓备份"},
        {"ustar tar bytes\0\0\0", Problem::NotABackup, "不是安卓备份"},
        // The stream need not follow a line feed, but must start within 101 bytes.
        {"MIUI BACKUP\n2\nx ANDROID BACKUP\n", Problem::BadHeader, "不完整"},
        {"MIUI BACKUP\n2\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "ANDROID BACKUP\n5\n0\nnone\n",
         Problem::NotABackup, "不是安卓备份"},
        {"ANDROID BACKUP\n5\n1\n", Problem::BadHeader, "不完整"},
        {"ANDROID BACKUP\n5\n2\nnone\n", Problem::BadHeader, "“2”"},
        {"ANDROID BACKUP\n5\n1\nROT13\n", Problem::BadHeader, "ROT13"},
        {"ANDROID BACKUP\n5\n1\nAES-256\nzz\n00\n10\n00\n00\n", Problem::BadHeader, "加密参数"},
    };
    for (const Case& c : cases) {
        test::WriteFile(work_ / "备份 in.bak", c.bytes);
        test::RecordingReporter reporter;
        const Outcome o = ReadAll(work_ / "备份 in.bak", {}, reporter);
        EXPECT_EQ(o.problem, c.problem) << c.bytes << ": " << o.message;
        EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
    }
}

// A FIFO is refused at once: opening it to read would wait for a writer.
TEST_F(BackupStreamTest, MissingFileFolderAndFifoAreUnreadable)
{
    ASSERT_EQ(::mkfifo((work_ / "fifo.bak").c_str(), 0600), 0);
    for (const std::string& path : {work_ / "none.bak", work_.Path(), work_ / "fifo.bak"}) {
        SCOPED_TRACE(path);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(5);
            test::RecordingReporter reporter;
            const Outcome o = ReadAll(path, {}, reporter);
            ::_exit(o.problem == Problem::Unreadable && o.message.find(path) != std::string::npos ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "blocked (killed by signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Tiny pieces read ahead and odd read sizes: every edge between chunks, the
// decrypted blocks and the reader's pieces is crossed many times. Without a
// thread the reader's pieces are the only edges.
TEST_F(BackupStreamTest, SmallPiecesAtEveryEdge)
{
    for (const char* shape : {"compressed=1", "compressed=0"}) {
        const std::string path = MakeBackup({"password=pw", shape}, 60);
        for (std::size_t chunk : {1u, 7u, 512u, 4099u}) {
            for (ReadAhead mode : {ReadAhead::Thread, ReadAhead::Input, ReadAhead::Inline}) {
                StreamOptions options;
                options.password = "pw";
                options.readAhead = mode;
                options.chunkBytes = chunk;
                options.chunks = 2;
                const std::size_t piece = mode == ReadAhead::Thread ? 777 : chunk;
                test::RecordingReporter reporter;
                const Outcome o = ReadAll(path, options, reporter, piece);
                ASSERT_EQ(o.problem, Problem::None) << shape << " " << chunk << ": " << o.message;
                EXPECT_TRUE(o.tar == payload_) << shape << " " << chunk << " mode " << static_cast<int>(mode);
            }
        }
    }
}

TEST_F(BackupStreamTest, StopsWhenAsked)
{
    const std::string path = MakeBackup({}, 20000);
    for (ReadAhead mode : {ReadAhead::Thread, ReadAhead::Input, ReadAhead::Inline}) {
        StreamOptions options;
        options.readAhead = mode;
        options.chunkBytes = 4096;
        test::RecordingReporter reporter;
        reporter.stopAfterProgress = 1;
        const Outcome o = ReadAll(path, options, reporter, 4096);
        EXPECT_EQ(o.problem, Problem::Stopped);
        EXPECT_LT(o.tar.size(), payload_.size());
    }
}

TEST_F(BackupStreamTest, HeaderAloneTellsAFrontEndToAskForAPassword)
{
    const std::string path = MakeBackup({"password=pw", "prefix=mi", "version=4"});
    auto header = stream::ReadBackupHeader(path);
    ASSERT_TRUE(header.ok()) << header.failure().message.In(Language::Chinese);
    EXPECT_TRUE(header->encrypted);
    EXPECT_EQ(header->version, 4);
    EXPECT_EQ(header->streamStart, test::ReadFile(path).find("ANDROID BACKUP"));
    EXPECT_EQ(header->encryption.rounds, 10000u);
}

} // namespace
} // namespace quarnel
