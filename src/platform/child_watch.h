#pragma once
// What running a child does the same on every platform: the output it may
// keep, the progress tick, the time limit and the stop request. Each platform
// supplies only the waiting, the ending and the reaping (posix/, win32/).

#include "platform/process.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace quarnel::platform {

// Appends what fits of `data` to `kept`, which never grows past `limit`.
void KeepOutput(std::string& kept, const char* data, std::size_t size, std::size_t limit);

// One started child, as the loop sees it.
class ChildSeam {
public:
    // Waits at most `wait` for the child to write or to end, keeping what it
    // wrote; false once it is done.
    virtual bool Await(std::chrono::milliseconds wait) = 0;
    // Ends the child at once.
    virtual void Kill() = 0;
    // Asks the child to end, cleaning up as it goes (it may take a while);
    // false where the system has no such ask.
    virtual bool AskToEnd() = 0;
    // Reaps the child and hands back its exit code; the rest of its output
    // is in by then.
    virtual int Finish() = 0;

protected:
    ~ChildSeam() = default;
};

// Watches a started child until it is done or ended by us, then reaps it:
// fills in the exit code, timedOut and stopped of `out`.
void WatchChild(const ProcessRequest& request, ChildSeam& child, ProcessOutput& out);

} // namespace quarnel::platform
