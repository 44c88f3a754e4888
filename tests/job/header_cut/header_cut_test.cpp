#include "job/header_cut.h"
#include "platform/error.h"
#include "platform/unique_fd.h"
#include "report/messages.h"
#include "stream/backup_stream.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarnel {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kStart = "正在准备转换处理";
constexpr std::size_t kMiB = 1 << 20; // the block size of the block copy

class Recorder final : public StageReporter {
public:
    void Log(const UserMessage& line) override { lines.push_back(line.In(Language::Chinese)); }
    void Progress(const UserMessage&, std::uint64_t done, std::uint64_t total) override
    {
        lastDone = done;
        lastTotal = total;
    }
    bool StopRequested() const override { return stop; }
    std::vector<std::string> lines;
    std::uint64_t lastDone = 0, lastTotal = 0;
    bool stop = false;
};

// The cut's outcome: empty when it went well, else the failure's text.
std::string Cut(const std::string& source, const std::string& temp, Recorder& log,
                Failure::Kind* kind = nullptr)
{
    const Result<Done> r = CutBackupHeader(source, temp, log);
    if (r)
        return {};
    if (kind)
        *kind = r.failure().kind;
    return r.failure().message.In(Language::Chinese).empty() ? "(stopped)"
                                                             : r.failure().message.In(Language::Chinese);
}

// `n` filler bytes that hold no 'A' and no 'N'.
std::string Filler(std::size_t n)
{
    return std::string(n, 'x');
}

std::string Payload(std::size_t n)
{
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>((i * 131 + i / 251) & 0xFF));
    return s;
}

// An unencrypted stream's header, then `payload`.
std::string Stream(const std::string& payload)
{
    return "ANDROID BACKUP\n5\n1\nnone\n" + payload;
}

struct MarkerCase {
    const char* name;
    std::string bytes;
    long marker; // -1: none to be found
};

std::vector<MarkerCase> MarkerCases()
{
    const std::string stream = Stream(Payload(5000));
    const std::string miHeader = "MIUI BACKUP\n2\ncom.tencent.mm 微信\n-1\n0\n";
    return {
        {"at_start", stream, 0},
        {"after_vendor_header", miHeader + stream, static_cast<long>(miHeader.size())},
        {"after_vendor_header_without_line_feed", "MIUI BACKUP\n2\nx " + stream, 16},
        {"at_offset_100", Filler(100) + stream, 100},
        {"at_offset_101", Filler(101) + stream, -1},
        {"magic_cut_by_the_end_of_the_file", Filler(50) + "ANDROID BACK", -1},
        {"lowest_of_several_wins", "xx" + stream + stream, 2},
        {"letters_a_n_alone_are_no_stream", "xxAN" + Filler(30) + stream, 34},
        {"lower_case", "android backup\n5\n1\nnone\n" + Filler(200), -1},
        {"empty", "", -1},
        {"one_byte", "A", -1},
        // Larger than any copy block the cut uses, and not a multiple of one.
        {"payload_of_several_blocks", "hdr\n" + Stream(Payload((5u << 20) + 17)), 4},
    };
}

// Names parameterised cases after their table row.
struct CaseName {
    template <class P>
    std::string operator()(const testing::TestParamInfo<P>& row) const
    {
        return row.param.name;
    }
};

void PrintTo(const MarkerCase& c, std::ostream* os)
{
    *os << c.name;
}

class MarkerSearch : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerSearch, CopiesTheTailFromTheFirstMarkerOrSaysItIsNoXiaomiBackup)
{
    const MarkerCase& c = GetParam();
    TempDir dir("cut");
    const std::string source = dir / "backup.bak";
    WriteFile(source, c.bytes);
    Recorder log;

    Failure::Kind kind{};
    const std::string failure = Cut(source, dir / "tmp_.tmp", log, &kind);

