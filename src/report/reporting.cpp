#include "report/reporting.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quarnel {
namespace {

struct Report {
    enum class Kind { Log, Controls, JobEnded } kind;
    std::string text;
    bool enabled = false;
};

struct Hub {
    std::mutex lock;
    std::condition_variable queued;
    ReportSink* sink = nullptr;
    std::thread::id frontEnd;
    std::function<void()> wake;
    bool wakePending = false;
    std::deque<Report> queue;
};

Hub& TheHub()
{
    // Never destroyed: a worker may still report while the program exits.
    static Hub* hub = new Hub;
    return *hub;
}

void Deliver(ReportSink& sink, const Report& r)
{
    switch (r.kind) {
    case Report::Kind::Log:
        sink.ShowLogLine(r.text);
        break;
    case Report::Kind::Controls:
        sink.ShowControlsEnabled(r.enabled);
        break;
    case Report::Kind::JobEnded:
        sink.ShowJobEnded();
        break;
    }
}

void Post(Report r)
{
    Hub& hub = TheHub();
    std::unique_lock guard(hub.lock);
    if (!hub.sink)
        return;
    if (std::this_thread::get_id() == hub.frontEnd) {
        ReportSink* sink = hub.sink;
        guard.unlock();
        // The front end's own calls act at once; what workers queued meanwhile
        // follows when the loop drains it (so a job's lines made while the
        // window was blocked come after the window's own line).
        Deliver(*sink, r);
        return;
    }
    hub.queue.push_back(std::move(r));
    const bool needWake = !hub.wakePending;
    hub.wakePending = true;
    std::function<void()> wake = needWake ? hub.wake : nullptr;
    guard.unlock();
    hub.queued.notify_all();
    if (wake)
        wake();
}

} // namespace

void AttachReportSink(ReportSink* sink, std::function<void()> wake)
{
    Hub& hub = TheHub();
    std::lock_guard guard(hub.lock);
    hub.sink = sink;
    hub.frontEnd = std::this_thread::get_id();
    hub.wake = std::move(wake);
    hub.wakePending = false;
    hub.queue.clear();
}

void DetachReportSink()
{
    Hub& hub = TheHub();
    std::lock_guard guard(hub.lock);
    hub.sink = nullptr;
    hub.wake = nullptr;
    hub.wakePending = false;
    hub.queue.clear();
}

void DrainReports()
{
    Hub& hub = TheHub();
    // One call at a time, with the sink taken anew for each: a front end that
    // detaches while it shows a line gets nothing more.
    for (;;) {
        Report r;
        ReportSink* sink = nullptr;
        {
            std::lock_guard guard(hub.lock);
            if (std::this_thread::get_id() != hub.frontEnd)
                return;
            if (!hub.sink || hub.queue.empty()) {
                hub.wakePending = false;
                return;
            }
            r = std::move(hub.queue.front());
            hub.queue.pop_front();
            sink = hub.sink;
        }
        Deliver(*sink, r);
    }
}

bool WaitForReports(std::chrono::milliseconds timeout)
{
    Hub& hub = TheHub();
    std::unique_lock guard(hub.lock);
    return hub.queued.wait_for(guard, timeout, [&] { return !hub.queue.empty(); });
}

void AddLog(const std::string& line)
{
    Post({Report::Kind::Log, line});
}

void SetControlsEnabled(bool enabled)
{
    Post({Report::Kind::Controls, {}, enabled});
}

void ReportJobEnded()
{
    Post({Report::Kind::JobEnded, {}});
}

} // namespace quarnel
