// The job's password question: what it asks, how often, and how each answer
// (or none) ends the job, on an encrypted backup made by the tests' writer.

#include "job/job.h"
#include "stream_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarnel {
namespace {

const std::string kNeeds = "备份已加密，需要备份时设置的密码（quarnel-cli 用 --password-file 或在终端输入）：";
const std::string kWrong = "密码错误，无法解密备份：";
const std::string kDone = "操作已完成！";

// Answers each question with the next of its answers; once they run out it
// declines, or, with `stopWhenAsked`, stops the job instead of answering.
class Answering final : public JobObserver {
public:
    void OnLog(const std::string& line) override { lines.push_back(line); }
    bool OnPasswordNeeded(const PasswordQuestion& q) override
    {
        asked.push_back(q.previousWrong);
        EXPECT_EQ(q.backupName, "wx.bak");
        if (!answersQuestions)
            return false;
        if (answers.empty() && stopWhenAsked) {
            job->RequestStop();
            return true;
        }
        std::optional<std::string> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        job->AnswerPassword(answer);
        return true;
    }

    Job* job = nullptr;
    bool answersQuestions = true;
    bool stopWhenAsked = false;
    std::deque<std::optional<std::string>> answers;
    std::vector<bool> asked; // previousWrong of each question
    std::vector<std::string> lines;
};

struct PasswordCase {
    const char* name;
    std::optional<std::string> known; // the request's own password
    std::vector<std::optional<std::string>> answers;
    bool answersQuestions;
    bool stopWhenAsked;
    std::vector<bool> asked;
    std::string lastLine; // starts with
    int exitCode;
};

void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordRows : public testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordRows, AsksUntilAnAnswerFitsOrNoneComes)
{
    const PasswordCase& c = GetParam();
    test::TempDir dir("job password");
    test::Python("import sys, quarnel_samples as q\nq.make_tar(sys.argv[1], q.WECHAT_ENTRIES)",
                 {dir / "wechat.tar"});
    test::WriteBackup(dir / "wx.bak", dir / "wechat.tar", {"prefix=mi", "password=备份 pw"});
    const std::string out = dir / "out";
    ASSERT_EQ(test::Run({"mkdir", out}), 0);

    JobRequest request{dir / "wx.bak", Brand::Xiaomi, out};
    request.password = c.known;
    request.chats.enabled = false;
    Job job(std::move(request));
    Answering front;
    front.job = &job;
    front.answers.assign(c.answers.begin(), c.answers.end());
    front.answersQuestions = c.answersQuestions;
    front.stopWhenAsked = c.stopWhenAsked;
    job.Start(front);
    const JobResult& result = job.Wait();

    EXPECT_EQ(front.asked, c.asked);
    ASSERT_FALSE(front.lines.empty());
    EXPECT_EQ(front.lines.back().rfind(c.lastLine, 0), 0u) << front.lines.back();
    EXPECT_EQ(ExitCode(result), c.exitCode);
    EXPECT_EQ(test::Exists(out + "/微信备份"), c.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PasswordRows,
    testing::Values(
        PasswordCase{"Right", {}, {"备份 pw"}, true, false, {false}, kDone, 0},
        PasswordCase{"WrongThenRight", {}, {"pw", "备份 pw"}, true, false, {false, true}, kDone, 0},
        PasswordCase{"Declined", {}, {std::nullopt}, true, false, {false}, kNeeds, 1},
        PasswordCase{"WrongThenDeclined", {}, {"pw", std::nullopt}, true, false, {false, true}, kWrong, 1},
        PasswordCase{"KnownRight", "备份 pw", {}, true, false, {}, kDone, 0},
        PasswordCase{"KnownWrongThenRight", "pw", {"备份 pw"}, true, false, {true}, kDone, 0},
        PasswordCase{"ObserverAsksNobody", {}, {}, false, false, {false}, kNeeds, 1},
        PasswordCase{"StoppedWhileAsked", {}, {}, true, true, {false}, "已停止", 130}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quarnel