    EXPECT_EQ(ReadFile(source), c.bytes) << "the backup itself must stay as it was";
    EXPECT_EQ(log.lines, std::vector<std::string>{kStart});
    if (c.marker < 0) {
        EXPECT_EQ(failure, "剪切处理失败：“backup.bak”的开头没有安卓备份数据，它不是小米备份文件。");
        EXPECT_EQ(kind, Failure::Kind::Unsupported);
        EXPECT_FALSE(Exists(dir / "tmp_.tmp")) << "nothing is made for a file that is no backup";
    } else {
        EXPECT_EQ(failure, "");
        const std::string copied = ReadFile(dir / "tmp_.tmp");
        EXPECT_EQ(copied.size(), c.bytes.size() - static_cast<std::size_t>(c.marker));
        EXPECT_TRUE(copied == c.bytes.substr(static_cast<std::size_t>(c.marker)));
        EXPECT_EQ(log.lastDone, c.bytes.size());
        EXPECT_EQ(log.lastTotal, c.bytes.size());
        struct stat st {};
        ASSERT_EQ(::stat((dir / "tmp_.tmp").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy holds the user's data";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkerSearch, testing::ValuesIn(MarkerCases()), CaseName());

// The Java road's cut and the streaming converter take the same stream from
// the same file, or both refuse it with the same line.
TEST(CutBackupHeader, FindsTheStreamWhereTheStreamingConverterDoes)
{
    enum class Outcome { Read, NotABackup, DamagedHeader };
    struct Case {
        const char* name;
        std::string vendor; // before the stream
        std::string header; // the stream's header
        Outcome outcome;
    };
    const std::string good = "ANDROID BACKUP\n5\n0\nnone\n";
    const std::string hex32(32, '0');
    const Case cases[] = {
        {"no_vendor_header", "", good, Outcome::Read},
        {"ending_in_a_line_feed", "MIUI BACKUP\n2\ncom.tencent.mm 微信\n-1\n0\n", good, Outcome::Read},
        {"ending_in_cr_lf", "MIUI BACKUP\r\n2\r\ncom.tencent.mm 微信\r\n", good, Outcome::Read},
        {"without_a_line_feed", "MIUI BACKUP\n2\ncom.tencent.mm 微信 ", good, Outcome::Read},
        {"letters_a_n_in_the_label", "MIUI BACKUP\n2\ncom.tencent.mm ANNA\n", good, Outcome::Read},
        {"stream_at_offset_100", Filler(100), good, Outcome::Read},
        {"stream_at_offset_101", Filler(101), good, Outcome::NotABackup},
        {"damaged_rounds", "MIUI BACKUP\n",
         "ANDROID BACKUP\n5\n1\nAES-256\n00\n00\nmany\n" + hex32 + "\n" + hex32 + "\n",
         Outcome::DamagedHeader},
        {"empty_salt", "MIUI BACKUP\n",
         "ANDROID BACKUP\n5\n1\nAES-256\n\n00\n10\n" + hex32 + "\n" + hex32 + "\n", Outcome::DamagedHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("same");
        const std::string tail = c.header + std::string(1024, '\0');
        WriteFile(dir / "b.bak", c.vendor + tail);
        Recorder log;
        const std::string cut = Cut(dir / "b.bak", dir / "tmp_.tmp", log);
        stream::Problem problem = stream::Problem::None;
        const auto opened = stream::BackupStream::Open(dir / "b.bak", {}, log, &problem);
        switch (c.outcome) {
        case Outcome::Read:
            ASSERT_TRUE(opened.ok()) << opened.failure().message;
            EXPECT_EQ(cut, "");
            EXPECT_EQ((*opened)->Header().streamStart, c.vendor.size());
            EXPECT_TRUE(ReadFile(dir / "tmp_.tmp") == tail);
            break;
        case Outcome::NotABackup:
            EXPECT_EQ(problem, stream::Problem::NotABackup);
            EXPECT_EQ(cut, "剪切处理失败：“b.bak”的开头没有安卓备份数据，它不是小米备份文件。");
            break;
        case Outcome::DamagedHeader:
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(problem, stream::Problem::BadHeader);
            EXPECT_NE(cut.find("备份文件头已损坏"), std::string::npos) << cut;
            EXPECT_EQ(cut, opened.failure().message.In(Language::Chinese));
            break;
        }
    }
}

TEST(CutBackupHeader, ReplacesAnOlderTemporaryFileOfTheFolder)
{
    TempDir dir("cut");
    WriteFile(dir / "tmp_.tmp", Payload(10000));
    WriteFile(dir / "b.bak", "hdr\n" + Stream("new"));
    Recorder log;
    EXPECT_EQ(Cut(dir / "b.bak", dir / "tmp_.tmp", log), "");
    EXPECT_EQ(ReadFile(dir / "tmp_.tmp"), Stream("new"));
}

TEST(CutBackupHeader, StopsWhenAsked)
{
    TempDir dir("cut");
    WriteFile(dir / "b.bak", "hdr\n" + Stream(Payload(3 * kMiB)));
    Recorder log;
    log.stop = true;
    Failure::Kind kind{};
    Cut(dir / "b.bak", dir / "tmp_.tmp", log, &kind);
    EXPECT_EQ(kind, Failure::Kind::Stopped);
}

// Failures that end the cut with a line naming the file and the reason.
struct FailureCase {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::function<std::string(const TempDir&)> line;
    Failure::Kind kind;
};

std::vector<FailureCase> FailureCases()
{
    return {
        {"missing_source", [](const TempDir& d) { WriteFile(d / "tmp_.tmp", "older"); },
         [](const TempDir& d) { return "找不到备份文件“" + (d / "b.bak") + "”。"; },
         Failure::Kind::Unreadable},
        {"temporary_name_taken_by_a_folder",
         [](const TempDir& d) {
             WriteFile(d / "b.bak", Stream(""));
             ASSERT_EQ(::mkdir((d / "tmp_.tmp").c_str(), 0755), 0);
         },
         [](const TempDir& d) {
             return "剪切处理失败：无法创建文件“" + (d / "tmp_.tmp") + "”：那里是一个文件夹";
         },
         Failure::Kind::Failed},
    };
}

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CutFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CutFailure, SaysWhyNamingTheFile)
{
    const FailureCase& c = GetParam();
    TempDir dir("cut");
    c.setup(dir);
    Recorder log;
    Failure::Kind kind{};
    EXPECT_EQ(Cut(dir / "b.bak", dir / "tmp_.tmp", log, &kind), c.line(dir));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(log.lines, std::vector<std::string>{kStart});
}

INSTANTIATE_TEST_SUITE_P(Cases, CutFailure, testing::ValuesIn(FailureCases()), CaseName());

// A backup that is itself the temporary file, by name or through a link, is
// neither deleted nor truncated.
TEST(CutBackupHeader, RefusesABackupThatIsTheTemporaryFile)
{
    for (const char* chosen : {"tmp_.tmp", "link.bak"}) {
        SCOPED_TRACE(chosen);
        TempDir dir("cut");
        const std::string content = "hdr\n" + Stream(Payload(100));
        WriteFile(dir / "tmp_.tmp", content);
        if (std::string(chosen) != "tmp_.tmp") {
            ASSERT_EQ(::symlink("tmp_.tmp", (dir / chosen).c_str()), 0);
        }
        Recorder log;
        EXPECT_EQ(Cut(dir / chosen, dir / "tmp_.tmp", log),
                  std::string("不能处理文件“") + chosen +
                      "”：这个名字留给转换用的临时文件，请将备份文件改名后重新打开。");
        EXPECT_EQ(ReadFile(dir / "tmp_.tmp"), content);
    }
}

// While it lives, no file of this process grows beyond `bytes`: writes past
// it fail (EFBIG) as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*handler_)(int);
};

// A file size limit makes the copy fail part way, like a full disk.
TEST(CutBackupHeader, CopyErrorSaysWhyAndLeavesThePartForTheJob)
{
    TempDir dir("cut");
    const std::string content = "hdr\n" + Stream(Payload(100000));
    WriteFile(dir / "b.bak", content);
    Recorder log;
    std::string failure;
    {
        const FileSizeLimit limit(4096);
        failure = Cut(dir / "b.bak", dir / "tmp_.tmp", log);
    }
    EXPECT_EQ(failure, "剪切处理失败：无法写入文件“" + (dir / "tmp_.tmp") + "”：磁盘空间不足");
    const std::string part = ReadFile(dir / "tmp_.tmp");
    EXPECT_LE(part.size(), 4096u);
    EXPECT_TRUE(part == content.substr(4, part.size()));
}

// The backup is only read, so a read-only one works. Root may write anything,
// so the cut runs as an unprivileged user in a child process.
TEST(CutBackupHeader, ReadOnlyBackupIsCut)
{
    TempDir dir("cut");
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::string content = "hdr\n" + Stream(Payload(3000));
    WriteFile(dir / "b.bak", content);
    ASSERT_EQ(::chmod((dir / "b.bak").c_str(), 0444), 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        Recorder log;
        ::_exit(Cut(dir / "b.bak", dir / "tmp_.tmp", log).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(dir / "tmp_.tmp"), content.substr(4));
    EXPECT_EQ(ReadFile(dir / "b.bak"), content);
}

// --- The copy itself, both ways ----------------------------------------

struct CopyCase {
    const char* name;
    std::size_t size;   // of the source
    std::size_t offset; // where the copy starts
};

void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.name;
}


class Copy : public testing::TestWithParam<std::tuple<CopyCase, detail::CopyWay>> {};

TEST_P(Copy, WritesExactlyTheTail)
{
    const auto& [c, way] = GetParam();
    TempDir dir("copy");
    const std::string content = Payload(c.size);
    WriteFile(dir / "src", content);
    {
        const platform::UniqueFd src(::open((dir / "src").c_str(), O_RDONLY));
        const platform::UniqueFd dst(::open((dir / "dst").c_str(), O_WRONLY | O_CREAT, 0600));
        detail::CopyTail({src.Get(), "src"}, {dst.Get(), "dst"}, static_cast<std::int64_t>(c.offset),
                         static_cast<std::int64_t>(c.size - c.offset), way);
    }
    const std::string copied = ReadFile(dir / "dst");
    EXPECT_EQ(copied.size(), c.size - c.offset);
    EXPECT_TRUE(copied == content.substr(c.offset));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Copy,
    testing::Combine(
        testing::Values(CopyCase{"nothing", 41, 41}, CopyCase{"one_byte", 42, 41},
                        CopyCase{"block_less_one", kMiB - 1, 0}, CopyCase{"one_block", kMiB + 41, 41},
                        CopyCase{"block_and_one", kMiB + 1, 0}, CopyCase{"several_blocks", 3 * kMiB + 17, 5}),
        testing::Values(detail::CopyWay::KernelFirst, detail::CopyWay::BlocksOnly)),
    [](const testing::TestParamInfo<Copy::ParamType>& row) {
        return std::string(std::get<0>(row.param).name) +
               (std::get<1>(row.param) == detail::CopyWay::BlocksOnly ? "_blocks" : "_kernel");
    });

// A target that cannot grow (a file size limit, like a full disk) fails the
// copy with the system's reason, whichever way it runs.
TEST(Copy, WriteErrorNamesTheTarget)
{
    for (const auto way : {detail::CopyWay::KernelFirst, detail::CopyWay::BlocksOnly}) {
        TempDir dir("copy");
        WriteFile(dir / "src", Payload(3 * kMiB));
        const platform::UniqueFd src(::open((dir / "src").c_str(), O_RDONLY));
        const platform::UniqueFd dst(::open((dir / "dst").c_str(), O_WRONLY | O_CREAT, 0600));
        std::string message;
        try {
            const FileSizeLimit limit(kMiB + 7);
            detail::CopyTail({src.Get(), "/x/src"}, {dst.Get(), "/x/dst"}, 0, 3 * kMiB, way);
        } catch (const detail::CopyFailure& e) {
            message = e.message.In(Language::Chinese);
        }
        EXPECT_EQ(message, "无法写入文件“/x/dst”：磁盘空间不足");
        EXPECT_EQ(ReadFile(dir / "dst").size(), kMiB + 7);
    }
}

// A source that ends before the count: the copy says so instead of leaving a
// short file that looks complete.
TEST(Copy, ShortSourceIsAReadError)
{
    for (const auto way : {detail::CopyWay::KernelFirst, detail::CopyWay::BlocksOnly}) {
        TempDir dir("copy");
        WriteFile(dir / "src", Payload(1000));
        const platform::UniqueFd src(::open((dir / "src").c_str(), O_RDONLY));
        const platform::UniqueFd dst(::open((dir / "dst").c_str(), O_WRONLY | O_CREAT, 0600));
        try {
            detail::CopyTail({src.Get(), "/x/src"}, {dst.Get(), "/x/dst"}, 0, 2000, way);
            ADD_FAILURE() << "no error";
        } catch (const detail::CopyFailure& e) {
            EXPECT_EQ(e.message.In(Language::Chinese), "无法读取文件“/x/src”：读写出错（磁盘或设备故障）");
        }
    }
}

} // namespace
} // namespace quarnel
