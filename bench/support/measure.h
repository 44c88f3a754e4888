#pragma once
// What the benchmarks measure the same way: a run in a child process of its
// own, so that its wall time, processor time and peak memory are its alone;
// the median of several rounds; a reporter that drops what a stage says.

#include "report/result.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarnel::bench {

struct Figure {
    double wall = 0;
    double cpu = 0; // user + system: steadier than wall time on a busy machine
    long peakKiB = 0;
};

// Runs `body` in a forked child and waits for it; a child that fails (a
// non-zero result or a signal) ends the benchmark, as its figures would lie.
template <class Body>
Figure MeasureInChild(Body body)
{
    std::fflush(stdout); // or the child prints it again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measured run failed (status %d)\n", status);
        std::exit(1);
    }
    const auto end = std::chrono::steady_clock::now();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {std::chrono::duration<double>(end - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

// The machine's load average over the last minute, to print beside the
// figures it bends; -1 when the system does not say.
inline double LoadAverage()
{
    double load[1] = {-1};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The middle round (the mean of the two middle ones for an even count): a
// figure that one lucky or unlucky round does not move, unlike the best.
inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

class QuietReporter final : public StageReporter {
public:
    void Log(const UserMessage&) override {}
    void Progress(const quarnel::UserMessage&, std::uint64_t, std::uint64_t) override {}
    bool StopRequested() const override { return false; }
};

} // namespace quarnel::bench
