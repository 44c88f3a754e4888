// Decoding and exporting a large QQ account (the older format): the whole
// chats stage for QQ on one folder, with its time, messages a second and peak
// memory. run.sh measures the sqlite3 shell reading the same rows in the same
// order beside it.
#include "chats/qq/qq_chats.h"
#include "measure.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

using namespace quarnel;
using bench::QuietReporter;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_chats_qq QQ_FOLDER\n");
        return 2;
    }
    QuietReporter reporter;
    const auto start = std::chrono::steady_clock::now();
    auto result = chats::qq::RecoverQqChats(argv[1], {}, reporter);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result || result->accounts.empty() || !result->accounts[0].exported) {
        std::fprintf(stderr, "the export failed\n");
        return 1;
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto& a = result->accounts[0];
    std::printf("ours: decode, merge and export %llu messages of %llu conversations: %.2f s (%.0f messages/s), "
                "peak %.1f MiB (target < 64 MiB: %s)\n",
                static_cast<unsigned long long>(a.messages), static_cast<unsigned long long>(a.conversations),
                seconds, a.messages / seconds, usage.ru_maxrss / 1024.0,
                usage.ru_maxrss < 64 * 1024 ? "ok" : "MISSED");
    return 0;
}
