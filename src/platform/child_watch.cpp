#include "platform/child_watch.h"

#include <algorithm>

namespace quarnel::platform {

void KeepOutput(std::string& kept, const char* data, std::size_t size, std::size_t limit)
{
    const std::size_t room = limit > kept.size() ? limit - kept.size() : 0;
    kept.append(data, std::min(room, size));
}

void WatchChild(const ProcessRequest& request, ChildSeam& child, ProcessOutput& out)
{
    using Clock = std::chrono::steady_clock;
    // Short enough that a stop is heard within a blink, long enough not to spin.
    constexpr std::chrono::milliseconds kWait{50};
    constexpr std::chrono::milliseconds kTickEvery{100};
    const auto started = Clock::now();
    auto lastTick = started;
    while (child.Await(kWait)) {
        const auto now = Clock::now();
        if (request.tick && now - lastTick >= kTickEvery) {
            lastTick = now;
            request.tick();
        }
        const bool late = request.timeout.count() > 0 && now - started >= request.timeout;
        const bool stop = request.stop && request.stop();
        if (late || stop) {
            out.timedOut = late && !stop;
            out.stopped = stop;
            if (stop && request.stopGrace.count() > 0 && child.AskToEnd()) {
                // The child's last words are still read meanwhile.
                const auto until = Clock::now() + request.stopGrace;
                while (Clock::now() < until && child.Await(kWait)) {
                }
            }
            child.Kill();
            break;
        }
    }
    out.exitCode = child.Finish();
    if (request.tick)
        request.tick();
}

} // namespace quarnel::platform
