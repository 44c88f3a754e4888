// The processors a process may use follow its affinity, not the machine.
#include "platform/processors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace quarnel {
namespace {

TEST(UsableProcessors, FollowTheAffinityOfTheCaller)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::UsableProcessors(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    // On a thread of its own, so the test's other threads keep every processor.
    for (int allowed : {1, 2}) {
        cpu_set_t set;
        CPU_ZERO(&set);
        int added = 0;
        for (int cpu = first; cpu < CPU_SETSIZE && added < allowed; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &set);
                ++added;
            }
        }
        int seen = 0;
        std::thread([&] {
            if (sched_setaffinity(0, sizeof set, &set) == 0)
                seen = platform::UsableProcessors();
        }).join();
        EXPECT_EQ(seen, added) << allowed;
    }
}

} // namespace
} // namespace quarnel
