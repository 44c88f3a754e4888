#include "report/reporting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

using namespace std::chrono_literals;

// Records what reaches the front end, as "log:TEXT" and "controls:0/1", and
// can be made slow, like a window busy painting.
class RecordingSink : public ReportSink {
public:
    explicit RecordingSink(std::chrono::microseconds delay = 0us) : delay_(delay) {}

    void ShowLogLine(const std::string& line) override { Record("log:" + line); }
    void ShowControlsEnabled(bool enabled) override
    {
        Record(std::string("controls:") + (enabled ? "1" : "0"));
    }

    std::vector<std::string> seen;
    std::thread::id seenOn;

private:
    void Record(std::string what)
    {
        if (delay_ > 0us)
            std::this_thread::sleep_for(delay_);
        seen.push_back(std::move(what));
        seenOn = std::this_thread::get_id();
    }
    std::chrono::microseconds delay_;
};

// Attaches a sink on the calling thread for one test and detaches it after.
class Attached {
public:
    explicit Attached(RecordingSink& sink)
    {
        AttachReportSink(&sink, [this] { ++wakes; });
    }
    ~Attached() { DetachReportSink(); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    std::atomic<int> wakes{0};
};

// "W<worker>:<what>", built by appending: GCC 12 at -O3 reports a false
// -Wrestrict overlap for a literal added in front of a temporary string.
std::string Label(int worker, const std::string& what)
{
    return std::string("W").append(std::to_string(worker)).append(":").append(what);
}

void OnWorker(const std::function<void()>& work)
{
    std::thread(work).join();
}

TEST(Reporting, ManyWorkersKeepTheirCallOrderWhileTheFrontEndIsBusy)
{
    constexpr int kWorkers = 8;
    constexpr int kLines = 300;
    RecordingSink sink(20us);
    Attached attached(sink);

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([w] {
            for (int i = 0; i < kLines; ++i) {
                // The worker's own copy is gone before the front end shows it.
                auto line = std::make_unique<std::string>(Label(w, std::to_string(i)));
                AddLog(*line);
                line->assign(line->size(), '#');
            }
            AddLog(Label(w, "last"));
            SetControlsEnabled(true);
        });
    }
    // The front end drains while the workers still post; each drain is slow.
    const std::size_t total = kWorkers * (kLines + 2);
    while (sink.seen.size() < total && WaitForReports(5s))
        DrainReports();
    for (std::thread& t : workers)
        t.join();
    DrainReports();

    ASSERT_EQ(sink.seen.size(), total);
    EXPECT_EQ(sink.seenOn, std::this_thread::get_id());
    std::size_t controls = 0;
    std::vector<std::size_t> next(kWorkers, 0);
    std::vector<bool> lastSeen(kWorkers, false);
    for (const std::string& s : sink.seen) {
        if (s == "controls:1") {
            // Each unlock follows some worker's last line, never precedes it.
            ++controls;
            std::size_t lastLines = 0;
            for (bool b : lastSeen)
                lastLines += b;
            EXPECT_LE(controls, lastLines);
            continue;
        }
        ASSERT_EQ(s.rfind("log:W", 0), 0u) << s;
        const int w = std::stoi(s.substr(5));
        const std::string index = s.substr(s.find(':', 4) + 1);
        if (index == "last") {
            EXPECT_EQ(next[w], static_cast<std::size_t>(kLines)) << "worker " << w;
            lastSeen[w] = true;
        } else {
            EXPECT_EQ(index, std::to_string(next[w])) << "worker " << w;
            ++next[w];
        }
    }
    EXPECT_EQ(controls, static_cast<std::size_t>(kWorkers));
}

TEST(Reporting, WorkersReturnWithoutWaitingForTheFrontEnd)
{
    RecordingSink sink;
    Attached attached(sink);
    // The front end does not drain at all while the worker runs: a call that
    // waited for it would never return and the join would hang.
    OnWorker([] {
        AddLog("a");
        SetControlsEnabled(false);
        AddLog("b");
        SetControlsEnabled(true);
    });
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_EQ(attached.wakes, 1) << "one wake for a batch that was not yet drained";

    DrainReports();
    EXPECT_EQ(sink.seen,
              (std::vector<std::string>{"log:a", "controls:0", "log:b", "controls:1"}));

    OnWorker([] { AddLog("c"); });
    EXPECT_EQ(attached.wakes, 2) << "a new batch wakes the front end again";
}

TEST(Reporting, FrontEndCallsActAtOnceAndQueuedOnesFollowAtTheDrain)
{
    RecordingSink sink;
    Attached attached(sink);
    AddLog("own 1");
    EXPECT_EQ(sink.seen, std::vector<std::string>{"log:own 1"});

    OnWorker([] { AddLog("from worker"); });
    SetControlsEnabled(false);
    AddLog("own 2");
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"log:own 1", "controls:0", "log:own 2"}));
    DrainReports();
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"log:own 1", "controls:0", "log:own 2",
                                                   "log:from worker"}));
}

// A sink that itself reports while it shows a line, as a window might.
class ReportingSink : public RecordingSink {
public:
    void ShowLogLine(const std::string& line) override
    {
        RecordingSink::ShowLogLine(line);
        if (line == "a")
            AddLog("said while showing a");
    }
};

TEST(Reporting, ReportsMadeWhileShowingActAtOnceLikeAnyFrontEndCall)
{
    ReportingSink sink;
    Attached attached(sink);
    OnWorker([] {
        AddLog("a");
        AddLog("b");
    });
    DrainReports();
    EXPECT_EQ(sink.seen,
              (std::vector<std::string>{"log:a", "log:said while showing a", "log:b"}));
}

TEST(Reporting, CallsAfterDetachAreDropped)
{
    RecordingSink sink;
    {
        Attached attached(sink);
        OnWorker([] { AddLog("queued before detach"); });
    }
    DrainReports();
    AddLog("front end after detach");
    OnWorker([] {
        AddLog("worker after detach");
        SetControlsEnabled(true);
    });
    DrainReports();
    EXPECT_TRUE(sink.seen.empty());
    EXPECT_FALSE(WaitForReports(0ms));
}

} // namespace
} // namespace quarnel
