// The backup stream alone: reads the whole tar out of a backup through
// quarnel's BackupStream (find, parse, decrypt, inflate on its own thread)
// and drops it, for comparing with stream_ref on the same file.
//
//   stream_read BACKUP [PASSWORD]   prints "TAR_BYTES SECONDS"
#include "measure.h"
#include "stream/backup_stream.h"

#include <chrono>
#include <cstdio>
#include <vector>


int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: stream_read BACKUP [PASSWORD]\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    quarnel::bench::QuietReporter reporter;
    quarnel::stream::StreamOptions options;
    if (argc > 2)
        options.password = argv[2];
    auto s = quarnel::stream::BackupStream::Open(argv[1], options, reporter);
    if (!s) {
        std::fprintf(stderr, "%s\n", s.failure().message.In(quarnel::Language::Chinese).c_str());
        return 1;
    }
    // The tar reader's own piece size.
    std::vector<char> buf(1 << 17);
    unsigned long long total = 0;
    for (;;) {
        auto n = (*s)->Read(buf.data(), buf.size());
        if (!n) {
            std::fprintf(stderr, "%s\n", n.failure().message.In(quarnel::Language::Chinese).c_str());
            return 1;
        }
        if (*n == 0)
            break;
        total += *n;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%llu %.3f\n", total, secs);
    return 0;
}
