#pragma once
// How any step of a job reports to the front end: log lines, the locking of
// the inputs, and the end of a job. Callable from any thread. Off the
// front end's thread the calls are queued in call order and return at once;
// on it they act at once, and what is queued follows at the next drain.
// Without an attached sink they are dropped.

#include <chrono>
#include <functional>
#include <string>

namespace quarnel {

// Implemented by the window and by the command-line front end. Called only on
// the thread that attached it.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void ShowLogLine(const std::string& line) = 0;
    virtual void ShowControlsEnabled(bool enabled) = 0;
    // A job's thread body has returned.
    virtual void ShowJobEnded() {}
};

// The calling thread becomes the front end's thread. `wake` is called from a
// worker thread whenever new work is queued and none was pending; it must make
// DrainReports() run soon on the front end's thread. It may be empty for a
// front end that waits with WaitForReports() instead.
void AttachReportSink(ReportSink* sink, std::function<void()> wake);

// From now on every call is dropped, queued ones included.
void DetachReportSink();

// Front end's thread: carries out the queued calls in call order.
void DrainReports();

// Front end's thread: waits until something is queued or the timeout passes.
// True when something is queued.
bool WaitForReports(std::chrono::milliseconds timeout);

void AddLog(const std::string& line);
void SetControlsEnabled(bool enabled);

// Posted by a worker once its thread body has returned.
void ReportJobEnded();

} // namespace quarnel
