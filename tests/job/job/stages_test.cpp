// Whole jobs driven with steps of the test's making: the job runs them in
// order, hears a stop between them, and alone words the end (its closing
// lines, the manifest, the status), whatever its steps are.

#include "base/names.h"
#include "job/job.h"
#include "job/stages.h"
#include "report/messages.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnel {
namespace {

using Lines = std::vector<std::string>;

class Front final : public JobObserver {
public:
    void OnLog(const std::string& line) override { lines.push_back(line); }
    void OnProgress(const JobProgress& p) override { steps.push_back(p.step); }
    Lines lines;
    Lines steps;
};

// What a fake step does besides saying its name and reporting progress.
using Act = std::function<Result<Done>(StageContext&, Job&)>;

Result<Done> Fine(StageContext&, Job&)
{
    return Done{};
}

class FakeStage final : public JobStage {
public:
    FakeStage(std::string name, Act act, Job*& job, Lines& ran)
        : name_(std::move(name)), act_(std::move(act)), job_(job), ran_(ran)
    {}
    Result<Done> Run(StageContext& c) override
    {
        ran_.push_back(name_);
        c.reporter.Log(name_);
        c.reporter.Progress(UserMessage(Msg::StepExtract), 1, 1);
        return act_(c, *job_);
    }

private:
    std::string name_;
    Act act_;
    Job*& job_;
    Lines& ran_;
};

// A step that writes one file into the output folder and lists it.
Act Writes(const std::string& leaf, std::size_t skipped = 0)
{
    return [leaf, skipped](StageContext& c, Job&) -> Result<Done> {
        const std::string path = c.output + leaf;
        test::WriteFile(path, leaf);
        c.written.push_back({path, leaf.size(), false, std::string(64, 'a')});
        c.skipped += skipped;
        return Done{};
    };
}

struct Ran {
    JobResult result;
    Lines lines;          // what the front end heard
    Lines ran;            // the steps that ran
    Lines steps;          // progress steps heard
    std::string manifest; // "" when none was written
};

Ran RunSteps(const std::vector<std::pair<std::string, Act>>& steps, Language language = Language::Chinese)
{
    test::TempDir out("quarnel steps");
    JobRequest request;
    request.outputFolder = out.Path();
    request.language = language;
    Ran r;
    Job* self = nullptr;
    Job job(request, [&](const JobRequest&) {
        StageList list;
        for (const auto& [name, act] : steps)
            list.push_back(std::make_unique<FakeStage>(name, act, self, r.ran));
        return list;
    });
    self = &job;
    Front front;
    job.Start(front);
    r.result = job.Wait();
    r.lines = front.lines;
    r.steps = front.steps;
    const std::string manifest = out / names::kManifestFile;
    if (test::Exists(manifest))
        r.manifest = test::ReadFile(manifest);
    return r;
}

TEST(FakeSteps, RunInOrderAndTheJobSaysTheEnd)
{
    const Ran r = RunSteps({{"one", Writes("a.txt")}, {"two", Writes("b.txt")}});
    EXPECT_EQ(r.ran, (Lines{"one", "two"}));
    EXPECT_EQ(r.lines, (Lines{"one", "two", "操作已完成！"}));
    // Each step's progress reached the front end, worded in the request's language.
    const std::string step = Text(Language::Chinese, Msg::StepExtract);
    EXPECT_EQ(r.steps, (Lines{step, step}));
    EXPECT_EQ(r.result.status, JobResult::Status::Done);
    EXPECT_EQ(ExitCode(r.result), 0);
    ASSERT_EQ(r.result.written.size(), 2u);
    EXPECT_NE(r.manifest.find("a.txt"), std::string::npos) << r.manifest;
    EXPECT_NE(r.manifest.find("b.txt"), std::string::npos) << r.manifest;
}

struct EndCase {
    const char* name;
    std::vector<std::pair<std::string, Act>> steps;
    Language language;
    Lines ran;
    std::string lastLines; // the closing lines, joined by '|'
    int exitCode;
    bool manifestListsA; // the manifest names the first step's file
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

Result<Done> StopsTheJob(StageContext&, Job& job)
{
    job.RequestStop();
    return Done{};
}

const Act kFails = [](StageContext&, Job&) -> Result<Done> { return Failure::Failed(UserMessage("broke")); };

std::vector<EndCase> EndCases()
{
    const Language zh = Language::Chinese, en = Language::English;
    const auto notRecovered = [](const std::string& why) {
        return Act([why](StageContext& c, Job&) -> Result<Done> {
            c.chatsNotRecovered.push_back(why);
            return Done{};
        });
    };
    return {
        // A stop heard between steps: the next never runs; what was written is listed.
        {"StopAfterTheFirst",
         {{"a", Writes("a.txt")}, {"b", StopsTheJob}, {"c", Fine}},
         zh,
         {"a", "b"},
         "b|已停止",
         130,
         true},
        {"StopInTheLast",
         {{"a", Writes("a.txt")},
          {"b", [](StageContext&, Job&) -> Result<Done> { return Failure::Stopped(); }}},
         en,
         {"a", "b"},
         "b|Stopped",
         130,
         true},
        {"FailingStep", {{"a", Writes("a.txt")}, {"b", kFails}, {"c", Fine}}, zh, {"a", "b"}, "b|broke", 1, true},
        {"Unreadable",
         {{"a", [](StageContext&, Job&) -> Result<Done> { return Failure::Unreadable(UserMessage("gone")); }}},
         zh,
         {"a"},
         "a|gone",
         3,
         false},
        {"Unsupported",
         {{"a",
           [](StageContext&, Job&) -> Result<Done> { return Failure::Unsupported(UserMessage("no backup")); }}},
         zh,
         {"a"},
         "a|no backup",
         4,
         false},
        {"StepThrows",
         {{"a", Writes("a.txt")},
          {"b", [](StageContext&, Job&) -> Result<Done> { throw std::runtime_error("bug"); }}},
         zh,
         {"a", "b"},
         "b|" + Text(zh, Msg::ExtractFailed, {"bug"}),
         1,
         true},
        {"Skips", {{"a", Writes("a.txt", 2)}}, zh, {"a"}, "a|" + Text(zh, Msg::DoneWithSkips, {"2"}), 5, true},
        // Chats not recovered: one closing line with every reason, a status of its own.
        {"ChatsNotRecovered",
         {{"a", Writes("a.txt")}, {"chats", notRecovered("no key")}, {"more", notRecovered("bad db")}},
         zh,
         {"a", "chats", "more"},
         "more|操作已完成，但聊天记录未能恢复：no key；bad db",
         6,
         true},
        {"ChatsNotRecoveredInEnglish",
         {{"chats", notRecovered("no key")}},
         en,
         {"chats"},
         "chats|Done, but the chats were not recovered: no key",
         6,
         false},
        // Items that could not be written weigh more than the chats.
        {"SkipsAndChats",
         {{"a", Writes("a.txt", 1)}, {"chats", notRecovered("no key")}},
         zh,
         {"a", "chats"},
         "操作已完成，但聊天记录未能恢复：no key|" + Text(zh, Msg::DoneWithSkips, {"1"}),
         5,
         true},
    };
}

class EndRows : public testing::TestWithParam<EndCase> {};

TEST_P(EndRows, OnePlaceWordsTheEnd)
{
    const EndCase& c = GetParam();
    const Ran r = RunSteps(c.steps, c.language);
    EXPECT_EQ(r.ran, c.ran);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[r.lines.size() - 2] + "|" + r.lines.back(), c.lastLines);
    EXPECT_EQ(ExitCode(r.result), c.exitCode);
    EXPECT_EQ(r.manifest.find("a.txt") != std::string::npos, c.manifestListsA) << r.manifest;
    // The front end hears that chats were missed even where skips decide the status.
    const bool chatsMissed = c.lastLines.find("聊天记录未能恢复") != std::string::npos ||
                             c.lastLines.find("chats were not recovered") != std::string::npos;
    EXPECT_EQ(r.result.chatsNotRecovered, chatsMissed);
    if (c.exitCode != 0 && c.exitCode != 5 && c.exitCode != 6) {
        EXPECT_EQ(r.result.reason, r.lines.back());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EndRows, testing::ValuesIn(EndCases()),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quarnel
